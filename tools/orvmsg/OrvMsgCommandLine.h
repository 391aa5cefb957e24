#pragma once
// The command line of OrvMsg, the technician's tool that finds windows and
// posts or sends them messages.
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/Win32Types.h"

namespace orv {

struct OrvMsgRequest {
  enum class Verb { Find, Post, Send, Command };
  Verb verb = Verb::Find;
  std::string className;
  // The message: a number, or else a name to pass to RegisterWindowMessage.
  UINT msg = 0;
  std::string msgName;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::chrono::milliseconds timeout{30000};
};

inline constexpr std::string_view kOrvMsgUsage =
    "usage: OrvMsg [--timeout MS] find CLASS\n"
    "       OrvMsg [--timeout MS] post CLASS MSG WPARAM LPARAM\n"
    "       OrvMsg [--timeout MS] send CLASS MSG WPARAM LPARAM\n"
    "       OrvMsg [--timeout MS] command CLASS ID\n"
    "MSG is a number or a registered message name; numbers are decimal or 0x hex,\n"
    "WPARAM and LPARAM may be negative. command sends WM_COMMAND (wParam ID, lParam 0)\n"
    "and returns once the window has handled it. find prints the window handle,\n"
    "send prints the result. Exit status: 0 done, 1 window not found, 2 bad command\n"
    "line, 3 no answer within the timeout (default 30000 ms).\n";

// A 64-bit word: decimal or 0x hex, optionally negative (two's complement).
std::optional<std::uint64_t> ParseWord(std::string_view text);

// `args` are the arguments after the program name; nullopt when malformed.
std::optional<OrvMsgRequest> ParseOrvMsgArgs(std::span<const std::string_view> args);

}  // namespace orv
