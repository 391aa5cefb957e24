#pragma once
// A class factory that makes objects through a creation function; one
// factory serves every creation request. LockServer holds the module. A
// factory made with Aggregatable hands the controlling outer object to its
// function; the others refuse aggregation.
#include <functional>

#include "platform/com/Dispatch.h"

namespace orv {

class ClassFactory final : public IClassFactory, public RefCounted<ClassFactory> {
 public:
  using Creator = std::function<HRESULT(const Guid& iid, void** object)>;
  // `outer` is null when the object is not aggregated.
  using AggregatingCreator =
      std::function<HRESULT(IUnknown* outer, const Guid& iid, void** object)>;
  explicit ClassFactory(Creator creator)
      : creator_([creator = std::move(creator)](IUnknown* outer, const Guid& iid, void** object) {
          return outer ? CLASS_E_NOAGGREGATION : creator(iid, object);
        }) {}

  static ComPtr<ClassFactory> Aggregatable(AggregatingCreator creator) {
    return Create(Tag{}, std::move(creator));
  }

  HRESULT QueryInterface(const Guid& iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IUnknown::kIid || iid == IClassFactory::kIid) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return AddRefImpl(); }
  std::uint32_t Release() override { return ReleaseImpl(); }

  HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    return creator_(outer, iid, object);
  }
  HRESULT LockServer(bool lock) override {
    lock ? ModuleLock::Lock() : ModuleLock::Unlock();
    return S_OK;
  }

 private:
  friend class RefCounted<ClassFactory>;
  struct Tag {};
  ClassFactory(Tag, AggregatingCreator creator) : creator_(std::move(creator)) {}
  ~ClassFactory() = default;
  AggregatingCreator creator_;
};

}  // namespace orv
