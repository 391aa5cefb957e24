// The BIOS provider OrvPlatformBios against the kernel's real input and
// thermal drivers, run as /init's test inside a QEMU guest:
//   guest-test PROVIDER [bench ROUNDS]
// It starts a private system bus with the suite's packaged policy and the
// provider on it, then plugs in uinput keyboards (after the provider, so it
// must notice them itself), presses mapped and unmapped keys and listens for
// the provider's button events, unplugs a watched keyboard, and asks the
// provider for the temperature of the ACPI thermal zone that the boot's own
// table describes. With "bench", it then times a key press to the hub's
// WM_BIOS_BUTTON against a bare signal round trip on the same bus and counts
// the provider's wake-ups while idle; each figure is one "ORV-BENCH" line.
#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/Messages.h"
#include "hub/bios/BiosLink.h"
#include "platform/com/fake/FakeComRuntime.h"
#include "platform/wmi/linux/DbusWmi.h"
#include "platform/wmi/linux/WmiDbusProtocol.h"
#include "wmisvc/OrvWmiIdentity.h"

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The bus configuration, the provider's settings and its log live here, and the bus socket does
// too: StartSystemBus spells that path out again inside its configuration text, so a new directory
// has to be changed in both places.
constexpr const char* kRunDir = "/run/orv";
constexpr const char* kBusConfig = "/run/orv/system.conf";
constexpr const char* kSettings = "/run/orv/OrvPlatformBios.conf";
constexpr const char* kProviderLog = "/run/orv/provider.log";
// NameHasOwner waits for this name and ExecInt sends its calls to it. The bus policy must let the
// provider own it, since the default policy denies owning names.
constexpr const char* kProviderName = "org.orvkeycenter.Wmi.root_wmi";
// The test picks these ids itself: SettingsText writes them into the provider's settings, and
// IsButton expects the same values back in the events. The texts of the checks repeat them as
// literals.
constexpr std::uint32_t kProg1Button = 0x7A;
constexpr std::uint32_t kLcdMenu1Button = 0x7B;

// Counted by Check and turned into the exit status at the end of Run. It has no lock, so Check
// belongs on the main thread.
int g_failures = 0;

// A failed check is counted and the test goes on, so one run reports as many results as it can;
// callers that cannot continue return on their own. The flush puts each line out at once, so a
// later hang or crash does not swallow it.
void Check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
  std::fflush(stdout);
  if (!ok) ++g_failures;
}

// Polls every 10 ms. The condition is tested before the clock, so it runs at least once even with
// a zero timeout, and a condition that turns true during the last sleep still counts as success.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Steady::now() + timeout;
  while (!done()) {
    if (Steady::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

bool WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out);
}

// Gives an empty string when the file is missing or cannot be read, so callers print a blank
// instead of failing.
std::string ReadFirstLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Takes a copy because it sorts. With an even count it picks the upper of the two middle values:
// for 1, 2, 3, 4 the index is 4 / 2 = 2, which gives 3. An empty list gives 0, which PrintMeasure
// shows as ratio "na" when it is the reference.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Milliseconds(Steady::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// A keyboard of this test on /dev/uinput that can send the given keys.
class UinputKeyboard {
 public:
  // Any failure leaves node_ empty, which Run checks through Node(). The event types and keys must
  // be declared before UI_DEV_CREATE, because the kernel fixes the device's abilities there and
  // drops events for keys that were not announced. EV_REP is not set, so a key held down during a
  // timing round does not repeat by itself.
  UinputKeyboard(const char* name, std::initializer_list<int> keys) {
    fd_ = ::open("/dev/uinput", O_RDWR | O_CLOEXEC);
    if (fd_ < 0) return;
    ::ioctl(fd_, UI_SET_EVBIT, EV_KEY);
    ::ioctl(fd_, UI_SET_EVBIT, EV_SYN);
    for (int key : keys) ::ioctl(fd_, UI_SET_KEYBIT, key);
    uinput_setup setup{};
    setup.id.bustype = BUS_USB;
    // The structure starts zeroed and at most size - 1 bytes are copied, so the name stays
    // terminated even when it is cut.
    std::strncpy(setup.name, name, UINPUT_MAX_NAME_SIZE - 1);
    ::ioctl(fd_, UI_DEV_SETUP, &setup);
    // The descriptor stays open on this early return; Unplug closes it from the destructor.
    if (::ioctl(fd_, UI_DEV_CREATE) != 0) return;
    char sysname[64] = {};
    // The kernel answers with the sysfs name of the new device, such as "input7". That is not yet
    // the node a reader opens, so FindEventNode looks up the matching "eventN".
    if (::ioctl(fd_, UI_GET_SYSNAME(sizeof sysname), sysname) >= 0) node_ = FindEventNode(sysname);
  }
  ~UinputKeyboard() { Unplug(); }
  UinputKeyboard(const UinputKeyboard&) = delete;
  UinputKeyboard& operator=(const UinputKeyboard&) = delete;

