#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "platform/process/linux/LinuxProcesses.h"
#include "tests/support/TempFolder.h"

namespace orv {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// A program that writes its arguments, one per line, to the file "args"
// beside it.
std::filesystem::path MakeArgsProgram(const TempFolder& folder, const std::string& name) {
  const auto path = folder / name;
  WriteFile(
      path,
      "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args\"\n");
  chmod(path.c_str(), 0755);
  return path;
}

std::string WindowsStyle(const std::filesystem::path& path) {
  std::string text = path.string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

TEST(LinuxProcesses, StartsAWindowsCommandLineWithItsArguments) {
  TempFolder folder;
  const auto program = MakeArgsProgram(folder, "OrvBtCfg");
  LinuxProcesses processes;
  // The suite names "OrvBtCfg.exe" with backslashes; the Linux program has no .exe.
  const std::string line = "\"" + WindowsStyle(program) + ".exe\" BtnID:55 \"two words\" a\\\"b";
  EXPECT_EQ(processes.Start(line, {.hidden = true, .wait = true}), 0);
  EXPECT_EQ(ReadFile(folder / "args"), "BtnID:55\ntwo words\na\"b\n");
  EXPECT_TRUE(processes.PathExists(WindowsStyle(program) + ".exe"));
  EXPECT_TRUE(processes.PathExists(WindowsStyle(folder.path())));
  EXPECT_FALSE(processes.PathExists(WindowsStyle(folder / "missing.exe")));
  EXPECT_FALSE(processes.PathExists(""));
}

TEST(LinuxProcesses, AnExistingExeNameIsUsedAsItIs) {
  TempFolder folder;
  MakeArgsProgram(folder, "tool.exe");
  WriteFile(folder / "tool", "#!/bin/sh\nexit 9\n");
  chmod((folder / "tool").c_str(), 0755);
  LinuxProcesses processes;
  EXPECT_EQ(processes.Start((folder / "tool.exe").string() + " x", {.wait = true}), 0);
  EXPECT_EQ(ReadFile(folder / "args"), "x\n");
}

TEST(LinuxProcesses, AWholeLineNamingAProgramFileStartsItWithoutArguments) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "My Programs");
  MakeArgsProgram(folder, "My Programs/tool with blanks");
  // Planted at a prefix of the path: must never run for the whole path.
  WriteFile(folder / "My", "#!/bin/sh\necho planted > \"$(dirname \"$0\")/planted\"\n");
  chmod((folder / "My").c_str(), 0755);
  LinuxProcesses processes;
  const std::string whole = (folder / "My Programs/tool with blanks").string();

  EXPECT_EQ(processes.Start(whole, {.wait = true}), 0);
  EXPECT_EQ(ReadFile(folder / "My Programs/args"), "");
  std::filesystem::remove(folder / "My Programs/args");
  // Windows style, and "X.exe" for the program X.
  EXPECT_EQ(processes.Start(WindowsStyle(whole) + ".exe", {.wait = true}), 0);
  EXPECT_EQ(ReadFile(folder / "My Programs/args"), "");
  EXPECT_FALSE(std::filesystem::exists(folder / "planted"));

  // Quoted with arguments: split as ever.
  EXPECT_EQ(processes.Start("\"" + whole + "\" a \"b c\"", {.wait = true}), 0);
  EXPECT_EQ(ReadFile(folder / "My Programs/args"), "a\nb c\n");
  // Not a program file as a whole: split by the rules, which name the planted
  // file here exactly as CommandLineToArgvW does.
  EXPECT_EQ(processes.Start(whole + " extra", {.wait = true}), 0);
  EXPECT_TRUE(std::filesystem::exists(folder / "planted"));
  // A folder or a file without the execute bit is no program file.
  std::filesystem::create_directories(folder / "Tools/sub folder");
  WriteFile(folder / "Tools/plain text", "x");
  EXPECT_EQ(processes.Start((folder / "Tools/plain text").string(), {}), std::nullopt);
  EXPECT_EQ(processes.Start((folder / "Tools/sub folder").string(), {}), std::nullopt);
}

TEST(LinuxProcesses, WaitingGivesTheExitCodeAndFailuresGiveNothing) {
  LinuxProcesses processes;
  EXPECT_EQ(processes.Start("sh -c \"exit 3\"", {.wait = true}), 3);
  EXPECT_EQ(processes.Start("sh.exe -c \"kill -9 $$\"", {.wait = true}), 128 + 9);
  EXPECT_EQ(processes.Start("\\no\\such\\program.exe /s", {.wait = true}), std::nullopt);
  EXPECT_EQ(processes.Start("no-such-program-orv", {}), std::nullopt);
  EXPECT_EQ(processes.Start("   ", {}), std::nullopt);
  TempFolder folder;
  WriteFile(folder / "plain", "not executable");
  EXPECT_EQ(processes.Start((folder / "plain").string(), {}), std::nullopt);
}

