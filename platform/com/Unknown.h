#pragma once
// IUnknown-style objects: reference counted, with QueryInterface by
// interface identifier. Interfaces are abstract classes that name their
// identifier as `static inline const Guid kIid`. Callers hold interface
// pointers in ComPtr, which releases exactly once.
//
// An interface's virtual table is the one a C caller indexes: slots 0, 1 and
// 2 are QueryInterface, AddRef and Release, and the interface's own methods
// follow in declaration order. So no interface has a virtual destructor (it
// would take slots of its own): an object deletes itself through its own
// type when its last reference goes, never through an interface pointer.
#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "common/Win32Types.h"
#include "platform/com/Guid.h"

namespace orv {

inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
inline constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = static_cast<HRESULT>(0x80080005);
inline constexpr HRESULT CO_E_OBJNOTCONNECTED = static_cast<HRESULT>(0x800401FD);
inline constexpr HRESULT RPC_E_DISCONNECTED = static_cast<HRESULT>(0x80010108);
inline constexpr HRESULT RPC_E_SERVERFAULT = static_cast<HRESULT>(0x80010105);
inline constexpr HRESULT RPC_E_INVALID_DATA = static_cast<HRESULT>(0x8001010F);
// HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE)
inline constexpr HRESULT HRESULT_RPC_S_SERVER_UNAVAILABLE = static_cast<HRESULT>(0x800706BA);

inline constexpr HRESULT HResultFromWin32(DWORD error) {
  return error == 0 ? 0 : static_cast<HRESULT>((error & 0xFFFF) | 0x80070000u);
}

class IUnknown {
 public:
  static inline const Guid kIid = GuidOf("{00000000-0000-0000-C000-000000000046}");
  // On success `object` holds an added reference to the asked interface.
  virtual HRESULT QueryInterface(const Guid& iid, void** object) = 0;
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;

 protected:
  // Not virtual, so that it takes no slot; protected, so that no one deletes
  // an object through an interface pointer.
  ~IUnknown() = default;
};

// Owns one reference of an interface pointer.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Adopts a pointer that already carries a reference.
  static ComPtr Adopt(T* pointer) {
    ComPtr result;
    result.pointer_ = pointer;
    return result;
  }
  // Takes a new reference.
  static ComPtr Share(T* pointer) {
    if (pointer) pointer->AddRef();
    return Adopt(pointer);
  }
  ComPtr(const ComPtr& other) : pointer_(other.pointer_) {
    if (pointer_) pointer_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr(ComPtr<U> other) : pointer_(other.Detach()) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  void Reset() {
    if (T* pointer = std::exchange(pointer_, nullptr)) pointer->Release();
  }
  T* Detach() { return std::exchange(pointer_, nullptr); }
  T* Get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  // For calls that hand back a referenced pointer through void**.
  void** ReceiveVoid() {
    Reset();
    return reinterpret_cast<void**>(&pointer_);
  }

 private:
  T* pointer_ = nullptr;
};

// QueryInterface for the interface T of `object`.
template <class T, class U>
HRESULT QueryInterfaceAs(U* object, ComPtr<T>& result) {
  if (!object) return E_POINTER;
  return object->QueryInterface(T::kIid, result.ReceiveVoid());
}

// Module-wide count of live objects and server locks, which decides when a
// server may end.
class ModuleLock {
 public:
  static void Lock();
  static void Unlock();
  static long Count();
  // Called (outside any lock) whenever the count drops to 0.
  static void SetOnIdle(void (*onIdle)());
};

// Reference counting of an object class; `Derived` answers QueryInterface.
// Objects are made with Create and live while a reference is held.
template <class Derived>
class RefCounted {
 public:
  template <class... Args>
  static ComPtr<Derived> Create(Args&&... args) {
    return ComPtr<Derived>::Adopt(new Derived(std::forward<Args>(args)...));
  }
  std::uint32_t AddRefImpl() { return ++references_; }
  std::uint32_t ReleaseImpl() {
    const std::uint32_t left = --references_;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 private:
  std::atomic<std::uint32_t> references_{1};
};

}  // namespace orv
