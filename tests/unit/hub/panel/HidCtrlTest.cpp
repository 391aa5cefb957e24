// The panel link: interface search, open/close with the stop handshake, the
// reader's rules for input reports, and serialised report writing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/Messages.h"
#include "common/PanelProtocol.h"
#include "hub/panel/HidCtrl.h"
#include "platform/clock/fake/FakeClock.h"
#include "platform/debug/Debug.h"
#include "platform/hid/fake/FakeHidSystem.h"
#include "platform/window/fake/FakeWindowSystem.h"

namespace orv {
namespace {

using Report = FakeHidSystem::Report;
// AddPanel registers its device under this path, so tests can open it without a search.
constexpr const char* kPanel = "/dev/hidraw-fake-panel";

// Builds a report with the given bytes at the front and zeros up to the length. Index 0 is the
// report ID, and the default of 65 is that byte plus 64 of payload. The head must not be longer
// than the report, as the copy does not check.
Report InputReport(std::initializer_list<std::uint8_t> head, std::size_t length = 65) {
  Report report(length, 0);
  std::size_t i = 0;
  for (std::uint8_t byte : head) report[i++] = byte;
  return report;
}

// Gives each test a fake window system, a fake HID system and a record of the debug output. Links
// run a real reader thread, so tests wait in real time for what it does, and the debug record is
// guarded by a mutex.
class HidCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDebugSink([this](std::string_view category, std::string_view text) {
      std::lock_guard lock(debugMutex);
      debug.push_back(std::string(category) + ": " + std::string(text));
    });
    frame = windows.AddForeignWindow("OrvAvCtrl");
  }
  // The sink holds a pointer to this fixture, so it is removed before the members it writes to are
  // destroyed.
  void TearDown() override { SetDebugSink({}); }

