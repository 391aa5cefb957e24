/*
 * Loads shared libraries through the dynamic linker under their Windows names and finds the file a
 * loaded address belongs to. Load tries the names from LibraryCandidates in order and keeps the
 * first that dlopen accepts. The returned object owns the handle and closes it on destruction,
 * after which addresses obtained from it must no longer be used.
 */
#include "platform/library/linux/DlLibraries.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "platform/debug/Debug.h"
#include "platform/process/linux/LinuxProcesses.h"

namespace orv {
namespace {

constexpr std::string_view kCategory = "orv.library";

// Drops any folder part and a ".dll" ending in any letter case: "C:\x\KeyTrap.DLL" gives
// "KeyTrap". Other endings stay, and so does a bare ".dll", which has no stem before it.
std::string_view LibraryStem(std::string_view fileName) {
  if (const auto slash = fileName.find_last_of("/\\"); slash != std::string_view::npos) {
    fileName.remove_prefix(slash + 1);
  }
  constexpr std::string_view kDll = ".dll";
  if (fileName.size() > kDll.size()) {
    std::string tail(fileName.substr(fileName.size() - kDll.size()));
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (tail == kDll) fileName.remove_suffix(kDll.size());
  }
  return fileName;
}

class DlLibrary final : public LoadedLibrary {
 public:
  explicit DlLibrary(void* handle) : handle_(handle) {}
  ~DlLibrary() override { ::dlclose(handle_); }
  DlLibrary(const DlLibrary&) = delete;
  DlLibrary& operator=(const DlLibrary&) = delete;

  void* Symbol(const char* name) override { return ::dlsym(handle_, name); }
  void* ModuleHandle() override { return handle_; }

 private:
  void* handle_;
};

class DlLibraries final : public Libraries {
 public:
  std::unique_ptr<LoadedLibrary> Load(std::string_view fileName) override {
    for (const std::string& candidate :
         LibraryCandidates(fileName, OwnProgramFolder().value_or("").string())) {
      // Absent files beside the program are passed over without a log line. Bare names cannot be
      // tested this way, as only the linker knows where it will search.
      if (candidate.front() == '/' && !std::filesystem::exists(candidate)) continue;
      // RTLD_NOW makes unresolved functions fail here, where the next candidate can still be
      // tried, and not at a later call. RTLD_LOCAL keeps the library's symbols from resolving
      // references in libraries loaded afterwards.
      if (void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        return std::make_unique<DlLibrary>(handle);
      }
      DebugLine(kCategory, "cannot load " + candidate + ": " + ::dlerror());
    }
    return nullptr;
  }
};

}  // namespace

std::vector<std::string> LibraryCandidates(std::string_view fileName,
                                           std::string_view programFolder) {
  const std::string stem(LibraryStem(fileName));
  // A name that ends in a slash has no stem; the empty list makes Load return null.
  if (stem.empty()) return {};
  const std::vector<std::string> names{"lib" + stem + ".so", stem + ".so"};
  std::vector<std::string> candidates;
  // For "KeyTrap.dll" and /opt/a the order is /opt/a/libKeyTrap.so, /opt/a/KeyTrap.so,
  // libKeyTrap.so, KeyTrap.so. Without a program folder only the last two remain.
  if (!programFolder.empty()) {
    for (const auto& name : names) candidates.push_back(std::string(programFolder) + "/" + name);
  }
  candidates.insert(candidates.end(), names.begin(), names.end());
  return candidates;
}

std::unique_ptr<Libraries> MakeLinuxLibraries() { return std::make_unique<DlLibraries>(); }

std::string LoadedFileOf(const void* addressInModule) {
  Dl_info info{};
  if (::dladdr(addressInModule, &info) == 0 || !info.dli_fname) return {};
  std::error_code error;
  const auto resolved = std::filesystem::canonical(info.dli_fname, error);
  // If the path cannot be resolved, for example because the file was deleted after loading, the
  // loader's own name is returned.
  return error ? std::string(info.dli_fname) : resolved.string();
}

}  // namespace orv
