#pragma once
// COM runtime facility: activation of classes by identifier, in-process
// (a shared library's DllGetClassObject) or in a local server, and the
// server side's class-object table.
#include <cstdint>

#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"

namespace orv {

inline constexpr std::uint32_t CLSCTX_INPROC_SERVER = 0x1;
inline constexpr std::uint32_t CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr std::uint32_t CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr std::uint32_t CLSCTX_ALL = 0x17;

inline constexpr std::uint32_t REGCLS_SINGLEUSE = 0;
inline constexpr std::uint32_t REGCLS_MULTIPLEUSE = 1;

// The entry points of an in-process server library.
using DllGetClassObjectFn = HRESULT (*)(const Guid& clsid, const Guid& iid, void** object);
using DllCanUnloadNowFn = HRESULT (*)();

class ComRuntime {
 public:
  virtual ~ComRuntime() = default;

  // Process-wide call security. Access is decided by the transport (the
  // bus policy), so this only records that the process asked for it.
  virtual HRESULT InitializeSecurity() = 0;

  // Creates an object of the class and returns its interface `iid`.
  virtual HRESULT CreateInstance(const Guid& clsid, std::uint32_t context, const Guid& iid,
                                 void** object) = 0;

  // Offers the class to other programs (and to this one) until revoked.
  virtual HRESULT RegisterClassObject(const Guid& clsid, ComPtr<IClassFactory> factory,
                                      std::uint32_t flags, DWORD& cookie) = 0;
  virtual HRESULT RevokeClassObject(DWORD cookie) = 0;

  // Unloads in-process server libraries whose DllCanUnloadNow answers S_OK.
  virtual void FreeUnusedLibraries() = 0;
};

template <class T>
HRESULT CreateInstanceAs(ComRuntime& com, const Guid& clsid, std::uint32_t context,
                         ComPtr<T>& result) {
  return com.CreateInstance(clsid, context, T::kIid, result.ReceiveVoid());
}

}  // namespace orv