  // Waits until the frame has received `count` messages from the reader.
  std::vector<FakeWindowSystem::Record> WaitForMessages(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (windows.MessagesTo(frame).size() < count &&
           std::chrono::steady_clock::now() < deadline) {
      // Running out of time is no error here: the caller gets what has arrived, perhaps fewer than
      // asked for, and has to check the size.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return windows.MessagesTo(frame);
  }
  std::vector<std::string> Debug() {
    // Returns a copy made under the lock, since a reader may still be adding lines.
    std::lock_guard lock(debugMutex);
    return debug;
  }

  FakeClock clock;
  FakeWindowSystem windows{clock};
  FakeHidSystem hid;
  HWND frame = kNoWindow;
  std::mutex debugMutex;
  std::vector<std::string> debug;
};

TEST_F(HidCtrlTest, FindsOnlyTheInterfaceListingTheExactIdWithoutRevision) {
  // The first two numbers are the input and output report lengths, report ID included.
  HidCaps caps{65, 65, 0, 0xFF00, 1};
  hid.AddDevice("/dev/hidraw0",
                {"HID\\VID_04B4&PID_8000&REV_0100&MI_00", "HID\\VID_04B4&PID_8000&MI_00"}, caps);
  // Only the revision form: begins with the wanted ID's text but is not it.
  hid.AddDevice("/dev/hidraw1", {"HID\\VID_04B4&PID_8000&MI_01&REV_0100"}, caps);
  hid.AddDevice("/dev/hidraw2",
                {"HID\\VID_04B4&PID_8000&REV_0100&MI_01", "hid\\vid_04b4&pid_8000&mi_01"}, caps);
  hid.AddDevice("/dev/hidraw3", {"HID\\VID_04B4&PID_8000&MI_01"}, caps);

  // hidraw2 matches although its ID is in lower case and second in its list. hidraw3 matches as
  // well, but the first match in order wins.
  EXPECT_EQ(FindPanelInterface(hid, kPanelHardwareId), "/dev/hidraw2");
  EXPECT_THAT(Debug(), ::testing::Contains("orv.hid: /dev/hidraw0 \n"));
  EXPECT_THAT(Debug(), ::testing::Contains("orv.hid: HID\\VID_04B4&PID_8000&MI_00 \n"));
}

TEST_F(HidCtrlTest, SearchReportsAFailedEnumerationAndAnAbsentPanel) {
  EXPECT_EQ(FindPanelInterface(hid, kPanelHardwareId), std::nullopt);
  hid.AddPanel();
  // The panel is present this time, so the empty result can only come from the failed enumeration.
  // The caller sees the same nullopt in both cases; the debug line tells them apart.
  hid.SetEnumerationFails(true);
  EXPECT_EQ(FindPanelInterface(hid, kPanelHardwareId), std::nullopt);
  EXPECT_THAT(Debug(), ::testing::Contains("orv.hid: SetupDiGetClassDevs() fail.\n"));
}

TEST_F(HidCtrlTest, OpenStartsTheReaderAndCloseEndsItAndReleasesBothHandles) {
  hid.AddPanel();
  HidCtrl link(hid, windows);
  ASSERT_EQ(link.Open(frame, kPanel), 1);
  EXPECT_TRUE(link.IsOpen());
  EXPECT_EQ(link.OutputLength(), 65u);
  // One handle is for reading and one for writing.
  EXPECT_EQ(hid.OpenHandles(kPanel), 2);
  // Waiting until the reader is blocked makes Close face the hard case, a read that will not
  // return by itself.
  ASSERT_TRUE(hid.WaitForBlockedReaders(kPanel, 1));
  EXPECT_THAT(Debug(), ::testing::Contains("orv.hid: CreateFile(/dev/hidraw-fake-panel) ok \n"));

  link.Close();  // the reader waits in its read: the wake-up ends it
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(hid.OpenHandles(kPanel), 0);
  EXPECT_EQ(hid.BlockedReaders(kPanel), 0);
  // Send on a closed link answers 0 and writes no report.
  EXPECT_EQ(link.Send([](std::span<std::uint8_t>) {}), 0);
  EXPECT_TRUE(hid.Written(kPanel).empty());

  link.Close();  // closing a closed link does nothing
  EXPECT_EQ(hid.OpenHandles(kPanel), 0);
}

TEST_F(HidCtrlTest, OpenOnAnOpenLinkReopensWithAFreshReader) {
  hid.AddPanel();
  HidCtrl link(hid, windows);
  ASSERT_EQ(link.Open(frame, kPanel), 1);
  ASSERT_EQ(link.Open(frame, kPanel), 1);
  // Two opens with two handles each make four in total. Only two are still open, so the second
  // Open released the first pair.
  EXPECT_EQ(hid.OpenCount(kPanel), 4);
  EXPECT_EQ(hid.OpenHandles(kPanel), 2);
  ASSERT_TRUE(hid.WaitForBlockedReaders(kPanel, 1));
  // Exactly one blocked reader shows that the first reader ended and did not stay behind next to
  // the new one.
  EXPECT_EQ(hid.BlockedReaders(kPanel), 1);
}

TEST_F(HidCtrlTest, FailedOpensLeaveTheLinkFullyClosed) {
  struct Case {
    const char* name;
    std::function<void(FakeHidSystem&)> setUp;
    const char* debugLine;
  };
  // The rows follow the steps of opening: the two handles, the report descriptor, then the output
  // length. A row with a null debugLine has no debug text to check. Adding a device under kPanel
  // replaces the panel's entry, for instance with an output length of 0 or 9.
  const Case cases[] = {
      {"read open fails", [](FakeHidSystem& h) { h.SetOpenFails(kPanel, HidAccess::Read, true); },
       nullptr},
      {"write open fails", [](FakeHidSystem& h) { h.SetOpenFails(kPanel, HidAccess::Write, true); },
       nullptr},
      {"no report descriptor",
       [](FakeHidSystem& h) {
         h.AddDevice(kPanel, {"HID\\VID_04B4&PID_8000&MI_01"}, std::nullopt);
       },
       "orv.hid: HidD_GetPreparsedData fail \n"},
      {"no output report",
       [](FakeHidSystem& h) {
         h.AddDevice(kPanel, {"HID\\VID_04B4&PID_8000&MI_01"}, HidCaps{65, 0, 0, 0, 0});
       },
       "orv.hid: HidP_GetCaps fail \n"},
      {"output report too short for a page data report",
       [](FakeHidSystem& h) {
         h.AddDevice(kPanel, {"HID\\VID_04B4&PID_8000&MI_01"}, HidCaps{65, 9, 0, 0, 0});
       },
       "orv.hid: output report of 9 bytes is too short for the panel \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake for each row keeps the failure set by one row out of the next.
    FakeHidSystem fresh;
    fresh.AddPanel();
    c.setUp(fresh);
    // Cleared so that the line found below was written by this row and not by an earlier one.
    debug.clear();
    HidCtrl link(fresh, windows);
    EXPECT_EQ(link.Open(frame, kPanel), 0);
    EXPECT_FALSE(link.IsOpen());
    // A handle opened before the failing step must be given back as well, for example the read
    // handle when the write open fails.
    EXPECT_EQ(fresh.OpenHandles(kPanel), 0);
    EXPECT_EQ(link.Send([](std::span<std::uint8_t>) {}), 0);
    if (c.debugLine) {
      EXPECT_THAT(Debug(), ::testing::Contains(c.debugLine));
    }
  }
}

TEST_F(HidCtrlTest, ReaderPostsButtonsAndFirmwareAnswersAndIgnoresEverythingElse) {
  hid.AddPanel();
  HidCtrl link(hid, windows);
  ASSERT_EQ(link.Open(frame, kPanel), 1);
  ASSERT_TRUE(hid.WaitForBlockedReaders(kPanel, 1));

  // The reports to be ignored go in before the good ones. If one of them were posted, it would be
  // among the first three messages and fail the checks below.
  hid.InjectInput(kPanel, InputReport({0, 'a', 0}));         // no button
  // The bytes are those of a valid button, but the read is one byte short of the input length of
  // 65.
  hid.InjectInput(kPanel, InputReport({0, 'a', 0x51}, 64));  // short read
  hid.InjectInput(kPanel, InputReport({0, 'c', 0x51}));      // unknown report
  hid.InjectInput(kPanel, InputReport({0, 0, 0, 0}));        // garbage
  hid.InjectInput(kPanel, InputReport({0, 'a', 0x51}));
  // The two values are taken high byte first: 0x12 and 0x34 become 0x1234 in wParam, 0x01 and 0x05
  // become 0x0105 in lParam.
  hid.InjectInput(kPanel, InputReport({0, 'b', 0x12, 0x34, 0x01, 0x05}));
  // The highest code must arrive as 255, not as a negative number from sign extension.
  hid.InjectInput(kPanel, InputReport({0, 'a', 0xFF}));

  const auto messages = WaitForMessages(3);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].msg, WM_PANEL_BUTTON);
  EXPECT_EQ(messages[0].lParam, 0x51);
  // wParam carries the address of the link that read the report.
  EXPECT_EQ(messages[0].wParam, reinterpret_cast<WPARAM>(&link));
  // The message is posted, not sent. A sent one would hold the reader until the frame's thread
  // handled it, and that thread could be waiting in Close for the reader.
  EXPECT_FALSE(messages[0].sent);
  EXPECT_EQ(messages[1].msg, WM_PANEL_FIRMWARE);
  EXPECT_EQ(messages[1].wParam, 0x1234u);
  EXPECT_EQ(messages[1].lParam, 0x0105);
  EXPECT_EQ(messages[2].msg, WM_PANEL_BUTTON);
  EXPECT_EQ(messages[2].lParam, 0xFF);
}

