/*
 * Serves a WMI namespace to other processes by answering D-Bus method calls through a backend and
 * broadcasting the backend's events as signals. Start wires up a connection, a virtual object and
 * a bus name, and the provider it returns keeps them until it is destroyed. An incoming call
 * passes the interface and member check, then the admission check, then a handler that translates
 * between D-Bus values and WmiObject. Failures on that path past the member check become an error
 * reply whose text carries the HRESULT.
 */
#include "platform/wmi/linux/DbusWmiProvider.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QHash>

#include "platform/debug/Debug.h"

namespace orv {

// The receiver Qt hands the calls for the object path to. It is kept apart from DbusWmiProvider so
// that the header needs no Qt virtual object. It holds the backend by reference, so the backend
// must outlive the provider.
class DbusWmiProvider::Object final : public QDBusVirtualObject {
 public:
  Object(QDBusConnection connection, WmiProviderBackend& backend, CallerAdmission admit)
      : connection_(std::move(connection)), backend_(backend), admit_(std::move(admit)) {}

  QDBusConnection Connection() const { return connection_; }

  QString introspect(const QString& /*path*/) const override {
    // This text is written by hand and must change together with the signatures checked in
    // GetClass and ExecMethod and the arguments RaiseEvent sends. Nothing ties them together at
    // build time.
    return QStringLiteral(
        "<interface name=\"org.orvkeycenter.Wmi.Provider\">"
        "<method name=\"GetClass\"><arg name=\"className\" type=\"s\" direction=\"in\"/>"
        "<arg name=\"definition\" type=\"s\" direction=\"out\"/></method>"
        "<method name=\"ExecMethod\"><arg name=\"objectPath\" type=\"s\" direction=\"in\"/>"
        "<arg name=\"method\" type=\"s\" direction=\"in\"/>"
        "<arg name=\"in\" type=\"a{sv}\" direction=\"in\"/>"
        "<arg name=\"out\" type=\"a{sv}\" direction=\"out\"/></method>"
        "<signal name=\"Event\"><arg name=\"className\" type=\"s\"/>"
        "<arg name=\"properties\" type=\"a{sv}\"/></signal>"
        "</interface>");
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    // Returning false tells Qt that the call was not handled, and Qt then answers with its own
    // error. A call that leaves out the interface, which D-Bus permits, is also turned down here.
    if (message.type() != QDBusMessage::MethodCallMessage ||
        message.interface() != QLatin1String(wmidbus::kInterface)) {
      return false;
    }
    const bool getClass = message.member() == QLatin1String("GetClass");
    if (!getClass && message.member() != QLatin1String("ExecMethod")) return false;
    QDBusMessage reply;
    // Admission comes before the arguments are looked at, so a refused caller cannot learn from
    // the reply whether a class or method exists.
    if (!Admitted(message.service())) {
      reply = Error(message, WBEM_E_ACCESS_DENIED, "caller not admitted");
    } else {
      reply = getClass ? GetClass(message) : ExecMethod(message);
    }
    connection.send(reply);
    return true;
  }

 private:
  // A bus never hands a unique name to a second connection, so the answer
  // for one sender holds as long as it is connected. The cache is bounded:
  // callers that come and go must not grow it without end.
  static constexpr std::size_t kMaxCachedCallers = 64;

  bool Admitted(const QString& sender) {
    if (!admit_) return true;
    // The cache keeps refusals as well as admissions, so the bus daemon is asked once per sender
    // while its entry lasts.
    if (auto known = admitted_.constFind(sender); known != admitted_.constEnd()) return *known;
    const QDBusReply<uint> uid = connection_.interface()->serviceUid(sender);
    // Without a user id the caller is refused, but the refusal is not cached: the lookup may
    // succeed on the sender's next call.
    if (!uid.isValid()) {
      DebugLine("orv.wmi", "no user id for " + sender.toStdString() + ": " +
                               uid.error().message().toStdString());
      return false;
    }
    const bool admitted = admit_(static_cast<uid_t>(uid.value()));
    // The whole cache is dropped when full instead of evicting one entry. With 64 senders stored,
    // the 65th empties it and becomes the sole entry; the others are simply looked up again.
    if (static_cast<std::size_t>(admitted_.size()) >= kMaxCachedCallers) admitted_.clear();
    admitted_.insert(sender, admitted);
    return admitted;
  }

  static QDBusMessage Error(const QDBusMessage& message, HRESULT hr, std::string_view what) {
    DebugLine("orv.wmi", wmidbus::ErrorText(hr, what).toStdString());
    return message.createErrorReply(wmidbus::kErrorName, wmidbus::ErrorText(hr, what));
  }

  // Asks the backend for its classes on every call and compares names without case. The result is
  // a copy, so it stays valid after the backend's list is gone.
  std::optional<WmiObject> FindClass(const std::string& name) const {
    for (auto& definition : backend_.Classes()) {
      if (EqualsNoCase(definition.ClassName(), name)) return definition;
    }
    return std::nullopt;
  }

