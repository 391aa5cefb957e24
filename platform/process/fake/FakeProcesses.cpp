/*
 * Answers process requests from memory: each start is recorded first and then answered from the
 * configured switches, so a refused start still appears in the records.
 */
#include "platform/process/fake/FakeProcesses.h"

namespace orv {

std::optional<int> FakeProcesses::Start(std::string_view commandLine, StartOptions options) {
  std::lock_guard lock(mutex_);
  // An empty limit marks a record made by Start; StartAndWait stores its own.
  starts_.push_back({std::string(commandLine), options, std::nullopt});
  if (!startsSucceed_) return std::nullopt;
  if (programsHang_ && options.wait) ++endlessWaits_;
  return 0;
}

std::optional<int> FakeProcesses::StartAndWait(std::string_view commandLine, bool hidden,
                                               WaitLimit limit) {
  std::lock_guard lock(mutex_);
  starts_.push_back(
      {std::string(commandLine), StartOptions{.hidden = hidden, .wait = true}, limit.limit});
  if (!startsSucceed_) return std::nullopt;
  return programsHang_ ? kEndedAtWaitLimit : 0;
}

std::string FakeProcesses::ExpandEnvironmentStrings(std::string_view text) {
  std::lock_guard lock(mutex_);
  // The lookup runs under the lock taken above and must not lock mutex_ again, because std::mutex
  // is not recursive.
  return ExpandPercentReferences(text, [&](std::string_view name) -> std::optional<std::string> {
    auto it = env_.find(std::string(name));
    if (it == env_.end()) return std::nullopt;
    return it->second;
  });
}

bool FakeProcesses::PathExists(std::string_view path) {
  std::lock_guard lock(mutex_);
  // Matches an added path exactly; case and slashes are not adjusted.
  return paths_.contains(std::string(path));
}

}  // namespace orv