  // "/dev/input/eventN", empty when the device was not created.
  const std::string& Node() const { return node_; }

  // Value 1 is a press and 0 a release. The SYN_REPORT closes the packet; without it readers of
  // the event node would not be handed the key. The kernel also drops a press of a key that is
  // already down, so each press needs its release before the next one can be seen.
  void Key(int code, int value) {
    Write(EV_KEY, code, value);
    Write(EV_SYN, SYN_REPORT, 0);
  }
  void Tap(int code) {
    Key(code, 1);
    Key(code, 0);
  }
  // Destroying the device makes its event node disappear, as pulling the plug would. Setting fd_
  // to -1 makes a second call harmless, which matters because the destructor calls this as well.
  void Unplug() {
    if (fd_ < 0) return;
    ::ioctl(fd_, UI_DEV_DESTROY);
    ::close(fd_);
    fd_ = -1;
  }

 private:
  // The event handler's node of the input device /sys/class/input/SYSNAME,
  // once devtmpfs shows it.
  static std::string FindEventNode(const std::string& sysname) {
    std::string node;
    // The sysfs entry and the node in /dev/input can appear at different moments, so both must be
    // there before the name is accepted. After 5 s without them the result is empty.
    WaitUntil(
        [&] {
          std::error_code ec;
          for (const auto& entry : fs::directory_iterator("/sys/class/input/" + sysname, ec)) {
            const std::string name = entry.path().filename().string();
            // The directory also holds attributes and possibly other handlers' entries; the
            // "event" prefix selects the evdev handler, which is the interface the provider and
            // this test read.
            if (name.starts_with("event") && fs::exists("/dev/input/" + name)) {
              node = "/dev/input/" + name;
              return true;
            }
          }
          return false;
        },
        5s);
    return node;
  }

  void Write(int type, int code, int value) {
    // The time field stays zero, so the kernel stamps the event itself.
    input_event event{};
    event.type = static_cast<__u16>(type);
    event.code = static_cast<__u16>(code);
    event.value = value;
    [[maybe_unused]] auto n = ::write(fd_, &event, sizeof event);
  }

  int fd_ = -1;
  std::string node_;
};

// Whether process PID has the file NODE open.
bool HoldsOpen(qint64 pid, const std::string& node) {
  std::error_code ec;
  // Each entry in /proc/PID/fd is a symbolic link to the open file, so comparing link targets
  // shows what the process holds without its help. If the process is gone, the error code leaves
  // the loop empty and the answer is false.
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    // A descriptor can be closed between listing the directory and reading its link. The error
    // code turns that into an empty path instead of an exception.
    std::error_code linkError;
    if (fs::read_symlink(entry.path(), linkError).string() == node) return true;
  }
  return false;
}

// Context switches of every thread of process PID: each one is a wake-up.
long ContextSwitches(qint64 pid) {
  long total = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream status(task.path() / "status");
    std::string line;
    // The status lines look like "voluntary_ctxt_switches:" followed by a tab and a number; atol
    // skips the tab. The two prefixes cannot match the same line, so no count is added twice. The
    // totals run since each thread began, so callers compare two readings.
    while (std::getline(status, line)) {
      if (line.starts_with("voluntary_ctxt_switches:") ||
          line.starts_with("nonvoluntary_ctxt_switches:")) {
        total += std::atol(line.substr(line.find(':') + 1).c_str());
      }
    }
  }
  return total;
}

// The provider's Event signals, read from a connection of the test's own.
class EventListener {
 public:
  struct Event {
    std::string className;
    std::optional<std::uint32_t> param;
  };

  // Opens whatever DBUS_SYSTEM_BUS_ADDRESS names, so it must be built after StartSystemBus has set
  // that variable. On failure bus_ stays null and Subscribed() is false.
  EventListener() {
    sd_bus* raw = nullptr;
    if (sd_bus_open_system(&raw) < 0) return;
    bus_ = raw;
    const std::string rule = std::string("type='signal',path='") + orv::wmidbus::kObjectPath +
                             "',interface='" + orv::wmidbus::kInterface + "',member='Event'";
    // No slot is kept, so the match lives as long as the connection. The object's own address goes
    // along as user data for OnSignal, which is why the class cannot be copied.
    subscribed_ = sd_bus_add_match(bus_, nullptr, rule.c_str(), &OnSignal, this) >= 0;
  }
  ~EventListener() { sd_bus_flush_close_unref(bus_); }
  EventListener(const EventListener&) = delete;
  EventListener& operator=(const EventListener&) = delete;

  bool Subscribed() const { return subscribed_; }

