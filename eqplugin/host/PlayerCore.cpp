/*
 * Stands in for the player towards its plug-ins: it holds one play state and passes each change on
 * to the advised sinks. A plug-in gets the connection point from FindConnectionPoint, receives a
 * cookie from Advise and hands it back to Unadvise. ChangePlayState stores the state before it
 * fires, so a sink that calls get_playState from its handler reads the new value.
 */
#include "eqplugin/host/PlayerCore.h"

#include <vector>

namespace orv {

// Has a reference count of its own, so a plug-in that still holds the point keeps it alive after
// the core is gone.
class PlayerCore::EventsPoint final : public IConnectionPoint, public RefCounted<EventsPoint> {
 public:
  HRESULT QueryInterface(const Guid& iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IUnknown::kIid || iid == IConnectionPoint::kIid) {
      *object = static_cast<IConnectionPoint*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return AddRefImpl(); }
  std::uint32_t Release() override { return ReleaseImpl(); }

  HRESULT GetConnectionInterface(Guid* iid) override {
    if (!iid) return E_POINTER;
    *iid = IWMPEvents::kIid;
    return S_OK;
  }
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!sink) return E_POINTER;
    ComPtr<IWMPEvents> events;
    if (Failed(QueryInterfaceAs(sink, events))) return CONNECT_E_CANNOTCONNECT;
    *cookie = nextCookie_++;
    sinks_.emplace(*cookie, std::move(events));
    return S_OK;
  }
  HRESULT Unadvise(DWORD cookie) override {
    // The sink may be released here, and with it the last reference to
    // whoever called.
    auto found = sinks_.find(cookie);
    if (found == sinks_.end()) return CONNECT_E_NOCONNECTION;
    // Moved out first, so the release happens on return, when the map no longer holds the entry.
    ComPtr<IWMPEvents> leaving = std::move(found->second);
    sinks_.erase(found);
    return S_OK;
  }

  // Each sink hears the state; a sink that unadvises meanwhile is still
  // held until the round is over.
  void FirePlayStateChange(WMPPlayState state) {
    // Works on a copy because a handler may call Advise or Unadvise, which change sinks_. A sink
    // added during the round first hears the next change.
    std::vector<ComPtr<IWMPEvents>> round;
    for (auto& [cookie, sink] : sinks_) round.push_back(sink);
    for (auto& sink : round) sink->PlayStateChange(state);
  }
  std::size_t Count() const { return sinks_.size(); }

 private:
  friend class RefCounted<EventsPoint>;
  ~EventsPoint() = default;
  std::map<DWORD, ComPtr<IWMPEvents>> sinks_;
  // Starts at 1, so the 0 that a failed Advise leaves behind does not match the first connection.
  // Cookies given back are not reused: after 1 and 2, with 1 returned, the next is 3.
  DWORD nextCookie_ = 1;
};

PlayerCore::PlayerCore() : events_(EventsPoint::Create()) {}

PlayerCore::~PlayerCore() = default;

HRESULT PlayerCore::QueryInterface(const Guid& iid, void** object) {
  if (!object) return E_POINTER;
  // Both bases derive from IUnknown, so one is chosen for it; COM expects the same IUnknown
  // pointer on every query.
  if (iid == IUnknown::kIid || iid == IWMPCore::kIid) {
    *object = static_cast<IWMPCore*>(this);
  } else if (iid == IConnectionPointContainer::kIid) {
    *object = static_cast<IConnectionPointContainer*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT PlayerCore::get_playState(WMPPlayState* state) {
  if (!state) return E_POINTER;
  *state = state_;
  return S_OK;
}

HRESULT PlayerCore::get_currentMediaTitle(std::string* title) {
  if (!title) return E_POINTER;
  // The host does not follow the players' track titles: the title is empty.
  title->clear();
  return S_OK;
}

HRESULT PlayerCore::FindConnectionPoint(const Guid& iid, IConnectionPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  if (iid != IWMPEvents::kIid) return CONNECT_E_NOCONNECTION;
  // This reference belongs to the caller, who must release it.
  events_->AddRef();
  *point = events_.Get();
  return S_OK;
}

void PlayerCore::ChangePlayState(WMPPlayState state) {
  state_ = state;
  events_->FirePlayStateChange(state);
}

std::size_t PlayerCore::AdvisedSinks() const { return events_->Count(); }

}  // namespace orv
