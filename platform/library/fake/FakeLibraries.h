#pragma once
// Libraries for unit tests: each is a table of export names and addresses
// that a test registers under its Windows file name.
#include <map>
#include <string>

#include "platform/library/Libraries.h"

namespace orv {

class FakeLibraries final : public Libraries {
 public:
  using Exports = std::map<std::string, void*>;

  void Add(const std::string& fileName, Exports exports) {
    libraries_[fileName] = std::move(exports);
  }

  std::unique_ptr<LoadedLibrary> Load(std::string_view fileName) override;

  // Libraries loaded and not yet unloaded.
  int LoadedNow() const { return loaded_; }

 private:
  class Library;
  std::map<std::string, Exports, std::less<>> libraries_;
  int loaded_ = 0;
};

}  // namespace orv
