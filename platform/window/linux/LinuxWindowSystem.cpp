#include "platform/window/linux/LinuxWindowSystem.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QThread>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <set>

#include "platform/debug/Debug.h"
#include "platform/paths/linux/XdgPaths.h"
#include "platform/window/X11Windows.h"
#include "platform/window/linux/AtomTable.h"
#include "platform/window/linux/BusNameOwners.h"
#include "platform/window/linux/BusNames.h"
#include "platform/window/linux/WindowCore.h"
#include "platform/window/linux/WindowEndpoint.h"
#include "platform/window/linux/X11WindowClass.h"

namespace orv {
namespace {

constexpr std::string_view kCategory = "orv.window";
// Calls that a window's bus thread answers at once (no window procedure).
constexpr int kQuickCallMs = 5000;

std::string HexText(HWND hwnd) { return "0x" + QString::number(hwnd, 16).toStdString(); }

int TimeoutMs(std::chrono::milliseconds timeout) {
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 1, INT_MAX));
}

// The endpoint lives on the bus thread: it is deleted there, by its own
// event loop, once the calls already queued for it have been seen.
struct DeleteLater {
  void operator()(QObject* object) const { object->deleteLater(); }
};

class LinuxWindow final : public Window {
 public:
  LinuxWindow(std::unique_ptr<WindowCore> core, QThread& busThread);
  ~LinuxWindow() override;

  HWND Handle() const override { return core_->Handle(); }
  std::string ClassName() const override { return core_->ClassName(); }
  void SetTitle(std::string_view title) override { title_ = title; }
  void SetPresenter(std::function<void(bool, bool)> presenter) override {
    core_->SetPresenter(std::move(presenter));
  }

  // Claims the window's names on a connection of its own, so the bus queues
  // windows of one class in creation order across all programs.
  void Publish();

 private:
  void Unpublish();

  std::unique_ptr<WindowCore> core_;
  QThread& busThread_;
  std::string title_;
  QString connectionName_;
  std::unique_ptr<WindowEndpoint, DeleteLater> endpoint_;
};

LinuxWindow::LinuxWindow(std::unique_ptr<WindowCore> core, QThread& busThread)
    : core_(std::move(core)), busThread_(busThread) {
  LocalWindows::Instance().Add(*core_);
}

LinuxWindow::~LinuxWindow() {
  if (!core_->OnWindowThread()) {
    DebugLine(kCategory, "window " + HexText(Handle()) + " destroyed off its window thread");
  }
  core_->StopTimers();
  core_->Call(WM_DESTROY, 0, 0);
  Unpublish();
  LocalWindows::Instance().Remove(Handle());
  // Events still queued for the window are dropped with it (a waiting sender
  // gets "no answer").
}

void LinuxWindow::Publish() {
  connectionName_ = QString::fromStdString("orv.window." + HexText(Handle()));
  QDBusConnection connection =
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_);
  if (!connection.isConnected()) {
    DebugLine(kCategory, "window of class \"" + ClassName() +
                             "\" is reachable only inside this program: no session bus (" +
                             connection.lastError().message().toStdString() + ")");
    QDBusConnection::disconnectFromBus(connectionName_);
    connectionName_.clear();
    return;
  }
  endpoint_.reset(new WindowEndpoint(Handle(), QString::fromStdString(ClassName())));
  endpoint_->moveToThread(&busThread_);
  if (!connection.registerObject(kWindowObjectPath, endpoint_.get(),
                                 QDBusConnection::ExportAllSlots)) {
    DebugLine(kCategory, "cannot export the window object");
  }
  QDBusConnectionInterface* bus = connection.interface();
  const auto handleName = bus->registerService(QString::fromStdString(HandleBusName(Handle())),
                                               QDBusConnectionInterface::DontQueueService,
                                               QDBusConnectionInterface::DontAllowReplacement);
  if (!handleName.isValid() || handleName.value() != QDBusConnectionInterface::ServiceRegistered) {
    // Handles embed the process id, so only a program of another process-id
    // namespace on the same bus can hold it.
    DebugLine(kCategory, "handle name " + HandleBusName(Handle()) + " is taken");
  }
  const auto className = bus->registerService(QString::fromStdString(WindowBusName(ClassName())),
                                              QDBusConnectionInterface::QueueService,
                                              QDBusConnectionInterface::DontAllowReplacement);
  if (!className.isValid()) {
    DebugLine(kCategory, "cannot claim the class name of \"" + ClassName() + "\"");
  }
}

