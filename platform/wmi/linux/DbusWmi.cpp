/*
 * Carries WMI calls and events over D-Bus to the process that owns a namespace's bus name.
 * ConnectServer turns the namespace into that name and hands out services that share one call
 * connection per bus. GetObject and ExecMethod go through CallConnection::Call, which sends, waits
 * and reads the reply under one mutex. A notification query gets an enumerator with its own
 * connection, whose callbacks run inside Next and fill a queue that Next empties.
 */
#include "platform/wmi/linux/DbusWmi.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/debug/Debug.h"
#include "platform/wmi/linux/WmiSdBus.h"

namespace orv {
namespace {

// In microseconds, as sd_bus_call takes it: ten seconds. Call holds its lock meanwhile, so other
// callers may wait that long too.
constexpr std::uint64_t kCallTimeoutUs = 10'000'000;

// Receives the provider's events on a connection of its own (sd-bus), read
// by the thread that calls Next: no event loop is needed anywhere. Only
// events sent by the current owner of the namespace's name are taken.
class DbusWmiEnumerator final : public WmiEventEnumerator {
 public:
  DbusWmiEnumerator(wmidbus::Bus bus, std::string busName, std::string className)
      : bus_(wmisdbus::Open(bus)), busName_(std::move(busName)), className_(std::move(className)) {}

  bool Subscribe() {
    if (!bus_) return false;
    // The rule names no sender, so matching signals from any connection arrive; OnSignal notes who
    // sent each one and Next compares that with the owner.
    const std::string events = std::string("type='signal',path='") + wmidbus::kObjectPath +
                               "',interface='" + wmidbus::kInterface + "',member='Event'";
    // The name's owner is followed from the bus's own signals, so an event
    // costs no question to the bus; the bus sends a change of owner before
    // anything the new owner sends.
    const std::string owners =
        "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
        "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" +
        busName_ + "'";
    // With a null slot the matches last as long as the bus connection. The callbacks get this as a
    // plain pointer, so the enumerator must not be moved or copied once subscribed.
    if (sd_bus_add_match(bus_.get(), nullptr, owners.c_str(), &DbusWmiEnumerator::OnOwnerChanged,
                         this) < 0 ||
        sd_bus_add_match(bus_.get(), nullptr, events.c_str(), &DbusWmiEnumerator::OnSignal, this) <
            0) {
      return false;
    }
    // Asked after the matches are in place, so a change of owner that follows the answer arrives
    // as a signal and is not missed. An empty answer is no failure: events are dropped until a
    // signal names an owner.
    owner_ = OwnerOfName();
    return true;
  }

  HRESULT Next(std::chrono::milliseconds timeout, std::unique_ptr<WmiObject>& object,
               std::uint32_t& returned) override {
    returned = 0;
    // Fixed once, so signals that yield no event do not lengthen the wait: with 1000 ms and such a
    // signal after 300 ms, the next wait is about 700 ms.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      while (!events_.empty()) {
        auto [sender, event] = std::move(events_.front());
        events_.pop_front();
        // The queue is emptied before sd_bus_process handles another message, so an event is
        // compared with the owner known when it was read, not with a later one. The empty check
        // matters because an unknown sender would equal an unowned name.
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
      // Has to come before the wait, where a negative rest would turn into a huge unsigned
      // timeout. With a timeout of zero, messages that are already here are still handled first.
      if (left.count() <= 0) return WBEM_S_TIMEDOUT;
      // May return before the time is up; the loop then processes what came and works out the rest
      // anew.
      if (sd_bus_wait(bus_.get(), static_cast<std::uint64_t>(left.count())) < 0) {
        return WBEM_E_TRANSPORT_FAILURE;
      }
    }
  }

