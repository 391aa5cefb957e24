/*
 * Carries COM-style activation and calls over D-Bus. On the client side, creation tries this
 * process's own class table, then a library loaded into the process, then a server process found
 * by a bus name derived from the class identifier; the object path in its answer is wrapped in a
 * ComRemoteObject and handed to a proxy. On the server side, the first registered class brings up
 * an Exporter, which owns the bus names, makes objects through the same class table and keeps each
 * until its client releases it or leaves. Both sides need a marshaler registered for the
 * interface: makeStub serves the server, makeProxy the client.
 */
#include "platform/com/linux/DbusComRuntime.h"

#include <dlfcn.h>

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <cerrno>
#include <cstring>
#include <set>
#include <thread>

#include "platform/com/linux/SdBusQtDispatcher.h"
#include "platform/debug/Debug.h"

namespace orv {

namespace comdbus {

// An element of a bus name must not begin with a digit, which a class identifier may, hence the
// "C" in front of the hex digits.
QString ServerBusName(const Guid& clsid) {
  return QStringLiteral("org.orvkeycenter.Com.C") + QString::fromStdString(clsid.ToHex());
}

// Padded to eight digits: E_FAIL gives "0x80004005".
QString ErrorText(HRESULT hr) {
  return QStringLiteral("0x%1").arg(static_cast<std::uint32_t>(hr), 8, 16, QChar('0'));
}

// Turns an error reply into a failure code. An error sent by ComError carries the code as the
// first word of its message; errors of the bus or of the D-Bus libraries are mapped by their type.
HRESULT HResultOf(const QDBusMessage& errorReply) {
  const QDBusError error(errorReply);
  if (error.name() == QLatin1String(kErrorName)) {
    bool ok = false;
    const uint value = error.message().section(' ', 0, 0).toUInt(&ok, 16);
    // Only a negative value is a failure. A message that does not parse, or that names a success
    // code, becomes RPC_E_SERVERFAULT, so that a failed call is not taken for a successful one.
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

// This mutex and the map below are function-local statics, made on first use, so a marshaler may
// be registered from a static initializer of another source file whatever the order of
// initialization.
std::mutex& MarshalerMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<Guid, ComMarshaler>& Marshalers() {
  static std::map<Guid, ComMarshaler> marshalers;
  return marshalers;
}
// Returns a copy, so the caller can use the marshaler after the mutex is released even if a
// registration replaces the entry meanwhile.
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

std::string ClassKey(const Guid& clsid) { return "CLSID\\" + clsid.ToString(); }

}  // namespace

// A second registration for the same interface replaces the first.
void RegisterComMarshaler(const Guid& iid, ComMarshaler marshaler) {
  std::lock_guard lock(MarshalerMutex());
  Marshalers()[iid] = std::move(marshaler);
}

ComRemoteObject::~ComRemoteObject() {
  // Fire and forget: the server also releases objects of clients that leave.
  QDBusMessage release =
      QDBusMessage::createMethodCall(service_, path_, comdbus::kObjectInterface, "Release");
  // A server started just for this message would not know the object.
  release.setAutoStartService(false);
  connection_.send(release);
}

QDBusMessage ComRemoteObject::Call(const QString& interface, const QString& method,
                                   const QList<QVariant>& args) const {
  QDBusMessage call = QDBusMessage::createMethodCall(service_, path_, interface, method);
  call.setArguments(args);
  // The object exists only in the server that made it, so a call must not start a new one.
  // Failures, the time-out included, come back as an error message that HResultOf can translate.
  call.setAutoStartService(false);
  return connection_.call(call, QDBus::Block, kCallTimeoutMs);
}

// Offers the registered class objects and the objects made by them on the
// server bus, on a connection of its own that the event loop of the thread
// that registered the first class reads: a call is handled where it is read,
// one at a time.
class DbusComRuntime::Exporter {
 public:
  // Only opens the connection. On failure `bus_` stays null, and Attach then returns false.
  Exporter(DbusComRuntime::Bus bus, std::function<ComPtr<IClassFactory>(const Guid&)> factory,
           std::function<bool(uid_t)> admit)
      : factory_(std::move(factory)), admit_(std::move(admit)) {
    sd_bus* raw = nullptr;
    const int r =
        bus == DbusComRuntime::Bus::System ? sd_bus_open_system(&raw) : sd_bus_open_user(&raw);
    // sd-bus reports errors as negative errno values, hence the sign change for strerror here and
    // below.
    if (r < 0) {
      DebugLine("orv.com", std::string("server bus not reachable: ") + std::strerror(-r));
      return;
    }
    bus_.reset(raw);
  }

  // Objects, watches, names, the message handler and the dispatcher go while the connection is
  // still open; `bus_` itself is closed afterwards, when the members are destroyed.
  ~Exporter() {
    if (!bus_) return;
    objects_.clear();
    clientWatches_.clear();
    retiredWatches_.clear();
    for (const auto& name : names_) sd_bus_release_name(bus_.get(), name.c_str());
    object_.reset();
    dispatcher_.reset();
  }

  // Must succeed before Claim or Unclaim is called, since both use `dispatcher_` without checking
  // it.
  bool Attach() {
    if (!bus_) return false;
    sd_bus_slot* slot = nullptr;
    // A fallback handler gets the messages for every path below the root, so a new object needs
    // only an entry in `objects_` and no handler of its own.
    if (sd_bus_add_fallback(bus_.get(), &slot, comdbus::kObjectRoot, &Exporter::OnMessage, this) <
        0) {
      return false;
    }
    object_.reset(slot);
    dispatcher_ = std::make_unique<SdBusQtDispatcher>(bus_.get());
    return true;
  }

  // Takes the class's name on the bus, where clients look for it.
  HRESULT Claim(const Guid& clsid) {
    const std::string name = comdbus::ServerBusName(clsid).toStdString();
    const int r = sd_bus_request_name(bus_.get(), name.c_str(), 0);
    dispatcher_->Kick();
    // -EALREADY means that this connection owns the name already, as when a class is registered
    // twice, and counts as success. With flags 0 the request neither queues nor replaces an owner,
    // so a name held by another connection gives -EEXIST.
    if (r < 0 && r != -EALREADY) {
      DebugLine("orv.com", "cannot own " + name + ": " + std::strerror(-r));
      return r == -EEXIST ? CO_E_SERVER_EXEC_FAILURE : E_ACCESSDENIED;
    }
    names_.insert(name);
    return S_OK;
  }

  void Unclaim(const Guid& clsid) {
    const std::string name = comdbus::ServerBusName(clsid).toStdString();
    sd_bus_release_name(bus_.get(), name.c_str());
    dispatcher_->Kick();
    names_.erase(name);
  }

  std::size_t Count() const { return objects_.size(); }

 private:
  // Dropping the last reference to a slot also removes the handler or match it stands for, so a
  // watch lasts as long as its SlotPtr.
  struct SlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
  };
  using SlotPtr = std::unique_ptr<sd_bus_slot, SlotUnref>;
  // What one object path stands for. Erasing the entry destroys the stub first and then drops the
  // object reference, in reverse order of declaration. `owner` is the unique bus name of the
  // client that created the object.
  struct Exported {
    ComPtr<IUnknown> object;
    std::unique_ptr<ComStub> stub;
    std::string owner;
  };

  // `userdata` is the `this` that Attach passed.
  static int OnMessage(sd_bus_message* message, void* userdata, sd_bus_error* /*error*/) {
    return static_cast<Exporter*>(userdata)->Handle(message);
  }

  // 1 when answered; 0 leaves the message to sd-bus, which answers that
  // there is no such object or method.
  int Handle(sd_bus_message* message) {
    // ReleaseClient cannot free a watch from within that watch's own callback, so it parks it; by
    // the time another call arrives the callback is over.
    retiredWatches_.clear();
    // With null for interface and member this accepts any method call and turns away signals and
    // replies.
    if (sd_bus_message_is_method_call(message, nullptr, nullptr) <= 0) return 0;
    const std::string path = sd_bus_message_get_path(message);
    const char* senderText = sd_bus_message_get_sender(message);
    const std::string sender = senderText ? senderText : "";
    // Answered ahead of the admission and owner checks, which apply to the factory and to calls on
    // objects.
    if (sd_bus_message_is_method_call(message, "org.freedesktop.DBus.Introspectable",
                                      "Introspect")) {
      return Introspect(message, path);
    }
    auto exported = objects_.find(path);
    const bool factoryCall = path == comdbus::kFactoryPath;
    // Unknown paths are turned away before the admission check, so they cost no question to the
    // bus.
    if (!factoryCall && exported == objects_.end()) return 0;
    if (!Admitted(sender)) return Reply(ComError(message, E_ACCESSDENIED));
    if (factoryCall) {
      if (!sd_bus_message_is_method_call(message, comdbus::kFactoryInterface, "CreateInstance")) {
        return 0;
      }
      return CreateInstance(message, sender);
    }
    // Only the client that created an object may use it.
    if (exported->second.owner != sender) {
      return Reply(
          sd_bus_reply_method_errorf(message, SD_BUS_ERROR_ACCESS_DENIED, "not your object"));
    }
    if (sd_bus_message_is_method_call(message, comdbus::kObjectInterface, "Release")) {
      // The entry goes before the answer is sent, so a client that has its answer knows the
      // server's reference is gone.
      objects_.erase(exported);  // releases the object (and maybe the module)
      return Reply(sd_bus_reply_method_return(message, ""));
    }
    const char* interface = sd_bus_message_get_interface(message);
    // D-Bus lets a caller omit the interface. Such a call is not passed on, because the stub
    // answers for one named interface.
    if (!interface || exported->second.stub->Interface() != interface) return 0;
    return Reply(exported->second.stub->Handle(message));
  }

  // The result of sending an answer, as the message callback reports it.
  static int Reply(int sent) {
    // Returns 1 even when sending failed: the call has been handled, and 0 would have sd-bus
    // answer it as unknown.
    if (sent < 0) DebugLine("orv.com", std::string("answer not sent: ") + std::strerror(-sent));
    return 1;
  }

  // The code is the whole message text, "0x80070005" for E_ACCESSDENIED, which is the form
  // HResultOf reads back in the client.
  static int ComError(sd_bus_message* call, HRESULT hr) {
    return sd_bus_reply_method_errorf(call, comdbus::kErrorName, "0x%08x",
                                      static_cast<std::uint32_t>(hr));
  }

  // Describes the factory path or an exported object, whose stub adds its own interface to the
  // common Release. Any other path returns 0.
  int Introspect(sd_bus_message* message, const std::string& path) {
    std::string interfaces;
    if (path == comdbus::kFactoryPath) {
      interfaces =
          "<interface name=\"org.orvkeycenter.Com.ClassFactory\">"
          "<method name=\"CreateInstance\"><arg name=\"clsid\" type=\"s\" direction=\"in\"/>"
          "<arg name=\"iid\" type=\"s\" direction=\"in\"/>"
          "<arg name=\"object\" type=\"o\" direction=\"out\"/></method></interface>";
    } else if (auto it = objects_.find(path); it != objects_.end()) {
      interfaces =
          "<interface name=\"org.orvkeycenter.Com.Object\"><method name=\"Release\"/></interface>";
      interfaces += it->second.stub->Introspection();
    } else {
      return 0;
    }
    const std::string document =
        "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
        "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>"
        "<interface name=\"org.freedesktop.DBus.Introspectable\"><method name=\"Introspect\">"
        "<arg name=\"xml_data\" type=\"s\" direction=\"out\"/></method></interface>"
        "<interface name=\"org.freedesktop.DBus.Peer\"><method name=\"Ping\"/>"
        "<method name=\"GetMachineId\"><arg name=\"machine_uuid\" type=\"s\" direction=\"out\"/>"
        "</method></interface>" +
        interfaces + "</node>\n";
    return Reply(sd_bus_reply_method_return(message, "s", document.c_str()));
  }

  // Makes an object for `client` and answers with its path. The checks that need no object come
  // first; then the client is watched, the object is made, and the client's presence is confirmed.
  // Until the entry is stored, `object` holds the reference, so every early return releases the
  // new object.
  int CreateInstance(sd_bus_message* call, const std::string& client) {
    const char* clsidText = nullptr;
    const char* iidText = nullptr;
    // Both texts point into the message and stay valid only as long as `call` does.
    if (!sd_bus_message_has_signature(call, "ss") ||
        sd_bus_message_read(call, "ss", &clsidText, &iidText) < 0) {
      return Reply(ComError(call, E_INVALIDARG));
    }
    const auto clsid = Guid::Parse(clsidText);
    const auto iid = Guid::Parse(iidText);
    if (!clsid || !iid) return Reply(ComError(call, E_INVALIDARG));
    // Looked up before anything is created, since an object without a stub could not be offered.
    auto marshaler = MarshalerFor(*iid);
    if (!marshaler) return Reply(ComError(call, E_NOINTERFACE));
    ComPtr<IClassFactory> factory = factory_(*clsid);
    if (!factory) return Reply(ComError(call, CLASS_E_CLASSNOTAVAILABLE));
    if (!WatchClient(client)) return Reply(ComError(call, E_OUTOFMEMORY));
    ComPtr<IUnknown> object;
    HRESULT hr = factory->CreateInstance(nullptr, *iid, object.ReceiveVoid());
    // A factory that reports success but hands back no object is answered with E_FAIL.
    if (Failed(hr) || !object) return Reply(ComError(call, Failed(hr) ? hr : E_FAIL));
    // The watch was in place before this question: a client that leaves from
    // here on is seen by the watch, one that left before is seen here.
    if (!ClientPresent(client)) {
      return Reply(ComError(call, RPC_E_DISCONNECTED));  // the client left meanwhile
    }
    // Paths end in "/Object/1", "/Object/2" and so on. A released number is not handed out again
    // while the counter runs, so a late call for an old path does not reach a newer object.
    const std::string path =
        std::string(comdbus::kObjectRoot) + "/Object/" + std::to_string(++nextId_);
    auto stub = marshaler->makeStub(object);
    if (!stub) return Reply(ComError(call, E_NOINTERFACE));
    objects_[path] = Exported{std::move(object), std::move(stub), client};
    return Reply(sd_bus_reply_method_return(call, "o", path.c_str()));
  }

  // Follows the client's unique name, so its objects go when it leaves.
  bool WatchClient(const std::string& client) {
    // One watch serves all objects of a client.
    if (clientWatches_.count(client)) return true;
    // arg0 limits the match to this client's name, so the departure of other clients does not call
    // back here.
    const std::string match =
        "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
        "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" +
        client + "'";
    sd_bus_slot* slot = nullptr;
    // Synchronous, so the bus has the rule before the presence check.
    if (sd_bus_add_match(bus_.get(), &slot, match.c_str(), &Exporter::OnOwnerChanged, this) < 0) {
      return false;
    }
    clientWatches_.emplace(client, SlotPtr(slot));
    return true;
  }

  // When the question fails, `present` stays 0 and the client counts as gone, so the object just
  // made is not kept.
  bool ClientPresent(const std::string& client) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int present = 0;
    if (sd_bus_call_method(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s",
                           client.c_str()) >= 0) {
      sd_bus_message_read(reply, "b", &present);
    }
    // `reply` is still null if the call failed, which sd-bus accepts here.
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return present != 0;
  }