TEST_F(HidCtrlTest, VanishedDeviceFailsQuietlyAndTheLinkReopensWhenItIsBack) {
  hid.AddPanel();
  HidCtrl link(hid, windows);
  ASSERT_EQ(link.Open(frame, kPanel), 1);
  hid.RemoveDevice(kPanel);  // the reader's read now fails every time
  EXPECT_EQ(link.Send([](std::span<std::uint8_t> r) { r[1] = CMD_PAGE_BEGIN; }), 0);
  // Close has to end a reader whose reads keep failing, not only one that is blocked.
  link.Close();
  // Failed reads must not reach the frame as messages.
  EXPECT_TRUE(windows.MessagesTo(frame).empty());

  hid.AddPanel();
  // The same link object is used again, so nothing left from the lost device may get in the way of
  // a new open.
  ASSERT_EQ(link.Open(frame, kPanel), 1);
  EXPECT_EQ(link.Send([](std::span<std::uint8_t> r) { r[1] = CMD_PAGE_BEGIN; }), 1);
  hid.InjectInput(kPanel, InputReport({0, 'a', 0x54}));
  EXPECT_EQ(WaitForMessages(1).size(), 1u);
}

// A device whose read ignores the wake-up, as a driver stuck in a read would.
class StuckReadHid final : public HidSystem {
 public:
  explicit StuckReadHid(FakeHidSystem& inner) : inner_(inner) {}
  std::optional<std::vector<HidInterfaceInfo>> EnumerateInterfaces() override {
    return inner_.EnumerateInterfaces();
  }
  std::unique_ptr<HidReadEvent> CreateReadEvent() override { return inner_.CreateReadEvent(); }
  // Only a successful read open is wrapped; write handles and failed opens pass through unchanged.
  std::unique_ptr<HidDevice> Open(std::string_view path, HidAccess access) override {
    auto device = inner_.Open(path, access);
    if (access == HidAccess::Write || !device) return device;
    return std::make_unique<StuckDevice>(std::move(device), *this);
  }
  void Release() {
    std::lock_guard lock(mutex_);
    // The flag stays set, so a read that starts after the release returns at once.
    released_ = true;
    changed_.notify_all();
  }
  bool WaitForReading() {
    std::unique_lock lock(mutex_);
    // The time limit turns a reader that never starts into a failed check instead of a test that
    // hangs.
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return reading_; });
  }
  bool WaitForDeviceGone() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return gone_; });
  }

 private:
  class StuckDevice final : public HidDevice {
   public:
    StuckDevice(std::unique_ptr<HidDevice> inner, StuckReadHid& owner)
        : inner_(std::move(inner)), owner_(owner) {}
    // Runs when the reader drops its device, which is how the test learns that an abandoned reader
    // has ended. The owner must outlive the device, since its mutex and flags are used here.
    ~StuckDevice() override {
      std::lock_guard lock(owner_.mutex_);
      owner_.gone_ = true;
      owner_.changed_.notify_all();
    }
    std::optional<HidCaps> GetCaps() override { return inner_->GetCaps(); }
    HidReadResult Read(std::span<std::uint8_t> buffer, HidReadEvent&) override {
      std::unique_lock lock(owner_.mutex_);
      owner_.reading_ = true;
      owner_.changed_.notify_all();
      // The wake-up event is an unnamed parameter and plays no part: Release alone ends this wait,
      // so Close cannot stop the read.
      owner_.changed_.wait(lock, [&] { return owner_.released_; });
      // The late answer is a complete, valid button report. Were the reader not cut off, it would
      // post a message, and the test would see it.
      std::ranges::fill(buffer, std::uint8_t{0});
      buffer[1] = 'a';
      buffer[2] = 0x54;
      return {HidReadStatus::Ok, buffer.size()};
    }
    std::optional<std::size_t> Write(std::span<const std::uint8_t> report) override {
      return inner_->Write(report);
    }

   private:
    std::unique_ptr<HidDevice> inner_;
    StuckReadHid& owner_;
  };

  FakeHidSystem& inner_;
  std::mutex mutex_;
  // All three flags share this one condition, so each change notifies all waiters and each waiter
  // checks its own flag.
  std::condition_variable changed_;
  bool released_ = false;
  bool reading_ = false;
  bool gone_ = false;
};

