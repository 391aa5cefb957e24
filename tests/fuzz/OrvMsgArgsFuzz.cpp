// Fuzz target of OrvMsg's command line: the input split at NUL bytes is the
// argument list. Any list is parsed without a crash, and an accepted one is
// complete (a class; a message number or a name, not both).
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "tools/orvmsg/OrvMsgCommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> args;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string_view::npos) end = text.size();
    args.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  const auto request = orv::ParseOrvMsgArgs(args);
  if (request) {
    if (request->className.empty()) std::abort();
    if (!request->msgName.empty() && request->msg != 0) std::abort();
    if (request->timeout.count() <= 0) std::abort();
  }
  return 0;
}
