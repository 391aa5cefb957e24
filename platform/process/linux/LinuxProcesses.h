#pragma once
// Processes on Linux. When the whole command line is the path of an existing
// program file (a path with blanks, stored unquoted as a file dialog gives
// it), that program is started without arguments; shorter prefixes are never
// tried, so a file planted at such a prefix cannot run instead. Any other
// Windows-style command line is split by the CommandLineToArgvW rules and
// started with posix_spawn. In the program path
// '\' becomes '/', and "X.exe" stands for "X" when no "X.exe" exists. A bare
// program name is looked for in the running program's own folder, then in
// $PATH (never in the current folder). Hidden and shown starts are the same
// here: a Linux program opens (or does not open) its windows itself, and no
// console window is created for either. Children that are not waited for are
// reaped by a thread that waits for that one child, so no zombie is left and
// no other code's children are touched. A waited-for program that outlives
// its wait limit gets SIGTERM, then SIGKILL after the grace time.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/process/Processes.h"

namespace orv {

// The kernel's machine name as uname gives it ("x86_64", "i686" ...);
// nullopt when uname fails.
using MachineName = std::function<std::optional<std::string>()>;
std::optional<std::string> KernelMachineName();

// True for a machine name of a 64-bit kernel.
bool IsSixtyFourBitMachine(std::string_view machine);

class LinuxProcesses final : public Processes {
 public:
  // `programBits` is the width of this program's pointers; the machine name
  // is asked only for a 32-bit program.
  explicit LinuxProcesses(MachineName machine = KernelMachineName,
                          int programBits = static_cast<int>(sizeof(void*) * 8))
      : machine_(std::move(machine)), programBits_(programBits) {}

  std::optional<int> Start(std::string_view commandLine, StartOptions options) override;
  std::optional<int> StartAndWait(std::string_view commandLine, bool hidden,
                                  WaitLimit limit) override;
  // Names are matched exactly first, then without case (Windows programs
  // write %windir% as well as %WINDIR%).
  std::string ExpandEnvironmentStrings(std::string_view text) override;
  bool PathExists(std::string_view path) override;
  // A 32-bit program on a 64-bit kernel; ORV_FORCE_WOW64=1 says so for any
  // program (tests and the demo take the companion's paths that way).
  bool IsWow64() override;
  // $XDG_STATE_HOME/OrvKeyCenter (default ~/.local/state/OrvKeyCenter).
  std::string WindowsFolder() override;

 private:
  // The started program's id, or nullopt when it could not be started.
  std::optional<int> Spawn(std::string_view commandLine, bool hidden);

  MachineName machine_;
  int programBits_;
};

// The program a command line's first argument names, found by the rules
// above; nullopt when there is none.
std::optional<std::filesystem::path> ResolveProgram(std::string_view program);

// The folder of the running program's file; nullopt when it cannot be told.
std::optional<std::filesystem::path> OwnProgramFolder();

// A Windows path as a Linux one: '\' becomes '/'.
std::string ToLinuxPath(std::string_view path);

std::unique_ptr<Processes> MakeLinuxProcesses();

}  // namespace orv