TEST_F(HidCtrlTest, ReaderThatIgnoresTheStopIsCutOffAndNeverPostsAgain) {
  hid.AddPanel();
  StuckReadHid stuck(hid);
  {
    // The link is destroyed at the end of this block while its reader is still inside the read, so
    // from then on the reader must not depend on the link.
    HidCtrl link(stuck, windows);
    ASSERT_EQ(link.Open(frame, kPanel), 1);
    // Without this wait Close might come before the reader has entered the read, and the stuck
    // case would not be tested.
    ASSERT_TRUE(stuck.WaitForReading());
    link.Close();  // three wake-ups go unanswered
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(link.Send([](std::span<std::uint8_t>) {}), 0);
  }
  // The abandoned read completes later with a button report: nothing reaches
  // the frame, and the reader releases its device when it ends.
  stuck.Release();
  // The device goes away when the reader ends, so after this wait no late message can still be on
  // its way. Checking the frame earlier could pass too soon.
  EXPECT_TRUE(stuck.WaitForDeviceGone());
  EXPECT_TRUE(windows.MessagesTo(frame).empty());
  EXPECT_THAT(Debug(), ::testing::Contains("orv.hid: HID reader did not stop; abandoned \n"));
}

TEST_F(HidCtrlTest, ConcurrentSendersNeverMixTheBytesOfTwoReports) {
  hid.AddPanel();
  HidCtrl link(hid, windows);
  ASSERT_EQ(link.Open(frame, kPanel), 1);
  // Enough rounds for the two threads to overlap many times.
  constexpr int kReports = 3000;
  // Each sender fills every payload byte with its own pattern, one byte at a
  // time, as a report builder does, and gives way to the other thread in the
  // middle of the fill so that an unserialised link would mix the two.
  auto sender = [&](std::uint8_t command, std::uint8_t pattern) {
    for (int i = 0; i < kReports; ++i) {
      link.Send([&](std::span<std::uint8_t> report) {
        report[1] = command;
        for (std::size_t b = 2; b < report.size(); ++b) {
          report[b] = pattern;
          // This gives way at indexes 16, 32, 48 and 64, four times in each report.
          if (b % 16 == 0) std::this_thread::yield();
        }
      });
    }
  };
  std::thread audio(sender, CMD_AUDIO_LEVELS, 0xA5);
  // The second sender runs on the test's own thread, at the same time as the audio thread.
  sender(CMD_PAGE_BEGIN, 0x5A);
  audio.join();

  const auto written = hid.Written(kPanel);
  // No report may be lost either: two senders with 3000 each make 6000.
  ASSERT_EQ(written.size(), 2u * kReports);
  for (const Report& report : written) {
    ASSERT_EQ(report.size(), 65u);
    ASSERT_EQ(report[0], 0);
    // The command byte decides which pattern must fill the rest, so a header from one sender with
    // payload from the other fails as surely as mixed payload bytes.
    const std::uint8_t pattern = report[1] == CMD_AUDIO_LEVELS ? 0xA5 : 0x5A;
    for (std::size_t b = 2; b < report.size(); ++b) ASSERT_EQ(report[b], pattern) << b;
  }
}

TEST_F(HidCtrlTest, EveryReportStartsFromACleanBuffer) {
  hid.AddPanel();
  HidCtrl link(hid, windows);
  ASSERT_EQ(link.Open(frame, kPanel), 1);
  // Fills all but the report ID at index 0, so anything left over in the next report would show as
  // 0xEE.
  link.Send([](std::span<std::uint8_t> r) { std::ranges::fill(r.subspan(1), std::uint8_t{0xEE}); });
  // Sets a single byte. The rest of the report is zero only if Send clears the buffer before it
  // calls the builder.
  link.Send([](std::span<std::uint8_t> r) { r[1] = CMD_FAN; });
  Report expected(65, 0);
  expected[1] = CMD_FAN;
  EXPECT_EQ(hid.Written(kPanel).back(), expected);
  // Write sends the buffer as it stands.
  EXPECT_EQ(link.Write(), 1);
  EXPECT_EQ(hid.Written(kPanel).back(), expected);
}

}  // namespace
}  // namespace orv
