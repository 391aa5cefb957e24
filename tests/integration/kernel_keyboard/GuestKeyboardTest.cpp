// The keyboard hook against the kernel's real evdev and uinput drivers, run
// as /init's test inside a QEMU guest. A uinput keyboard stands for the
// notebook's keyboard; the hook grabs it and re-emits what goes on through
// its own uinput keyboard, which this test reads like any other program.
#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <bitset>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "keytrap/KeyTrapLibrary.h"
#include "keytrap/linux/EvdevKeyboard.h"
#include "keytrap/linux/ProcessOwners.h"
#include "keytrap/linux/SeatPolicy.h"
#include "keytrap/linux/ShmSection.h"
#include "keytrap/linux/X11WindowMonitor.h"
#include "platform/clock/fake/FakeClock.h"
#include "platform/window/fake/FakeWindowSystem.h"

namespace {

using namespace orv;
using namespace orv::keytrap;
using Steady = std::chrono::steady_clock;

// Writes key events to uinput keyboards of its own and reads them back in two places: at the
// keyboard's own event node, as another program would, and at the twin through which the hook
// re-emits. Which of the two sees a key, together with the messages recorded for the target
// window, shows whether a keyboard is held, free or had a key swallowed. The steps in main share
// one library, one window and long-lived readers whose events queue up, so each step has to read
// what it caused before the next compares. The direct latency must be measured before the first
// Hook.
int g_failures = 0;

// Only counts a failure and goes on, so one broken step can make later checks fail as well; the
// first FAIL is the one to look at.
void Check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
  if (!ok) ++g_failures;
}

// The notebook's keyboard: a uinput device of this test.
class SourceKeyboard {
 public:
  // withSwitch: a hot-key device with the tablet-mode switch and scan codes.
  explicit SourceKeyboard(const char* name = "Notebook keyboard", bool withSwitch = false) {
    fd_ = ::open("/dev/uinput", O_RDWR | O_CLOEXEC);
    ::ioctl(fd_, UI_SET_EVBIT, EV_KEY);
    ::ioctl(fd_, UI_SET_EVBIT, EV_SYN);
    // The kernel drops events whose code was not declared before UI_DEV_CREATE, so a test that
    // needs a key outside this range has to widen it.
    for (int key = KEY_ESC; key <= KEY_DELETE; ++key) ::ioctl(fd_, UI_SET_KEYBIT, key);
    if (withSwitch) {
      ::ioctl(fd_, UI_SET_EVBIT, EV_SW);
      ::ioctl(fd_, UI_SET_SWBIT, SW_TABLET_MODE);
      ::ioctl(fd_, UI_SET_EVBIT, EV_MSC);
      ::ioctl(fd_, UI_SET_MSCBIT, MSC_SCAN);
    }
    uinput_setup setup{};
    setup.id.bustype = BUS_USB;
    // The struct is zeroed and the last byte is left alone, so a name that is too long is cut but
    // still terminated.
    std::strncpy(setup.name, name, UINPUT_MAX_NAME_SIZE - 1);
    ::ioctl(fd_, UI_DEV_SETUP, &setup);
    // If the open failed, fd_ is -1 and this call fails too, so created_ covers that case.
    created_ = ::ioctl(fd_, UI_DEV_CREATE) == 0;
  }
  ~SourceKeyboard() { Unplug(); }
  bool Created() const { return created_; }
  // value is 1 for a press and 0 for a release. The SYN_REPORT ends the frame; without it readers
  // are not given the event.
  void Key(int code, int value) {
    Write(EV_KEY, code, value);
    Write(EV_SYN, SYN_REPORT, 0);
  }
  void Tap(int code) {
    Key(code, 1);
    Key(code, 0);
  }
  void Switch(int code, int value) {
    Write(EV_SW, code, value);
    Write(EV_SYN, SYN_REPORT, 0);
  }
  // The scan code goes first and without a SYN_REPORT of its own, so that it and the key form one
  // frame, as on a real keyboard.
  void ScannedKey(int scanCode, int code, int value) {
    Write(EV_MSC, MSC_SCAN, scanCode);
    Key(code, value);
  }
  // Can be called more than once: the test pulls a keyboard out early and the destructor comes
  // here again, when fd_ is already -1.
  void Unplug() {
    if (fd_ < 0) return;
    ::ioctl(fd_, UI_DEV_DESTROY);
    ::close(fd_);
    fd_ = -1;
  }

