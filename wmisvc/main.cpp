// OrvWmiSvc: hosts the BIOS-call object COrvWmi for the hub. With
// "LocalService" registered it runs as the system service on the system bus;
// otherwise as a local server on the session bus, started on demand and
// ended 5 s after its last object is released. /RegServer, /UnregServer and
// /Service register and unregister it.
#include <signal.h>
#include <sys/signalfd.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/com/linux/DbusComRuntime.h"
#include "platform/debug/Debug.h"
#include "platform/process/linux/LinuxProcesses.h"
#include "platform/registry/linux/FileRegistry.h"
#include "platform/ui/linux/QtMessageBoxes.h"
#include "platform/wmi/linux/DbusWmi.h"
#include "wmisvc/BiosCallers.h"
#include "wmisvc/COrvWmi.h"
#include "wmisvc/OrvWmiRegistration.h"
#include "wmisvc/ServiceSwitches.h"
#include "wmisvc/linux/EventLog.h"
#include "wmisvc/linux/OrvWmiMarshal.h"
#include "wmisvc/linux/SystemCallerFacts.h"
#include "wmisvc/linux/SystemdServiceManager.h"

namespace {

using namespace orv;

constexpr int kIdleWaitMs = 5000;
constexpr std::chrono::milliseconds kFinalWait{1000};
constexpr int kErrorFileNotFound = 2;

// The service controls: SIGTERM and SIGINT stop; SIGHUP, SIGUSR1 and
// SIGUSR2 are controls the service does not know.
sigset_t ControlSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2}) sigaddset(&set, sig);
  return set;
}

int ExitCodeOf(HRESULT hr) {
  if (hr == S_OK) return 0;
  const int low = static_cast<int>(static_cast<std::uint32_t>(hr) & 0xFF);
  return low == 0 ? 1 : low;
}

// Delivers control signals to the event loop.
class ControlHandler {
 public:
  ControlHandler(bool service) : service_(service) {
    const sigset_t set = ControlSignals();
    fd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd_ < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { OnSignal(); });
  }
  ~ControlHandler() {
    notifier_.reset();
    if (fd_ >= 0) close(fd_);
  }
  bool Installed() const { return fd_ >= 0; }

 private:
  void OnSignal() {
    signalfd_siginfo info{};
    while (read(fd_, &info, sizeof info) == sizeof info) {
      if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT) {
        if (service_) sd_notify(0, "STOPPING=1\nSTATUS=Stop pending");
        QCoreApplication::quit();
      } else if (service_) {
        LogServiceEvent("Bad service request");
      }
    }
  }

  bool service_;
  int fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

ComPtr<IClassFactory> MakeFactory(WmiLocator& locator) {
  return ClassFactory::Create([&locator](const Guid& iid, void** object) {
    return COrvWmi::CreateInstance(&locator, iid, object);
  });
}

int ServiceMain(Registry& registry, Processes& processes, WmiLocator& locator) {
  sd_notify(0, "STATUS=Start pending");
  ControlHandler control(true);
  if (!control.Installed()) {
    LogServiceEvent("Handler not installed");
    return 1;
  }
  DbusComRuntime com(registry, processes, DbusComRuntime::Bus::System);
  com.InitializeSecurity();
  // The bus policy lets the same callers through; the service checks again
  // itself, so a looser policy on some machine opens nothing.
  SystemCallerFacts facts;
  com.SetCallerCheck([&facts](uid_t uid) { return MayMakeBiosCalls(uid, facts); });
  DWORD cookie = 0;
  const HRESULT hr =
      com.RegisterClassObject(orvwmi::kClsid, MakeFactory(locator), REGCLS_MULTIPLEUSE, cookie);
  if (Failed(hr)) {
    DebugLine("orv.wmisvc", "class object not registered on the system bus");
    return ExitCodeOf(hr);
  }
  LogServiceEvent("Service started");
  sd_notify(0, "READY=1\nSTATUS=Running");
  const int code = QCoreApplication::exec();
  com.RevokeClassObject(cookie);
  sd_notify(0, "STATUS=Stopped");
  LogServiceEvent("Service stopped");
  return code;
}

QTimer* gIdleTimer = nullptr;

// Runs on whichever thread released the last object; the timer lives on the
// main thread.
void OnModuleIdle() {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [] {
        if (gIdleTimer) gIdleTimer->start(kIdleWaitMs);
      },
      Qt::QueuedConnection);
}

int LocalServerMain(Registry& registry, Processes& processes, WmiLocator& locator) {
  ControlHandler control(false);
  DbusComRuntime com(registry, processes, DbusComRuntime::Bus::Session);
  DWORD cookie = 0;
  const HRESULT hr =
      com.RegisterClassObject(orvwmi::kClsid, MakeFactory(locator), REGCLS_MULTIPLEUSE, cookie);
  if (Failed(hr)) {
    DebugLine("orv.wmisvc", "class object not registered on the session bus");
    return ExitCodeOf(hr);
  }
  QTimer idle;
  idle.setSingleShot(true);
  QObject::connect(&idle, &QTimer::timeout, [] {
    // A new object since the last release keeps the server.
    if (ModuleLock::Count() == 0) QCoreApplication::quit();
  });
  gIdleTimer = &idle;
  ModuleLock::SetOnIdle(&OnModuleIdle);
  const int code = QCoreApplication::exec();
  ModuleLock::SetOnIdle(nullptr);
  gIdleTimer = nullptr;
  com.RevokeClassObject(cookie);
  std::this_thread::sleep_for(kFinalWait);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // Control signals are read through a signalfd; block them before any
  // thread exists so none of them takes the signal.
  const sigset_t controls = ControlSignals();
  pthread_sigmask(SIG_BLOCK, &controls, nullptr);

  QCoreApplication app(argc, argv);
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::error_code error;
  const std::string modulePath = std::filesystem::read_symlink("/proc/self/exe", error).string();

  FileRegistry registry(DefaultHiveFolders());
  const ServiceSwitch which = ParseServiceSwitches(args);
  if (which != ServiceSwitch::None) {
    SystemdServiceManager manager;
    auto boxes = MakeLinuxMessageBoxes();
    return ExitCodeOf(RunRegistrationSwitch(which == ServiceSwitch::UnregServer,
                                            which == ServiceSwitch::Service, registry, manager,
                                            *boxes, modulePath));
  }

  const std::string appIdKey = std::string("AppID\\") + orvwmi::kAppIdText;
  if (!registry.KeyExists(Hive::ClassesRoot, appIdKey)) return kErrorFileNotFound;
  const bool asService =
      registry.QueryValue(Hive::ClassesRoot, appIdKey, "LocalService").has_value();

  RegisterOrvWmiMarshaler();
  auto processes = MakeLinuxProcesses();
  DbusWmiLocator locator;
  return asService ? ServiceMain(registry, *processes, locator)
                   : LocalServerMain(registry, *processes, locator);
}
