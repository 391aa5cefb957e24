// The hot-key decisions on captured input_event records, and the watcher
// reading a pipe that stands in for an evdev node.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platformbios/HotKeyWatcher.h"

namespace orv {
namespace {

const HotKeyMap kKeys = {{KEY_PROG1, 0x7A}, {KEY_PROG2, 0x7B}, {KEY_F20, 0x8C}};

input_event Event(unsigned short type, unsigned short code, int value) {
  input_event event{};
  event.type = type;
  event.code = code;
  event.value = value;
  return event;
}

std::array<std::uint8_t, KEY_MAX / 8 + 1> Bits(std::initializer_list<unsigned> codes) {
  std::array<std::uint8_t, KEY_MAX / 8 + 1> bits{};
  for (unsigned code : codes) bits[code / 8] |= static_cast<std::uint8_t>(1u << (code % 8));
  return bits;
}

TEST(HotKeyDecision, DeviceIsKeptOnlyWhenItCanSendAMappedCode) {
  const auto keyboard = Bits({KEY_A, KEY_B, KEY_ENTER});
  const auto hotKeys = Bits({KEY_VOLUMEUP, KEY_F20});
  EXPECT_FALSE(CanSendMappedKey(keyboard, kKeys));
  EXPECT_TRUE(CanSendMappedKey(hotKeys, kKeys));
  EXPECT_FALSE(CanSendMappedKey(hotKeys, {}));
  // A shorter answer than asked for (an older kernel's KEY_MAX) must not be
  // read past its end.
  EXPECT_FALSE(CanSendMappedKey(std::span(hotKeys).first(KEY_F20 / 8), kKeys));
}

TEST(HotKeyDecision, OnlyPressesOfMappedKeysBecomeButtons) {
  struct Case {
    input_event event;
    std::optional<std::uint32_t> button;
  } cases[] = {
      {Event(EV_KEY, KEY_PROG1, 1), 0x7A},         {Event(EV_KEY, KEY_F20, 1), 0x8C},
      {Event(EV_KEY, KEY_PROG1, 0), std::nullopt},  // release
      {Event(EV_KEY, KEY_PROG1, 2), std::nullopt},  // auto-repeat
      {Event(EV_KEY, KEY_A, 1), std::nullopt},      // unmapped
      {Event(EV_MSC, KEY_PROG1, 1), std::nullopt},  // same number, other type
      {Event(EV_SYN, 0, 0), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ButtonOfEvent(c.event, kKeys), c.button)
        << "type " << c.event.type << " code " << c.event.code << " value " << c.event.value;
  }
}

class HotKeyWatcherTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "hotkey_watcher_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
  }

  // Runs the event loop until `done` holds or 5 s have passed.
  static bool RunUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return done();
  }

  static void Write(int fd, const void* data, std::size_t size) {
    ASSERT_EQ(::write(fd, data, size), static_cast<ssize_t>(size));
  }

  std::vector<std::uint32_t> buttons_;
};

TEST_F(HotKeyWatcherTest, PressesOfMappedKeysArriveInOrderAndAGoneSourceIsDropped) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
  UniqueFd writer(ends[1]);
  HotKeyWatcher watcher(kKeys, "/nonexistent",
                        [this](std::uint32_t id) { buttons_.push_back(id); });
  watcher.Watch(UniqueFd(ends[0]), "/dev/input/event7");
  EXPECT_EQ(watcher.WatchedDevices(), std::vector<std::string>{"/dev/input/event7"});

  const input_event first[] = {Event(EV_KEY, KEY_A, 1),     Event(EV_SYN, 0, 0),
                               Event(EV_KEY, KEY_PROG2, 1), Event(EV_KEY, KEY_PROG2, 2),
                               Event(EV_KEY, KEY_PROG2, 0), Event(EV_SYN, 0, 0)};
  Write(writer.Get(), first, sizeof first);
  // A record split over two reads is put together again.
  const input_event split = Event(EV_KEY, KEY_PROG1, 1);
  const auto* bytes = reinterpret_cast<const char*>(&split);
  Write(writer.Get(), bytes, 5);
  ASSERT_TRUE(RunUntil([&] { return buttons_.size() == 1; }));
  Write(writer.Get(), bytes + 5, sizeof split - 5);
  ASSERT_TRUE(RunUntil([&] { return buttons_.size() == 2; }));
  EXPECT_EQ(buttons_, (std::vector<std::uint32_t>{0x7B, 0x7A}));

  // The writer ends, as an unplugged device does: dropped, no crash.
  writer.Reset();
  EXPECT_TRUE(RunUntil([&] { return watcher.WatchedDevices().empty(); }));
}

TEST_F(HotKeyWatcherTest, NodesThatAreNoInputDevicesAreClosedAtOnce) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("orv-input-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "event0") << "not a device";
  HotKeyWatcher watcher(kKeys, folder.string(),
                        [this](std::uint32_t id) { buttons_.push_back(id); });
  std::string error;
  EXPECT_TRUE(watcher.Start(error)) << error;
  // One present before the start, one appearing after it.
  std::ofstream(folder / "event1") << "not a device either";
  // The inotify event is readable as soon as the file exists.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(watcher.WatchedDevices().empty());
  std::filesystem::remove_all(folder);

  HotKeyWatcher nowhere(kKeys, (folder / "missing").string(), [](std::uint32_t) {});
  EXPECT_FALSE(nowhere.Start(error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

}  // namespace
}  // namespace orv