void LinuxWindow::Unpublish() {
  if (connectionName_.isEmpty()) return;
  {
    QDBusConnection connection(connectionName_);
    // Releasing the class name first hands it to the next window of the class
    // before this call returns.
    connection.interface()->unregisterService(QString::fromStdString(WindowBusName(ClassName())));
    connection.unregisterObject(kWindowObjectPath);
  }
  QDBusConnection::disconnectFromBus(connectionName_);
  endpoint_.reset();
}

class LinuxWindowSystem final : public WindowSystem {
 public:
  LinuxWindowSystem();
  ~LinuxWindowSystem() override;

  std::unique_ptr<Window> CreateWindow(std::string_view className, std::string_view title,
                                       MessageHandler& handler) override;
  HWND FindWindow(std::string_view className) override;
  std::optional<std::string> GetClassName(HWND hwnd) override;
  bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
  std::optional<LRESULT> SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                     std::chrono::milliseconds timeout) override;
  UINT RegisterWindowMessage(std::string_view name) override;
  bool ShowWindow(HWND hwnd, int command) override;
  bool SetForegroundWindow(HWND hwnd) override;
  UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT periodMs) override;
  bool KillTimer(HWND hwnd, UINT_PTR id) override;
  void PostQuitMessage(int exitCode) override;

 private:
  // The client connection, or nullopt (with a debug line naming `what`).
  std::optional<QDBusConnection> Bus(std::string_view what);
  std::optional<QDBusMessage> CallWindow(const std::string& busName, const char* method,
                                         const QVariantList& args, int timeoutMs,
                                         std::string_view what);
  bool PostRemote(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  bool Broadcast(UINT msg, WPARAM wParam, LPARAM lParam);
  std::vector<HWND> ListHandlesNow();
  bool Trusted(HWND known, std::string_view className);
  std::optional<LRESULT> SendLocal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                   std::chrono::milliseconds timeout);
  bool PresentLocal(HWND hwnd, WindowEvent::Kind kind, int command);

  QThread busThread_;
  QString clientName_;
  bool busConnected_ = false;
  // Made once: posting threads use it without the bus library's lookup of
  // the connection by name.
  std::optional<QDBusConnection> client_;
  std::unique_ptr<BusNameOwners, DeleteLater> owners_;
  std::atomic<bool> postedRemotely_{false};
  std::unique_ptr<AtomTable> atoms_;
};

LinuxWindowSystem::LinuxWindowSystem() {
  busThread_.setObjectName("orv.window.bus");
  busThread_.start();
  // Named after this object: a plug-in library with its own copy of this
  // facility creates window systems in the same process, and a shared name
  // would share (and disconnect) one connection.
  clientName_ = QStringLiteral("orv.window.client.%1").arg(reinterpret_cast<quintptr>(this), 0, 16);
  QDBusConnection client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, clientName_);
  busConnected_ = client.isConnected();
  if (busConnected_) {
    client_ = client;
    owners_.reset(new BusNameOwners(client));
    owners_->moveToThread(&busThread_);
    QMetaObject::invokeMethod(owners_.get(), &BusNameOwners::Start, Qt::QueuedConnection);
  } else {
    DebugLine(kCategory, "no session bus: windows of other programs cannot be reached (" +
                             client.lastError().message().toStdString() + ")");
  }
  if (auto dir = SuiteRuntimeFolder()) {
    atoms_ = std::make_unique<AtomTable>(*dir / "atoms");
  } else {
    DebugLine(kCategory, "no runtime folder: RegisterWindowMessage fails");
  }
}

