/*
 * Serves class creation from an in-process table: registration stores a factory under a fresh
 * cookie, creation looks it up by class, and a failure set for the class wins over a registered
 * factory.
 */
#include "platform/com/fake/FakeComRuntime.h"

namespace orv {

HRESULT FakeComRuntime::InitializeSecurity() {
  ++securityCalls_;
  return securityResult_;
}

HRESULT FakeComRuntime::CreateInstance(const Guid& clsid, std::uint32_t /*context*/,
                                       const Guid& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Copied out under the mutex but called after it is released, so that a factory may itself use
  // this runtime without a deadlock.
  ComPtr<IClassFactory> factory;
  {
    std::lock_guard lock(mutex_);
    if (auto it = failures_.find(clsid); it != failures_.end() && it->second != S_OK) {
      return it->second;
    }
    for (auto& [cookie, entry] : classes_) {
      if (entry.first == clsid) factory = entry.second;
    }
  }
  if (!factory) return REGDB_E_CLASSNOTREG;
  return factory->CreateInstance(nullptr, iid, object);
}

HRESULT FakeComRuntime::RegisterClassObject(const Guid& clsid, ComPtr<IClassFactory> factory,
                                            std::uint32_t /*flags*/, DWORD& cookie) {
  std::lock_guard lock(mutex_);
  cookie = nextCookie_++;
  classes_[cookie] = {clsid, std::move(factory)};
  return S_OK;
}

HRESULT FakeComRuntime::RevokeClassObject(DWORD cookie) {
  std::lock_guard lock(mutex_);
  return classes_.erase(cookie) ? S_OK : E_INVALIDARG;
}

}  // namespace orv