  // The signal carries the name, its old owner and its new owner. An empty new owner means the
  // connection has left the bus.
  static int OnOwnerChanged(sd_bus_message* message, void* userdata, sd_bus_error* /*error*/) {
    const char* name = nullptr;
    const char* previous = nullptr;
    const char* owner = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &previous, &owner) >= 0 && name && owner &&
        *owner == '\0') {
      static_cast<Exporter*>(userdata)->ReleaseClient(name);
    }
    return 0;
  }

  // A connection's user is fixed when it connects and its unique name is
  // never given to another connection, so each caller's user is asked of the
  // bus once; whether that user may call is decided at every call.
  bool Admitted(const std::string& caller) {
    // Without a check, every caller that the bus lets through is admitted.
    if (!admit_) return true;
    auto it = callerUids_.find(caller);
    if (it == callerUids_.end()) {
      auto uid = UserOf(caller);
      // A caller whose user cannot be found is refused. Nothing is remembered, so its next call
      // asks the bus again.
      if (!uid) return false;
      // A caller that never creates an object has no watch, so ReleaseClient does not remove its
      // entry; the limit bounds the map instead. Clearing it costs only new questions to the bus.
      if (callerUids_.size() >= kRememberedCallers) callerUids_.clear();
      it = callerUids_.emplace(caller, *uid).first;
    }
    if (admit_(it->second)) return true;
    DebugLine("orv.com", "refused a call of uid " + std::to_string(it->second));
    return false;
  }

  // Empty when the bus gives no answer or one that does not hold a 32-bit number.
  std::optional<uid_t> UserOf(const std::string& caller) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::optional<uid_t> uid;
    std::uint32_t value = 0;
    if (sd_bus_call_method(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetConnectionUnixUser", &error, &reply, "s",
                           caller.c_str()) >= 0 &&
        sd_bus_message_read(reply, "u", &value) >= 0) {
      uid = static_cast<uid_t>(value);
    } else {
      DebugLine("orv.com",
                "no user id for " + caller + ": " + (error.message ? error.message : "no answer"));
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return uid;
  }

  // Drops what is kept for a client that has left: its remembered user, its objects and its watch.
  void ReleaseClient(const std::string& client) {
    callerUids_.erase(client);
    for (auto it = objects_.begin(); it != objects_.end();) {
      it = it->second.owner == client ? objects_.erase(it) : std::next(it);
    }
    // This very watch is the one calling: it is dropped once sd-bus is done
    // with it.
    if (auto watch = clientWatches_.find(client); watch != clientWatches_.end()) {
      retiredWatches_.push_back(std::move(watch->second));
      clientWatches_.erase(watch);
    }
  }

  struct BusUnref {
    // Sends what is still queued, such as a last answer, before closing.
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
  };

  // Declared first and so destroyed last, after the members that refer to the connection.
  std::unique_ptr<sd_bus, BusUnref> bus_;
  std::unique_ptr<SdBusQtDispatcher> dispatcher_;
  SlotPtr object_;
  std::function<ComPtr<IClassFactory>(const Guid&)> factory_;
  std::function<bool(uid_t)> admit_;
  static constexpr std::size_t kRememberedCallers = 256;
  // Keyed by the caller's unique bus name, as is `clientWatches_`.
  std::map<std::string, uid_t> callerUids_;
  std::map<std::string, SlotPtr> clientWatches_;
  std::vector<SlotPtr> retiredWatches_;
  std::map<std::string, Exported> objects_;
  std::set<std::string> names_;
  unsigned nextId_ = 0;
};