  // The next event within the timeout.
  std::optional<Event> Next(std::chrono::milliseconds timeout) {
    // One deadline is fixed at the start, so several short waits that other bus traffic interrupts
    // do not add up to more than the timeout. OnSignal runs inside sd_bus_process on the calling
    // thread, so events_ needs no lock. Events already queued are returned without waiting.
    const auto deadline = Steady::now() + timeout;
    while (events_.empty()) {
      const int r = sd_bus_process(bus_, nullptr);
      if (r < 0) return std::nullopt;
      // A positive result means that something was handled and more may be waiting, so the loop
      // processes again before it looks at the clock. This lets Next(0ms) work through everything
      // already received, and the timing code uses it to empty the queue.
      if (r > 0) continue;
      const auto left =
          std::chrono::duration_cast<std::chrono::microseconds>(deadline - Steady::now());
      if (left.count() <= 0) return std::nullopt;
      sd_bus_wait(bus_, static_cast<std::uint64_t>(left.count()));
    }
    Event event = std::move(events_.front());
    events_.erase(events_.begin());
    return event;
  }

 private:
  static int OnSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<EventListener*>(userdata);
    Event event;
    const char* className = nullptr;
    // The signal carries the class name and then a dictionary of string keys to variants. A
    // message without a leading string is dropped; one without a usable "Param" still becomes an
    // event, with param empty, so that Describe can show it as "missing".
    if (sd_bus_message_read(m, "s", &className) < 0) return 0;
    event.className = className ? className : "";
    if (sd_bus_message_enter_container(m, 'a', "{sv}") >= 0) {
      while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        char type = 0;
        const char* contents = nullptr;
        sd_bus_message_read(m, "s", &key);
        // Looks at the variant's inner type without consuming it. Both "u" and "i" are 32 bits
        // wide, so either fits into the same variable; any other type must be skipped below.
        sd_bus_message_peek_type(m, &type, &contents);
        if (key && std::strcmp(key, "Param") == 0 && contents &&
            (std::strcmp(contents, "u") == 0 || std::strcmp(contents, "i") == 0)) {
          std::uint32_t value = 0;
          sd_bus_message_read(m, "v", contents, &value);
          event.param = value;
        } else {
          sd_bus_message_skip(m, "v");
        }
        // Leaving the entry works only once both its key and its value have been consumed, which
        // is why the other branch skips the variant. Otherwise the loop could not move on to the
        // next entry.
        sd_bus_message_exit_container(m);
      }
    }
    self->events_.push_back(std::move(event));
    return 0;
  }

  sd_bus* bus_ = nullptr;
  bool subscribed_ = false;
  std::vector<Event> events_;
};

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// Only for the printed lines, for example "none" or a class name followed by " Param=0x7A".
std::string Describe(const std::optional<EventListener::Event>& event) {
  if (!event) return "none";
  return event->className + " Param=" + (event->param ? Hex(*event->param) : "missing");
}

// A missing event and an event without "Param" both compare as false, so a timeout in Next counts
// as the wrong button.
bool IsButton(const std::optional<EventListener::Event>& event, std::uint32_t id) {
  return event && event->className == orv::orvwmi::kEventClass && event->param == id;
}

// A private system bus: Debian's deny-by-default system policy plus the
// suite's packaged policy files, which the guest holds where the package
// puts them. The daemon runs as root here, so no <user> is named.
bool StartSystemBus(QProcess& daemon) {
  // Owning a name and sending method calls are denied here and must be allowed again by the
  // included policy files. That makes the test cover the packaged policy too: without its rules
  // the provider could not take its name and ExecInt could not reach it. The include stands last
  // because later rules override earlier ones.
  const std::string config =
      R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/orv/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus"
           send_interface="org.freedesktop.DBus.Introspectable"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
</busconfig>
)";
  if (!WriteFile(kBusConfig, config)) return false;
  // With --nofork the daemon stays this QProcess's direct child, so terminating it at the end
  // reaches the right process. The address is printed on standard output, which is read below.
  daemon.start("/usr/bin/dbus-daemon", {QStringLiteral("--config-file=") + kBusConfig, "--nofork",
                                        "--nopidfile", "--print-address=1"});
  if (!daemon.waitForStarted(10000)) return false;
  if (!daemon.waitForReadyRead(20000)) return false;
  // The printed address shows that the daemon is up. It goes into the environment before anything
  // connects, so the sd-bus connections, Qt's shared system bus connection and the provider
  // started later all reach this private bus.
  const QByteArray address = daemon.readLine().trimmed();
  std::printf("bus %s\n", address.constData());
  if (address.isEmpty()) return false;
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.constData(), 1);
  return true;
}

// The interface is null when Qt has no connection, and a failed query yields the default value
// false. Both read as "not yet" to the loop that waits for the provider.
bool NameHasOwner(const char* name) {
  QDBusConnectionInterface* bus = QDBusConnection::systemBus().interface();
  return bus && bus->isServiceRegistered(QString::fromLatin1(name)).value();
}

