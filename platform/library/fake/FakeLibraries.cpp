/*
 * Hands out in-memory libraries from registered tables and counts those still alive. Load fails
 * for a name that was not added.
 */
#include "platform/library/fake/FakeLibraries.h"

namespace orv {

class FakeLibraries::Library final : public LoadedLibrary {
 public:
  // The export table is copied, so a later Add does not change a library already loaded. The
  // counter is a reference into the FakeLibraries object, which must therefore outlive its
  // libraries.
  Library(const Exports& exports, int& loaded) : exports_(exports), loaded_(loaded) { ++loaded_; }
  ~Library() override { --loaded_; }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  void* Symbol(const char* name) override {
    auto it = exports_.find(name);
    return it == exports_.end() ? nullptr : it->second;
  }
  void* ModuleHandle() override { return this; }

 private:
  Exports exports_;
  int& loaded_;
};

std::unique_ptr<LoadedLibrary> FakeLibraries::Load(std::string_view fileName) {
  auto it = libraries_.find(fileName);
  if (it == libraries_.end()) return nullptr;
  return std::make_unique<Library>(it->second, loaded_);
}

}  // namespace orv
