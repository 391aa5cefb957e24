/*
 * Turns command-line arguments into requests for a hub that is already running. ForwardCommandLine
 * drives the path: arguments go through ParseVerb in order, the first match goes through
 * InterpretVerb, and the resulting action becomes window calls or a message to the hub's window.
 * Parsing and interpreting touch no window, so ForwardCommandLine alone needs the window system.
 */
#include "hub/CommandLineVerbs.h"

#include <array>
#include <cctype>

#include "common/Messages.h"
#include "platform/debug/Debug.h"
#include "platform/process/Processes.h"

namespace orv {
namespace {

// Each name in kPrefixes must have exactly this length: EqualsNoCase compares sizes first, so a
// longer or shorter name would never match.
constexpr std::size_t kPrefixLength = 6;

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter for characters above 0x7F: where char is signed they are negative, and
    // tolower is undefined for such values.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<Verb> ParseVerb(std::string_view argument) {
  static constexpr std::array<std::pair<std::string_view, VerbKind>, 3> kPrefixes{{
      {"DEBUG:", VerbKind::Debug},
      {"BTNID:", VerbKind::ButtonId},
      {"PCMPD:", VerbKind::ParserDelay},
  }};
  if (argument.size() < kPrefixLength) return std::nullopt;
  const std::string_view prefix = argument.substr(0, kPrefixLength);
  for (const auto& [name, kind] : kPrefixes) {
    if (EqualsNoCase(prefix, name)) {
      // "btnid:1F" gives ButtonId with the value "1F"; a bare "DEBUG:" is still a verb, with an
      // empty value.
      return Verb{kind, std::string(argument.substr(kPrefixLength))};
    }
  }
  return std::nullopt;
}

VerbRequest InterpretVerb(const Verb& verb) {
  using Action = VerbRequest::Action;
  switch (verb.kind) {
    case VerbKind::Debug:
      // Any value other than SHOW hides the window, including an empty or misspelled one.
      return {EqualsNoCase(verb.value, "SHOW") ? Action::Show : Action::Hide, 0};
    case VerbKind::ButtonId:
      // Sent even when the ID reads as 0.
      return {Action::SendButton, ParseUnsignedLong(verb.value, 16)};
    case VerbKind::ParserDelay: {
      const std::uint32_t period = ParseUnsignedLong(verb.value, 10);
      // A period of 0 sends nothing, yet the argument still counts as a verb, so
      // ForwardCommandLine returns true.
      return {period == 0 ? Action::Nothing : Action::SendParserDelay, period};
    }
  }
  return {Action::Nothing, 0};
}

bool ForwardCommandLine(WindowSystem& windows, std::span<const std::string> arguments) {
  using Action = VerbRequest::Action;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const HWND hub = windows.FindWindow(kClassHub);
    const std::optional<Verb> verb = ParseVerb(arguments[i]);
    if (!verb) continue;
    // Returning true here keeps the caller from becoming a hub itself just because none was found.
    if (hub == kNoWindow) {
      DebugLine("orv.hub", "no running hub; the request is dropped");
      return true;
    }
    const VerbRequest request = InterpretVerb(*verb);
    switch (request.action) {
      case Action::Show:
        windows.ShowWindow(hub, SW_SHOW);
        windows.SetForegroundWindow(hub);
        break;
      case Action::Hide:
        windows.ShowWindow(hub, SW_HIDE);
        break;
      case Action::SendButton:
        windows.SendMessage(hub, WM_BIOS_BUTTON, 0, static_cast<LPARAM>(request.value));
        break;
      case Action::SendParserDelay:
        windows.SendMessage(hub, WM_PCM_PARSER_DELAY, 0, static_cast<LPARAM>(request.value));
        break;
      case Action::Nothing:
        break;
    }
    // Arguments after the first verb are not looked at.
    return true;
  }
  return false;
}

}  // namespace orv
