#pragma once
// Top-level windows of other X11 clients as window handles: the X window id
// under a tag that the suite's own handles (process id << 16 | counter) never
// carry. GetClassName of such a handle gives the window's WM_CLASS class.
#include <cstdint>
#include <optional>

#include "common/Win32Types.h"

namespace orv {

inline constexpr HWND kX11WindowTag = HWND{0x58} << 48;
inline constexpr HWND kX11WindowTagMask = HWND{0xFFFF} << 48;

inline constexpr HWND X11WindowHandle(std::uint32_t xid) { return kX11WindowTag | xid; }

inline constexpr std::optional<std::uint32_t> X11WindowId(HWND hwnd) {
  if ((hwnd & kX11WindowTagMask) != kX11WindowTag || (hwnd >> 32 & 0xFFFF) != 0) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(hwnd);
}

}  // namespace orv
