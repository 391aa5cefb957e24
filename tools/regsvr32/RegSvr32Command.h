#pragma once
// RegSvr32: registers or unregisters an in-process server library by calling
// its DllRegisterServer or DllUnregisterServer.
//   RegSvr32 [/s] [/u] LIBRARY      /s: no message box, /u: unregister
//   RegSvr32 /?                     the usage
// Switches may start with '/' or '-' and are read without case; a word
// that starts with '/' and could be a path (another '/', a dot, more than
// four letters) is the library.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/Win32Types.h"

namespace orv {

// The exit codes RegSvr32 has always used.
enum RegSvr32Exit : int {
  kRegSvr32Ok = 0,
  kRegSvr32BadArguments = 1,
  kRegSvr32LoadFailed = 3,
  kRegSvr32NoEntryPoint = 4,
  kRegSvr32CallFailed = 5,
};

struct RegSvr32Request {
  bool silent = false;
  bool unregister = false;
  bool usage = false;   // "/?" or a command line that cannot be used
  std::string library;  // as written
  std::string error;    // why the command line cannot be used; empty when it can
};

RegSvr32Request ParseRegSvr32Arguments(std::span<const std::string> arguments);

// The file to load for the library as written: backslashes become slashes; a
// name without a folder is looked for beside the program (`ownFolder`); a
// "X.dll" that does not exist becomes libX.so or X.so in the same folder.
std::filesystem::path ResolveLibrary(std::string_view library,
                                     const std::filesystem::path& ownFolder);

struct RegSvr32Outcome {
  int exitCode = kRegSvr32Ok;
  std::string message;  // the text of the message box
};

// Loads the library, calls its registration entry point and unloads it.
RegSvr32Outcome RunRegSvr32(const RegSvr32Request& request, const std::filesystem::path& ownFolder);

std::string RegSvr32Usage();

}  // namespace orv
