// Runs inside the kernel HID test guest: drives the uhid panel emulator and
// checks the hid facility against the kernel's real hidraw driver.
// Prints "ok - ..." / "not ok - ..." lines; exits 0 only when all passed.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/Messages.h"
#include "common/PanelProtocol.h"
#include "hub/panel/HidCtrl.h"
#include "platform/clock/fake/FakeClock.h"
#include "platform/hid/HidSystem.h"
#include "platform/hid/linux/HidDeviceWatcher.h"
#include "platform/hid/linux/LinuxHidSystem.h"
#include "platform/window/fake/FakeWindowSystem.h"

// Starts the emulator program as a child, tells it over a pipe what to do with its panel, and
// compares the lines it prints with what the hid facility reads, writes and posts. The stages in
// main share that one child and depend on their order: the facility stage uses the panel main
// created and leaves it destroyed, the link stage creates and destroys it again, and the watcher
// stage needs it absent so that its own "create" counts as plugging in. A failure in one stage
// keeps the later ones from running.
extern char** environ;

namespace {

using namespace std::chrono_literals;
// Set by a failed Check and by a failed write to the emulator; nothing clears it. main reads it
// between the stages and for the exit code.
bool g_failed = false;

// Flushes after each line, so the results so far are out even if a later step hangs. It does not
// stop the caller: where later steps need the result, the caller has to return by itself.
void Check(bool condition, const std::string& what) {
  std::printf("%s - %s\n", condition ? "ok" : "not ok", what.c_str());
  std::fflush(stdout);
  if (!condition) g_failed = true;
}

// Two lower-case digits a byte without separators, the form the emulator prints too, so reports
// can be compared as text: 0x9F 0x0A gives "9f0a".
std::string Hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  char buf[4];
  for (auto b : bytes) {
    std::snprintf(buf, sizeof(buf), "%02x", b);
    out += buf;
  }
  return out;
}