 private:
  // Gives an empty string when the call fails, which includes a name nobody owns. The name read
  // points into the reply, so it is copied before the reply is released.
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
      // The bus reports an empty new owner when the name is given up, and Next then drops events
      // until it is owned again.
      self->owner_ = owner ? owner : "";
    }
    return 0;
  }

  // Reads "sa{sv}"; values of the four supported kinds are kept.
  static int OnSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<DbusWmiEnumerator*>(userdata);
    const char* className = nullptr;
    // Arguments are read in order, so the class name has to be taken before ReadProperties can
    // reach the dictionary.
    if (sd_bus_message_read(m, "s", &className) < 0 || !className ||
        !EqualsNoCase(className, self->className_)) {
      return 0;
    }
    auto properties = wmisdbus::ReadProperties(m);
    if (!properties) return 0;
    const char* sender = sd_bus_message_get_sender(m);
    self->events_.emplace_back(sender ? sender : "",
                               WmiObject(className, std::move(*properties), {}, true));
    return 0;
  }

  wmisdbus::BusPtr bus_;
  std::string busName_;
  std::string className_;
  std::string owner_;  // the unique name owning busName_, empty while none does
  std::deque<std::pair<std::string, WmiObject>> events_;
};

// The connection a process makes its calls on, one per bus, shared by every
// namespace it connects to. The calling thread sends and reads the reply
// itself; calls take turns. A connection the bus closed is opened again at
// the next call.
class CallConnection {
 public:
  explicit CallConnection(wmidbus::Bus bus) : kind_(bus), bus_(wmisdbus::Open(bus)) {}

  static std::shared_ptr<CallConnection> Of(wmidbus::Bus bus) {
    static std::mutex mutex;
    // Weak, so the connection goes away with the last services object using it, and a later
    // ConnectServer opens another.
    static std::weak_ptr<CallConnection> shared[2];
    std::lock_guard lock(mutex);
    auto& slot = shared[bus == wmidbus::Bus::System ? 0 : 1];
    auto connection = slot.lock();
    if (!connection) {
      connection = std::make_shared<CallConnection>(bus);
      // Returns before the slot is filled, so a failed opening is not shared and the next attempt
      // starts afresh.
      if (!connection->bus_) return nullptr;
      slot = connection;
    }
    return connection;
  }

  // Calls `method` of the provider owning `busName`; `append` adds the
  // arguments, `read` takes the reply apart.
  template <typename Append, typename Read>
  HRESULT Call(const std::string& busName, const char* method, Append&& append, Read&& read) {
    // Held until read has finished, so append and read must not start another Call on this
    // connection: the mutex is not recursive.
    std::lock_guard lock(mutex_);
    if (!bus_ || sd_bus_is_open(bus_.get()) <= 0) bus_ = wmisdbus::Open(kind_);
    if (!bus_) return WBEM_E_TRANSPORT_FAILURE;
    sd_bus_message* rawCall = nullptr;
    int r = sd_bus_message_new_method_call(bus_.get(), &rawCall, busName.c_str(),
                                           wmidbus::kObjectPath, wmidbus::kInterface, method);
    const wmisdbus::MessagePtr call(rawCall);
    // Runs only if the message was created; a failure of either step ends below, before anything
    // is sent.
    if (r >= 0) r = append(call.get());
    if (r < 0) return r == -ENOMEM ? WBEM_E_OUT_OF_MEMORY : WBEM_E_INVALID_PARAMETER;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* rawReply = nullptr;
    r = sd_bus_call(bus_.get(), call.get(), kCallTimeoutUs, &error, &rawReply);
    const wmisdbus::MessagePtr reply(rawReply);
    HRESULT hr = WBEM_S_NO_ERROR;
    if (r < 0) {
      DebugLine("orv.wmi", std::string(error.name ? error.name : "call failed") + ": " +
                               (error.message ? error.message : std::strerror(-r)));
      hr = wmisdbus::HResultOf(error, r);
    } else {
      hr = read(reply.get());
    }
    sd_bus_error_free(&error);
    return hr;
  }

 private:
  wmidbus::Bus kind_;
  std::mutex mutex_;
  wmisdbus::BusPtr bus_;
};

class DbusWmiServices final : public WmiServices {
 public:
  DbusWmiServices(wmidbus::Bus bus, std::shared_ptr<CallConnection> calls, std::string busName)
      : bus_(bus), calls_(std::move(calls)), busName_(std::move(busName)) {}

