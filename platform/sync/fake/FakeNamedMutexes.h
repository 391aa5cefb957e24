/*
 * An in-memory NamedMutexes: separately constructed instances do not see each other's names, and
 * tests can ask whether a name is held or make creation fail.
 */
#pragma once
#include <memory>
#include <set>
#include <string>

#include "platform/sync/NamedMutex.h"

namespace orv {

class FakeNamedMutexes final : public NamedMutexes {
 public:
  MutexResult CreateMutex(std::string_view name) override;
  bool IsHeld(std::string_view name) const { return held_->contains(std::string(name)); }
  void SetCreationFails(bool value) { fails_ = value; }

 private:
  std::shared_ptr<std::set<std::string>> held_ = std::make_shared<std::set<std::string>>();
  bool fails_ = false;
};

}  // namespace orv