// A loaded in-process server. `canUnloadNow` is null when the library does not export that
// function, and FreeUnusedLibraries then leaves it loaded.
struct DbusComRuntime::Library {
  std::string path;
  void* handle = nullptr;
  DllCanUnloadNowFn canUnloadNow = nullptr;
};

DbusComRuntime::DbusComRuntime(Registry& registry, Processes& processes, Bus serverBus)
    : registry_(registry), processes_(processes), serverBus_(serverBus) {}

DbusComRuntime::~DbusComRuntime() {
  // The exporter goes first, because its factory function calls back into LocalFactory, which
  // reads `classes_`.
  exporter_.reset();
  classes_.clear();
  // Libraries stay loaded: objects they made may outlive the runtime.
}

// The map is ordered by cookie, so the earliest registration of a class wins. The returned pointer
// holds its own reference and outlasts a revocation.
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
  // Stays the result when `context` names neither kind of server.
  HRESULT hr = REGDB_E_CLASSNOTREG;
  if (context & CLSCTX_INPROC_SERVER) {
    hr = CreateInProcess(clsid, iid, object);
    // Only "not registered" moves on to a local server. Any other result is final: a library that
    // is registered but cannot be loaded is reported, not bypassed.
    if (hr != REGDB_E_CLASSNOTREG) return hr;
  }
  if (context & CLSCTX_LOCAL_SERVER) hr = CreateLocal(clsid, iid, object);
  return hr;
}

