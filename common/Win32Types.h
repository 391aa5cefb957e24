#pragma once
// The suite's programs exchange Windows-shaped numbers (messages, handles,
// registry words). These aliases keep those numbers at their Windows widths.
#include <cstdint>

namespace orv {

using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using WPARAM = std::uint64_t;
using LPARAM = std::int64_t;
using LRESULT = std::int64_t;
using HRESULT = std::int32_t;
using UINT_PTR = std::uint64_t;

// A window handle. 0 is "no window". Handles are unique among the windows of
// all programs of the user that are alive at the same time.
using HWND = std::uint64_t;
inline constexpr HWND kNoWindow = 0;
inline constexpr HWND HWND_BROADCAST = 0xFFFF;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
// SUCCEEDED / FAILED: the sign bit marks a failure.
inline constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
inline constexpr bool Failed(HRESULT hr) { return hr < 0; }

// Window message numbers used by the platform itself.
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_TIMECHANGE = 0x001E;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_POWERBROADCAST = 0x0218;
inline constexpr UINT WM_DEVICECHANGE = 0x0219;
inline constexpr UINT WM_APP = 0x8000;

inline constexpr WPARAM PBT_APMSUSPEND = 4;
inline constexpr WPARAM PBT_APMRESUMECRITICAL = 6;
inline constexpr WPARAM PBT_APMRESUMESUSPEND = 7;
inline constexpr WPARAM PBT_APMPOWERSTATUSCHANGE = 10;
inline constexpr WPARAM PBT_APMRESUMEAUTOMATIC = 18;
inline constexpr WPARAM PBT_POWERSETTINGCHANGE = 0x8013;
inline constexpr WPARAM DBT_DEVNODES_CHANGED = 7;

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;

inline constexpr int ERROR_ALREADY_EXISTS = 183;

}  // namespace orv
