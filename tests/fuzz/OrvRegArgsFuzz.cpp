// Fuzz target of OrvReg's command line: the input split at NUL bytes is the
// argument list. Any list parses without a crash; a refused one says why; an
// accepted one runs against an in-memory registry and ends with 0 or 1.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/registry/fake/FakeRegistry.h"
#include "tools/reg/RegCommand.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    args.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  const orv::RegParse parse = orv::ParseRegArguments(args);
  if (!parse.request) {
    if (parse.error.empty()) std::abort();
    return 0;
  }
  orv::FakeRegistry registry;
  const orv::RegOutcome outcome = orv::RunRegCommand(*parse.request, registry);
  if (outcome.exitCode != 0 && outcome.exitCode != 1) std::abort();
  return 0;
}
