#pragma once
// Message boxes with QMessageBox when the program runs a QApplication on a
// real display; otherwise (no application object, no display, the offscreen
// or minimal platform) the box's caption and text go to the debug channel
// ("orv.ui") and the box answers IDOK at once.
#include <memory>

#include "platform/ui/MessageBoxes.h"

namespace orv {

class QtMessageBoxes final : public MessageBoxes {
 public:
  int Show(HWND owner, std::string_view text, std::string_view caption, BoxIcon icon,
           BoxButtons buttons) override;
};

std::unique_ptr<MessageBoxes> MakeLinuxMessageBoxes();

}  // namespace orv
