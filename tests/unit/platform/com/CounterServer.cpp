// An in-process server library: one class whose objects count on a counter
// that lives as long as the library is loaded.
#include "tests/unit/platform/com/CounterServer.h"

#include <atomic>

#include "platform/com/ClassFactory.h"

namespace orv::testcom {
namespace {

// Shared by all Counter objects, so two clients see one sequence. It starts at 0 with each fresh
// load of the library.
std::atomic<DWORD> counter{0};

class Counter final : public ICounter, public RefCounted<Counter> {
 public:
  // Each living object holds the module lock, which makes DllCanUnloadNow answer S_FALSE until the
  // last one is gone.
  Counter() { ModuleLock::Lock(); }
  ~Counter() { ModuleLock::Unlock(); }
  HRESULT QueryInterface(const Guid& iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IUnknown::kIid || iid == ICounter::kIid) {
      // The reference is taken for the caller, who must release it.
      AddRef();
      *object = static_cast<ICounter*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return AddRefImpl(); }
  std::uint32_t Release() override { return ReleaseImpl(); }
  HRESULT Next(DWORD* value) override {
    if (!value) return E_POINTER;
    *value = ++counter;
    return S_OK;
  }
};

}  // namespace
}  // namespace orv::testcom

extern "C" __attribute__((visibility("default"))) orv::HRESULT DllGetClassObject(
    const orv::Guid& clsid, const orv::Guid& iid, void** object) {
  using namespace orv;
  if (!object) return E_POINTER;
  *object = nullptr;
  if (clsid != testcom::kCounterClsid) return CLASS_E_CLASSNOTAVAILABLE;
  auto factory = ClassFactory::Create([](const Guid& wanted, void** made) {
    // The local reference ends on return, so the object lives on through the one QueryInterface
    // added. If the interface is refused, the object is destroyed at once.
    auto counter = testcom::Counter::Create();
    return counter->QueryInterface(wanted, made);
  });
  return factory->QueryInterface(iid, object);
}

extern "C" __attribute__((visibility("default"))) orv::HRESULT DllCanUnloadNow() {
  return orv::ModuleLock::Count() == 0 ? orv::S_OK : orv::S_FALSE;
}