// ExecINT of the provider's four-register class; the output registers by
// name, empty when the call failed.
QVariantMap ExecInt(std::uint32_t eax, std::uint32_t ebx, std::uint32_t ecx) {
  QDBusMessage call = QDBusMessage::createMethodCall(kProviderName, orv::wmidbus::kObjectPath,
                                                     orv::wmidbus::kInterface, "ExecMethod");
  // The values are wrapped as uint so that they travel as D-Bus type "u" inside the dictionary of
  // variants.
  QVariantMap in{{"InEAX", QVariant::fromValue<uint>(eax)},
                 {"InEBX", QVariant::fromValue<uint>(ebx)},
                 {"InECX", QVariant::fromValue<uint>(ecx)},
                 {"InEDX", QVariant::fromValue<uint>(0)}};
  call << QString::fromLatin1(orv::orvwmi::kPathDW)
       << QString::fromLatin1(orv::orvwmi::kMethodExecInt) << in;
  // Blocks for up to 20 s. An error reply, a timeout and a reply without arguments all end in an
  // empty map, and the reason is printed.
  const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 20000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    std::printf("ExecINT failed: %s\n", reply.errorMessage().toUtf8().constData());
    return {};
  }
  // Qt delivers the dictionary still packed as a D-Bus argument, so it has to be unpacked with
  // qdbus_cast rather than read directly as a map.
  return qdbus_cast<QVariantMap>(reply.arguments().at(0));
}

void PrintThermalZones() {
  std::error_code ec;
  // Diagnostic output only, to compare with the provider's answer when the check fails. The kernel
  // gives temp in thousandths of a degree, so 55 C shows as a number near 55000. The directory
  // lists cooling devices as well, hence the prefix test.
  for (const auto& zone : fs::directory_iterator("/sys/class/thermal", ec)) {
    if (!zone.path().filename().string().starts_with("thermal_zone")) continue;
    std::printf("%s: type %s temp %s\n", zone.path().filename().c_str(),
                ReadFirstLine(zone.path() / "type").c_str(),
                ReadFirstLine(zone.path() / "temp").c_str());
  }
}

// The provider's temperature answer for the thermal zone of the boot's ACPI
// table (_TMP 3282 tenths of a kelvin = 55 C).
void CheckTemperature() {
  PrintThermalZones();
  const QVariantMap out =
      ExecInt(orv::bios::kFunction, orv::bios::kSensors, orv::bios::kTemperature);
  std::printf("ExecINT 0x9611/0x2B/0x20 ->");
  for (auto it = out.cbegin(); it != out.cend(); ++it) {
    std::printf(" %s=%s", it.key().toUtf8().constData(),
                it.value().toString().toUtf8().constData());
  }
  std::printf("\n");
  // A key absent from the map would also convert to 0, so CFlag must be present as well as zero.
  // The expected value follows from the table: 328.2 K less about 273.2 is 55 C.
  Check(out.value("OutEDX").toUInt() == 55 && out.contains("CFlag") &&
            out.value("CFlag").toUInt() == 0,
        "the provider reads 55 C from the ACPI thermal zone (OutEDX 55, CFlag 0)");
}

// Stands in for the hub's main frame: notes when WM_BIOS_BUTTON arrives.
class TimingWindows final : public orv::WindowSystem {
 public:
  // The hub code needs a complete WindowSystem, but this measurement uses just PostMessage and
  // Wait; the remaining overrides give fixed answers and do nothing.
  std::unique_ptr<orv::Window> CreateWindow(std::string_view, std::string_view,
                                            orv::MessageHandler&) override {
    return nullptr;
  }
  orv::HWND FindWindow(std::string_view) override { return orv::kNoWindow; }
  std::optional<std::string> GetClassName(orv::HWND) override { return std::nullopt; }
  bool PostMessage(orv::HWND, orv::UINT msg, orv::WPARAM, orv::LPARAM lParam) override {
    if (msg != orv::WM_BIOS_BUTTON) return true;
    std::lock_guard lock(mutex_);
    // The time is taken here, in the posting thread, so the wake-up of the thread blocked in Wait
    // is not part of the figure. The lParam is kept as the button id.
    posts_.push_back({Steady::now(), static_cast<std::uint32_t>(lParam)});
    arrived_.notify_all();
    return true;
  }
  std::optional<orv::LRESULT> SendMessage(orv::HWND, orv::UINT, orv::WPARAM, orv::LPARAM,
                                          std::chrono::milliseconds) override {
    return std::nullopt;
  }
  orv::UINT RegisterWindowMessage(std::string_view) override { return 0xC000; }
  bool ShowWindow(orv::HWND, int) override { return false; }
  bool SetForegroundWindow(orv::HWND) override { return false; }
  orv::UINT_PTR SetTimer(orv::HWND, orv::UINT_PTR, orv::UINT) override { return 0; }
  bool KillTimer(orv::HWND, orv::UINT_PTR) override { return false; }
  void PostQuitMessage(int) override {}