// The emulator as a child process spoken to line by line.
class Emulator {
 public:
  explicit Emulator(const char* program) {
    int in[2];
    int out[2];
    // O_CLOEXEC keeps these pipe ends out of the child; the copies made by dup2 below do not carry
    // the flag, so its standard input and output stay open. With a write end of its own input the
    // child would never see end of file there.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    char* argv[] = {const_cast<char*>(program), nullptr};
    // posix_spawn returns an error number, and pid_ is not to be relied on after a failure, so it
    // goes back to the -1 that Running and the destructor test for.
    if (posix_spawn(&pid_, program, &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends must be closed here: while this process held out[1], reading fromChild_
    // would never report end of file after the child is gone.
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
  }
  // The emulator ends on "quit" as well as on end of input, so the waitpid that follows both has
  // an end to wait for and leaves no zombie.
  ~Emulator() {
    Say("quit");
    if (toChild_ >= 0) close(toChild_);
    if (fromChild_ >= 0) close(fromChild_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool Running() const { return pid_ > 0; }
  // Adds the newline because the emulator acts on complete lines only. A failed write goes
  // straight into g_failed without a result line.
  void Say(const std::string& line) {
    const std::string text = line + "\n";
    if (write(toChild_, text.data(), text.size()) < 0) g_failed = true;
  }
  // The next line that starts with `prefix`, waiting at most `timeout`.
  std::optional<std::string> WaitFor(const std::string& prefix,
                                     std::chrono::milliseconds timeout = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      std::size_t nl;
      // Lines that do not match are dropped for good, and those after the match stay for the next
      // call. With "sent", "output 00", "sent" pending, waiting for "output " returns the second
      // line and leaves the last. Lines must therefore be waited for in the order the emulator
      // prints them.
      while ((nl = pending_.find('\n')) != std::string::npos) {
        std::string line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        if (line.rfind(prefix, 0) == 0) return line;
      }
      // Worked out anew each round, so a stream of other lines cannot stretch the wait beyond the
      // timeout.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd fd{fromChild_, POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char buf[1024];
      const ssize_t n = read(fromChild_, buf, sizeof(buf));
      // End of file or a read error ends the wait at once instead of at the deadline.
      if (n <= 0) return std::nullopt;
      pending_.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  // Bytes read but not yet used; it may end in the middle of a line, which the next read
  // completes.
  std::string pending_;
};

// Compares without regard to case. Giving both end iterators makes texts of different length
// unequal instead of reading past the shorter one.
bool SameText(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// Polls every 50 ms and looks at least once, whatever the timeout. A failed enumeration counts as
// not found yet. It returns at the first match, so when used to show absence, the panel must be
// missing in every round.
std::optional<orv::HidInterfaceInfo> FindPanel(orv::HidSystem& hid,
                                               std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    if (auto list = hid.EnumerateInterfaces()) {
      for (const auto& info : *list) {
        for (const auto& id : info.hardwareIds) {
          if (SameText(id, orv::kPanelHardwareId)) return info;
        }
      }
    }
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

// Builds a payload without the report ID: `head`, then zeros up to `length`. {'a', 0x54} gives
// "input 6154" and 62 times "00". `length` must not be smaller than `head`, since the copy is not
// bounded.
std::string InputLine(std::initializer_list<std::uint8_t> head, std::size_t length = 64) {
  std::vector<std::uint8_t> bytes(length, 0);
  std::copy(head.begin(), head.end(), bytes.begin());
  return "input " + Hex(bytes);
}

// A character device whose numbers are those the kernel gives the hidraw
// device of the same name.
bool IsHidrawNode(const std::string& path) {
  struct stat node {};
  if (::stat(path.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return false;
  // For /dev/hidraw0 the name is hidraw0, and /sys/class/hidraw/hidraw0/dev holds the numbers as
  // "major:minor" text, which is compared with those of the node.
  const std::string name = path.substr(path.find_last_of('/') + 1);
  std::ifstream numbers("/sys/class/hidraw/" + name + "/dev");
  std::string text;
  if (!std::getline(numbers, text)) return false;
  return text == std::to_string(major(node.st_rdev)) + ":" + std::to_string(minor(node.st_rdev));
}

void CheckFacility(Emulator& emulator) {
  auto hid = orv::MakeLinuxHidSystem();
  auto panel = FindPanel(*hid, 5000ms);
  Check(panel.has_value(), "enumeration finds the panel by HID\\Vid_04b4&Pid_8000&MI_01");
  if (!panel) return;
  std::string ids;
  for (const auto& id : panel->hardwareIds) ids += id + " ";
  std::printf("# %s: %s\n", panel->devicePath.c_str(), ids.c_str());
  Check(IsHidrawNode(panel->devicePath), "the panel's path is the kernel's hidraw node");

  auto reader = hid->Open(panel->devicePath, orv::HidAccess::Read);
  auto writer = hid->Open(panel->devicePath, orv::HidAccess::Write);
  Check(reader && writer, "the device opens for reading and for writing");
  if (!reader || !writer) return;
  const auto caps = reader->GetCaps();
  // 65 is the 64 payload bytes and the report ID in front of them.
  Check(caps && caps->inputReportLength == 65 && caps->outputReportLength == 65,
        "report lengths from the report descriptor are 65 / 65");

  // An output report reaches the device byte for byte, report ID first.
  std::array<std::uint8_t, 65> report{};
  // Index 0 stays 0 as the report ID, so the command byte belongs at index 1.
  report[1] = orv::CMD_SHOW_SCREEN;
  report[2] = orv::kScreenCpu;
  const auto written = writer->Write(report);
  Check(written == report.size(), "a whole output report is written");
  // Passes over the "open" lines that opening the device can cause.
  const auto output = emulator.WaitFor("output ");
  // After a timeout the optional is empty and equals no text, so silence fails the check too.
  Check(output == "output " + Hex(report), "the device receives the report as written");

  auto event = hid->CreateReadEvent();
  std::array<std::uint8_t, 65> buffer{};
  // The kernel drops an input report shorter than the descriptor says, so the
  // reader sees only the whole button report that follows it.
  emulator.Say(InputLine({'a', 0x99}, 10));
  emulator.Say(InputLine({'a', 0x54}));
  auto result = reader->Read(buffer, *event);
  Check(result.status == orv::HidReadStatus::Ok && result.length == 65 && buffer[0] == 0 &&
            buffer[1] == 'a' && buffer[2] == 0x54,
        "a button report is read with report ID 0 in front; a short one is dropped");

  // The firmware query is answered with a 'b' report.
  report.fill(0);
  report[1] = orv::CMD_FIRMWARE_QUERY;
  report[2] = orv::kFirmwareQueryMarker;
  // The emulator prints an "output" line for this report as well. It is not waited for here;
  // CheckLink's wait for "created" drops it, so it cannot be taken for one of the set-up reports
  // there.
  writer->Write(report);
  result = reader->Read(buffer, *event);
  Check(result.status == orv::HidReadStatus::Ok && buffer[1] == 'b' && buffer[2] == 0x12 &&
            buffer[3] == 0x34 && buffer[4] == 0x01 && buffer[5] == 0x05,
        "the firmware answer arrives as 00 'b' 12 34 01 05");

  // Setting the read event wakes a waiting reader at once.
  auto woken = std::async(std::launch::async, [&] { return reader->Read(buffer, *event); });
  // Gives the other thread time to get into Read, so that the event is set while the read waits
  // and not before it starts.
  std::this_thread::sleep_for(200ms);
  event->Set();
  // get() is reached only when the result is ready, so a reader that does not wake fails the check
  // instead of blocking inside it.
  Check(woken.wait_for(2s) == std::future_status::ready &&
            woken.get().status == orv::HidReadStatus::Woken,
        "the read event wakes a waiting reader");
  // Without this the next read could end on the old signal rather than on the removal of the
  // device.
  event->Reset();

  // Removing the device ends a waiting read with an error, without a crash.
  auto ended = std::async(std::launch::async, [&] { return reader->Read(buffer, *event); });
  std::this_thread::sleep_for(200ms);
  emulator.Say("destroy");
  Check(ended.wait_for(3s) == std::future_status::ready &&
            ended.get().status == orv::HidReadStatus::Error,
        "removing the device ends the waiting read");
  // The writer was opened before the removal, so this tests a handle that is still open on a
  // device that is gone.
  Check(!writer->Write(report).has_value(), "a write to the removed device fails");
  Check(!FindPanel(*hid, 500ms).has_value(), "the removed device is no longer enumerated");
}

// Stands in for the hub's main frame: records what the link's reader posts.
class NotifySink final : public orv::MessageHandler {
 public:
  // Nothing is kept here: the tests read the posts from FakeWindowSystem::MessagesTo.
  orv::LRESULT WindowProc(orv::HWND, orv::UINT, orv::WPARAM, orv::LPARAM) override { return 0; }
};

// Messages of `msg` posted to `hwnd`, waiting up to `timeout` for `count`.
std::vector<orv::FakeWindowSystem::Record> WaitForPosts(orv::FakeWindowSystem& windows,
                                                        orv::HWND hwnd, orv::UINT msg,
                                                        std::size_t count,
                                                        std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<orv::FakeWindowSystem::Record> found;
  do {
    // Filled afresh from the window's whole record each round, so `count` is a total since the
    // window was made, not a number of new messages. On timeout the shorter list is returned and
    // the caller's size check fails.
    found.clear();
    for (const auto& r : windows.MessagesTo(hwnd)) {
      if (r.msg == msg) found.push_back(r);
    }
    if (found.size() >= count) break;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return found;
}

// Counts messages of every kind, so an unexpected post shows even if it is not a button.
std::size_t PostCount(orv::FakeWindowSystem& windows, orv::HWND hwnd) {
  return windows.MessagesTo(hwnd).size();
}

void CheckLink(Emulator& emulator) {
  emulator.Say("create");
  Check(emulator.WaitFor("created").has_value(), "the emulated panel is created again");
  auto hid = orv::MakeLinuxHidSystem();
  orv::FakeClock clock;
  orv::FakeWindowSystem windows(clock);
  NotifySink sink;
  auto frame = windows.CreateWindow("OrvAvCtrl", "", sink);
  const orv::HWND hwnd = frame->Handle();

  std::optional<std::string> path;
  // "created" only says that the emulator's write to uhid succeeded; the hidraw node may come
  // later. 50 tries with 100 ms between them give it about 5 s.
  for (int i = 0; i < 50 && !path; ++i) {
    path = orv::FindPanelInterface(*hid, orv::kPanelHardwareId);
    if (!path) std::this_thread::sleep_for(100ms);
  }
  Check(path.has_value(), "FindPanelInterface finds the panel");
  if (!path) return;

  // Declared after `hid` and `windows`, so it is destroyed before them.
  orv::HidCtrl link(*hid, windows);
  Check(link.Open(hwnd, *path) == 1, "HidCtrl::Open opens the panel");
  Check(link.InputLength() == 65 && link.OutputLength() == 65, "HidCtrl reads lengths 65 / 65");

  // The set-up reports of a connection, byte for byte with report ID 0 first.
  const std::vector<std::vector<std::uint8_t>> setup = {
      {orv::CMD_MAIL_INDICATOR, orv::kMailIndicatorOff},
      {orv::CMD_SET_TIME, 23, 59, 58, 6, 12, 31},
      {orv::CMD_CPU, 0xA2, 0x02, 0x05},
      {orv::CMD_SHOW_SCREEN, orv::kScreenCpu},
  };
  for (const auto& payload : setup) {
    link.Send([&](std::span<std::uint8_t> report) {
      std::copy(payload.begin(), payload.end(), report.begin() + 1);
    });
    // The whole report is compared, zeros included, so bytes left from an earlier one would show:
    // the time report has 7 payload bytes, the one after it only 4.
    std::vector<std::uint8_t> expected(65, 0);
    std::copy(payload.begin(), payload.end(), expected.begin() + 1);
    Check(emulator.WaitFor("output ") == "output " + Hex(expected),
          "report " + Hex(std::span(payload).first(1)) + " arrives byte for byte");
  }

  emulator.Say(InputLine({'a', 0x54}));
  auto buttons = WaitForPosts(windows, hwnd, orv::WM_PANEL_BUTTON, 1, 3000ms);
  Check(buttons.size() == 1 && buttons[0].lParam == 0x54,
        "a button report reaches the frame as WM_PANEL_BUTTON 0x54");

  link.Send([](std::span<std::uint8_t> report) {
    report[1] = orv::CMD_FIRMWARE_QUERY;
    report[2] = orv::kFirmwareQueryMarker;
  });
  auto firmware = WaitForPosts(windows, hwnd, orv::WM_PANEL_FIRMWARE, 1, 3000ms);
  // The answer's bytes 12 34 and 01 05 are joined high byte first into 0x1234 and 0x0105.
  Check(firmware.size() == 1 && firmware[0].wParam == 0x1234 && firmware[0].lParam == 0x0105,
        "the firmware answer reaches the frame as WM_PANEL_FIRMWARE 0x1234 / 0x0105");

  // Garbage, a button report with code 0 and a short report post nothing;
  // the marker report after them shows they were all read past.
  const std::size_t before = PostCount(windows, hwnd);
  emulator.Say(InputLine({'z', 0x51}));
  emulator.Say(InputLine({'a', 0x00}));
  // 0x51 differs from the marker's 0x58, so a post from this report or the 'z' one could not pass
  // for the marker.
  emulator.Say(InputLine({'a', 0x51}, 20));
  emulator.Say(InputLine({0xFF, 0xFF, 0xFF}));
  emulator.Say(InputLine({'a', 0x58}));
  // Asks for two because the 0x54 button from above is still in the window's record.
  buttons = WaitForPosts(windows, hwnd, orv::WM_PANEL_BUTTON, 2, 3000ms);
  Check(buttons.size() == 2 && buttons[1].lParam == 0x58 && PostCount(windows, hwnd) == before + 1,
        "garbage, code 0 and short input reports post nothing");

  // Close wakes the waiting reader at once.
  auto start = std::chrono::steady_clock::now();
  link.Close();
  auto took = std::chrono::steady_clock::now() - start;
  Check(!link.IsOpen() && took < 300ms, "HidCtrl::Close ends the reader at once");

  // A device that disappears while the reader waits ends its read; the
  // link survives and nothing is posted.
  Check(link.Open(hwnd, *path) == 1, "HidCtrl::Open reopens the panel");
  const std::size_t beforeRemoval = PostCount(windows, hwnd);
  emulator.Say("destroy");
  Check(emulator.WaitFor("destroyed").has_value(), "the emulated panel is removed");
  // Time for the reader to meet the error and for any wrong post to arrive before the count is
  // compared.
  std::this_thread::sleep_for(500ms);
  Check(link.Send([](std::span<std::uint8_t> report) { report[1] = orv::CMD_SHOW_SCREEN; }) == 0,
        "a report to the removed panel fails");
  start = std::chrono::steady_clock::now();
  link.Close();
  took = std::chrono::steady_clock::now() - start;
  Check(PostCount(windows, hwnd) == beforeRemoval && took < 1500ms,
        "removal while the reader waits posts nothing and Close returns");
}

// The hot-plug watcher on the kernel's own events: plugging the panel in and
// pulling it out each tell the frame that device nodes changed.
void CheckWatcher(Emulator& emulator) {
  orv::FakeClock clock;
  orv::FakeWindowSystem windows(clock);
  NotifySink sink;
  auto frame = windows.CreateWindow("OrvAvCtrl", "", sink);
  const orv::HWND hwnd = frame->Handle();
  // Started before "create", so that the plug-in happens while it is watching.
  auto watcher = orv::HidDeviceWatcher::Start(windows, hwnd, orv::HidDeviceWatcher::kUdevHidraw);
  Check(watcher != nullptr, "the hot-plug watcher starts");
  if (!watcher) return;
  emulator.Say("create");
  Check(emulator.WaitFor("created").has_value(), "the emulated panel is plugged in");
  auto changes = WaitForPosts(windows, hwnd, orv::WM_DEVICECHANGE, 1, 3000ms);
  Check(!changes.empty() && changes[0].wParam == orv::DBT_DEVNODES_CHANGED,
        "plugging the panel in posts WM_DEVICECHANGE DBT_DEVNODES_CHANGED");
  // One plug-in may post several notices, so the number seen is the base for the removal, not 1.
  const std::size_t afterPlug = changes.size();
  emulator.Say("destroy");
  Check(emulator.WaitFor("destroyed").has_value(), "the emulated panel is pulled out");
  changes = WaitForPosts(windows, hwnd, orv::WM_DEVICECHANGE, afterPlug + 1, 3000ms);
  Check(changes.size() > afterPlug, "pulling the panel out posts WM_DEVICECHANGE again");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s UHID_PANEL_PROGRAM\n", argv[0]);
    return 2;
  }
  Emulator emulator(argv[1]);
  Check(emulator.Running() && emulator.WaitFor("ready").has_value(), "the uhid emulator runs");
  emulator.Say("create");
  Check(emulator.WaitFor("created").has_value(), "the emulated panel is created");
  if (!g_failed) CheckFacility(emulator);
  if (!g_failed) CheckLink(emulator);
  if (!g_failed) CheckWatcher(emulator);
  // The value is settled before the emulator's destructor runs, so a failed "quit" no longer
  // changes the exit code.
  return g_failed ? 1 : 0;
}
