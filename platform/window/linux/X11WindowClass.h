#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace orv {

// The class part of the X window's WM_CLASS on the display of $DISPLAY;
// nullopt without a display or such a window.
std::optional<std::string> X11WindowClass(std::uint32_t xid);

}  // namespace orv