  struct Post {
    Steady::time_point when;
    std::uint32_t button;
  };
  std::optional<Post> Wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so Wait(0ms) returns a stored post at once or
    // nothing, and repeated calls empty the queue. Posts come out in the order they arrived.
    if (!arrived_.wait_for(lock, timeout, [&] { return !posts_.empty(); })) return std::nullopt;
    Post post = posts_.front();
    posts_.erase(posts_.begin());
    return post;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Post> posts_;
};

void PrintMeasure(const char* name, double value, const char* unit, double reference,
                  const char* aim) {
  char ratio[32] = "na";
  // A zero reference leaves the ratio at "na" and avoids a division by zero. A value of 1.5
  // against a reference of 1.0 prints "1.50". The aim is only printed; no check here compares the
  // value with it.
  if (reference > 0) std::snprintf(ratio, sizeof ratio, "%.2f", value / reference);
  std::printf("ORV-BENCH measure=%s value=%.3f unit=%s reference=%.3f ratio=%s aim=%s\n", name,
              value, unit, reference, ratio, aim);
}

// Key press on the keyboard -> kernel -> provider -> bus -> the hub's button
// listener (BiosLink) -> WM_BIOS_BUTTON; medians in milliseconds.
std::vector<double> TimeKeyToHub(UinputKeyboard& keyboard, int rounds) {
  orv::FakeComRuntime com;
  orv::DbusWmiLocator wmi(orv::wmidbus::Bus::System);
  TimingWindows windows;
  // Declared after the objects it is given, so it is destroyed before them.
  orv::BiosLink link(&com, &wmi, windows);
  std::vector<double> ms;
  if (link.ConnectWmi() != 1) {
    Check(false, "the hub's BIOS link connects to the namespace");
    return ms;
  }
  link.StartButtonListener(1);
  // The listener subscribes on its own thread: the first presses may come
  // before its match is in place.
  bool ready = false;
  // Each try waits 200 ms, so 50 tries give the listener about 10 s. If none arrives, the first
  // timed round runs into its own timeout and the result stays empty, which Bench reports as a
  // failed check.
  for (int i = 0; i < 50 && !ready; ++i) {
    keyboard.Tap(KEY_PROG1);
    ready = windows.Wait(200ms).has_value();
  }
  // Late posts from the warm-up presses get time to arrive and are then thrown away. One left
  // behind would be taken for the answer to the first timed press, which would shift every round
  // by one.
  std::this_thread::sleep_for(300ms);
  while (windows.Wait(0ms)) {
  }
  for (int i = 0; i < rounds; ++i) {
    const auto start = Steady::now();
    keyboard.Key(KEY_PROG1, 1);
    const auto post = windows.Wait(5s);
    keyboard.Key(KEY_PROG1, 0);
    // Stops at the first lost or wrong button. The short result list is how the caller learns of
    // it.
    if (!post || post->button != kProg1Button) break;
    ms.push_back(Milliseconds(post->when - start));
    std::this_thread::sleep_for(5ms);
  }
  return ms;
}

