#pragma once
// The frame's two diagnostic dialogs behind an interface, so the frame's
// logic runs in tests without showing anything.
#include <cstdint>
#include <memory>
#include <optional>

namespace orv {

class HidCtrl;

class PanelDialogs {
 public:
  virtual ~PanelDialogs() = default;
  // "HID Write": sends raw reports through the link until closed.
  virtual void ShowHidWrite(HidCtrl& link) = 0;
  // "Animation Loop?": the repeat count on OK, nullopt on Cancel.
  virtual std::optional<std::uint32_t> AskLoopCount() = 0;
};

// The Qt Widgets dialogs.
std::unique_ptr<PanelDialogs> CreateQtPanelDialogs();

}  // namespace orv
