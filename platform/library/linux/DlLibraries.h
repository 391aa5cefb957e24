#pragma once
// Libraries through dlopen. "X.dll" is the suite's library X, `libX.so` or
// `X.so`, looked for beside the program first (the folder of
// /proc/self/exe), then by the dynamic linker's own search (which never
// looks in the current folder).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/library/Libraries.h"

namespace orv {

// The file names tried for a Windows library name, in order: absolute paths
// in `programFolder`, then bare names for the dynamic linker's search.
std::vector<std::string> LibraryCandidates(std::string_view fileName,
                                           std::string_view programFolder);

std::unique_ptr<Libraries> MakeLinuxLibraries();

// The full path of the loaded file (program or library) that holds
// `addressInModule`, as the loader found it with links resolved; empty when
// the address lies in no loaded file.
std::string LoadedFileOf(const void* addressInModule);

}  // namespace orv