// A bare signal round trip on the same bus: this thread sends "Ping", a
// second connection on another thread answers each with "Pong".
std::vector<double> TimeBareRoundTrip(int rounds) {
  // The onPing handler repeats this path and the interface as literals; the two must stay equal or
  // the match for "Pong" never fires.
  constexpr const char* kPath = "/org/orvkeycenter/Bench";
  constexpr const char* kInterface = "org.orvkeycenter.Bench";
  std::vector<double> ms;
  sd_bus* echo = nullptr;
  sd_bus* main = nullptr;
  if (sd_bus_open_system(&echo) < 0 || sd_bus_open_system(&main) < 0) return ms;
  const std::string ping = std::string("type='signal',path='") + kPath + "',interface='" +
                           kInterface + "',member='Ping'";
  const std::string pong = std::string("type='signal',path='") + kPath + "',interface='" +
                           kInterface + "',member='Pong'";
  // Captures nothing, so it converts to the plain function pointer that sd-bus expects. It replies
  // on the connection the message came in on.
  auto onPing = [](sd_bus_message* m, void*, sd_bus_error*) -> int {
    std::uint32_t n = 0;
    sd_bus_message_read(m, "u", &n);
    sd_bus_emit_signal(sd_bus_message_get_bus(m), "/org/orvkeycenter/Bench",
                       "org.orvkeycenter.Bench", "Pong", "u", n);
    return 0;
  };
  // Changed by onPong, which runs inside sd_bus_process on the main connection and so on this
  // thread; the echo thread never touches it.
  int pongs = 0;
  auto onPong = [](sd_bus_message*, void* userdata, sd_bus_error*) -> int {
    ++*static_cast<int*>(userdata);
    return 0;
  };
  sd_bus_add_match(echo, nullptr, ping.c_str(), onPing, nullptr);
  sd_bus_add_match(main, nullptr, pong.c_str(), onPong, &pongs);
  // From here until the join, the echo connection belongs to this thread alone, because an sd-bus
  // connection must not be used from two threads at once. The wait is limited to 100 ms so that a
  // stop request is noticed soon.
  std::jthread echoThread([echo](std::stop_token stop) {
    while (!stop.stop_requested()) {
      if (sd_bus_process(echo, nullptr) > 0) continue;
      sd_bus_wait(echo, 100000);
    }
  });
  // Sends one "Ping" and processes the main connection until the pong count changes or 5 s have
  // passed.
  auto roundTrip = [&](std::uint32_t n) {
    const int before = pongs;
    sd_bus_emit_signal(main, kPath, kInterface, "Ping", "u", n);
    const auto deadline = Steady::now() + 5s;
    while (pongs == before && Steady::now() < deadline) {
      if (sd_bus_process(main, nullptr) > 0) continue;
      sd_bus_wait(main, 100000);
    }
    return pongs != before;
  };
  // The echo's match is in place once a first round trip comes back.
  bool ready = false;
  for (std::uint32_t i = 0; i < 20 && !ready; ++i) ready = roundTrip(i);
  for (int i = 0; ready && i < rounds; ++i) {
    const auto start = Steady::now();
    if (!roundTrip(static_cast<std::uint32_t>(i))) break;
    ms.push_back(Milliseconds(Steady::now() - start));
    std::this_thread::sleep_for(5ms);
  }
  // The thread must have ended before its connection is released, so the join comes first.
  echoThread.request_stop();
  echoThread.join();
  sd_bus_flush_close_unref(echo);
  sd_bus_flush_close_unref(main);
  return ms;
}

// Key press -> kernel -> provider -> bus -> a plain signal listener: the
// provider's share of the path above.
std::vector<double> TimeKeyToSignal(UinputKeyboard& keyboard, EventListener& listener, int rounds) {
  // This listener's connection also received the presses made for TimeKeyToHub, which nobody read.
  // Left in place, they would answer the first rounds at once and give times near zero.
  while (listener.Next(0ms)) {
  }
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Steady::now();
    keyboard.Key(KEY_PROG1, 1);
    const auto event = listener.Next(5s);
    // Taken after Next returns, so this thread's wake-up and the reading of the message are
    // included.
    const auto end = Steady::now();
    keyboard.Key(KEY_PROG1, 0);
    if (!IsButton(event, kProg1Button)) break;
    ms.push_back(Milliseconds(end - start));
    std::this_thread::sleep_for(5ms);
  }
  return ms;
}

