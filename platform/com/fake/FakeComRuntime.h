#pragma once
// In-process COM for unit tests: classes registered in this process are
// created directly; creation of a class can be made to fail.
#include <map>
#include <mutex>

#include "platform/com/ComRuntime.h"

namespace orv {

class FakeComRuntime final : public ComRuntime {
 public:
  HRESULT InitializeSecurity() override;
  HRESULT CreateInstance(const Guid& clsid, std::uint32_t context, const Guid& iid,
                         void** object) override;
  HRESULT RegisterClassObject(const Guid& clsid, ComPtr<IClassFactory> factory, std::uint32_t flags,
                              DWORD& cookie) override;
  HRESULT RevokeClassObject(DWORD cookie) override;
  void FreeUnusedLibraries() override {}

  void SetSecurityResult(HRESULT hr) { securityResult_ = hr; }
  // Every creation of `clsid` fails with `hr` (until set back to S_OK).
  void FailCreation(const Guid& clsid, HRESULT hr) { failures_[clsid] = hr; }
  int SecurityCalls() const { return securityCalls_; }

 private:
  std::mutex mutex_;
  std::map<DWORD, std::pair<Guid, ComPtr<IClassFactory>>> classes_;
  std::map<Guid, HRESULT> failures_;
  DWORD nextCookie_ = 1;
  HRESULT securityResult_ = S_OK;
  int securityCalls_ = 0;
};

}  // namespace orv
