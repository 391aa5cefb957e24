// Fuzz target of the hub's command line: any byte string is split by the
// Windows rules and every argument read as a verb without a crash, and the
// reading keeps its promises (no invented characters, a "PCMPD:" that reads as
// 0 never sent, a verb only behind one of the three prefixes).
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hub/CommandLineVerbs.h"
#include "platform/process/Processes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> arguments = orv::SplitCommandLine(line);
  std::size_t total = 0;
  for (const std::string& argument : arguments) total += argument.size();
  if (total > size) std::abort();  // splitting never invents characters

  for (const std::string& argument : arguments) {
    const std::optional<orv::Verb> verb = orv::ParseVerb(argument);
    if (!verb) continue;
    if (argument.size() < 6 || argument[5] != ':') std::abort();
    const orv::VerbRequest request = orv::InterpretVerb(*verb);
    using Action = orv::VerbRequest::Action;
    if (verb->kind == orv::VerbKind::ParserDelay &&
        (request.action == Action::SendParserDelay) != (request.value != 0)) {
      std::abort();
    }
    if (verb->kind == orv::VerbKind::ButtonId &&
        request.value != orv::ParseUnsignedLong(verb->value, 16)) {
      std::abort();
    }
  }
  return 0;
}
