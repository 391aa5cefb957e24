#include "keytrap/linux/ProcessOwners.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace orv::keytrap {
namespace {

constexpr int kPidBits = 22;  // the kernel's largest pid_max is 2^22
constexpr std::uint64_t kPidMask = (std::uint64_t{1} << kPidBits) - 1;

}  // namespace

std::optional<std::uint64_t> ProcessHandle(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  // The command name in parentheses may hold blanks; fields go on after it.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string state;
  fields >> state;
  if (state == "Z" || state == "X") return std::nullopt;
  std::string skipped;
  for (int field = 4; field < 22; ++field) fields >> skipped;  // fields 4..21
  std::uint64_t startTime = 0;
  if (!(fields >> startTime)) return std::nullopt;
  return (startTime << kPidBits) | (static_cast<std::uint64_t>(pid) & kPidMask);
}

std::uint64_t ProcessOwners::ThisProcess() {
  const pid_t pid = ::getpid();
  return ProcessHandle(pid).value_or(static_cast<std::uint64_t>(pid) & kPidMask);
}

bool ProcessOwners::Alive(std::uint64_t handle) {
  const auto pid = static_cast<pid_t>(handle & kPidMask);
  if (pid == 0) return false;
  const auto now = ProcessHandle(pid);
  return now && *now == handle;
}

}  // namespace orv::keytrap
