// OrvPlatformBios: the notebook's BIOS namespace "\\\\.\\ROOT\\WMI" served
// from the kernel: readings from hwmon, thermal zones and cpufreq, the CPU
// mode as the ACPI platform profile, and the hot keys from evdev raised as
// "OrvButtonEvent".
//   OrvPlatformBios run [--bus system|session] [--config FILE]
// Only root may make BIOS calls on the system bus; on the session bus (tests,
// demonstrations) only the user the provider runs as.
#include <signal.h>
#include <sys/signalfd.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/debug/Debug.h"
#include "platform/hid/linux/UniqueFd.h"
#include "platform/wmi/BiosWmiClasses.h"
#include "platform/wmi/linux/DbusWmiProvider.h"
#include "platformbios/HardwareSensors.h"
#include "platformbios/HotKeyWatcher.h"
#include "platformbios/PlatformBios.h"
#include "platformbios/PlatformBiosSettings.h"

namespace {

using namespace orv;

constexpr const char* kNamespace = "\\\\.\\ROOT\\WMI";
constexpr const char* kDebug = "orv.platformbios";

struct Options {
  wmidbus::Bus bus = wmidbus::DefaultBus();
  std::optional<std::filesystem::path> config;
};

int Usage() {
  std::fprintf(stderr,
               "usage: OrvPlatformBios run [--bus system|session] [--config FILE]\n"
               "       (ORV_WMI_BUS sets the default bus; the system bus without it)\n");
  return 2;
}

void Complain(const std::string& text) {
  std::fprintf(stderr, "OrvPlatformBios: %s\n", text.c_str());
}

std::optional<Options> ParseCommandLine(const std::vector<std::string>& args) {
  Options options;
  bool run = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "run" && !run) {
      run = true;
    } else if (arg == "--bus" && i + 1 < args.size()) {
      auto bus = wmidbus::BusFromName(args[++i]);
      if (!bus) return std::nullopt;
      options.bus = *bus;
    } else if (arg == "--config" && i + 1 < args.size() && !args[i + 1].empty()) {
      options.config = args[++i];
    } else {
      return std::nullopt;
    }
  }
  if (!run) return std::nullopt;
  return options;
}

sigset_t TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// Ends the event loop on SIGTERM or SIGINT, read through a signalfd so the
// handling runs in the loop rather than in a signal handler.
class Terminator {
 public:
  Terminator() {
    const sigset_t set = TerminationSignals();
    fd_ = UniqueFd(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!fd_) return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_.Get(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
      signalfd_siginfo info{};
      while (read(fd_.Get(), &info, sizeof info) == sizeof info) {
      }
      sd_notify(0, "STOPPING=1");
      QCoreApplication::quit();
    });
  }
  bool Installed() const { return fd_.Valid(); }

 private:
  UniqueFd fd_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

PlatformBiosSettings LoadSettings(const Options& options) {
  const std::filesystem::path file = options.config.value_or(DefaultPlatformBiosSettingsFile());
  std::error_code error;
  if (options.config && !std::filesystem::exists(file, error)) {
    Complain(file.string() + ": not found, the built-in settings are used");
  }
  std::vector<std::string> diagnostics;
  PlatformBiosSettings settings = LoadPlatformBiosSettings(file, diagnostics);
  for (const std::string& line : diagnostics) Complain(file.string() + ": " + line);
  return settings;
}

// Root is the one caller of BIOS functions on the system bus (the BIOS-call
// service); on a session bus, the session's own user.
DbusWmiProvider::CallerAdmission AdmissionFor(wmidbus::Bus bus) {
  const uid_t admitted = bus == wmidbus::Bus::System ? 0 : getuid();
  return [admitted](uid_t caller) { return caller == admitted; };
}

// The folder of the evdev nodes; ORV_INPUT_DIR moves it (tests).
std::string InputFolder() {
  const char* folder = std::getenv("ORV_INPUT_DIR");
  return folder && *folder ? folder : HotKeyWatcher::kDefaultInputFolder;
}

int Run(const Options& options) {
  Terminator terminator;
  if (!terminator.Installed()) {
    Complain("cannot receive SIGTERM");
    return 1;
  }
  const PlatformBiosSettings settings = LoadSettings(options);
  PlatformBios bios(PlatformRootsFromEnvironment(), settings);

  std::string error;
  auto provider =
      DbusWmiProvider::Start(options.bus, kNamespace, bios, error, AdmissionFor(options.bus));
  if (!provider) {
    Complain(error);
    return 1;
  }

  HotKeyWatcher hotKeys(settings.keys, InputFolder(), [&provider](std::uint32_t button) {
    char text[32];
    std::snprintf(text, sizeof text, "hot key: button 0x%X", button);
    DebugLine(kDebug, text);
    provider->RaiseEvent(biosclasses::ButtonEvent(button));
  });
  if (!settings.keys.empty() && !hotKeys.Start(error)) {
    Complain("hot keys of devices plugged in later are not seen: " + error);
  }

  sd_notify(0, "READY=1\nSTATUS=Serving ROOT\\WMI");
  return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  // Blocked before any thread exists, so only the signalfd receives them.
  const sigset_t termination = TerminationSignals();
  pthread_sigmask(SIG_BLOCK, &termination, nullptr);

  QCoreApplication app(argc, argv);
  const auto options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) return Usage();
  return Run(*options);
}
