#pragma once
// WMI facility: the small part of WMI the suite uses. A client connects to a
// namespace, reads class definitions and their methods' parameter signatures,
// fills a spawned input instance, executes a method on an object path and
// waits for events of an event class. Failures are HRESULT values as WMI
// gives them.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/Win32Types.h"
#include "platform/wmi/WmiObject.h"

namespace orv {

// Status codes of WMI operations.
inline constexpr HRESULT WBEM_S_NO_ERROR = 0;
inline constexpr HRESULT WBEM_S_FALSE = 1;
inline constexpr HRESULT WBEM_S_TIMEDOUT = 0x40004;
inline constexpr HRESULT WBEM_E_FAILED = static_cast<HRESULT>(0x80041001);
inline constexpr HRESULT WBEM_E_NOT_FOUND = static_cast<HRESULT>(0x80041002);
inline constexpr HRESULT WBEM_E_ACCESS_DENIED = static_cast<HRESULT>(0x80041003);
inline constexpr HRESULT WBEM_E_PROVIDER_FAILURE = static_cast<HRESULT>(0x80041004);
inline constexpr HRESULT WBEM_E_TYPE_MISMATCH = static_cast<HRESULT>(0x80041005);
inline constexpr HRESULT WBEM_E_OUT_OF_MEMORY = static_cast<HRESULT>(0x80041006);
inline constexpr HRESULT WBEM_E_INVALID_PARAMETER = static_cast<HRESULT>(0x80041008);
inline constexpr HRESULT WBEM_E_INVALID_NAMESPACE = static_cast<HRESULT>(0x8004100E);
inline constexpr HRESULT WBEM_E_INVALID_CLASS = static_cast<HRESULT>(0x80041010);
inline constexpr HRESULT WBEM_E_PROVIDER_NOT_FOUND = static_cast<HRESULT>(0x80041011);
inline constexpr HRESULT WBEM_E_TRANSPORT_FAILURE = static_cast<HRESULT>(0x80041015);
inline constexpr HRESULT WBEM_E_INVALID_QUERY = static_cast<HRESULT>(0x80041017);
inline constexpr HRESULT WBEM_E_INVALID_QUERY_TYPE = static_cast<HRESULT>(0x80041018);
inline constexpr HRESULT WBEM_E_INVALID_METHOD = static_cast<HRESULT>(0x8004102E);
inline constexpr HRESULT WBEM_E_INVALID_METHOD_PARAMETERS = static_cast<HRESULT>(0x8004102F);
inline constexpr HRESULT WBEM_E_INVALID_OBJECT_PATH = static_cast<HRESULT>(0x8004103A);
inline constexpr HRESULT WBEM_E_METHOD_NOT_IMPLEMENTED = static_cast<HRESULT>(0x80041055);

// Flags of ExecNotificationQuery.
inline constexpr long WBEM_FLAG_RETURN_IMMEDIATELY = 0x10;
inline constexpr long WBEM_FLAG_FORWARD_ONLY = 0x20;


// Events of a notification query, in arrival order.
class WmiEventEnumerator {
 public:
  virtual ~WmiEventEnumerator() = default;
  // Waits at most `timeout` for one event. `returned` is 1 with the event in
  // `object`, or 0 (WBEM_S_TIMEDOUT) when none came in time.
  virtual HRESULT Next(std::chrono::milliseconds timeout, std::unique_ptr<WmiObject>& object,
                       std::uint32_t& returned) = 0;
};

// A connection to one namespace. Safe to use from several threads.
class WmiServices {
 public:
  virtual ~WmiServices() = default;
  // The class definition of `className`, with its properties and methods.
  virtual HRESULT GetObject(std::string_view className, std::unique_ptr<WmiObject>& object) = 0;
  // Executes `method` on the instance at `objectPath` (for example
  // "Cls.InstanceName=\"A\\\\b\"") with the input parameters `in` (may be null).
  virtual HRESULT ExecMethod(std::string_view objectPath, std::string_view method,
                             const WmiObject* in, std::unique_ptr<WmiObject>& out) = 0;
  // "SELECT * FROM <event class>" in the language "WQL".
  virtual HRESULT ExecNotificationQuery(std::string_view language, std::string_view query,
                                        long flags,
                                        std::unique_ptr<WmiEventEnumerator>& enumerator) = 0;
};

class WmiLocator {
 public:
  virtual ~WmiLocator() = default;
  // `nameSpace` as "\\\\.\\ROOT\\WMI" (the local machine only).
  virtual HRESULT ConnectServer(std::string_view nameSpace,
                                std::shared_ptr<WmiServices>& services) = 0;
};

// What a provider process serves for its namespace (see
// linux/DbusWmiProvider.h for the D-Bus side).
class WmiProviderBackend {
 public:
  virtual ~WmiProviderBackend() = default;
  // Class definitions served, event classes included.
  virtual std::vector<WmiObject> Classes() = 0;
  // `in` holds the declared inputs (missing ones empty); fill `out`, a
  // spawned output signature. The instance named by `path` is the backend's
  // to check.
  virtual HRESULT ExecMethod(const WmiObjectPath& path, std::string_view method,
                             const WmiObject& in, WmiObject& out) = 0;
};

// The event class named by "SELECT * FROM <class>" (blanks and letter case
// free), or an empty text when the query has another form.
std::string EventClassOfQuery(std::string_view query);

// The namespace part after the machine ("ROOT\\WMI" of "\\\\.\\ROOT\\WMI"),
// empty when the text names another machine or is not a namespace path.
std::string LocalNamespacePath(std::string_view nameSpace);

}  // namespace orv