// A program that outlives its wait limit is ended, by SIGTERM or, when it
// ignores that, by SIGKILL after the grace time; one that ends in time gives
// its exit code.
TEST(LinuxProcesses, AWaitLimitEndsAProgramThatHangs) {
  TempFolder folder;
  const auto pidFile = (folder / "pid").string();
  LinuxProcesses processes;
  const WaitLimit limited(std::chrono::milliseconds(200), std::chrono::milliseconds(200));
  const std::vector<std::pair<std::string, std::string>> hangs{
      {"obeys SIGTERM", "exec sleep 60"},
      {"ignores SIGTERM", "trap '' TERM; exec sleep 60"},
  };
  for (const auto& [what, script] : hangs) {
    const std::string line = "sh -c \"echo $$ > " + pidFile + "; " + script + "\"";
    EXPECT_EQ(processes.StartAndWait(line, true, limited), kEndedAtWaitLimit) << what;
    const pid_t child = std::stoi(ReadFile(folder / "pid"));
    EXPECT_EQ(kill(child, 0), -1) << what << ": the program is gone and reaped";
  }
  EXPECT_EQ(processes.StartAndWait("sh -c \"sleep 0.05; exit 4\"", true, limited), 4);
}

// True while this process has a child that has ended but was not reaped.
bool HasUnreapedChild() {
  siginfo_t info{};
  return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

TEST(LinuxProcesses, ChildrenNotWaitedForAreReaped) {
  LinuxProcesses processes;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(processes.Start("true", {}), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool zombies = true;
  while ((zombies = HasUnreapedChild()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(zombies);
  // Our own children are ours: the reaper does not take them.
  const pid_t own = fork();
  if (own == 0) std::_Exit(5);
  int status = 0;
  ASSERT_EQ(waitpid(own, &status, 0), own);
  EXPECT_EQ(WEXITSTATUS(status), 5);
}

TEST(LinuxProcesses, EnvironmentExpansionIgnoresCase) {
  setenv("ORV_TEST_DIR", "/opt/x", 1);
  LinuxProcesses processes;
  EXPECT_EQ(processes.ExpandEnvironmentStrings("%ORV_TEST_DIR%\\a %orv_test_dir% %ORV_NOPE%"),
            "/opt/x\\a /opt/x %ORV_NOPE%");
  unsetenv("ORV_TEST_DIR");
}

TEST(LinuxProcesses, WindowsFolderIsTheStateFolder) {
  const char* old = std::getenv("XDG_STATE_HOME");
  const std::string saved = old ? old : "";
  LinuxProcesses processes;
  setenv("XDG_STATE_HOME", "/var/st", 1);
  EXPECT_EQ(processes.WindowsFolder(), "/var/st/OrvKeyCenter");
  unsetenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') {
    EXPECT_EQ(processes.WindowsFolder(), std::string(home) + "/.local/state/OrvKeyCenter");
  }
  if (old) setenv("XDG_STATE_HOME", saved.c_str(), 1);
}

// The kernel detection behind IsWow64, with the machine name uname would
// give and the width of the program's pointers.
TEST(LinuxProcesses, Wow64IsA32BitProgramOnA64BitKernel) {
  unsetenv("ORV_FORCE_WOW64");
  struct Case {
    std::optional<std::string> machine;  // nullopt: uname fails
    int programBits;
    bool wow64;
  };
  const std::vector<Case> cases{
      {"x86_64", 32, true},  {"aarch64", 32, true}, {"ppc64le", 32, true},
      {"s390x", 32, true},   {"riscv64", 32, true}, {"i686", 32, false},
      {"armv7l", 32, false}, {"x86_64", 64, false}, {std::nullopt, 32, false},
  };
  for (const auto& c : cases) {
    int asked = 0;
    LinuxProcesses processes(
        [&] {
          ++asked;
          return c.machine;
        },
        c.programBits);
    const std::string what =
        c.machine.value_or("(uname fails)") + " " + std::to_string(c.programBits);
    EXPECT_EQ(processes.IsWow64(), c.wow64) << what;
    EXPECT_EQ(asked, c.programBits == 32 ? 1 : 0) << what;
  }
  setenv("ORV_FORCE_WOW64", "1", 1);
  EXPECT_TRUE(LinuxProcesses([] { return std::optional<std::string>("i686"); }, 64).IsWow64());
  unsetenv("ORV_FORCE_WOW64");
}

}  // namespace
}  // namespace orv
