#pragma once
// UI facility: modal message boxes. Without a display the box goes to the
// debug channel and answers OK.
#include <string_view>

#include "common/Win32Types.h"

namespace orv {

enum class BoxIcon { None, Information, Warning, Error, Question };
enum class BoxButtons { Ok, OkCancel, YesNo };
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Shows the box and waits until it is closed; returns the button (IDOK ...).
  virtual int Show(HWND owner, std::string_view text, std::string_view caption,
                   BoxIcon icon = BoxIcon::None, BoxButtons buttons = BoxButtons::Ok) = 0;
};

}  // namespace orv
