/*
 * Names the button codes; the per-button registry key spells one in hexadecimal, so 0x55 becomes
 * 55.
 */
#pragma once
#include "common/Win32Types.h"

namespace orv::button {

// CPU codes run against the mode number: mode is 0x53 minus the code, so 0x51 gives 2.
inline constexpr DWORD kCpuMode2 = 0x51;
inline constexpr DWORD kCpuMode1 = 0x52;
inline constexpr DWORD kCpuMode0 = 0x53;
inline constexpr DWORD kScreen = 0x54;
inline constexpr DWORD kUser1 = 0x55;
inline constexpr DWORD kUser2 = 0x56;
inline constexpr DWORD kUser3 = 0x57;
inline constexpr DWORD kWake = 0x58;
inline constexpr DWORD kDolby = 0x7A;
inline constexpr DWORD kJazz = 0x7B;
inline constexpr DWORD kPop = 0x7C;
inline constexpr DWORD kDance = 0x7D;
inline constexpr DWORD kClassical = 0x7E;
inline constexpr DWORD kEqOff = 0x7F;
inline constexpr DWORD kCinema = 0x8C;

}  // namespace orv::button
