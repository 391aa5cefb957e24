#include "platform/process/fake/FakeProcesses.h"

namespace orv {

std::optional<int> FakeProcesses::Start(std::string_view commandLine, StartOptions options) {
  std::lock_guard lock(mutex_);
  starts_.push_back({std::string(commandLine), options});
  if (!startsSucceed_) return std::nullopt;
  return 0;
}

std::string FakeProcesses::ExpandEnvironmentStrings(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find('%', i);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('%', open + 1);
    if (close == std::string_view::npos) break;
    out.append(text.substr(i, open - i));
    const std::string name(text.substr(open + 1, close - open - 1));
    auto it = env_.find(name);
    if (it != env_.end()) {
      out += it->second;
      i = close + 1;
    } else {
      out.append(text.substr(open, close - open));
      i = close;
    }
  }
  out.append(text.substr(i));
  return out;
}

bool FakeProcesses::PathExists(std::string_view path) {
  std::lock_guard lock(mutex_);
  return paths_.contains(std::string(path));
}

}  // namespace orv