  QDBusMessage GetClass(const QDBusMessage& message) const {
    // The signature check guarantees one string argument, which makes the unchecked index below
    // valid.
    if (message.signature() != QLatin1String("s")) {
      return Error(message, WBEM_E_INVALID_PARAMETER, "GetClass takes (s)");
    }
    auto definition = FindClass(message.arguments()[0].toString().toStdString());
    if (!definition) return Error(message, WBEM_E_NOT_FOUND, "no such class");
    return message.createReply(wmidbus::ClassToJson(*definition));
  }

  QDBusMessage ExecMethod(const QDBusMessage& message) const {
    if (message.signature() != QLatin1String("ssa{sv}")) {
      return Error(message, WBEM_E_INVALID_PARAMETER, "ExecMethod takes (ssa{sv})");
    }
    const QList<QVariant> args = message.arguments();
    auto path = ParseWmiObjectPath(args[0].toString().toStdString());
    if (!path) return Error(message, WBEM_E_INVALID_OBJECT_PATH, "malformed object path");
    auto definition = FindClass(path->className);
    if (!definition) return Error(message, WBEM_E_NOT_FOUND, "no such class");
    const std::string method = args[1].toString().toStdString();
    std::unique_ptr<WmiObject> in;
    std::unique_ptr<WmiObject> out;
    // GetMethod supplies the parameter objects of the declared method: `in` is filled from the
    // call below, and `out` is handed to the backend to fill.
    if (Failed(definition->GetMethod(method, &in, &out))) {
      return Error(message, WBEM_E_INVALID_METHOD, "no such method");
    }
    // Qt delivers the nested a{sv} as a QDBusArgument, so it has to be unpacked with qdbus_cast
    // before it can be read as a map.
    const WmiObject given = wmidbus::ParametersFromDbus(qdbus_cast<QVariantMap>(args[2]));
    for (const auto& property : given.Properties()) {
      HRESULT hr = in->Put(property.name, property.value);
      // WBEM_E_NOT_FOUND already means an unknown class in this reply, so a parameter that Put
      // cannot find gets a code of its own, with its name as the text.
      if (hr == WBEM_E_NOT_FOUND)
        return Error(message, WBEM_E_INVALID_METHOD_PARAMETERS, property.name);
      if (Failed(hr)) return Error(message, hr, property.name);
    }
    HRESULT hr = backend_.ExecMethod(*path, method, *in, *out);
    if (Failed(hr)) return Error(message, hr, "method failed");
    // Output parameters that still have no value are left out of the reply by ToDbus.
    return message.createReply(QVariant::fromValue(wmidbus::ToDbus(*out)));
  }

  QDBusConnection connection_;
  WmiProviderBackend& backend_;
  CallerAdmission admit_;
  QHash<QString, bool> admitted_;
};

std::unique_ptr<DbusWmiProvider> DbusWmiProvider::Start(wmidbus::Bus bus,
                                                        std::string_view nameSpace,
                                                        WmiProviderBackend& backend,
                                                        std::string& error, CallerAdmission admit) {
  const std::string path = LocalNamespacePath(nameSpace);
  if (path.empty()) {
    error = "not a local namespace";
    return nullptr;
  }
  QDBusConnection connection = wmidbus::Connect(bus);
  if (!connection.isConnected()) {
    error = "bus not reachable: " + connection.lastError().message().toStdString();
    return nullptr;
  }
  // The constructor is private, which std::make_unique cannot reach.
  std::unique_ptr<DbusWmiProvider> provider(new DbusWmiProvider());
  provider->object_ = std::make_unique<Object>(connection, backend, std::move(admit));
  provider->busName_ = wmidbus::BusNameForNamespace(path);
  if (!connection.registerVirtualObject(wmidbus::kObjectPath, provider->object_.get())) {
    error = "object path taken";
    return nullptr;
  }
  // The name is claimed last, so a client that sees it appear finds the object already in place.
  // Without queueing, a taken name is reported at once instead of being granted at some later
  // time.
  auto claimed = connection.interface()->registerService(
      provider->busName_, QDBusConnectionInterface::DontQueueService,
      QDBusConnectionInterface::DontAllowReplacement);
  if (!claimed.isValid() || claimed.value() != QDBusConnectionInterface::ServiceRegistered) {
    error =
        "cannot own " + provider->busName_.toStdString() + ": " +
        (claimed.isValid() ? std::string("name taken") : claimed.error().message().toStdString());
    connection.unregisterObject(wmidbus::kObjectPath);
    return nullptr;
  }
  return provider;
}

// The name goes first, then the object, in reverse order of Start. Both happen before object_ is
// deleted, since Qt holds a plain pointer to it.
DbusWmiProvider::~DbusWmiProvider() {
  if (!object_) return;
  QDBusConnection connection = object_->Connection();
  connection.unregisterService(busName_);
  connection.unregisterObject(wmidbus::kObjectPath);
}

bool DbusWmiProvider::RaiseEvent(const WmiObject& event) {
  QDBusMessage signal =
      QDBusMessage::createSignal(wmidbus::kObjectPath, wmidbus::kInterface, "Event");
  signal << QString::fromStdString(event.ClassName())
         << QVariant::fromValue(wmidbus::ToDbus(event));
  // The signal has no destination, so the admission check plays no part. True means the message
  // was queued for sending, not that anybody received it.
  return object_->Connection().send(signal);
}

QDBusConnection DbusWmiProvider::Connection() const { return object_->Connection(); }

}  // namespace orv