LinuxWindowSystem::~LinuxWindowSystem() {
  if (postedRemotely_) {
    // Posted messages may still sit in the connection's queue; a round trip
    // to the bus daemon is answered only after they have reached it, so a
    // program that posts and exits at once does not lose them.
    QDBusConnection(clientName_)
        .interface()
        ->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
  }
  owners_.reset();  // deleted on the bus thread, before it ends
  client_.reset();
  QDBusConnection::disconnectFromBus(clientName_);
  busThread_.quit();
  busThread_.wait();
}

std::optional<QDBusConnection> LinuxWindowSystem::Bus(std::string_view what) {
  if (!busConnected_) {
    DebugLine(kCategory, std::string(what) + " failed: no session bus");
    return std::nullopt;
  }
  return QDBusConnection(clientName_);
}

std::optional<QDBusMessage> LinuxWindowSystem::CallWindow(const std::string& busName,
                                                          const char* method,
                                                          const QVariantList& args, int timeoutMs,
                                                          std::string_view what) {
  auto bus = Bus(what);
  if (!bus) return std::nullopt;
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromStdString(busName),
                                                     kWindowObjectPath, kWindowInterface, method);
  call.setArguments(args);
  call.setAutoStartService(false);
  QDBusMessage reply = bus->call(call, QDBus::Block, timeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
    if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") &&
        reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
      DebugLine(kCategory, std::string(what) + " to " + busName +
                               " failed: " + reply.errorMessage().toStdString());
    }
    return std::nullopt;
  }
  return reply;
}

std::unique_ptr<Window> LinuxWindowSystem::CreateWindow(std::string_view className,
                                                        std::string_view title,
                                                        MessageHandler& handler) {
  auto core = std::make_unique<WindowCore>(LocalWindows::Instance().NewHandle(),
                                           std::string(className), handler);
  auto window = std::make_unique<LinuxWindow>(std::move(core), busThread_);
  window->SetTitle(title);
  if (busConnected_) window->Publish();
  return window;
}

// The bus reports a change of this program's own windows a moment after
// the change, so an answer that this program knows to be out of date is
// checked with the window itself.
bool LinuxWindowSystem::Trusted(HWND known, std::string_view className) {
  auto& local = LocalWindows::Instance();
  if (known == kNoWindow) return local.FirstOfClass(className) == kNoWindow;
  return !local.WasDestroyed(known);
}

HWND LinuxWindowSystem::FindWindow(std::string_view className) {
  if (!busConnected_) return LocalWindows::Instance().FirstOfClass(className);
  const std::string busName = WindowBusName(className);
  // The owner of the class's name, followed from the bus's signals, answers
  // without a round trip; the window is asked only when its owner is new.
  if (auto known = owners_->WindowOfClass(busName); known && Trusted(*known, className)) {
    return *known;
  }
  const std::uint64_t generation = owners_->Generation();
  auto reply = CallWindow(busName, "Handle", {}, kQuickCallMs, "FindWindow");
  if (!reply) return kNoWindow;
  const HWND hwnd = reply->arguments().at(0).toULongLong();
  owners_->LearnClassOwner(busName, reply->service(), hwnd, generation);
  return hwnd;
}

std::optional<std::string> LinuxWindowSystem::GetClassName(HWND hwnd) {
  if (auto local = LocalWindows::Instance().ClassName(hwnd)) return local;
  if (auto xid = X11WindowId(hwnd)) return X11WindowClass(*xid);
  if (hwnd == kNoWindow || hwnd == HWND_BROADCAST) return std::nullopt;
  auto reply = CallWindow(HandleBusName(hwnd), "GetClassName", {}, kQuickCallMs, "GetClassName");
  if (!reply) return std::nullopt;
  return reply->arguments().at(0).toString().toStdString();
}

