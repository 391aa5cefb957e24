#include "platform/com/linux/DbusComRuntime.h"

#include <dlfcn.h>

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QThread>
#include <set>
#include <thread>

#include "platform/debug/Debug.h"

namespace orv {

namespace comdbus {

QString ServerBusName(const Guid& clsid) {
  return QStringLiteral("org.orvkeycenter.Com.C") + QString::fromStdString(clsid.ToHex());
}

QString ErrorText(HRESULT hr) {
  return QStringLiteral("0x%1").arg(static_cast<std::uint32_t>(hr), 8, 16, QChar('0'));
}

HRESULT HResultOf(const QDBusMessage& errorReply) {
  const QDBusError error(errorReply);
  if (error.name() == QLatin1String(kErrorName)) {
    bool ok = false;
    const uint value = error.message().section(' ', 0, 0).toUInt(&ok, 16);
    return ok && static_cast<HRESULT>(value) < 0 ? static_cast<HRESULT>(value) : RPC_E_SERVERFAULT;
  }
  switch (error.type()) {
    case QDBusError::AccessDenied:
      return E_ACCESSDENIED;
    case QDBusError::ServiceUnknown:
      return HRESULT_RPC_S_SERVER_UNAVAILABLE;
    case QDBusError::UnknownObject:
      return CO_E_OBJNOTCONNECTED;
    case QDBusError::InvalidArgs:
    case QDBusError::InvalidSignature:
    case QDBusError::UnknownMethod:
    case QDBusError::UnknownInterface:
      return RPC_E_INVALID_DATA;
    default:
      // No reply, disconnected, time-out: the server went away mid-call.
      return RPC_E_DISCONNECTED;
  }
}

}  // namespace comdbus

namespace {

constexpr int kCallTimeoutMs = 25000;

std::mutex& MarshalerMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<Guid, ComMarshaler>& Marshalers() {
  static std::map<Guid, ComMarshaler> marshalers;
  return marshalers;
}
std::optional<ComMarshaler> MarshalerFor(const Guid& iid) {
  std::lock_guard lock(MarshalerMutex());
  auto it = Marshalers().find(iid);
  if (it == Marshalers().end()) return std::nullopt;
  return it->second;
}

QDBusConnection BusConnection(DbusComRuntime::Bus bus) {
  return bus == DbusComRuntime::Bus::System ? QDBusConnection::systemBus()
                                            : QDBusConnection::sessionBus();
}

QDBusMessage ComError(const QDBusMessage& call, HRESULT hr) {
  return call.createErrorReply(comdbus::kErrorName, comdbus::ErrorText(hr));
}

std::string ClassKey(const Guid& clsid) { return "CLSID\\" + clsid.ToString(); }

}  // namespace

void RegisterComMarshaler(const Guid& iid, ComMarshaler marshaler) {
  std::lock_guard lock(MarshalerMutex());
  Marshalers()[iid] = std::move(marshaler);
}

ComRemoteObject::~ComRemoteObject() {
  // Fire and forget: the server also releases objects of clients that leave.
  QDBusMessage release =
      QDBusMessage::createMethodCall(service_, path_, comdbus::kObjectInterface, "Release");
  release.setAutoStartService(false);
  connection_.send(release);
}

QDBusMessage ComRemoteObject::Call(const QString& interface, const QString& method,
                                   const QList<QVariant>& args) const {
  QDBusMessage call = QDBusMessage::createMethodCall(service_, path_, interface, method);
  call.setArguments(args);
  call.setAutoStartService(false);
  return connection_.call(call, QDBus::Block, kCallTimeoutMs);
}

// Offers the registered class objects and the objects made by them on the
// server bus. Lives on the thread that registered the first class; calls
// arrive through that thread's event loop, one at a time.
class DbusComRuntime::Exporter final : public QDBusVirtualObject {
 public:
  Exporter(QDBusConnection connection, std::function<ComPtr<IClassFactory>(const Guid&)> factory,
           std::function<bool(uid_t)> admit)
      : connection_(std::move(connection)),
        factory_(std::move(factory)),
        admit_(std::move(admit)),
        watcher_(QString(), connection_, QDBusServiceWatcher::WatchForUnregistration) {
    QObject::connect(&watcher_, &QDBusServiceWatcher::serviceUnregistered,
                     [this](const QString& client) { ReleaseClient(client); });
  }
  ~Exporter() override {
    connection_.unregisterObject(comdbus::kObjectRoot);
    for (const auto& name : names_) connection_.unregisterService(name);
  }

