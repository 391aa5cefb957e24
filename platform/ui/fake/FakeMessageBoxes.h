/*
 * Records message boxes instead of showing them and answers at once with a preset button, IDOK
 * until SetAnswer changes it.
 */
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/MessageBoxes.h"

namespace orv {

class FakeMessageBoxes final : public MessageBoxes {
 public:
  struct Box {
    HWND owner;
    // Owned copies, since the views given to Show need only last for the call.
    std::string text;
    std::string caption;
    BoxIcon icon;
    BoxButtons buttons;
  };
  int Show(HWND owner, std::string_view text, std::string_view caption, BoxIcon icon,
           BoxButtons buttons) override {
    std::lock_guard lock(mutex_);
    boxes_.push_back({owner, std::string(text), std::string(caption), icon, buttons});
    return answer_;
  }
  // Returns a copy, so the caller can walk it while other threads call Show.
  std::vector<Box> Boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
  }
  void SetAnswer(int answer) { answer_ = answer; }

 private:
  mutable std::mutex mutex_;
  std::vector<Box> boxes_;
  int answer_ = IDOK;
};

}  // namespace orv