bool LinuxWindowSystem::PostRemote(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromStdString(HandleBusName(hwnd)),
                                                     kWindowObjectPath, kWindowInterface, "Post");
  call << static_cast<uint>(msg) << static_cast<qulonglong>(wParam)
       << static_cast<qlonglong>(lParam);
  call.setAutoStartService(false);
  postedRemotely_ = true;
  // send() marks a method call as wanting no reply and hands it to the bus
  // library's own thread, so it never waits; the bus keeps the order of
  // messages from one connection to one receiver.
  return client_->send(call);
}

// Only until the bus has listed its names once (a moment after start).
std::vector<HWND> LinuxWindowSystem::ListHandlesNow() {
  std::vector<HWND> handles;
  const QStringList names = client_->interface()->registeredServiceNames().value();
  for (const QString& name : names) {
    if (auto target = HandleFromBusName(name.toStdString())) handles.push_back(*target);
  }
  return handles;
}

bool LinuxWindowSystem::Broadcast(UINT msg, WPARAM wParam, LPARAM lParam) {
  auto& local = LocalWindows::Instance();
  std::set<HWND> targets;
  for (HWND target : local.Handles()) targets.insert(target);
  if (busConnected_) {
    const auto listed = owners_->Handles();
    for (HWND target : listed ? *listed : ListHandlesNow()) targets.insert(target);
  } else {
    DebugLine(kCategory, "PostMessage(HWND_BROADCAST) reaches this program only: no session bus");
  }
  for (HWND target : targets) {
    if (local.Post(target, std::make_unique<WindowEvent>(WindowEvent::Kind::Message, msg, wParam,
                                                         lParam))) {
      continue;
    }
    if (busConnected_ && !local.WasDestroyed(target)) PostRemote(target, msg, wParam, lParam);
  }
  return true;
}

// Never waits on the bus: the keyboard hook's threads post from here. The
// result says whether the window is known to exist; whether it exists right
// now only the bus knows.
bool LinuxWindowSystem::PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd == HWND_BROADCAST) return Broadcast(msg, wParam, lParam);
  auto& local = LocalWindows::Instance();
  if (local.Post(hwnd,
                 std::make_unique<WindowEvent>(WindowEvent::Kind::Message, msg, wParam, lParam))) {
    return true;
  }
  if (hwnd == kNoWindow || local.WasDestroyed(hwnd)) return false;
  if (!busConnected_) {
    DebugLine(kCategory, "PostMessage failed: no session bus");
    return false;
  }
  switch (owners_->HandlePresence(hwnd)) {
    case BusNameOwners::Presence::Present:
    case BusNameOwners::Presence::Unknown:  // the bus drops it if nobody owns the name
      return PostRemote(hwnd, msg, wParam, lParam);
    case BusNameOwners::Presence::Absent:
      // Sent all the same: a window made a moment ago may be on the bus
      // before its name's signal reaches this program.
      PostRemote(hwnd, msg, wParam, lParam);
      return false;
  }
  return false;
}

std::optional<LRESULT> LinuxWindowSystem::SendLocal(HWND hwnd, UINT msg, WPARAM wParam,
                                                    LPARAM lParam,
                                                    std::chrono::milliseconds timeout) {
  struct Waiter {
    std::mutex mutex;
    std::condition_variable done;
    bool answered = false;
    std::optional<LRESULT> result;
  };
  auto waiter = std::make_shared<Waiter>();
  SendReply reply = [waiter](std::optional<LRESULT> result) {
    std::lock_guard lock(waiter->mutex);
    waiter->answered = true;
    waiter->result = result;
    waiter->done.notify_all();
  };
  if (!LocalWindows::Instance().Post(
          hwnd, std::make_unique<WindowEvent>(WindowEvent::Kind::Message, msg, wParam, lParam,
                                              std::move(reply)))) {
    return std::nullopt;
  }
  std::unique_lock lock(waiter->mutex);
  if (!waiter->done.wait_for(lock, timeout, [&] { return waiter->answered; })) {
    DebugLine(kCategory, "SendMessage to " + HexText(hwnd) + " timed out");
    return std::nullopt;
  }
  return waiter->result;
}