  bool Attach() {
    return connection_.registerVirtualObject(comdbus::kObjectRoot, this, QDBusConnection::SubPath);
  }

  HRESULT Claim(const Guid& clsid) {
    const QString name = comdbus::ServerBusName(clsid);
    auto claimed =
        connection_.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                 QDBusConnectionInterface::DontAllowReplacement);
    if (!claimed.isValid() || claimed.value() != QDBusConnectionInterface::ServiceRegistered) {
      DebugLine("orv.com", "cannot own " + name.toStdString() + ": " +
                               claimed.error().message().toStdString());
      return claimed.isValid() ? CO_E_SERVER_EXEC_FAILURE : E_ACCESSDENIED;
    }
    names_.insert(name);
    return S_OK;
  }

  void Unclaim(const Guid& clsid) {
    const QString name = comdbus::ServerBusName(clsid);
    connection_.unregisterService(name);
    names_.erase(name);
  }

  std::size_t Count() const { return objects_.size(); }

  QString introspect(const QString& path) const override {
    if (path == QLatin1String(comdbus::kFactoryPath)) {
      return QStringLiteral(
          "<interface name=\"org.orvkeycenter.Com.ClassFactory\">"
          "<method name=\"CreateInstance\"><arg name=\"clsid\" type=\"s\" direction=\"in\"/>"
          "<arg name=\"iid\" type=\"s\" direction=\"in\"/>"
          "<arg name=\"object\" type=\"o\" direction=\"out\"/></method></interface>");
    }
    auto it = objects_.find(path);
    if (it == objects_.end()) return {};
    return QStringLiteral(
               "<interface name=\"org.orvkeycenter.Com.Object\">"
               "<method name=\"Release\"/></interface>") +
           it->second.stub->Introspection();
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    QDBusMessage reply;
    if (!Admitted(message.service())) {
      reply = ComError(message, E_ACCESSDENIED);
    } else if (message.path() == QLatin1String(comdbus::kFactoryPath) &&
               message.interface() == QLatin1String(comdbus::kFactoryInterface) &&
               message.member() == QLatin1String("CreateInstance")) {
      reply = CreateInstance(message);
    } else if (auto it = objects_.find(message.path()); it != objects_.end()) {
      // Only the client that created an object may use it.
      if (it->second.owner != message.service()) {
        reply = message.createErrorReply(QDBusError::AccessDenied, "not your object");
      } else if (message.interface() == QLatin1String(comdbus::kObjectInterface) &&
                 message.member() == QLatin1String("Release")) {
        objects_.erase(it);  // releases the object (and maybe the module)
        reply = message.createReply();
      } else if (message.interface() == it->second.stub->Interface()) {
        reply = it->second.stub->Handle(message);
      } else {
        return false;
      }
    } else {
      return false;
    }
    if (!message.isReplyRequired()) return true;
    connection.send(reply);
    return true;
  }

 private:
  struct Exported {
    ComPtr<IUnknown> object;
    std::unique_ptr<ComStub> stub;
    QString owner;
  };

  QDBusMessage CreateInstance(const QDBusMessage& call) {
    if (call.signature() != QLatin1String("ss")) return ComError(call, E_INVALIDARG);
    const auto clsid = Guid::Parse(call.arguments()[0].toString().toStdString());
    const auto iid = Guid::Parse(call.arguments()[1].toString().toStdString());
    if (!clsid || !iid) return ComError(call, E_INVALIDARG);
    auto marshaler = MarshalerFor(*iid);
    if (!marshaler) return ComError(call, E_NOINTERFACE);
    ComPtr<IClassFactory> factory = factory_(*clsid);
    if (!factory) return ComError(call, CLASS_E_CLASSNOTAVAILABLE);
    const QString client = call.service();
    watcher_.addWatchedService(client);
    ComPtr<IUnknown> object;
    HRESULT hr = factory->CreateInstance(nullptr, *iid, object.ReceiveVoid());
    if (Failed(hr) || !object) return ComError(call, Failed(hr) ? hr : E_FAIL);
    if (!connection_.interface()->isServiceRegistered(client).value()) {
      return ComError(call, RPC_E_DISCONNECTED);  // the client left meanwhile
    }
    const QString path = QStringLiteral("%1/Object/%2").arg(comdbus::kObjectRoot).arg(++nextId_);
    auto stub = marshaler->makeStub(object);
    if (!stub) return ComError(call, E_NOINTERFACE);
    objects_[path] = Exported{std::move(object), std::move(stub), client};
    return call.createReply(QVariant::fromValue(QDBusObjectPath(path)));
  }

