#pragma once
// The command-line verbs by which a second copy of the hub hands a request to
// the running hub and ends: "DEBUG:" (show or hide its window), "BTNID:"
// (a button press) and "PCMPD:" (the capture poll period).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/window/WindowSystem.h"

namespace orv {

enum class VerbKind { Debug, ButtonId, ParserDelay };

struct Verb {
  VerbKind kind;
  std::string value;  // the text after the six-character prefix
};

// The verb an argument carries: its first six characters equal a prefix
// (compared without case).
std::optional<Verb> ParseVerb(std::string_view argument);

// What the messenger does with a verb, with the numbers already read.
struct VerbRequest {
  enum class Action { Show, Hide, SendButton, SendParserDelay, Nothing } action;
  std::uint32_t value = 0;
};
VerbRequest InterpretVerb(const Verb& verb);

// Examines the arguments after the program name in order; the first one that
// carries a verb is carried out against the running hub's window (looked up
// afresh for each argument; nothing happens when there is none). Returns true
// when a verb was found: the process is then a messenger and ends.
bool ForwardCommandLine(WindowSystem& windows, std::span<const std::string> arguments);

}  // namespace orv
