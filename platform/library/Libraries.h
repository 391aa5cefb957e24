#pragma once
// Library facility: the suite's shared libraries loaded at run time by their
// Windows file name ("KeyTrap.dll") and their exports looked up by name.
#include <memory>
#include <string_view>

namespace orv {

// A loaded library; destroying the object unloads it.
class LoadedLibrary {
 public:
  virtual ~LoadedLibrary() = default;
  // The address of an export; null when the library has none of that name.
  virtual void* Symbol(const char* name) = 0;
  // The library's module handle, as its exports may be given it.
  virtual void* ModuleHandle() = 0;
};

class Libraries {
 public:
  virtual ~Libraries() = default;
  // Loads "X.dll" as the suite's library X: the calling program's own folder
  // first, then the system's library search. Null when it cannot be loaded.
  virtual std::unique_ptr<LoadedLibrary> Load(std::string_view fileName) = 0;
};

}  // namespace orv
