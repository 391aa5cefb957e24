/*
 * Held names live in a set shared with the handles; the handle that inserted a name erases it when
 * destroyed, while handles for an existing name leave it alone.
 */
#include "platform/sync/fake/FakeNamedMutexes.h"

namespace orv {
namespace {
class FakeHandle final : public NamedMutexHandle {
 public:
  FakeHandle(std::shared_ptr<std::set<std::string>> held, std::string name, bool owner)
      : held_(std::move(held)), name_(std::move(name)), owner_(owner) {}
  ~FakeHandle() override {
    if (owner_) held_->erase(name_);
  }

 private:
  // Shared ownership lets a handle outlive the object that made it.
  std::shared_ptr<std::set<std::string>> held_;
  std::string name_;
  bool owner_;
};
}  // namespace

MutexResult FakeNamedMutexes::CreateMutex(std::string_view name) {
  if (fails_) return {};
  const std::string key(name);
  const bool existed = held_->contains(key);
  if (!existed) held_->insert(key);
  return {std::make_unique<FakeHandle>(held_, key, !existed), existed};
}

}  // namespace orv