std::optional<LRESULT> LinuxWindowSystem::SendMessage(HWND hwnd, UINT msg, WPARAM wParam,
                                                      LPARAM lParam,
                                                      std::chrono::milliseconds timeout) {
  auto& local = LocalWindows::Instance();
  // From the window's own thread the window procedure runs at once.
  if (WindowCore* core = local.OnThisThread(hwnd)) return core->Call(msg, wParam, lParam);
  if (local.Contains(hwnd)) return SendLocal(hwnd, msg, wParam, lParam, timeout);
  if (hwnd == kNoWindow || hwnd == HWND_BROADCAST) return std::nullopt;
  auto reply = CallWindow(HandleBusName(hwnd), "Send",
                          {QVariant::fromValue(static_cast<uint>(msg)),
                           QVariant::fromValue(static_cast<qulonglong>(wParam)),
                           QVariant::fromValue(static_cast<qlonglong>(lParam))},
                          TimeoutMs(timeout), "SendMessage");
  if (!reply) return std::nullopt;
  return reply->arguments().at(0).toLongLong();
}

UINT LinuxWindowSystem::RegisterWindowMessage(std::string_view name) {
  if (!atoms_) {
    DebugLine(kCategory, "RegisterWindowMessage failed: no runtime folder");
    return 0;
  }
  return atoms_->Register(name);
}

bool LinuxWindowSystem::PresentLocal(HWND hwnd, WindowEvent::Kind kind, int command) {
  auto& local = LocalWindows::Instance();
  if (WindowCore* core = local.OnThisThread(hwnd)) {
    core->Present(kind == WindowEvent::Kind::Foreground || command != SW_HIDE,
                  kind == WindowEvent::Kind::Foreground);
    return true;
  }
  return local.Post(hwnd, std::make_unique<WindowEvent>(kind, 0, 0, command));
}

bool LinuxWindowSystem::ShowWindow(HWND hwnd, int command) {
  if (PresentLocal(hwnd, WindowEvent::Kind::Show, command)) return true;
  if (hwnd == kNoWindow || hwnd == HWND_BROADCAST) return false;
  auto reply = CallWindow(HandleBusName(hwnd), "Show", {QVariant::fromValue(command)}, kQuickCallMs,
                          "ShowWindow");
  return reply && reply->arguments().at(0).toBool();
}

bool LinuxWindowSystem::SetForegroundWindow(HWND hwnd) {
  if (PresentLocal(hwnd, WindowEvent::Kind::Foreground, 0)) return true;
  if (hwnd == kNoWindow || hwnd == HWND_BROADCAST) return false;
  auto reply =
      CallWindow(HandleBusName(hwnd), "SetForeground", {}, kQuickCallMs, "SetForegroundWindow");
  return reply && reply->arguments().at(0).toBool();
}

UINT_PTR LinuxWindowSystem::SetTimer(HWND hwnd, UINT_PTR id, UINT periodMs) {
  UINT_PTR result = 0;
  if (!LocalWindows::Instance().With(
          hwnd, [&](WindowCore& core) { result = core.SetTimer(id, periodMs); })) {
    DebugLine(kCategory, "SetTimer: " + HexText(hwnd) + " is not a window of this program");
  }
  return result;
}

bool LinuxWindowSystem::KillTimer(HWND hwnd, UINT_PTR id) {
  bool result = false;
  LocalWindows::Instance().With(hwnd, [&](WindowCore& core) { result = core.KillTimer(id); });
  return result;
}

void LinuxWindowSystem::PostQuitMessage(int exitCode) {
  // Queued like WM_QUIT: messages already posted are handled first.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [exitCode] { QCoreApplication::exit(exitCode); },
      Qt::QueuedConnection);
}

}  // namespace

std::unique_ptr<WindowSystem> MakeLinuxWindowSystem() {
  if (!QCoreApplication::instance()) {
    DebugLine(kCategory, "MakeLinuxWindowSystem needs a QCoreApplication");
    return nullptr;
  }
  return std::make_unique<LinuxWindowSystem>();
}

}  // namespace orv