  // A connection's user is fixed when it connects and its unique name is
  // never given to another connection, so each caller's user is asked of the
  // bus once; whether that user may call is decided at every call.
  bool Admitted(const QString& caller) {
    if (!admit_) return true;
    auto it = callerUids_.find(caller);
    if (it == callerUids_.end()) {
      const QDBusReply<uint> uid = connection_.interface()->serviceUid(caller);
      if (!uid.isValid()) return false;
      if (callerUids_.size() >= kRememberedCallers) callerUids_.clear();
      it = callerUids_.emplace(caller, static_cast<uid_t>(uid.value())).first;
    }
    if (admit_(it->second)) return true;
    DebugLine("orv.com", "refused a call of uid " + std::to_string(it->second));
    return false;
  }

  void ReleaseClient(const QString& client) {
    callerUids_.erase(client);
    watcher_.removeWatchedService(client);
    for (auto it = objects_.begin(); it != objects_.end();) {
      it = it->second.owner == client ? objects_.erase(it) : std::next(it);
    }
  }

  QDBusConnection connection_;
  std::function<ComPtr<IClassFactory>(const Guid&)> factory_;
  std::function<bool(uid_t)> admit_;
  static constexpr std::size_t kRememberedCallers = 256;
  std::map<QString, uid_t> callerUids_;
  QDBusServiceWatcher watcher_;
  std::map<QString, Exported> objects_;
  std::set<QString> names_;
  unsigned nextId_ = 0;
};

struct DbusComRuntime::Library {
  std::string path;
  void* handle = nullptr;
  DllCanUnloadNowFn canUnloadNow = nullptr;
};

DbusComRuntime::DbusComRuntime(Registry& registry, Processes& processes, Bus serverBus)
    : registry_(registry), processes_(processes), serverBus_(serverBus) {}

DbusComRuntime::~DbusComRuntime() {
  exporter_.reset();
  classes_.clear();
  // Libraries stay loaded: objects they made may outlive the runtime.
}

ComPtr<IClassFactory> DbusComRuntime::LocalFactory(const Guid& clsid) {
  std::lock_guard lock(mutex_);
  for (auto& [cookie, entry] : classes_) {
    if (entry.first == clsid) return entry.second;
  }
  return nullptr;
}

HRESULT DbusComRuntime::CreateInstance(const Guid& clsid, std::uint32_t context, const Guid& iid,
                                       void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // A class offered by this very process is made here, as COM does.
  if (ComPtr<IClassFactory> factory = LocalFactory(clsid)) {
    return factory->CreateInstance(nullptr, iid, object);
  }
  HRESULT hr = REGDB_E_CLASSNOTREG;
  if (context & CLSCTX_INPROC_SERVER) {
    hr = CreateInProcess(clsid, iid, object);
    if (hr != REGDB_E_CLASSNOTREG) return hr;
  }
  if (context & CLSCTX_LOCAL_SERVER) hr = CreateLocal(clsid, iid, object);
  return hr;
}

HRESULT DbusComRuntime::CreateInProcess(const Guid& clsid, const Guid& iid, void** object) {
  auto path = ReadString(registry_, Hive::ClassesRoot, ClassKey(clsid) + "\\InprocServer32", "");
  if (!path || path->empty()) return REGDB_E_CLASSNOTREG;
  std::string file = *path;
  for (char& c : file) {
    if (c == '\\') c = '/';
  }
  Library* library = nullptr;
  {
    std::lock_guard lock(mutex_);
    for (auto& loaded : libraries_) {
      if (loaded->path == file) library = loaded.get();
    }
    if (!library) {
      void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) {
        DebugLine("orv.com", std::string("cannot load ") + file + ": " + dlerror());
        return CO_E_SERVER_EXEC_FAILURE;  // as a DLL that cannot be loaded
      }
      auto entry = std::make_unique<Library>();
      entry->path = file;
      entry->handle = handle;
      entry->canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"));
      libraries_.push_back(std::move(entry));
      library = libraries_.back().get();
    }
  }
  auto getClassObject =
      reinterpret_cast<DllGetClassObjectFn>(dlsym(library->handle, "DllGetClassObject"));
  if (!getClassObject) return CO_E_SERVER_EXEC_FAILURE;
  ComPtr<IClassFactory> factory;
  HRESULT hr = getClassObject(clsid, IClassFactory::kIid, factory.ReceiveVoid());
  if (Failed(hr) || !factory) return Failed(hr) ? hr : E_FAIL;
  return factory->CreateInstance(nullptr, iid, object);
}

