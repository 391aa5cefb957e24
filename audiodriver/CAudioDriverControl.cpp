/*
 * Exposes one EqualizerDriver through three reference-counted interfaces and passes its loss
 * report on to a registered window. Effect and preset calls go straight to the driver, which does
 * its own locking. The notification fields are guarded by notifyMutex_ instead, because a report
 * can arrive while a caller is registering.
 */
#include "audiodriver/CAudioDriverControl.h"

namespace orv {

CAudioDriverControl::CAudioDriverControl(EqualizerDriver::Options options, PosterFactory makePoster)
    : makePoster_(std::move(makePoster)),
      driver_(
          std::make_unique<EqualizerDriver>(std::move(options), [this] { NotifyCannotServe(); })) {
  ModuleLock::Lock();
}

CAudioDriverControl::~CAudioDriverControl() {
  // The driver ends first, while the notification fields its callback uses still exist. The module
  // lock is given up only after that.
  driver_.reset();
  ModuleLock::Unlock();
}

HRESULT CAudioDriverControl::QueryInterface(const Guid& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // IUnknown is answered with the IAudioDriverControl base, so asking any of the interfaces for it
  // yields the same pointer, as COM identity requires.
  if (iid == IUnknown::kIid || iid == IAudioDriverControl::kIid) {
    *object = static_cast<IAudioDriverControl*>(this);
  } else if (iid == IAudioEffectSwitch::kIid) {
    *object = static_cast<IAudioEffectSwitch*>(this);
  } else if (iid == IAudioEqPreset::kIid) {
    *object = static_cast<IAudioEqPreset*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT CAudioDriverControl::GetAvailability(std::int32_t* available) {
  if (!available) return E_POINTER;
  *available = driver_->Available() ? 1 : 0;
  return S_OK;
}

HRESULT CAudioDriverControl::RegisterNotification(HWND window, UINT message) {
  // Made before the lock is taken, so a slow factory does not hold up a report. Without a factory
  // the registration still succeeds, but nothing is ever posted.
  Poster poster = makePoster_ ? makePoster_() : Poster();
  std::lock_guard lock(notifyMutex_);
  poster_ = std::move(poster);
  window_ = window;
  message_ = message;
  return S_OK;
}

HRESULT CAudioDriverControl::GetEffectState(std::int32_t device, std::int32_t* state) {
  if (!state) return E_POINTER;
  return driver_->GetEffect(device, *state);
}

HRESULT CAudioDriverControl::SetEffectState(std::int32_t device, std::int32_t state) {
  return driver_->SetEffect(device, state);
}

HRESULT CAudioDriverControl::SelectPreset(std::int32_t device, std::int32_t preset) {
  return driver_->SelectPreset(device, preset);
}

void CAudioDriverControl::NotifyCannotServe() {
  std::lock_guard lock(notifyMutex_);
  // Posts with notifyMutex_ held, so a poster must not call RegisterNotification: the mutex is not
  // recursive.
  if (poster_ && window_ != kNoWindow) poster_(window_, message_, kDriverEventCannotServe);
}

HRESULT CreateAudioDriverControl(const Guid& iid, void** object, EqualizerDriver::Options options,
                                 CAudioDriverControl::PosterFactory makePoster) {
  auto control = CAudioDriverControl::Create(std::move(options), std::move(makePoster));
  return static_cast<IAudioDriverControl*>(control.Get())->QueryInterface(iid, object);
}

}  // namespace orv
