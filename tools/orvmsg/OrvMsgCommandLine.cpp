/*
 * Turns command-line arguments into an OrvMsgRequest, or into nothing when a part does not fit.
 * ParseOrvMsgArgs takes off a leading --timeout, then matches the verb together with its exact
 * number of arguments; ParseWord reads the numbers, and ParseMessage takes a number or a name.
 */
#include "tools/orvmsg/OrvMsgCommandLine.h"

#include <charconv>
#include <limits>

namespace orv {

// Reads decimal or 0x hexadecimal. A minus gives the two's complement, so -1 becomes
// 0xFFFFFFFFFFFFFFFF.
std::optional<std::uint64_t> ParseWord(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text must be used up: "12x" fails, as does a value beyond 64 bits.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (negative) {
    // The largest magnitude whose negative still fits a signed 64-bit value.
    if (value > std::uint64_t{1} << 63) return std::nullopt;
    return ~value + 1;
  }
  return value;
}

namespace {

bool ParseMessage(std::string_view text, OrvMsgRequest& request) {
  if (text.empty()) return false;
  if (auto number = ParseWord(text)) {
    // Negative numbers end here as well, since -1 arrives as the largest 64-bit value.
    if (*number > std::numeric_limits<UINT>::max()) return false;
    request.msg = static_cast<UINT>(*number);
    return true;
  }
  // Something that starts like a number but is not one is a typing error,
  // not a message name.
  if ((text[0] >= '0' && text[0] <= '9') || text[0] == '-') return false;
  request.msgName = std::string(text);
  return true;
}

}  // namespace

std::optional<OrvMsgRequest> ParseOrvMsgArgs(std::span<const std::string_view> args) {
  OrvMsgRequest request;
  if (args.size() >= 2 && args[0] == "--timeout") {
    auto ms = ParseWord(args[1]);
    if (!ms || args[1].starts_with('-') || *ms == 0 || *ms > 0x7FFFFFFF) return std::nullopt;
    request.timeout = std::chrono::milliseconds(*ms);
    args = args.subspan(2);
  }
  if (args.size() < 2 || args[1].empty()) return std::nullopt;
  const std::string_view verb = args[0];
  request.className = std::string(args[1]);
  if (verb == "find" && args.size() == 2) {
    request.verb = OrvMsgRequest::Verb::Find;
    return request;
  }
  if (verb == "command" && args.size() == 3) {
    auto id = ParseWord(args[2]);
    // The sign is checked in the text because "-0" parses as a plain 0.
    if (!id || args[2].starts_with('-') || *id > std::numeric_limits<UINT>::max()) {
      return std::nullopt;
    }
    request.verb = OrvMsgRequest::Verb::Command;
    request.msg = WM_COMMAND;
    request.wParam = *id;
    return request;
  }
  if ((verb == "post" || verb == "send") && args.size() == 5) {
    request.verb = verb == "post" ? OrvMsgRequest::Verb::Post : OrvMsgRequest::Verb::Send;
    auto wParam = ParseWord(args[3]);
    auto lParam = ParseWord(args[4]);
    // ParseMessage fills msg or msgName, never both.
    if (!ParseMessage(args[2], request) || !wParam || !lParam) return std::nullopt;
    request.wParam = *wParam;
    request.lParam = static_cast<LPARAM>(*lParam);
    return request;
  }
  return std::nullopt;
}

}  // namespace orv
