#pragma once
// A shared section in this process's memory, set to its initial values.
#include <memory>

#include "keytrap/SharedSection.h"

namespace orv::keytrap::test {

class OwnSection {
 public:
  OwnSection() : section_(new SharedSection{}) { InitializeSection(*section_); }
  SharedSection& operator*() { return *section_; }
  SharedSection* operator->() { return section_.get(); }

 private:
  std::unique_ptr<SharedSection> section_;
};

}  // namespace orv::keytrap::test
