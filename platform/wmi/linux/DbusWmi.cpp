#include "platform/wmi/linux/DbusWmi.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QObject>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/debug/Debug.h"

namespace orv {
namespace {

constexpr int kCallTimeoutMs = 10000;

// Lives on its own thread with an event loop so that events arrive whatever
// the thread calling Next does; queues the events of one class.
class EventReceiver final : public QObject {
  Q_OBJECT
 public:
  explicit EventReceiver(std::string className) : className_(std::move(className)) {}

  HRESULT Next(std::chrono::milliseconds timeout, std::unique_ptr<WmiObject>& object,
               std::uint32_t& returned) {
    std::unique_lock lock(mutex_);
    returned = 0;
    if (!arrived_.wait_for(lock, timeout, [&] { return !events_.empty(); })) {
      return WBEM_S_TIMEDOUT;
    }
    object = std::make_unique<WmiObject>(std::move(events_.front()));
    events_.pop_front();
    returned = 1;
    return WBEM_S_NO_ERROR;
  }

 public Q_SLOTS:
  void onEvent(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    if (message.signature() != QLatin1String("sa{sv}") || args.size() != 2) {
      DebugLine("orv.wmi", "event with unexpected arguments ignored");
      return;
    }
    const std::string className = args[0].toString().toStdString();
    if (!EqualsNoCase(className, className_)) return;
    const QVariantMap values = qdbus_cast<QVariantMap>(args[1]);
    WmiObject parameters = wmidbus::ParametersFromDbus(values);
    WmiObject event(className, parameters.Properties(), {}, true);
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    }
    arrived_.notify_all();
  }

 private:
  std::string className_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<WmiObject> events_;
};

class DbusWmiEnumerator final : public WmiEventEnumerator {
 public:
  DbusWmiEnumerator(QDBusConnection connection, QString busName, std::string className)
      : connection_(std::move(connection)), busName_(std::move(busName)) {
    receiver_ = std::make_unique<EventReceiver>(std::move(className));
    receiver_->moveToThread(&thread_);
    thread_.start();
  }
  ~DbusWmiEnumerator() override {
    if (subscribed_) {
      connection_.disconnect(busName_, wmidbus::kObjectPath, wmidbus::kInterface, "Event",
                             receiver_.get(), SLOT(onEvent(QDBusMessage)));
    }
    thread_.quit();
    thread_.wait();
  }

  bool Subscribe() {
    subscribed_ = connection_.connect(busName_, wmidbus::kObjectPath, wmidbus::kInterface, "Event",
                                      receiver_.get(), SLOT(onEvent(QDBusMessage)));
    return subscribed_;
  }

  HRESULT Next(std::chrono::milliseconds timeout, std::unique_ptr<WmiObject>& object,
               std::uint32_t& returned) override {
    return receiver_->Next(timeout, object, returned);
  }

 private:
  QDBusConnection connection_;
  QString busName_;
  QThread thread_;
  std::unique_ptr<EventReceiver> receiver_;
  bool subscribed_ = false;
};

class DbusWmiServices final : public WmiServices {
 public:
  DbusWmiServices(QDBusConnection connection, QString busName)
      : connection_(std::move(connection)), busName_(std::move(busName)) {}

  HRESULT GetObject(std::string_view className, std::unique_ptr<WmiObject>& object) override {
    QDBusMessage call = QDBusMessage::createMethodCall(busName_, wmidbus::kObjectPath,
                                                       wmidbus::kInterface, "GetClass");
    call << QString::fromUtf8(className.data(), static_cast<int>(className.size()));
    const QDBusMessage reply = connection_.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) return FailureOf(reply);
    if (reply.signature() != QLatin1String("s")) return WBEM_E_PROVIDER_FAILURE;
    auto definition = wmidbus::ClassFromJson(reply.arguments().value(0).toString());
    if (!definition) return WBEM_E_PROVIDER_FAILURE;
    object = std::make_unique<WmiObject>(std::move(*definition));
    return WBEM_S_NO_ERROR;
  }

  HRESULT ExecMethod(std::string_view objectPath, std::string_view method, const WmiObject* in,
                     std::unique_ptr<WmiObject>& out) override {
    QDBusMessage call = QDBusMessage::createMethodCall(busName_, wmidbus::kObjectPath,
                                                       wmidbus::kInterface, "ExecMethod");
    call << QString::fromUtf8(objectPath.data(), static_cast<int>(objectPath.size()))
         << QString::fromUtf8(method.data(), static_cast<int>(method.size()))
         << QVariant::fromValue(in ? wmidbus::ToDbus(*in) : QVariantMap());
    const QDBusMessage reply = connection_.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) return FailureOf(reply);
    if (reply.signature() != QLatin1String("a{sv}")) return WBEM_E_PROVIDER_FAILURE;
    const QVariantMap values = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    out = std::make_unique<WmiObject>(wmidbus::ParametersFromDbus(values));
    return WBEM_S_NO_ERROR;
  }

  HRESULT ExecNotificationQuery(std::string_view language, std::string_view query, long /*flags*/,
                                std::unique_ptr<WmiEventEnumerator>& enumerator) override {
    if (!EqualsNoCase(language, "WQL")) return WBEM_E_INVALID_QUERY_TYPE;
    std::string className = EventClassOfQuery(query);
    if (className.empty()) return WBEM_E_INVALID_QUERY;
    auto events = std::make_unique<DbusWmiEnumerator>(connection_, busName_, std::move(className));
    if (!events->Subscribe()) return WBEM_E_TRANSPORT_FAILURE;
    enumerator = std::move(events);
    return WBEM_S_NO_ERROR;
  }

 private:
  static HRESULT FailureOf(const QDBusMessage& reply) {
    const QDBusError error(reply);
    DebugLine("orv.wmi", (error.name() + QStringLiteral(": ") + error.message()).toStdString());
    return wmidbus::HResultOf(error);
  }

  QDBusConnection connection_;
  QString busName_;
};

}  // namespace

HRESULT DbusWmiLocator::ConnectServer(std::string_view nameSpace,
                                      std::shared_ptr<WmiServices>& services) {
  const std::string path = LocalNamespacePath(nameSpace);
  if (path.empty()) return WBEM_E_INVALID_NAMESPACE;
  QDBusConnection connection = wmidbus::Connect(bus_);
  if (!connection.isConnected()) {
    DebugLine("orv.wmi", "bus not reachable: " + connection.lastError().message().toStdString());
    return WBEM_E_TRANSPORT_FAILURE;
  }
  services = std::make_shared<DbusWmiServices>(connection, wmidbus::BusNameForNamespace(path));
  return WBEM_S_NO_ERROR;
}

}  // namespace orv

#include "DbusWmi.moc"