 private:
  // The result is not looked at; a lost event shows up as a missing key in the checks that read it
  // back.
  void Write(int type, int code, int value) {
    input_event event{};
    event.type = static_cast<__u16>(type);
    event.code = static_cast<__u16>(code);
    event.value = value;
    [[maybe_unused]] auto n = ::write(fd_, &event, sizeof event);
  }
  int fd_ = -1;
  bool created_ = false;
};

// Gives an empty name for a node that cannot be opened. The size is one short of the zeroed
// buffer, so the text stays terminated.
std::string DeviceName(const std::string& node) {
  const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char name[256] = {};
  ::ioctl(fd, EVIOCGNAME(sizeof name - 1), name);
  ::close(fd);
  return name;
}

// Opens the event node of the device with this name (waiting for it).
int OpenDevice(const std::string& name, int timeoutMs = 10000) {
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
  // The directory is read again each round because nodes appear some time after their device. With
  // a short timeout and an expected -1, the same search shows that a device is absent.
  while (Steady::now() < deadline) {
    for (const auto& entry : std::filesystem::directory_iterator("/dev/input")) {
      const std::string node = entry.path().string();
      if (node.find("event") != std::string::npos && DeviceName(node) == name) {
        // O_NONBLOCK is needed by ReadKeys and ReadEvents, which read until nothing is left; a
        // blocking descriptor would hold them beyond their deadline. The caller owns the
        // descriptor.
        return ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

struct Key {
  int code;
  int value;
  bool operator==(const Key&) const = default;
};

// The key events a reader of the device sees within the time given.
std::vector<Key> ReadKeys(int fd, std::size_t expected, int timeoutMs = 5000) {
  std::vector<Key> keys;
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
  while (keys.size() < expected && Steady::now() < deadline) {
    // Waits in slices of 50 ms so that the deadline is looked at. The result of the poll is not
    // needed, as the read below just fails when nothing is there.
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 50);
    input_event events[32];
    ssize_t got;
    // Takes all that is queued, so more than `expected` keys can come back. That is wanted: a
    // surplus key makes the comparison in the caller fail.
    while ((got = ::read(fd, events, sizeof events)) > 0) {
      for (std::size_t i = 0; i < static_cast<std::size_t>(got) / sizeof(input_event); ++i) {
        if (events[i].type == EV_KEY) keys.push_back({events[i].code, events[i].value});
      }
    }
  }
  return keys;
}

// Posted key messages wait for the hook's thread.
std::vector<FakeWindowSystem::Record> WaitForPosts(FakeWindowSystem& windows, HWND target,
                                                   std::size_t count) {
  // `count` is the total since the window was made, so callers add what they expect to the number
  // already there.
  const auto deadline = Steady::now() + std::chrono::seconds(5);
  while (windows.MessagesTo(target).size() < count && Steady::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return windows.MessagesTo(target);
}

// Mean time from a key event written on the notebook keyboard to its
// arrival at the reader, in microseconds.
double MeanLatencyUs(SourceKeyboard& source, int reader) {
  constexpr int kRounds = 200;
  std::chrono::nanoseconds total{0};
  int measured = 0;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Steady::now();
    // Press and release take turns because the kernel drops a press of a key that is already down.
    // The last round, 199, is odd, so Space ends up released.
    source.Key(KEY_SPACE, i % 2 == 0 ? 1 : 0);
    if (ReadKeys(reader, 1, 2000).size() == 1) {
      total += Steady::now() - start;
      ++measured;
    }
  }
  // The mean counts only if every round saw exactly one event, otherwise the result is -1. A total
  // of 10 ms over 200 rounds gives 50 us.
  return measured == kRounds ? std::chrono::duration<double, std::micro>(total).count() / measured
                             : -1;
}

// Every event but the frame ends, as "type/code/value".
std::vector<std::string> ReadEvents(int fd, std::size_t expected, int timeoutMs = 5000) {
  std::vector<std::string> seen;
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
  while (seen.size() < expected && Steady::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 50);
    input_event events[32];
    ssize_t got;
    while ((got = ::read(fd, events, sizeof events)) > 0) {
      for (std::size_t i = 0; i < static_cast<std::size_t>(got) / sizeof(input_event); ++i) {
        // Unlike ReadKeys this keeps switches and scan codes; only EV_SYN is left out.
        if (events[i].type == EV_SYN) continue;
        seen.push_back(std::to_string(events[i].type) + "/" + std::to_string(events[i].code) + "/" +
                       std::to_string(events[i].value));
      }
    }
  }
  return seen;
}

bool AnyKeyDown(int fd) {
  unsigned char down[KEY_CNT / 8 + 1] = {};
  // A failed query counts as a key down, so that the checks for "no key down" cannot pass because
  // of it.
  if (::ioctl(fd, EVIOCGKEY(sizeof down), down) < 0) return true;
  for (unsigned char byte : down) {
    if (byte) return true;
  }
  return false;
}

// The kernel fills one bit per switch: SW_TABLET_MODE is 1, so it is bit 1 of byte 0. A failed
// query counts as off.
bool SwitchOn(int fd, int code) {
  unsigned char switches[SW_CNT / 8 + 1] = {};
  return ::ioctl(fd, EVIOCGSW(sizeof switches), switches) >= 0 &&
         (switches[code / 8] & (1 << (code % 8)));
}

// Reads until 100 ms pass without a key event. Events of other types are read and thrown away on
// the way.
void Drain(int fd) {
  while (!ReadKeys(fd, 1, 100).empty()) {
  }
}

// True once no other program holds the device: a grab of our own succeeds
// only then (and is dropped again at once).
bool GrabbedByNobodyWithin(int fd, int timeoutMs) {
  // Tries again every 5 ms because the hook lets go on its own time, some while after the session
  // switch.
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
  while (Steady::now() < deadline) {
    if (::ioctl(fd, EVIOCGRAB, 1) == 0) {
      ::ioctl(fd, EVIOCGRAB, 0);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::string TwinOf(const std::string& name) { return kTwinNamePrefix + name; }

// The user's session, switched by the test: active or not, with the
// notice a session switch gives.
class SeatSwitch {
 public:
  void Set(bool active) {
    // Stored before the notice is written, so that whoever the notice wakes already finds the new
    // state.
    active_ = active;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
  }
  class Policy final : public SeatPolicy {
   public:
    // Refers to the SeatSwitch rather than owning it: the keyboard source gets the policy while
    // the test keeps the switch, which has to outlive it.
    explicit Policy(SeatSwitch& seat) : seat_(seat) {}
    bool MayHold(const std::string&, const std::string& seat) override {
      return seat == "seat0" && seat_.active_;
    }
    int ChangeFd() const override { return seat_.fd_; }
    void Acknowledge() override {
      std::uint64_t value;
      // Reading an eventfd sets its counter back to 0, so the descriptor stops polling as
      // readable; several notices are taken in one go.
      [[maybe_unused]] auto n = ::read(seat_.fd_, &value, sizeof value);
    }

   private:
    SeatSwitch& seat_;
  };

 private:
  // Atomic because the test sets it while the keyboard source may ask from another thread. It
  // starts false, so a session begins in the background.
  std::atomic<bool> active_{false};
  int fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
};

// Gives "code/value" pairs for the messages: left Ctrl pressed and released is "29/1 29/0 ".
std::string Describe(const std::vector<Key>& keys) {
  std::string text;
  for (const auto& key : keys)
    text += std::to_string(key.code) + "/" + std::to_string(key.value) + " ";
  return text;
}

}  // namespace

int main() {
  SourceKeyboard source;
  Check(source.Created(), "the notebook keyboard is created");
  // Opened before the hook and kept open, so the same reader shows the direct path, the silence
  // during the grab and the freedom after Unhook.
  const int sourceReader = OpenDevice("Notebook keyboard");
  Check(sourceReader >= 0, "another program reads the notebook keyboard");
  // The same key path without the hook, for comparison.
  const double direct = MeanLatencyUs(source, sourceReader);

  auto shared = ShmSection::Open("/OrvKeyTrap.guest");
  Check(shared && shared->Shared(), "the shared section is open");
  FakeClock clock;
  FakeWindowSystem windows(clock);
  const HWND target = windows.AddForeignWindow("KeyTarget");
  EvdevKeyboard keyboard;
  X11WindowMonitor monitor;
  ProcessOwners owners;
  // Made after the section, windows, keyboard, monitor and owners it is given, and so destroyed
  // before them.
  KeyTrapLibrary library(
      shared->Get(), [&] { return &windows; }, keyboard, monitor, owners);

  // Hook stores the number of the message it will post here; the posts below are compared with it.
  UINT message = 0;
  Check(library.Hook(target, &message) == 1 && message != 0, "Hook installs the keyboard hook");
  const int reemitted = OpenDevice(TwinOf("Notebook keyboard"));
  Check(reemitted >= 0, "the re-emitting keyboard appears");
  Check(!LogindRunning(), "no logind in the guest: keyboards the user may open are held (root)");
  Check(library.AddKey(0x30, 'B', 0x0110) == 1, "B with left Ctrl is in the table");

  // Ctrl+B is posted and swallowed; the other keys pass unchanged.
  source.Key(KEY_LEFTCTRL, 1);
  source.Tap(KEY_B);
  source.Key(KEY_LEFTCTRL, 0);
  source.Tap(KEY_A);
  // A comes last as a marker: keys arrive in order, so once A is there a missing B was swallowed
  // and is not just late.
  auto keys = ReadKeys(reemitted, 4);
  Check(keys == std::vector<Key>{{KEY_LEFTCTRL, 1}, {KEY_LEFTCTRL, 0}, {KEY_A, 1}, {KEY_A, 0}},
        "re-emitted without B: " + Describe(keys));
  auto posts = WaitForPosts(windows, target, 2);
  Check(posts.size() == 2, "two key messages (B down and up), got " + std::to_string(posts.size()));
  if (posts.size() == 2) {
    // The press is 0x30 + 0x4200 + bits 21, 29 and 31, which makes 0xA0204230; the release lacks
    // only bit 31 and is 0x20204230.
    Check(posts[0].msg == message &&
              posts[0].lParam == (0x30 | 'B' << 8 | 1 << 21 | 1 << 29 | 1u << 31),
          "B press with left Ctrl, new scan code, pressed");
    Check(posts[1].lParam == (0x30 | 'B' << 8 | 1 << 21 | 1 << 29), "B release with left Ctrl");
  }
  Check(ReadKeys(sourceReader, 1, 300).empty(), "the grabbed keyboard reaches no other reader");

  // A keyboard plugged in while the hook is installed is held too.
  {
    SourceKeyboard late("Late keyboard");
    Check(late.Created() && OpenDevice("Late keyboard") >= 0, "a keyboard is plugged in");
    // Its keys reach its twin once the hook holds it.
    const int lateTwin = OpenDevice(TwinOf("Late keyboard"));
    std::vector<Key> seen;
    const auto deadline = Steady::now() + std::chrono::seconds(10);
    // A tap made before the hook holds the keyboard does not reach the twin, so a fresh one is
    // tried until some keys come through.
    while (seen.empty() && Steady::now() < deadline) {
      late.Tap(KEY_L);
      seen = ReadKeys(lateTwin, 2, 300);
    }
    Check(seen == std::vector<Key>{{KEY_L, 1}, {KEY_L, 0}},
          "the late keyboard is held: " + Describe(seen));
    const std::size_t posted = windows.MessagesTo(target).size();
    late.Key(KEY_LEFTCTRL, 1);
    late.Tap(KEY_B);
    late.Key(KEY_LEFTCTRL, 0);
    keys = ReadKeys(lateTwin, 2);
    Check(keys == std::vector<Key>{{KEY_LEFTCTRL, 1}, {KEY_LEFTCTRL, 0}},
          "Ctrl+B swallowed on the late keyboard: " + Describe(keys));
    Check(WaitForPosts(windows, target, posted + 2).size() == posted + 2, "and posted from it");
    ::close(lateTwin);
  }
  while (!ReadKeys(reemitted, 1, 200).empty()) {
  }

  // Hook-all with pass-all: every key posted with bit 28 and passed on.
  int one = 1;
  // Both settings are passed by address. The later call with zeros has to come before the latency
  // run, so that it measures the plain path again.
  library.HookAllKeys(&one, &one);
  const std::size_t before = windows.MessagesTo(target).size();
  source.Tap(KEY_X);
  keys = ReadKeys(reemitted, 2);
  Check(keys == std::vector<Key>{{KEY_X, 1}, {KEY_X, 0}}, "X passes on: " + Describe(keys));
  posts = WaitForPosts(windows, target, before + 2);
  // The size is checked first because the indexing after it relies on both posts being there.
  Check(posts.size() == before + 2 && (posts[before].lParam & (1 << 28)) &&
            (posts[before + 1].lParam & (1 << 28)),
        "X press and release posted with bit 28");

  // Latency that the grab and the re-emission add to a key event.
  int zero = 0;
  library.HookAllKeys(&zero, &zero);
  // The same measurement as `direct` but read at the twin, so the difference is what the hook
  // adds. Only a lost key fails the check; the time itself has no limit.
  const double hooked = MeanLatencyUs(source, reemitted);
  Check(hooked > 0, "every key of the latency run went on");

  // Unhook lets the keyboard go.
  Check(library.Unhook() == 1, "Unhook");
  while (!ReadKeys(sourceReader, 1, 50).empty()) {
  }
  source.Tap(KEY_C);
  keys = ReadKeys(sourceReader, 2);
  Check(keys == std::vector<Key>{{KEY_C, 1}, {KEY_C, 0}},
        "after Unhook the keyboard is free: " + Describe(keys));
  ::close(reemitted);

  // A keyboard that goes away while grabbed leaves no key down.
  Check(library.Hook(target, nullptr) == 1, "Hook again");
  const int again = OpenDevice(TwinOf("Notebook keyboard"));
  // No release is written before the keyboard is unplugged. If none reached the twin, Shift would
  // stay down for every program that reads it.
  source.Key(KEY_LEFTSHIFT, 1);
  keys = ReadKeys(again, 1);
  Check(keys == std::vector<Key>{{KEY_LEFTSHIFT, 1}}, "Shift down went on");
  source.Unplug();
  keys = ReadKeys(again, 1);
  Check(keys == std::vector<Key>{{KEY_LEFTSHIFT, 0}},
        "Shift let go when its keyboard went away: " + Describe(keys));
  library.Unhook();

  // A key held when the hook starts: the keyboard is taken only once it is
  // up, and its release reaches the desktop from the keyboard itself.
  {
    SourceKeyboard held("Held keyboard");
    const int heldReader = OpenDevice("Held keyboard");
    held.Key(KEY_LEFTSHIFT, 1);
    Check(ReadKeys(heldReader, 1) == std::vector<Key>{{KEY_LEFTSHIFT, 1}}, "Shift held");
    Check(library.Hook(target, nullptr) == 1, "Hook with Shift held");
    // Not finding the twin for 500 ms is the proof here; it is looked for again after the release.
    Check(OpenDevice(TwinOf("Held keyboard"), 500) < 0,
          "the keyboard is not taken while Shift is down");
    held.Key(KEY_LEFTSHIFT, 0);
    // Had the grab come while Shift was down, this reader would have seen the press but not the
    // release, and Shift would be stuck for it.
    keys = ReadKeys(heldReader, 1);
    Check(keys == std::vector<Key>{{KEY_LEFTSHIFT, 0}},
          "the keyboard itself gave the release: " + Describe(keys));
    const int twin = OpenDevice(TwinOf("Held keyboard"));
    Check(twin >= 0 && !AnyKeyDown(twin), "taken once Shift is up; its twin has no key down");
    held.Tap(KEY_A);
    keys = ReadKeys(twin, 2);
    Check(keys == std::vector<Key>{{KEY_A, 1}, {KEY_A, 0}}, "then held: " + Describe(keys));
    Check(ReadKeys(heldReader, 1, 300).empty(), "and no longer read by others");
    library.Unhook();
    ::close(twin);
    ::close(heldReader);
  }

  // A hot-key device's switch and scan codes go on while it is held; the
  // twin starts with the device's switch state.
  {
    SourceKeyboard hotKeys("Hot keys", true);
    const int hotReader = OpenDevice("Hot keys");
    // Set before Hook, so the twin can know it only from the device's state and not from an event.
    hotKeys.Switch(SW_TABLET_MODE, 1);
    Check(library.Hook(target, nullptr) == 1 && library.AddKey(0x30, 'B', 0) == 1,
          "Hook, with B swallowed");
    const int twin = OpenDevice(TwinOf("Hot keys"));
    Check(twin >= 0 && SwitchOn(twin, SW_TABLET_MODE), "the twin starts in tablet mode");
    Drain(twin);
    hotKeys.Switch(SW_TABLET_MODE, 0);
    auto events = ReadEvents(twin, 1);
    // Type 5 is EV_SW, code 1 is SW_TABLET_MODE and 0 is off.
    Check(events == std::vector<std::string>{"5/1/0"}, "tablet mode off re-emitted");
    hotKeys.ScannedKey(0x1e, KEY_A, 1);
    hotKeys.ScannedKey(0x1e, KEY_A, 0);
    hotKeys.ScannedKey(0x30, KEY_B, 1);
    hotKeys.ScannedKey(0x30, KEY_B, 0);
    // The switch is the marker at the end: when it arrives, anything of B would have come before
    // it.
    hotKeys.Switch(SW_TABLET_MODE, 1);
    events = ReadEvents(twin, 5);
    std::string seen;
    for (const auto& event : events) seen += event + " ";
    // "4/4/30" is EV_MSC, MSC_SCAN and 0x1e in decimal. A scan code left over from B would show as
    // "4/4/48".
    Check(events == std::vector<std::string>{"4/4/30", "1/30/1", "4/4/30", "1/30/0", "5/1/1"},
          "A with its scan code goes on, swallowed B leaves not even its scan code: " + seen);
    Check(ReadKeys(hotReader, 1, 300).empty(), "nothing reaches other readers");
    library.Unhook();
    ::close(twin);
    ::close(hotReader);
  }

  // The user's session leaves the seat: the keyboard is let go at once with
  // no key left down on the twin, and taken again when the session is back.
  {
    SeatSwitch seat;
    // Declared after `seat`, which its policies refer to, so the switch outlives them.
    EvdevKeyboard seatKeyboard([&seat] { return std::make_unique<SeatSwitch::Policy>(seat); });
    SourceKeyboard desk("Desk keyboard");
    const int deskReader = OpenDevice("Desk keyboard");
    // The key callback returns false, which lets each key go on to the twin.
    Check(seatKeyboard.Start([](const KeyEvent&, const KeyStateReader&) { return false; },
                             [] { return true; }),
          "the source starts while the session is in the background");
    desk.Tap(KEY_Q);
    Check(ReadKeys(deskReader, 2) == std::vector<Key>{{KEY_Q, 1}, {KEY_Q, 0}},
          "a background session holds no keyboard");
    Check(OpenDevice(TwinOf("Desk keyboard"), 300) < 0, "and has no twin");
    seat.Set(true);
    const int twin = OpenDevice(TwinOf("Desk keyboard"));
    Check(twin >= 0, "the session came to the front: the keyboard is taken");
    desk.Key(KEY_LEFTCTRL, 1);
    Check(ReadKeys(twin, 1) == std::vector<Key>{{KEY_LEFTCTRL, 1}}, "Ctrl down went on");
    Check(ReadKeys(deskReader, 1, 300).empty(), "others read nothing while it is held");
    seat.Set(false);
    // Ctrl is still down on the desk keyboard at this point, so this release is made by the source
    // when it lets go and does not come from the key.
    keys = ReadKeys(twin, 1);
    Check(keys == std::vector<Key>{{KEY_LEFTCTRL, 0}} && !AnyKeyDown(twin),
          "the session left: Ctrl released on the twin: " + Describe(keys));
    Check(GrabbedByNobodyWithin(deskReader, 2000), "and lets the keyboard go");
    desk.Key(KEY_LEFTCTRL, 0);
    desk.Tap(KEY_W);
    keys = ReadKeys(deskReader, 3);
    Check(keys == std::vector<Key>{{KEY_LEFTCTRL, 0}, {KEY_W, 1}, {KEY_W, 0}},
          "the keyboard is free: " + Describe(keys));
    seat.Set(true);
    std::vector<Key> seen;
    const auto deadline = Steady::now() + std::chrono::seconds(10);
    while (seen.empty() && Steady::now() < deadline) {
      desk.Tap(KEY_E);
      // Read through the descriptor opened before the session left, so this also shows that the
      // twin outlived the switch.
      seen = ReadKeys(twin, 2, 300);
    }
    Check(seen == std::vector<Key>{{KEY_E, 1}, {KEY_E, 0}},
          "the session is back: the keyboard is taken again: " + Describe(seen));
    seatKeyboard.Stop();
    ::close(twin);
    ::close(deskReader);
  }

  // With 50 us direct and 80 us hooked it prints 30 us added and a ratio of 1.60; a failed direct
  // run (-1) prints a ratio of 0 instead of a meaningless one.
  std::printf(
      "latency per key event: %.1f us direct, %.1f us through grab and re-emission "
      "(%.1f us added, ratio %.2f)\n",
      direct, hooked, hooked - direct, direct > 0 ? hooked / direct : 0.0);
  std::printf("%d failure(s)\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
