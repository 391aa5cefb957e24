// The hid facility against a running OrvPanelSim: found by its hardware ID,
// report lengths from its descriptor, writes recorded byte for byte, button
// presses and firmware answers read with report ID 0 in front, and unplug /
// plug seen by reads, writes, enumeration and the device watcher.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "common/PanelProtocol.h"
#include "platform/clock/fake/FakeClock.h"
#include "platform/hid/HidSystem.h"
#include "platform/hid/linux/HidDeviceWatcher.h"
#include "platform/hid/linux/LinuxHidSystem.h"
#include "platform/window/fake/FakeWindowSystem.h"

// Handed to posix_spawn so that child processes get the XDG_RUNTIME_DIR set in SetUp.
extern char** environ;

namespace orv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Report = std::vector<std::uint8_t>;

// Without ORV_BUILD_DIR the path is relative, so the test must then be run from the build folder.
std::string BinDir() {
  const char* build = std::getenv("ORV_BUILD_DIR");
  return build ? std::string(build) + "/bin" : "bin";
}

// Tests the condition before the deadline, so it is evaluated at least once and an already true
// condition returns without sleeping. The steady clock keeps changes of the system time from
// affecting the limit.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 5s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Runs one simulator command to its end and returns its exit code, or -1 when it could not be
// started or was ended by a signal. The arguments are taken by value because argv needs writable
// strings that live until the spawn.
int RunTool(std::vector<std::string> args) {
  std::vector<char*> argv;
  const std::string program = BinDir() + "/OrvPanelSim";
  argv.push_back(const_cast<char*>(program.c_str()));
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Only gives the window a handler. The test reads the messages from the fake window system's own
// record.
class Recorder final : public MessageHandler {
 public:
  LRESULT WindowProc(HWND, UINT, WPARAM, LPARAM) override { return 0; }
};

// Gives each test its own simulator process, runtime folder and record file, so no reports carry
// over from one test to the next.
class PanelSimLink : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID keeps test programs that run at the same time out of each other's folders.
    runtime_ = fs::temp_directory_path() / ("orv-panelsim-" + std::to_string(getpid()));
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    // Must come before the spawn, since the simulator inherits it. The later tool runs inherit the
    // same value and so find the same socket.
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    record_ = runtime_ / "record.txt";
    const std::string program = BinDir() + "/OrvPanelSim";
    std::string recordArg = record_.string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("run"),
                    const_cast<char*>("--record"), recordArg.data(), nullptr};
    ASSERT_EQ(posix_spawn(&sim_, program.c_str(), nullptr, nullptr, argv, environ), 0);
    // The socket file is the sign that the simulator is up, so the test body does not start before
    // it exists.
    ASSERT_TRUE(
        WaitFor([&] { return fs::exists(runtime_ / "OrvKeyCenter/vhid/OrvPanelSim.sock"); }));
  }
  void TearDown() override {
    if (sim_ > 0) {
      kill(sim_, SIGTERM);
      int status = 0;
      waitpid(sim_, &status, 0);
      // SIGTERM must lead to a normal exit with code 0. Being killed by the signal would fail this
      // check.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "simulator ends cleanly";
      EXPECT_FALSE(fs::exists(runtime_ / "OrvKeyCenter/vhid/OrvPanelSim.sock"));
    }
    fs::remove_all(runtime_);
  }

  // Compares hardware IDs without regard to case and returns the path of the first match. A failed
  // enumeration and an absent panel both give an empty result.
  std::optional<std::string> FindPanel(HidSystem& hid) {
    auto list = hid.EnumerateInterfaces();
    if (!list) return std::nullopt;
    for (const auto& info : *list) {
      for (const auto& id : info.hardwareIds) {
        if (strcasecmp(id.c_str(), kPanelHardwareId) == 0) return info.devicePath;
      }
    }
    return std::nullopt;
  }

  // Reads the whole record again on each call, one line per report, so it can be polled while the
  // simulator is still writing.
  std::vector<std::string> RecordedLines() {
    std::ifstream in(record_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  fs::path runtime_;
  fs::path record_;
  pid_t sim_ = -1;
};

// Two lower-case digits per byte, high half first, so 0x54 becomes "54". This has to match the
// form of the lines in the record file.
std::string Hex(const Report& report) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (auto byte : report) text += {kHex[byte >> 4], kHex[byte & 0xF]};
  return text;
}

