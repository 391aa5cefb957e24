/*
 * Lets a test play the audio driver behind the COM runtime. RegisterFakeAudioDriver registers a
 * factory whose objects all share one state: the test sets answers there and later reads the
 * recorded calls, even after the objects are gone. The state has no lock, so the test must not
 * touch it while another thread calls the driver.
 */
#pragma once
// A scripted audio driver control server for unit tests: one object that
// answers the three interfaces, records every call as text and fails the
// calls a test names.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hub/audio/AudioDriverInterfaces.h"
#include "platform/audio/MediaDevices.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComRuntime.h"

namespace orv::test {

struct FakeAudioDriverState {
  std::int32_t available = 1;
  // GetEffectState reads with operator[], so an index not set before answers 0 and gains an entry.
  std::map<std::int32_t, std::int32_t> effect;  // per device index
  std::map<std::int32_t, std::int32_t> preset;
  // Results of the set and select calls (0 success).
  HRESULT setEffectResult = S_OK;
  HRESULT selectPresetResult = S_OK;
  // Read at each query, so a test can make an interface unavailable even while an object lives.
  bool refuseEffectSwitch = false;
  bool refuseEqPreset = false;
  // "available", "register 0x812C", "get 0", "set 0 1", "preset 0 12".
  std::vector<std::string> calls;
  // Raised by the constructor and lowered by the destructor; back at 0 it shows that the
  // references were all released.
  int liveObjects = 0;
  // The last registration. The fake sends nothing itself; a test can use these two values to send
  // the driver's notice.
  HWND notifyWindow = kNoWindow;
  UINT notifyMessage = 0;
};

class FakeAudioDriver final : public IAudioDriverControl,
                              public IAudioEffectSwitch,
                              public IAudioEqPreset,
                              public RefCounted<FakeAudioDriver> {
 public:
  explicit FakeAudioDriver(std::shared_ptr<FakeAudioDriverState> state) : state_(std::move(state)) {
    ++state_->liveObjects;
  }

  HRESULT QueryInterface(const Guid& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Each interface base has its own address inside the object, so the cast must name the
    // interface asked for. IUnknown is answered through one fixed base, because COM requires the
    // same pointer for it every time.
    if (iid == IUnknown::kIid || iid == IAudioDriverControl::kIid) {
      *object = static_cast<IAudioDriverControl*>(this);
    } else if (iid == IAudioEffectSwitch::kIid && !state_->refuseEffectSwitch) {
      *object = static_cast<IAudioEffectSwitch*>(this);
    } else if (iid == IAudioEqPreset::kIid && !state_->refuseEqPreset) {
      *object = static_cast<IAudioEqPreset*>(this);
    } else {
      return E_NOINTERFACE;
    }
    // This reference belongs to the caller; a refused query returns earlier and takes none.
    AddRef();
    return S_OK;
  }
  std::uint32_t AddRef() override { return AddRefImpl(); }
  std::uint32_t Release() override { return ReleaseImpl(); }

  HRESULT GetAvailability(std::int32_t* available) override {
    state_->calls.push_back("available");
    *available = state_->available;
    return S_OK;
  }
  HRESULT RegisterNotification(HWND window, UINT message) override {
    char text[32];
    // The longest text is 11 characters, 8 hex digits and the final zero, 20 bytes in all.
    std::snprintf(text, sizeof text, "register 0x%X", message);
    state_->calls.push_back(text);
    state_->notifyWindow = window;
    state_->notifyMessage = message;
    return S_OK;
  }
  HRESULT GetEffectState(std::int32_t device, std::int32_t* state) override {
    state_->calls.push_back("get " + std::to_string(device));
    *state = state_->effect[device];
    return S_OK;
  }
  HRESULT SetEffectState(std::int32_t device, std::int32_t state) override {
    state_->calls.push_back("set " + std::to_string(device) + " " + std::to_string(state));
    // With a failing result the call is still recorded but the old value stays: after "set 0 1"
    // fails, effect[0] is unchanged.
    if (state_->setEffectResult == S_OK) state_->effect[device] = state;
    return state_->setEffectResult;
  }
  HRESULT SelectPreset(std::int32_t device, std::int32_t preset) override {
    state_->calls.push_back("preset " + std::to_string(device) + " " + std::to_string(preset));
    if (state_->selectPresetResult == S_OK) state_->preset[device] = preset;
    return state_->selectPresetResult;
  }

 private:
  // The private destructor rules out objects on the stack, so RefCounted needs this access to
  // delete the object on the last release.
  friend class RefCounted<FakeAudioDriver>;
  ~FakeAudioDriver() { --state_->liveObjects; }
  std::shared_ptr<FakeAudioDriverState> state_;
};

// Registers the fake as the driver's class in `com`; returns its state.
inline std::shared_ptr<FakeAudioDriverState> RegisterFakeAudioDriver(ComRuntime& com) {
  auto state = std::make_shared<FakeAudioDriverState>();
  DWORD cookie = 0;
  com.RegisterClassObject(
      CLSID_AudioDriverControl, ClassFactory::Create([state](const Guid& iid, void** object) {
        // The local pointer gives up its reference on return, leaving the caller only the one
        // QueryInterface took. If that refuses the interface, the object is destroyed here.
        auto driver = FakeAudioDriver::Create(state);
        return static_cast<IAudioDriverControl*>(driver.Get())->QueryInterface(iid, object);
      }),
      REGCLS_MULTIPLEUSE, cookie);
  return state;
}

// A vendor codec on the vendor's driver, as the audio facility lists it.
inline MediaDevice VendorCodec(std::string service = "IntcAzAudAddService") {
  // The hardware ids run from the most specific to the least: with revision, without it, then
  // vendor and device alone.
  return {
      {"HDAUDIO\\FUNC_01&VEN_10EC&DEV_0269&SUBSYS_10250000&REV_1001",
       "HDAUDIO\\FUNC_01&VEN_10EC&DEV_0269&SUBSYS_10250000", "HDAUDIO\\FUNC_01&VEN_10EC&DEV_0269"},
      std::move(service)};
}

}  // namespace orv::test
