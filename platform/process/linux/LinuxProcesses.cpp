/*
 * Turns Windows-style command lines into child processes and answers environment and path queries
 * in the same terms. Both start methods go through Spawn, which picks the program file, builds the
 * arguments and returns the pid. The caller then owes that child one reaping, through WaitFor,
 * WaitAtMost or a detached thread. Checking whether a child has ended is kept apart from reaping
 * it, so a pid stays valid until the last signal has been sent. Program lookup and PathExists
 * share the rule that lets "X.exe" stand for "X".
 */
#include "platform/process/linux/LinuxProcesses.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/debug/Debug.h"
#include "platform/paths/linux/XdgPaths.h"

extern char** environ;

namespace orv {
namespace {

constexpr std::string_view kCategory = "orv.process";

bool IsExecutableFile(const std::filesystem::path& path) {
  struct stat info {};
  // Folders often carry the execute bit too, so access alone would accept them. stat follows
  // symbolic links, so a link to a program counts.
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool EndsWithExe(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".exe";
}

// "X.exe" when it exists, else "X" for a name ending in .exe.
std::optional<std::filesystem::path> ExecutableOrStem(const std::filesystem::path& path) {
  if (IsExecutableFile(path)) return path;
  const std::string text = path.string();
  if (EndsWithExe(text)) {
    // For a path such as "/opt/.exe" the stem is "/opt/", which IsExecutableFile refuses because
    // it is a folder.
    std::filesystem::path stem = text.substr(0, text.size() - 4);
    if (IsExecutableFile(stem)) return stem;
  }
  return std::nullopt;
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // A wait interrupted by a signal handler is repeated; any other failure, such as a child that
    // is already reaped, gives -1.
    if (errno != EINTR) return -1;
  }
  // A program ended by a signal reports 128 + the signal, as shells do.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

bool HasEnded(pid_t pid) {
  // The zeroed si_pid matters: with WNOHANG, waitid also returns 0 while the child is still
  // running, and only the pid tells the two cases apart.
  siginfo_t info{};
  // WNOWAIT: the child stays a zombie, so its pid cannot be reused before it
  // is reaped.
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// True when the child ends within `timeout`; it is not reaped.
bool EndsWithin(pid_t pid, std::chrono::milliseconds timeout) {
  using SteadyClock = std::chrono::steady_clock;
  // Fixed once, so that a poll or sleep that returns early does not lengthen the total wait.
  const auto deadline = SteadyClock::now() + timeout;
  // Through syscall: glibc 2.36's <sys/pidfd.h> declares pidfd_open without C
  // linkage.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  while (!HasEnded(pid)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) break;
    if (pidfd >= 0) {
      // The descriptor becomes readable when the process ends. The result of poll is not needed,
      // since HasEnded decides on the next turn of the loop.
      pollfd ready{pidfd, POLLIN, 0};
      poll(&ready, 1, static_cast<int>(left.count()));
    } else {
      // Kernels before 5.3 have no process descriptors: look again shortly.
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    }
  }
  if (pidfd >= 0) close(pidfd);
  // Looks once more, because the child may have ended between the loop's last check and the
  // deadline.
  return HasEnded(pid);
}

// Waits for the child at most `limit`; one still running then is asked to
// end and killed when it has not ended after `grace`.
int WaitAtMost(pid_t pid, std::chrono::milliseconds limit, std::chrono::milliseconds grace) {
  if (EndsWithin(pid, limit)) return WaitFor(pid);
  DebugLine(kCategory, "process " + std::to_string(pid) + " still running after " +
                           std::to_string(limit.count()) + " ms: ending it");
  // The child is not reaped yet, so the pid still belongs to it even if it ended a moment ago; a
  // signal to a zombie has no effect.
  kill(pid, SIGTERM);
  if (!EndsWithin(pid, grace)) {
    DebugLine(kCategory, "process " + std::to_string(pid) + " ignored SIGTERM: killing it");
    kill(pid, SIGKILL);
  }
  // Reaps the child but drops its status: a program that answers SIGTERM by exiting with 0 is
  // still reported as kEndedAtWaitLimit.
  WaitFor(pid);
  return kEndedAtWaitLimit;
}

// Looks a variable up by its exact name, then without case.
std::optional<std::string> LookupEnvironment(std::string_view name) {
  const std::string key(name);
  if (const char* value = std::getenv(key.c_str())) return std::string(value);
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view item(*entry);
    const std::size_t equals = item.find('=');
    // Comparing lengths first keeps std::equal inside item and rejects longer names: for "path",
    // the entry "PATHEXT=..." has its '=' at 7, not 4.
    if (equals != name.size()) continue;
    if (std::equal(name.begin(), name.end(), item.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return std::string(item.substr(equals + 1));
    }
  }
  return std::nullopt;
}

// The program file that the whole command line names as a path, if any.
std::optional<std::filesystem::path> WholeLineProgram(std::string_view commandLine) {
  const std::string path = ToLinuxPath(commandLine);
  // A bare word is left to ResolveProgram; testing it here would find a file in the current
  // folder.
  if (path.find('/') == std::string::npos) return std::nullopt;
  return ExecutableOrStem(path);
}

}  // namespace

std::optional<std::filesystem::path> OwnProgramFolder() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return self.parent_path();
}

std::string ToLinuxPath(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::optional<std::filesystem::path> ResolveProgram(std::string_view program) {
  const std::string path = ToLinuxPath(program);
  if (path.empty()) return std::nullopt;
  // A path with a slash is tested as it stands, and the folders below are not searched for it.
  if (path.find('/') != std::string::npos) return ExecutableOrStem(path);
  if (auto own = OwnProgramFolder()) {
    if (auto found = ExecutableOrStem(*own / path)) return found;
  }
  const char* searchPath = std::getenv("PATH");
  std::string_view folders = searchPath ? searchPath : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = folders.find(':');
    // For the last entry colon is npos, and substr then takes all that is left.
    const std::string_view folder = folders.substr(0, colon);
    // An empty entry would mean the current folder, which is not searched.
    if (!folder.empty() && folder.front() == '/') {
      if (auto found = ExecutableOrStem(std::filesystem::path(folder) / path)) return found;
    }
    if (colon == std::string_view::npos) break;
    folders.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::optional<int> LinuxProcesses::Spawn(std::string_view commandLine, bool hidden) {
  std::vector<std::string> args;
  auto program = WholeLineProgram(commandLine);
  if (program) {
    // The unsplit line becomes argv[0] with its blanks and backslashes; only program holds the
    // converted path.
    args.emplace_back(commandLine);
  } else {
    args = SplitCommandLine(commandLine);
    // Calling front() relies on SplitCommandLine giving one empty name even for a blank line.
    if (args.front().empty()) {
      DebugLine(kCategory, "empty command line; nothing started");
      return std::nullopt;
    }
    program = ResolveProgram(args.front());
  }
  if (!program) {
    DebugLine(kCategory, "no program found for \"" + args.front() + "\"");
    return std::nullopt;
  }
  // The pointers lead into the strings of args, so args must not change until posix_spawn has
  // returned.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawn returns the error number itself and does not search $PATH, which is why program
  // must already be resolved. The child inherits this program's environment.
  const int error = posix_spawn(&pid, program->c_str(), nullptr, nullptr, argv.data(), environ);
  if (error != 0) {
    DebugLine(kCategory, "cannot start " + program->string() + ": " + std::strerror(error));
    return std::nullopt;
  }
  DebugLine(kCategory, "started " + program->string() + " as " + std::to_string(pid) +
                           (hidden ? " (hidden)" : ""));
  return pid;
}

std::optional<int> LinuxProcesses::Start(std::string_view commandLine, StartOptions options) {
  const auto pid = Spawn(commandLine, options.hidden);
  if (!pid) return std::nullopt;
  if (options.wait) return WaitFor(*pid);
  // The thread only waits; it touches nothing that process exit tears down.
  std::thread([pid = *pid] {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 0;
}

std::optional<int> LinuxProcesses::StartAndWait(std::string_view commandLine, bool hidden,
                                                WaitLimit limit) {
  const auto pid = Spawn(commandLine, hidden);
  if (!pid) return std::nullopt;
  return WaitAtMost(*pid, limit.limit, limit.endGrace);
}

std::string LinuxProcesses::ExpandEnvironmentStrings(std::string_view text) {
  return ExpandPercentReferences(text, LookupEnvironment);
}

bool LinuxProcesses::PathExists(std::string_view path) {
  const std::string converted = ToLinuxPath(path);
  if (converted.empty()) return false;
  struct stat info {};
  if (stat(converted.c_str(), &info) == 0) return true;
  // Consistent with Start: "X.exe" exists when the program X does.
  return EndsWithExe(converted) && IsExecutableFile(converted.substr(0, converted.size() - 4));
}

std::optional<std::string> KernelMachineName() {
  utsname name{};
  if (uname(&name) != 0) return std::nullopt;
  return std::string(name.machine);
}

bool IsSixtyFourBitMachine(std::string_view machine) {
  // The prefix tests also take in variants such as ppc64le; a name that matches nothing here
  // counts as not 64-bit.
  return machine == "x86_64" || machine == "aarch64" || machine == "aarch64_be" ||
         machine.starts_with("ppc64") || machine == "s390x" || machine.starts_with("mips64") ||
         machine == "riscv64" || machine == "loongarch64" || machine == "sparc64";
}

bool LinuxProcesses::IsWow64() {
  if (const char* forced = std::getenv("ORV_FORCE_WOW64");
      forced && std::string_view(forced) == "1") {
    return true;
  }
  // A 32-bit build gives true on x86_64 and false on i686; a failed name query also gives false.
  if (programBits_ != 32 || !machine_) return false;
  const auto machine = machine_();
  return machine && IsSixtyFourBitMachine(*machine);
}

std::string LinuxProcesses::WindowsFolder() { return (StateHome() / "OrvKeyCenter").string(); }

std::unique_ptr<Processes> MakeLinuxProcesses() { return std::make_unique<LinuxProcesses>(); }

}  // namespace orv
