#pragma once
// COM on Linux. In-process servers are shared libraries with
// DllGetClassObject and DllCanUnloadNow, found under
// HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32. Local servers own the
// bus name "org.orvkeycenter.Com.C<clsid hex>" and export, at kObjectRoot:
//   <root>/Factory  org.orvkeycenter.Com.ClassFactory.CreateInstance(s clsid, s iid) -> o
//   <root>/Object/N org.orvkeycenter.Com.Object.Release() and the object's
//                   interface as its marshaler defines it
// A class whose AppID names a "LocalService" is reached on the system bus
// (its service runs there); any other local server on the session bus,
// started from its LocalServer32 command line when its name is absent.
// Objects belong to the client that created them; they are released when
// that client releases them or leaves the bus.
#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/com/ComRuntime.h"
#include "platform/process/Processes.h"
#include "platform/registry/Registry.h"

namespace orv {

namespace comdbus {
inline constexpr const char* kObjectRoot = "/org/orvkeycenter/Com";
inline constexpr const char* kFactoryPath = "/org/orvkeycenter/Com/Factory";
inline constexpr const char* kFactoryInterface = "org.orvkeycenter.Com.ClassFactory";
inline constexpr const char* kObjectInterface = "org.orvkeycenter.Com.Object";
inline constexpr const char* kErrorName = "org.orvkeycenter.Com.Error";

QString ServerBusName(const Guid& clsid);
QString ErrorText(HRESULT hr);
// The status a failed call carries: the server's own code, or a transport
// failure mapped to the COM code a caller of a vanished server gets.
HRESULT HResultOf(const QDBusMessage& errorReply);
}  // namespace comdbus

// A server-side object as seen by a proxy: where it lives. Releases the
// server's object when the last proxy reference goes.
class ComRemoteObject {
 public:
  ComRemoteObject(QDBusConnection connection, QString service, QString path)
      : connection_(std::move(connection)), service_(std::move(service)), path_(std::move(path)) {}
  ~ComRemoteObject();
  // A blocking method call on the object; the reply, or an error reply.
  QDBusMessage Call(const QString& interface, const QString& method,
                    const QList<QVariant>& args) const;

 private:
  QDBusConnection connection_;
  QString service_;
  QString path_;
};

// How one interface crosses the bus. Proxies call through QtDBus; a server
// answers through sd-bus on its own thread (see DbusComRuntime::Exporter).
class ComStub {
 public:
  virtual ~ComStub() = default;
  // The D-Bus interface the stub answers.
  virtual std::string_view Interface() const = 0;
  // Its <interface> element for introspection.
  virtual std::string_view Introspection() const = 0;
  // Sends the reply (or error reply) to a call of the stub's interface; the
  // result of sending it.
  virtual int Handle(sd_bus_message* call) = 0;
};
struct ComMarshaler {
  std::function<HRESULT(std::shared_ptr<ComRemoteObject> remote, void** object)> makeProxy;
  std::function<std::unique_ptr<ComStub>(ComPtr<IUnknown> object)> makeStub;
};
void RegisterComMarshaler(const Guid& iid, ComMarshaler marshaler);

class DbusComRuntime final : public ComRuntime {
 public:
  enum class Bus { System, Session };
  // `serverBus` is where RegisterClassObject offers classes.
  DbusComRuntime(Registry& registry, Processes& processes, Bus serverBus = Bus::Session);
  ~DbusComRuntime() override;

  HRESULT InitializeSecurity() override { return S_OK; }
  HRESULT CreateInstance(const Guid& clsid, std::uint32_t context, const Guid& iid,
                         void** object) override;
  HRESULT RegisterClassObject(const Guid& clsid, ComPtr<IClassFactory> factory, std::uint32_t flags,
                              DWORD& cookie) override;
  HRESULT RevokeClassObject(DWORD cookie) override;
  void FreeUnusedLibraries() override;

  // Only callers whose user passes `admit` may create or use this server's
  // objects; it is asked at every call, so a change in who may call counts
  // at once. Without it every caller the bus lets through is served.
  void SetCallerCheck(std::function<bool(uid_t)> admit) { callerCheck_ = std::move(admit); }
  // How long a client waits for a started local server's name.
  void SetServerStartTimeout(std::chrono::milliseconds timeout) { startTimeout_ = timeout; }
  // Objects currently held by clients of this server.
  std::size_t ExportedObjects() const;

 private:
  class Exporter;
  struct Library;
  HRESULT CreateInProcess(const Guid& clsid, const Guid& iid, void** object);
  HRESULT CreateLocal(const Guid& clsid, const Guid& iid, void** object);
  ComPtr<IClassFactory> LocalFactory(const Guid& clsid);

  Registry& registry_;
  Processes& processes_;
  Bus serverBus_;
  std::chrono::milliseconds startTimeout_{10000};
  std::function<bool(uid_t)> callerCheck_;
  mutable std::mutex mutex_;
  std::map<DWORD, std::pair<Guid, ComPtr<IClassFactory>>> classes_;
  DWORD nextCookie_ = 1;
  std::unique_ptr<Exporter> exporter_;
  std::vector<std::unique_ptr<Library>> libraries_;
};

}  // namespace orv