// Key press -> kernel -> a reader of the device in this process: the
// kernel's share of the paths above.
std::vector<double> TimeKeyToReader(UinputKeyboard& keyboard, int rounds) {
  std::vector<double> ms;
  // An evdev reader receives only what happens after it opened the node, so this comes before the
  // first press. Non-blocking mode lets the read loops below end when the queue is empty.
  const int reader = ::open(keyboard.Node().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (reader < 0) return ms;
  input_event event{};
  for (int i = 0; i < rounds; ++i) {
    const auto start = Steady::now();
    keyboard.Key(KEY_PROG1, 1);
    bool pressed = false;
    while (!pressed && Steady::now() - start < 5s) {
      pollfd p{reader, POLLIN, 0};
      ::poll(&p, 1, 100);
      // Reads the queue until it is empty, since a press arrives together with its SYN_REPORT and
      // may follow leftovers. Only the press itself, value 1, ends the round.
      while (::read(reader, &event, sizeof event) == static_cast<ssize_t>(sizeof event)) {
        pressed = pressed || (event.type == EV_KEY && event.code == KEY_PROG1 && event.value == 1);
      }
    }
    const auto end = Steady::now();
    keyboard.Key(KEY_PROG1, 0);
    if (!pressed) break;
    ms.push_back(Milliseconds(end - start));
    std::this_thread::sleep_for(5ms);
    // Removes the release and its SYN_REPORT so that the next poll waits for the new press instead
    // of returning at once.
    while (::read(reader, &event, sizeof event) > 0) {
    }
  }
  ::close(reader);
  return ms;
}

void Bench(QProcess& provider, EventListener& listener, int rounds) {
  UinputKeyboard keyboard("Bench hot keys", {KEY_PROG1});
  const qint64 pid = provider.processId();
  // Presses made before the provider has opened the node would be lost to it, so nothing is timed
  // until it holds the node.
  if (!WaitUntil([&] { return HoldsOpen(pid, keyboard.Node()); }, 20s)) {
    Check(false, "the provider watches the bench keyboard");
    return;
  }
  const std::vector<double> bare = TimeBareRoundTrip(rounds);
  const std::vector<double> key = TimeKeyToHub(keyboard, rounds);
  const std::vector<double> signal = TimeKeyToSignal(keyboard, listener, rounds);
  const std::vector<double> kernel = TimeKeyToReader(keyboard, rounds);
  std::printf("bench rounds: key %zu, signal %zu, bare %zu of %d\n", key.size(), signal.size(),
              bare.size(), rounds);
  // A series that broke off early is shorter than asked for, so comparing sizes catches lost
  // rounds. The kernel-only series is not part of this check.
  Check(static_cast<int>(key.size()) == rounds && static_cast<int>(signal.size()) == rounds &&
            static_cast<int>(bare.size()) == rounds,
        "every bench round completed");
  const double bareMedian = Median(bare);
  PrintMeasure("guest_bare_signal_round_trip_p50", bareMedian, "ms", bareMedian, "reference");
  PrintMeasure("guest_key_to_wm_bios_button_p50", Median(key), "ms", bareMedian, "under_2x");
  PrintMeasure("guest_key_to_provider_signal_p50", Median(signal), "ms", bareMedian, "info");
  PrintMeasure("guest_key_to_evdev_reader_p50", Median(kernel), "ms", bareMedian, "info");

  // Idle: a watched keyboard, no key pressed, nobody calls.
  std::this_thread::sleep_for(1s);
  // The counters only grow, so the difference is what happened in the 5 s between the readings:
  // 1200 and then 1203 would give 3. The second of rest before it keeps the tail of the timing
  // rounds out.
  const long before = ContextSwitches(pid);
  std::this_thread::sleep_for(5s);
  const long after = ContextSwitches(pid);
  PrintMeasure("guest_provider_idle_wakeups_5s", static_cast<double>(after - before), "wakeups", 0,
               "0");
}

void PrintProviderLog() {
  std::ifstream log(kProviderLog);
  std::printf("--- provider log\n%s--- end of provider log\n",
              std::string(std::istreambuf_iterator<char>(log), {}).c_str());
}

std::string SettingsText() {
  std::ostringstream text;
  // With the ids above, the key lines read "KEY_PROG1 = 0x7A" and "KEY_KBD_LCD_MENU1 = 0x7B".
  // KEY_A is left out on purpose of the test, which expects no event from it.
  text << "# The test's hot keys; everything else automatic.\n"
       << "[keys]\n"
       << "KEY_PROG1 = " << Hex(kProg1Button) << "\n"
       << "KEY_KBD_LCD_MENU1 = " << Hex(kLcdMenu1Button) << "\n";
  return text.str();
}

// Seconds since the guest's kernel started: tells the boot from the test.
std::string Uptime() {
  const std::string line = ReadFirstLine("/proc/uptime");
  // The file holds two numbers, such as "12.34 56.78", and the first is the uptime. An empty line
  // stays empty.
  return line.substr(0, line.find(' '));
}

int Run(const QString& providerProgram, int benchRounds) {
  std::printf("guest uptime at the test's start: %s s\n", Uptime().c_str());
  std::error_code ec;
  fs::create_directories(kRunDir, ec);
  Check(fs::exists("/dev/uinput"), "uinput is there");

  // Declared before the listener and the provider, so on an early return it is destroyed after
  // them and the bus outlives both. Destroying a QProcess that still runs kills its process.
  QProcess daemon;
  // Standard error goes straight to the test's own output, so a daemon warning cannot be mistaken
  // for the address line that StartSystemBus reads.
  daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  if (!StartSystemBus(daemon)) {
    Check(false, "the private system bus starts");
    return 1;
  }
  // Subscribed before the provider starts, so no event of the provider can be missed.
  EventListener listener;
  Check(listener.Subscribed(), "the test listens for the provider's events");

  WriteFile(kSettings, SettingsText());
  QProcess provider;
  provider.setProcessChannelMode(QProcess::MergedChannels);
  provider.setStandardOutputFile(kProviderLog);
  // Its own account of what it watches and raises, for the log below; not
  // while timing, where a user's provider would not log either.
  if (benchRounds == 0) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_LOGGING_RULES", "orv.*.debug=true");
    provider.setProcessEnvironment(environment);
  }
  const auto startedAt = Steady::now();
  provider.start(providerProgram, {"run", "--bus", "system", "--config", kSettings});
  // If the program cannot be started at all, the second half is skipped and the 30 s wait for the
  // name does not happen.
  const bool owns =
      provider.waitForStarted(10000) && WaitUntil([] { return NameHasOwner(kProviderName); }, 30s);
  std::printf("provider owns its name after %.0f ms\n", Milliseconds(Steady::now() - startedAt));
  Check(owns, "the provider owns org.orvkeycenter.Wmi.root_wmi on the system bus");
  if (!owns) {
    PrintProviderLog();
    return 1;
  }
  const qint64 pid = provider.processId();

  // Plugged in after the provider started: it finds them by itself. The
  // plain keyboard cannot send a mapped key, so the provider leaves it alone.
  UinputKeyboard plain("Plain keyboard", {KEY_A, KEY_B, KEY_C});
  // Held by pointer so that the test can unplug it in the middle of the run by destroying it.
  auto hotKeys = std::make_unique<UinputKeyboard>(
      "Hot keys", std::initializer_list<int>{KEY_PROG1, KEY_KBD_LCD_MENU1, KEY_A});
  Check(!plain.Node().empty() && !hotKeys->Node().empty(), "the uinput keyboards are created");
  Check(WaitUntil([&] { return HoldsOpen(pid, hotKeys->Node()); }, 20s),
        "the provider opens the hot-plugged keyboard " + hotKeys->Node());
  // The plain keyboard was plugged in first, and the provider has already opened the later one.
  // The extra half second gives a wrong, slower opening the chance to show.
  std::this_thread::sleep_for(500ms);
  Check(!HoldsOpen(pid, plain.Node()),
        "the provider leaves the keyboard without mapped keys alone " + plain.Node());

  // A reader of its own sees the keys too: the provider does not grab.
  const int reader = ::open(hotKeys->Node().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  hotKeys->Tap(KEY_PROG1);
  const auto first = listener.Next(10s);
  std::printf("KEY_PROG1 -> %s\n", Describe(first).c_str());
  Check(IsButton(first, kProg1Button), "KEY_PROG1 raises OrvButtonEvent with Param 0x7A");
  input_event seen{};
  bool readerSaw = false;
  while (::read(reader, &seen, sizeof seen) == static_cast<ssize_t>(sizeof seen)) {
    readerSaw = readerSaw || (seen.type == EV_KEY && seen.code == KEY_PROG1);
  }
  ::close(reader);
  Check(readerSaw, "another reader still gets KEY_PROG1 (no grab)");

  // An unmapped key and the releases raise nothing: the next event is the
  // second mapped key's.
  hotKeys->Tap(KEY_A);
  hotKeys->Tap(KEY_KBD_LCD_MENU1);
  const auto second = listener.Next(10s);
  std::printf("KEY_A, KEY_KBD_LCD_MENU1 -> %s\n", Describe(second).c_str());
  Check(IsButton(second, kLcdMenu1Button),
        "KEY_A raises nothing; KEY_KBD_LCD_MENU1 raises Param 0x7B");
  // Expects silence, so a passing run spends the whole second here.
  const auto extra = listener.Next(1s);
  Check(!extra, "no further event (got " + Describe(extra) + ")");

  // Unplugged while watched: the provider lets go of it and keeps running.
  const std::string gone = hotKeys->Node();
  hotKeys.reset();
  Check(WaitUntil([&] { return !HoldsOpen(pid, gone); }, 10s),
        "the provider closes the unplugged keyboard's node");
  Check(provider.state() == QProcess::Running, "the provider still runs after the unplug");
  // The kernel may give the new device the event number just freed, which is why the old node must
  // be seen closed before this one is looked for.
  UinputKeyboard again("Hot keys again", {KEY_PROG1});
  Check(WaitUntil([&] { return HoldsOpen(pid, again.Node()); }, 20s),
        "the provider opens a keyboard plugged in again");
  again.Tap(KEY_PROG1);
  const auto third = listener.Next(10s);
  std::printf("KEY_PROG1 on the new keyboard -> %s\n", Describe(third).c_str());
  Check(IsButton(third, kProg1Button), "the new keyboard's KEY_PROG1 raises Param 0x7A");

  CheckTemperature();
  if (benchRounds > 0) Bench(provider, listener, benchRounds);
  Check(provider.state() == QProcess::Running, "the provider still runs at the end");

  // The provider is asked to stop and waited for before its log is printed, so its last lines are
  // included. The bus goes down after it, so the provider can shut down with its connection
  // intact.
  provider.terminate();
  provider.waitForFinished(10000);
  PrintProviderLog();
  daemon.terminate();
  daemon.waitForFinished(5000);
  std::printf("guest uptime at the test's end: %s s\n", Uptime().c_str());
  return g_failures == 0 ? 0 : 1;
}

}  // namespace

// Exits with 0 when all checks passed, 1 when one failed and 2 for wrong usage.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: guest-test PROVIDER [bench ROUNDS]\n");
    return 2;
  }
  // Anything other than "bench" with a count after it means 0 rounds, and so does a count that is
  // not a number. With 0 rounds Run skips the timing and turns on the provider's debug output.
  const int rounds = argc >= 4 && std::strcmp(argv[2], "bench") == 0 ? std::atoi(argv[3]) : 0;
  return Run(QString::fromLocal8Bit(argv[1]), rounds);
}
