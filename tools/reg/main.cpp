// OrvReg: reads and edits the suite's registry hives from the command line.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/registry/linux/FileRegistry.h"
#include "tools/reg/RegCommand.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // Help counts only as the sole argument; with other words beside it, it goes to the parser like
  // the rest.
  if (arguments.size() == 1 && (arguments[0] == "/?" || arguments[0] == "--help")) {
    std::fputs(orv::RegUsage().c_str(), stdout);
    return 0;
  }
  const orv::RegParse parse = orv::ParseRegArguments(arguments);
  if (!parse.request) {
    std::fprintf(stderr, "ERROR: %s\n%s", parse.error.c_str(), orv::RegUsage().c_str());
    return 1;
  }
  // Created only once the command line is known to be usable.
  orv::FileRegistry registry(orv::DefaultHiveFolders());
  const orv::RegOutcome outcome = orv::RunRegCommand(*parse.request, registry);
  if (!outcome.output.empty()) std::fputs(outcome.output.c_str(), stdout);
  // Error texts carry no line end, so one is added here; output already ends each of its lines.
  if (!outcome.error.empty()) std::fprintf(stderr, "%s\n", outcome.error.c_str());
  return outcome.exitCode;
}