// Index 0 stays zero for the report ID and the given bytes start at index 1. Out({CMD_FAN, 15}) is
// therefore 0, CMD_FAN, 15 and then zeros up to the full length. At most kPanelReportLength - 1
// bytes fit.
Report Out(std::initializer_list<std::uint8_t> bytes) {
  Report report(kPanelReportLength, 0);
  std::copy(bytes.begin(), bytes.end(), report.begin() + 1);
  return report;
}

// The steps build on each other: sent collects the reports expected in the record, and the later
// counts rely on everything written before them.
TEST_F(PanelSimLink, FoundWrittenReadUnpluggedAndPluggedAgain) {
  auto hid = MakeLinuxHidSystem();
  FakeClock clock;
  FakeWindowSystem windows(clock);
  Recorder recorder;
  auto window = windows.CreateWindow("OrvAvCtrl", "", recorder);
  // Started before the unplug so that both device changes are seen. It posts to the window, so the
  // window must exist first.
  auto watcher =
      HidDeviceWatcher::Start(windows, window->Handle(), HidDeviceWatcher::kSimulatorFolder);
  ASSERT_TRUE(watcher);

  auto path = FindPanel(*hid);
  ASSERT_TRUE(path) << "panel found by its hardware ID";
  auto reader = hid->Open(*path, HidAccess::Read);
  auto writer = hid->Open(*path, HidAccess::Write);
  ASSERT_TRUE(reader && writer);
  auto caps = writer->GetCaps();
  ASSERT_TRUE(caps);
  // 64 data bytes plus the report ID in front.
  EXPECT_EQ(caps->inputReportLength, 65);
  EXPECT_EQ(caps->outputReportLength, 65);
  EXPECT_EQ(caps->usagePage, 0xFF00);

  // Writes arrive byte for byte, in order.
  std::vector<Report> sent = {Out({CMD_SHOW_SCREEN, '3'}), Out({CMD_CPU, 0xA2, 2, 5}),
                              Out({CMD_PAGE_BEGIN})};
  Report all(kPanelReportLength);
  // Multiplying by 7 gives 65 different byte values, wrapping at 256, so byte 37 is 259 - 256 = 3.
  // A shifted or swapped byte would show up in the comparison.
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i * 7);
  all[0] = 0;
  sent.push_back(all);
  for (const Report& report : sent) EXPECT_EQ(writer->Write(report), kPanelReportLength);
  EXPECT_FALSE(writer->Write(Report(64, 0))) << "not a whole report";
  ASSERT_TRUE(WaitFor([&] { return RecordedLines().size() >= sent.size(); }));
  auto lines = RecordedLines();
  // The wait above accepts more lines than expected, so this exact count is what shows that the
  // short report left no line.
  ASSERT_EQ(lines.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(lines[i], Hex(sent[i]));

  // A whole animation upload in one burst: 222 reports, none lost.
  sent.push_back(Out({CMD_ANIMATION_BEGIN, 0xF2}));
  for (int page = 0; page < 13; ++page) {
    sent.push_back(Out({CMD_PAGE_BEGIN}));
    for (int k = 0; k < 16; ++k) {
      // Each data report is filled with its own number, from 0 to 12 * 16 + 15 = 207, which still
      // fits in a byte. With one begin report, 13 page reports and 208 data reports the burst
      // comes to 222.
      sent.push_back(Report(kPanelReportLength, static_cast<std::uint8_t>(page * 16 + k)));
      sent.back()[0] = 0;
    }
  }
  // Starts after the four reports already written and recorded.
  for (std::size_t i = lines.size(); i < sent.size(); ++i) {
    ASSERT_EQ(writer->Write(sent[i]), kPanelReportLength) << i;
  }
  ASSERT_TRUE(WaitFor([&] { return RecordedLines().size() >= sent.size(); }));
  lines = RecordedLines();
  ASSERT_EQ(lines.size(), sent.size());
  EXPECT_EQ(lines.back(), Hex(sent.back()));

  // A press and a firmware answer reach the reader with report ID 0 first.
  auto event = hid->CreateReadEvent();
  Report buffer(kPanelReportLength);
  // Read blocks, so it runs on another thread while the press is sent. That thread fills buffer,
  // which must not be looked at until get() has returned.
  auto read = std::async(std::launch::async, [&] { return reader->Read(buffer, *event); });
  EXPECT_EQ(RunTool({"press", "0x54"}), 0);
  HidReadResult result = read.get();
  ASSERT_EQ(result.status, HidReadStatus::Ok);
  EXPECT_EQ(result.length, kPanelReportLength);
  EXPECT_EQ((Report(buffer.begin(), buffer.begin() + 3)), (Report{0, 'a', 0x54}));

  writer->Write(Out({CMD_FIRMWARE_QUERY, 0x66}));
  // The query has already been written, so this read can wait for the answer on the test's own
  // thread.
  result = reader->Read(buffer, *event);
  ASSERT_EQ(result.status, HidReadStatus::Ok);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[1], 'b');

  // The read event wakes a waiting reader at once.
  read = std::async(std::launch::async, [&] { return reader->Read(buffer, *event); });
  // Gives the other thread time to get into Read, so that the event meets a read that is already
  // waiting.
  std::this_thread::sleep_for(50ms);
  event->Set();
  EXPECT_EQ(read.get().status, HidReadStatus::Woken);
  // Cleared before the event is used again, so that the next read ends because of the unplug and
  // not because of this wake.
  event->Reset();

  // Unplug: the waiting read ends, writes fail, enumeration loses the panel,
  // and the watcher reports a device-node change.
  read = std::async(std::launch::async, [&] { return reader->Read(buffer, *event); });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(RunTool({"unplug"}), 0);
  ASSERT_EQ(read.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(read.get().status, HidReadStatus::Error);
  EXPECT_FALSE(writer->Write(Out({CMD_FAN, 15})));
  EXPECT_FALSE(FindPanel(*hid));
  // Counts every matching message since the window was created, so the plug step below needs a
  // starting count to compare with.
  auto deviceChanges = [&] {
    int n = 0;
    for (const auto& record : windows.MessagesTo(window->Handle())) {
      if (record.msg == WM_DEVICECHANGE && record.wParam == DBT_DEVNODES_CHANGED) ++n;
    }
    return n;
  };
  EXPECT_TRUE(WaitFor([&] { return deviceChanges() >= 1; }));
  EXPECT_NE(RunTool({"press", "0x54"}), 0) << "no press while unplugged";

  // Plug: found again, opened again, reports flow again.
  const int before = deviceChanges();
  EXPECT_EQ(RunTool({"plug"}), 0);
  EXPECT_TRUE(WaitFor([&] { return deviceChanges() > before; }));
  // The path is looked up again and both handles are replaced, since the old ones belong to the
  // unplugged device.
  auto again = FindPanel(*hid);
  ASSERT_TRUE(again);
  reader = hid->Open(*again, HidAccess::Read);
  writer = hid->Open(*again, HidAccess::Write);
  ASSERT_TRUE(reader && writer);
  EXPECT_EQ(writer->Write(Out({CMD_FAN, 31})), kPanelReportLength);
  // The firmware query and this last fan report were written without being added to sent, which
  // makes the two extra lines. The fan report that failed while unplugged must not appear, so the
  // count is exact: 226 + 2 = 228.
  EXPECT_TRUE(WaitFor([&] { return RecordedLines().size() == sent.size() + 2; }));
}

TEST_F(PanelSimLink, SnapshotWritesAPng) {
  const fs::path file = runtime_ / "shot.png";
  EXPECT_EQ(RunTool({"snapshot", file.string()}), 0);
  // Checks only that a file of plausible size was written, not what the picture shows.
  EXPECT_GT(fs::file_size(file), 100u);
  // One more than a byte can hold, so the command must refuse it.
  EXPECT_NE(RunTool({"press", "256"}), 0);
  EXPECT_EQ(RunTool({"firmware", "0x1234"}), 2) << "usage error";
}

}  // namespace
}  // namespace orv