HRESULT DbusComRuntime::CreateInProcess(const Guid& clsid, const Guid& iid, void** object) {
  auto path = ReadString(registry_, Hive::ClassesRoot, ClassKey(clsid) + "\\InprocServer32", "");
  if (!path || path->empty()) return REGDB_E_CLASSNOTREG;
  std::string file = *path;
  // The registered path may use backslashes, which dlopen does not take as separators.
  for (char& c : file) {
    if (c == '\\') c = '/';
  }
  Library* library = nullptr;
  {
    // Held across both the search and the load, so two threads asking for the same file do not
    // enter it twice.
    std::lock_guard lock(mutex_);
    for (auto& loaded : libraries_) {
      if (loaded->path == file) library = loaded.get();
    }
    if (!library) {
      // Each such library exports the same function names. RTLD_LOCAL keeps them out of the global
      // scope, and dlsym looks them up through the handle.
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
  // Two steps, as in COM: the library hands out the factory, and the factory makes the object.
  HRESULT hr = getClassObject(clsid, IClassFactory::kIid, factory.ReceiveVoid());
  if (Failed(hr) || !factory) return Failed(hr) ? hr : E_FAIL;
  return factory->CreateInstance(nullptr, iid, object);
}

// Creates the object in another process and returns a proxy for it. The marshaler is looked up
// first, so no server is started for an interface that could not be used.
HRESULT DbusComRuntime::CreateLocal(const Guid& clsid, const Guid& iid, void** object) {
  auto marshaler = MarshalerFor(iid);
  if (!marshaler) return E_NOINTERFACE;
  const std::string key = ClassKey(clsid);
  if (!registry_.KeyExists(Hive::ClassesRoot, key)) return REGDB_E_CLASSNOTREG;
  bool asService = false;
  if (auto appId = ReadString(registry_, Hive::ClassesRoot, key, "AppID")) {
    // Only the presence of LocalService counts here. It marks the class as part of a service,
    // which is reached on the system bus; other servers are reached on the session bus.
    asService =
        registry_.QueryValue(Hive::ClassesRoot, "AppID\\" + *appId, "LocalService").has_value();
  }
  QDBusConnection connection = BusConnection(asService ? Bus::System : Bus::Session);
  if (!connection.isConnected()) return HRESULT_RPC_S_SERVER_UNAVAILABLE;
  const QString name = comdbus::ServerBusName(clsid);
  if (!asService && !connection.interface()->isServiceRegistered(name).value()) {
    auto commandLine = ReadString(registry_, Hive::ClassesRoot, key + "\\LocalServer32", "");
    if (!commandLine || commandLine->empty()) return REGDB_E_CLASSNOTREG;
    // "-Embedding" is COM's usual sign to a server that it was started to serve a client.
    if (!processes_.Start(*commandLine + " -Embedding", StartOptions{})) {
      return CO_E_SERVER_EXEC_FAILURE;
    }
    // The new process is ready once its name appears on the bus, so this looks every 10 ms until
    // then or until the deadline. A steady clock keeps changes of the system time out of the wait.
    const auto deadline = std::chrono::steady_clock::now() + startTimeout_;
    while (!connection.interface()->isServiceRegistered(name).value()) {
      if (std::chrono::steady_clock::now() >= deadline) return CO_E_SERVER_EXEC_FAILURE;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // A service's bus may start it on demand (D-Bus activation through systemd).
  QDBusMessage call = QDBusMessage::createMethodCall(name, comdbus::kFactoryPath,
                                                     comdbus::kFactoryInterface, "CreateInstance");
  // Two strings, matching the "ss" signature that the exporter's CreateInstance requires.
  call << QString::fromStdString(clsid.ToString()) << QString::fromStdString(iid.ToString());
  const QDBusMessage reply = connection.call(call, QDBus::Block, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    DebugLine("orv.com", "CreateInstance: " + QDBusError(reply).message().toStdString());
    return comdbus::HResultOf(reply);
  }
  // Also ensures that there is an argument to read on the next line.
  if (reply.signature() != QLatin1String("o")) return RPC_E_INVALID_DATA;
  const QString path = qvariant_cast<QDBusObjectPath>(reply.arguments()[0]).path();
  // Calls go to the server process that made the object, not to whoever
  // owns the name later.
  auto remote = std::make_shared<ComRemoteObject>(connection, reply.service(), path);
  // The proxy has to call on this same connection, because the server compares the sender of each
  // call with the client that created the object.
  return marshaler->makeProxy(std::move(remote), object);
}

HRESULT DbusComRuntime::RegisterClassObject(const Guid& clsid, ComPtr<IClassFactory> factory,
                                            std::uint32_t /*flags*/, DWORD& cookie) {
  if (!factory) return E_POINTER;
  // The exporter is made for the first class and shared by later ones. It takes its own copy of
  // `callerCheck_`, so a later change of that member does not reach it.
  if (!exporter_) {
    exporter_ = std::make_unique<Exporter>(
        serverBus_, [this](const Guid& id) { return LocalFactory(id); }, callerCheck_);
    if (!exporter_->Attach()) {
      // Dropped again, so that the next registration makes a fresh attempt.
      exporter_.reset();
      return CO_E_SERVER_EXEC_FAILURE;
    }
  }
  {
    // The class enters the table before its name is claimed: a client waiting for the name may
    // call as soon as it appears, and LocalFactory must find the class by then.
    std::lock_guard lock(mutex_);
    cookie = nextCookie_++;
    classes_[cookie] = {clsid, std::move(factory)};
  }
  HRESULT hr = exporter_->Claim(clsid);
  // Without the name no client could find the class, so the entry is taken back. The cookie number
  // is not used again.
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
  // Done after the mutex is released, since it talks to the bus. Objects already made stay
  // exported: clients reach them through the server's unique name, not the class's.
  if (exporter_) exporter_->Unclaim(clsid);
  return S_OK;
}

void DbusComRuntime::FreeUnusedLibraries() {
  std::lock_guard lock(mutex_);
  for (auto it = libraries_.begin(); it != libraries_.end();) {
    // S_OK is the library's word that nothing of it is in use any more.
    if ((*it)->canUnloadNow && (*it)->canUnloadNow() == S_OK) {
      dlclose((*it)->handle);
      it = libraries_.erase(it);
    } else {
      ++it;
    }
  }
}

// There is no exporter until a class has been registered.
std::size_t DbusComRuntime::ExportedObjects() const { return exporter_ ? exporter_->Count() : 0; }

}  // namespace orv
