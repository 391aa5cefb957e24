#pragma once
// The player's side of the plug-in contract: the core a plug-in gets through
// SetCore, with a connection point on which plug-ins advise their IWMPEvents.
// Lives on the host's main thread, like the plug-ins it feeds.
#include <map>
#include <string>

#include "eqplugin/PlayerInterfaces.h"

namespace orv {

class PlayerCore final : public IWMPCore,
                         public IConnectionPointContainer,
                         public RefCounted<PlayerCore> {
 public:
  HRESULT QueryInterface(const Guid& iid, void** object) override;
  std::uint32_t AddRef() override { return AddRefImpl(); }
  std::uint32_t Release() override { return ReleaseImpl(); }

  HRESULT get_playState(WMPPlayState* state) override;
  HRESULT get_currentMediaTitle(std::string* title) override;
  HRESULT FindConnectionPoint(const Guid& iid, IConnectionPoint** point) override;

  // Records the state and tells every advised sink.
  void ChangePlayState(WMPPlayState state);
  std::size_t AdvisedSinks() const;

 private:
  class EventsPoint;
  friend class RefCounted<PlayerCore>;
  PlayerCore();
  ~PlayerCore();

  WMPPlayState state_ = wmppsUndefined;
  ComPtr<EventsPoint> events_;
};

}  // namespace orv