HRESULT DbusComRuntime::CreateLocal(const Guid& clsid, const Guid& iid, void** object) {
  auto marshaler = MarshalerFor(iid);
  if (!marshaler) return E_NOINTERFACE;
  const std::string key = ClassKey(clsid);
  if (!registry_.KeyExists(Hive::ClassesRoot, key)) return REGDB_E_CLASSNOTREG;
  bool asService = false;
  if (auto appId = ReadString(registry_, Hive::ClassesRoot, key, "AppID")) {
    asService =
        registry_.QueryValue(Hive::ClassesRoot, "AppID\\" + *appId, "LocalService").has_value();
  }
  QDBusConnection connection = BusConnection(asService ? Bus::System : Bus::Session);
  if (!connection.isConnected()) return HRESULT_RPC_S_SERVER_UNAVAILABLE;
  const QString name = comdbus::ServerBusName(clsid);
  if (!asService && !connection.interface()->isServiceRegistered(name).value()) {
    auto commandLine = ReadString(registry_, Hive::ClassesRoot, key + "\\LocalServer32", "");
    if (!commandLine || commandLine->empty()) return REGDB_E_CLASSNOTREG;
    if (!processes_.Start(*commandLine + " -Embedding", StartOptions{})) {
      return CO_E_SERVER_EXEC_FAILURE;
    }
    const auto deadline = std::chrono::steady_clock::now() + startTimeout_;
    while (!connection.interface()->isServiceRegistered(name).value()) {
      if (std::chrono::steady_clock::now() >= deadline) return CO_E_SERVER_EXEC_FAILURE;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // A service's bus may start it on demand (D-Bus activation through systemd).
  QDBusMessage call = QDBusMessage::createMethodCall(name, comdbus::kFactoryPath,
                                                     comdbus::kFactoryInterface, "CreateInstance");
  call << QString::fromStdString(clsid.ToString()) << QString::fromStdString(iid.ToString());
  const QDBusMessage reply = connection.call(call, QDBus::Block, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    DebugLine("orv.com", "CreateInstance: " + QDBusError(reply).message().toStdString());
    return comdbus::HResultOf(reply);
  }
  if (reply.signature() != QLatin1String("o")) return RPC_E_INVALID_DATA;
  const QString path = qvariant_cast<QDBusObjectPath>(reply.arguments()[0]).path();
  // Calls go to the server process that made the object, not to whoever
  // owns the name later.
  auto remote = std::make_shared<ComRemoteObject>(connection, reply.service(), path);
  return marshaler->makeProxy(std::move(remote), object);
}

HRESULT DbusComRuntime::RegisterClassObject(const Guid& clsid, ComPtr<IClassFactory> factory,
                                            std::uint32_t /*flags*/, DWORD& cookie) {
  if (!factory) return E_POINTER;
  if (!exporter_) {
    QDBusConnection connection = BusConnection(serverBus_);
    if (!connection.isConnected()) return HRESULT_RPC_S_SERVER_UNAVAILABLE;
    exporter_ = std::make_unique<Exporter>(
        connection, [this](const Guid& id) { return LocalFactory(id); }, callerCheck_);
    if (!exporter_->Attach()) {
      exporter_.reset();
      return CO_E_SERVER_EXEC_FAILURE;
    }
  }
  {
    std::lock_guard lock(mutex_);
    cookie = nextCookie_++;
    classes_[cookie] = {clsid, std::move(factory)};
  }
  HRESULT hr = exporter_->Claim(clsid);
  if (Failed(hr)) {
    std::lock_guard lock(mutex_);
    classes_.erase(cookie);
    cookie = 0;
  }
  return hr;
}

HRESULT DbusComRuntime::RevokeClassObject(DWORD cookie) {
  Guid clsid;
  {
    std::lock_guard lock(mutex_);
    auto it = classes_.find(cookie);
    if (it == classes_.end()) return E_INVALIDARG;
    clsid = it->second.first;
    classes_.erase(it);
  }
  if (exporter_) exporter_->Unclaim(clsid);
  return S_OK;
}

void DbusComRuntime::FreeUnusedLibraries() {
  std::lock_guard lock(mutex_);
  for (auto it = libraries_.begin(); it != libraries_.end();) {
    if ((*it)->canUnloadNow && (*it)->canUnloadNow() == S_OK) {
      dlclose((*it)->handle);
      it = libraries_.erase(it);
    } else {
      ++it;
    }
  }
}

std::size_t DbusComRuntime::ExportedObjects() const { return exporter_ ? exporter_->Count() : 0; }

}  // namespace orv
