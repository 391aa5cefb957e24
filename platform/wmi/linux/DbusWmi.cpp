#include "platform/wmi/linux/DbusWmi.h"

#include <systemd/sd-bus.h>

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/debug/Debug.h"

namespace orv {
namespace {

constexpr int kCallTimeoutMs = 10000;

// Receives the provider's events on a connection of its own (sd-bus), read
// by the thread that calls Next: no event loop is needed anywhere. Only
// events sent by the current owner of the namespace's name are taken.
class DbusWmiEnumerator final : public WmiEventEnumerator {
 public:
  DbusWmiEnumerator(wmidbus::Bus bus, QString busName, std::string className)
      : busName_(busName.toStdString()), className_(std::move(className)) {
    sd_bus* raw = nullptr;
    const int r = bus == wmidbus::Bus::System ? sd_bus_open_system(&raw) : sd_bus_open_user(&raw);
    if (r < 0) return;
    bus_.reset(raw);
  }

  bool Subscribe() {
    if (!bus_) return false;
    const std::string events = std::string("type='signal',path='") + wmidbus::kObjectPath +
                               "',interface='" + wmidbus::kInterface + "',member='Event'";
    // The name's owner is followed from the bus's own signals, so an event
    // costs no question to the bus; the bus sends a change of owner before
    // anything the new owner sends.
    const std::string owners =
        "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
        "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" +
        busName_ + "'";
    if (sd_bus_add_match(bus_.get(), nullptr, owners.c_str(), &DbusWmiEnumerator::OnOwnerChanged,
                         this) < 0 ||
        sd_bus_add_match(bus_.get(), nullptr, events.c_str(), &DbusWmiEnumerator::OnSignal, this) <
            0) {
      return false;
    }
    owner_ = OwnerOfName();
    return true;
  }

  HRESULT Next(std::chrono::milliseconds timeout, std::unique_ptr<WmiObject>& object,
               std::uint32_t& returned) override {
    returned = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      while (!events_.empty()) {
        auto [sender, event] = std::move(events_.front());
        events_.pop_front();
        if (sender.empty() || sender != owner_) {
          DebugLine("orv.wmi", "event from a connection that does not own " + busName_);
          continue;
        }
        object = std::make_unique<WmiObject>(std::move(event));
        returned = 1;
        return WBEM_S_NO_ERROR;
      }
      const int r = sd_bus_process(bus_.get(), nullptr);
      if (r < 0) return WBEM_E_TRANSPORT_FAILURE;
      if (r > 0) continue;
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return WBEM_S_TIMEDOUT;
      if (sd_bus_wait(bus_.get(), static_cast<std::uint64_t>(left.count())) < 0) {
        return WBEM_E_TRANSPORT_FAILURE;
      }
    }
  }

 private:
  struct BusUnref {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
  };

  std::string OwnerOfName() {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::string owner;
    if (sd_bus_call_method(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetNameOwner", &error, &reply, "s",
                           busName_.c_str()) >= 0) {
      const char* name = nullptr;
      if (sd_bus_message_read(reply, "s", &name) >= 0 && name) owner = name;
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return owner;
  }

  static int OnOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<DbusWmiEnumerator*>(userdata);
    const char* name = nullptr;
    const char* previous = nullptr;
    const char* owner = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &previous, &owner) >= 0 && name &&
        self->busName_ == name) {
      self->owner_ = owner ? owner : "";
    }
    return 0;
  }

  // Reads "sa{sv}"; values of the four supported kinds are kept.
  static int OnSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<DbusWmiEnumerator*>(userdata);
    const char* className = nullptr;
    if (sd_bus_message_read(m, "s", &className) < 0 || !className ||
        !EqualsNoCase(className, self->className_)) {
      return 0;
    }
    std::vector<WmiObject::Property> properties;
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return 0;
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
      const char* key = nullptr;
      char type = 0;
      const char* contents = nullptr;
      if (sd_bus_message_read(m, "s", &key) < 0 ||
          sd_bus_message_peek_type(m, &type, &contents) < 0 || !contents ||
          sd_bus_message_enter_container(m, 'v', contents) < 0) {
        return 0;
      }
      WmiObject::Property property;
      property.name = key ? key : "";
      const std::string kind = contents;
      if (kind == "u") {
        std::uint32_t value = 0;
        sd_bus_message_read(m, "u", &value);
        property.type = CimType::Uint32;
        property.value = value;
      } else if (kind == "i") {
        std::int32_t value = 0;
        sd_bus_message_read(m, "i", &value);
        property.type = CimType::Sint32;
        property.value = value;
      } else if (kind == "b") {
        int value = 0;
        sd_bus_message_read(m, "b", &value);
        property.type = CimType::Boolean;
        property.value = value != 0;
      } else if (kind == "s") {
        const char* value = nullptr;
        sd_bus_message_read(m, "s", &value);
        property.type = CimType::String;
        property.value = std::string(value ? value : "");
      } else {
        sd_bus_message_skip(m, contents);
        property.type = CimType::String;
      }
      sd_bus_message_exit_container(m);  // v
      sd_bus_message_exit_container(m);  // e
      properties.push_back(std::move(property));
    }
    const char* sender = sd_bus_message_get_sender(m);
    self->events_.emplace_back(sender ? sender : "",
                               WmiObject(className, std::move(properties), {}, true));
    return 0;
  }

  std::unique_ptr<sd_bus, BusUnref> bus_;
  std::string busName_;
  std::string className_;
  std::string owner_;  // the unique name owning busName_, empty while none does
  std::deque<std::pair<std::string, WmiObject>> events_;
};

class DbusWmiServices final : public WmiServices {
 public:
  DbusWmiServices(wmidbus::Bus bus, QDBusConnection connection, QString busName)
      : bus_(bus), connection_(std::move(connection)), busName_(std::move(busName)) {}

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
    auto events = std::make_unique<DbusWmiEnumerator>(bus_, busName_, std::move(className));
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

  wmidbus::Bus bus_;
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
  services =
      std::make_shared<DbusWmiServices>(bus_, connection, wmidbus::BusNameForNamespace(path));
  return WBEM_S_NO_ERROR;
}

}  // namespace orv
