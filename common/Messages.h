/*
 * Holds the numbers and strings by which separate programs find and signal one another. Private
 * messages, commands and timers have fixed numbers, while a registered message shares only its
 * name and gets its number at run time, as COrvEQBkgd does with kMsgOrvWmpEvent. Sender and
 * receiver must therefore use exactly the same string.
 */
#pragma once
// Message numbers and registered-message names shared by the suite's programs.
#include "common/Win32Types.h"

namespace orv {

// Private messages of the hub's main frame.
inline constexpr UINT WM_PANEL_BUTTON = 0x8067;
inline constexpr UINT WM_PANEL_FIRMWARE = 0x8068;
inline constexpr UINT WM_AUDIO_ENDPOINT_EVENT = 0x8069;
inline constexpr UINT WM_BIOS_BUTTON = 0x806A;
inline constexpr UINT WM_PCM_PARSER_DELAY = 0x806B;
// 0x812C is WM_APP + 0x12C, apart from the run 0x8067 to 0x806B; a new private message must avoid
// both.
inline constexpr UINT WM_AUDIO_DRIVER_EVENT = 0x812C;

// Registered message names.
inline constexpr const char* kMsgOrvMailWatch = "WM_ORV_MAILWATCH";
inline constexpr const char* kMsgOrvEqOsd = "WM_ORV_EQ_OSD";
// COrvEQBkgd posts this with wParam 0 and lParam 1 for playing, or 0 for stopped, paused, ended or
// transitioning.
inline constexpr const char* kMsgOrvWmpEvent = "WM_ORV_WMP_EVENT";
inline constexpr const char* kMsgOrvApp = "WM_ORV_APP";
inline constexpr const char* kMsgMailMsgTarvex = "WM_MAIL_MSG_TARVEX";
inline constexpr const char* kMsgMonitorAp = "WM_MONITOR_AP_TARVEX";
inline constexpr const char* kMsgMonitorApActivate = "WM_MONITOR_AP_ACTIVATE_TARVEX";
inline constexpr const char* kMsgMonitorApDestroy = "WM_MONITOR_AP_DESTROY_TARVEX";
inline constexpr const char* kMsgMonitorApSizing = "WM_MONITOR_AP_SIZING_TARVEX";
inline constexpr const char* kMsgScancode = "WM_SCANCODE_TARVEX";

// Window classes found by other programs.
inline constexpr const char* kClassHub = "OrvAvCtrl";
inline constexpr const char* kClassOsd = "OrvEQOSD";
inline constexpr const char* kClassRetk = "ORVRETKCTRL";
inline constexpr const char* kClassMailWatch = "Mail Checking Class";
inline constexpr const char* kClassPlayer = "WMPlayerApp";

// Single-instance mutexes.
inline constexpr const char* kMutexHub = "OrvAvCtrl_Mutex";
inline constexpr const char* kMutexBtCfg = "OrvBtCfg_Mutex";
inline constexpr const char* kMutexRetk = "OrvRetkCtrl_Mutex";

// Commands of the hub's main frame (WM_COMMAND identifiers).
namespace cmd {
// On Windows, WM_COMMAND carries the identifier in the low 16 bits of wParam, so values must stay
// below 65536; 32771 is 0x8003. The numbering has gaps, for example 32783 to 32790.
inline constexpr UINT START = 32771;
inline constexpr UINT WRITE = 32772;
inline constexpr UINT MAIL_ANIMATION_FLAGGED = 32773;
inline constexpr UINT BOOTLOADER_MODE = 32774;
inline constexpr UINT FIRMWARE_VERSION = 32775;
inline constexpr UINT LOOP_CYCLE = 32776;
inline constexpr UINT ANIMATION = 32777;
inline constexpr UINT GET_CPU_SPEED = 32778;
inline constexpr UINT GET_BATTERY_CAPACITY = 32779;
inline constexpr UINT GET_FAN_SPEED = 32780;
inline constexpr UINT GET_TEMPERATURE = 32781;
inline constexpr UINT GET_TIME = 32782;
inline constexpr UINT SHOW_TIME = 32791;
inline constexpr UINT SHOW_CPU = 32792;
inline constexpr UINT SHOW_FAN_AND_TEMPERATURE = 32793;
inline constexpr UINT SHOW_EQ = 32794;
inline constexpr UINT CHANGE_SYN_CYCLE = 32796;
inline constexpr UINT CPU_ANIMATION = 32798;
inline constexpr UINT SHOW_MSGBOX = 32801;
inline constexpr UINT INIT_CONNECTION = 32803;
inline constexpr UINT START_CAPTURE_MP_PCM = 32806;
inline constexpr UINT STOP_CAPTURE_MP_PCM = 32807;
inline constexpr UINT LOG_MP_STATUS = 32810;
// 0xE141, the number MFC gives its standard ID_APP_EXIT command, hence far from the others.
inline constexpr UINT APP_EXIT = 57665;
}  // namespace cmd

// Timers of the hub's main frame.
inline constexpr UINT_PTR TIMER_SYNC = 291;
inline constexpr UINT_PTR TIMER_RECONNECT = 273;

}  // namespace orv
