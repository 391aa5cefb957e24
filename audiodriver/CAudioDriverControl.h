#pragma once
// The audio driver's control object: availability, the notification window,
// and the effect switch and EQ presets of each device index, served by an
// equaliser in the user's sound server.
#include <functional>
#include <memory>
#include <mutex>

#include "audiodriver/EqualizerDriver.h"
#include "hub/audio/AudioDriverInterfaces.h"

namespace orv {

class CAudioDriverControl final : public IAudioDriverControl,
                                  public IAudioEffectSwitch,
                                  public IAudioEqPreset,
                                  public RefCounted<CAudioDriverControl> {
 public:
  // Posts `msg` with `wParam` to `window`; made on the first registration.
  using Poster = std::function<void(HWND window, UINT msg, WPARAM wParam)>;
  using PosterFactory = std::function<Poster()>;

  CAudioDriverControl(EqualizerDriver::Options options, PosterFactory makePoster);

  HRESULT QueryInterface(const Guid& iid, void** object) override;
  std::uint32_t AddRef() override { return AddRefImpl(); }
  std::uint32_t Release() override { return ReleaseImpl(); }

  HRESULT GetAvailability(std::int32_t* available) override;
  HRESULT RegisterNotification(HWND window, UINT message) override;
  HRESULT GetEffectState(std::int32_t device, std::int32_t* state) override;
  HRESULT SetEffectState(std::int32_t device, std::int32_t state) override;
  HRESULT SelectPreset(std::int32_t device, std::int32_t preset) override;

 private:
  friend class RefCounted<CAudioDriverControl>;
  ~CAudioDriverControl();
  void NotifyCannotServe();

  PosterFactory makePoster_;
  std::mutex notifyMutex_;  // guards the three fields below
  Poster poster_;
  HWND window_ = kNoWindow;
  UINT message_ = 0;
  // Declared last: its thread reports to the fields above until it ends.
  std::unique_ptr<EqualizerDriver> driver_;
};

// The class factory's creation function.
HRESULT CreateAudioDriverControl(const Guid& iid, void** object, EqualizerDriver::Options options,
                                 CAudioDriverControl::PosterFactory makePoster);

}  // namespace orv