  HRESULT GetObject(std::string_view className, std::unique_ptr<WmiObject>& object) override {
    const std::string name(className);
    return calls_->Call(
        busName_, "GetClass",
        [&](sd_bus_message* call) { return sd_bus_message_append_basic(call, 's', name.c_str()); },
        [&](sd_bus_message* reply) -> HRESULT {
          const char* json = nullptr;
          // The signature is checked first, so a reply with other or further arguments counts as a
          // provider failure.
          if (!sd_bus_message_has_signature(reply, "s") ||
              sd_bus_message_read_basic(reply, 's', &json) < 0 || !json) {
            return WBEM_E_PROVIDER_FAILURE;
          }
          auto definition = wmidbus::ClassFromJson(QString::fromUtf8(json));
          if (!definition) return WBEM_E_PROVIDER_FAILURE;
          object = std::make_unique<WmiObject>(std::move(*definition));
          return WBEM_S_NO_ERROR;
        });
  }

  HRESULT ExecMethod(std::string_view objectPath, std::string_view method, const WmiObject* in,
                     std::unique_ptr<WmiObject>& out) override {
    const std::string path(objectPath);
    const std::string name(method);
    return calls_->Call(
        busName_, "ExecMethod",
        [&](sd_bus_message* call) {
          int r = sd_bus_message_append(call, "ss", path.c_str(), name.c_str());
          if (r < 0) return r;
          // Null inputs go out as an empty dictionary, so the provider gets a third argument
          // either way.
          return in ? wmisdbus::AppendProperties(call, *in)
                    : sd_bus_message_append(call, "a{sv}", 0);
        },
        [&](sd_bus_message* reply) -> HRESULT {
          if (!sd_bus_message_has_signature(reply, "a{sv}")) return WBEM_E_PROVIDER_FAILURE;
          auto properties = wmisdbus::ReadProperties(reply);
          if (!properties) return WBEM_E_PROVIDER_FAILURE;
          out = std::make_unique<WmiObject>(
              WmiObject(std::string(WmiObject::kParametersClass), std::move(*properties)));
          return WBEM_S_NO_ERROR;
        });
  }

  HRESULT ExecNotificationQuery(std::string_view language, std::string_view query, long /*flags*/,
                                std::unique_ptr<WmiEventEnumerator>& enumerator) override {
    if (!EqualsNoCase(language, "WQL")) return WBEM_E_INVALID_QUERY_TYPE;
    std::string className = EventClassOfQuery(query);
    if (className.empty()) return WBEM_E_INVALID_QUERY;
    // The enumerator keeps its own bus connection and name, so it goes on working after this
    // object is gone. The caller receives it only once Subscribe has succeeded.
    auto events = std::make_unique<DbusWmiEnumerator>(bus_, busName_, std::move(className));
    if (!events->Subscribe()) return WBEM_E_TRANSPORT_FAILURE;
    enumerator = std::move(events);
    return WBEM_S_NO_ERROR;
  }

 private:
  wmidbus::Bus bus_;
  std::shared_ptr<CallConnection> calls_;
  std::string busName_;
};

}  // namespace

HRESULT DbusWmiLocator::ConnectServer(std::string_view nameSpace,
                                      std::shared_ptr<WmiServices>& services) {
  const std::string path = LocalNamespacePath(nameSpace);
  if (path.empty()) return WBEM_E_INVALID_NAMESPACE;
  // Only the bus is contacted here, not the provider, so a namespace that nobody serves still
  // connects and the lack shows in later calls at the earliest.
  auto calls = CallConnection::Of(bus_);
  if (!calls) {
    DebugLine("orv.wmi", "bus not reachable");
    return WBEM_E_TRANSPORT_FAILURE;
  }
  services = std::make_shared<DbusWmiServices>(bus_, std::move(calls),
                                               wmidbus::BusNameForNamespace(path).toStdString());
  return WBEM_S_NO_ERROR;
}

}  // namespace orv
