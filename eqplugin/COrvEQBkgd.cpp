/*
 * Turns the player's play-state callbacks into messages posted to the hub's window. SetCore drops
 * any earlier core and subscribes through the new core's connection point; PlayStateChange then
 * maps each state to 1, 0 or nothing. Detach undoes the subscription for both SetCore and the
 * destructor. Outside calls for references and interfaces go through controlling_, the outer
 * object when aggregated and otherwise inner_, whose count decides when the object is deleted.
 */
#include "eqplugin/COrvEQBkgd.h"

#include <optional>

#include "common/Messages.h"

namespace orv {
namespace {

// What the hub hears for a play state; nothing for the states in between.
std::optional<LPARAM> HubStateOf(std::int32_t playState) {
  switch (playState) {
    case wmppsStopped:
    case wmppsPaused:
    case wmppsMediaEnded:
    // Transitioning is reported as 0 too, so the hub hears 1 again only when a later wmppsPlaying
    // arrives.
    case wmppsTransitioning:
      return 0;
    case wmppsPlaying:
      return 1;
    default:
      return std::nullopt;
  }
}

}  // namespace

HRESULT COrvEQBkgd::CreateInstance(std::shared_ptr<WindowSystem> windows, IUnknown* outer,
                                   const Guid& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // An aggregating object must hold the inner identity to control it.
  if (outer && iid != IUnknown::kIid) return CLASS_E_NOAGGREGATION;
  auto* created = new COrvEQBkgd(std::move(windows), outer);
  const HRESULT hr = created->inner_.QueryInterface(iid, object);
  // The count starts at 1 and a successful query makes it 2, so this leaves 1 for the caller;
  // after a failed query it reaches 0 and deletes the object.
  created->inner_.Release();
  return hr;
}

COrvEQBkgd::COrvEQBkgd(std::shared_ptr<WindowSystem> windows, IUnknown* outer)
    : windows_(std::move(windows)), controlling_(outer ? outer : &inner_) {
  msgWmpEvent_ = windows_->RegisterWindowMessage(kMsgOrvWmpEvent);
  ModuleLock::Lock();
}

COrvEQBkgd::~COrvEQBkgd() {
  // Must come before windows_ is reset, since it looks up the hub and may post through windows_.
  Detach();
  core_.Reset();
  connectionPoint_.Reset();
  windows_.reset();
  ModuleLock::Unlock();
}

HRESULT COrvEQBkgd::InnerUnknown::QueryInterface(const Guid& iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IUnknown::kIid) {
    *object = static_cast<IUnknown*>(this);
  } else if (iid == IWMPEvents::kIid) {
    *object = static_cast<IWMPEvents*>(&owner_);
  } else if (iid == IWMPPluginUI::kIid) {
    *object = static_cast<IWMPPluginUI*>(&owner_);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Counts in references_ for the inner identity, but through controlling_ for the other two, so
  // those references land on the aggregating object.
  static_cast<IUnknown*>(*object)->AddRef();
  return S_OK;
}

std::uint32_t COrvEQBkgd::InnerUnknown::AddRef() { return ++owner_.references_; }

std::uint32_t COrvEQBkgd::InnerUnknown::Release() {
  const std::uint32_t left = --owner_.references_;
  // Deleting the owner also destroys this member object, so the result is returned from a local
  // copy.
  if (left == 0) delete &owner_;
  return left;
}

HRESULT COrvEQBkgd::QueryInterface(const Guid& iid, void** object) {
  return controlling_->QueryInterface(iid, object);
}
std::uint32_t COrvEQBkgd::AddRef() { return controlling_->AddRef(); }
std::uint32_t COrvEQBkgd::Release() { return controlling_->Release(); }

// The window facility follows the hub's window from the bus's name-owner
// signals, so a lookup at every event costs no round trip and still notices
// a hub that went away or came back.
HWND COrvEQBkgd::FindHub() { return windows_->FindWindow(kClassHub); }

void COrvEQBkgd::PostToHub(HWND hub, LPARAM state) {
  if (hub != kNoWindow) windows_->PostMessage(hub, msgWmpEvent_, 0, state);
}

void COrvEQBkgd::Detach() {
  const HWND hub = FindHub();
  if (connectionPoint_) {
    if (cookie_ != 0) {
      connectionPoint_->Unadvise(cookie_);
      cookie_ = 0;
    }
    connectionPoint_.Reset();
  }
  if (core_) {
    core_.Reset();
    // Posted only if a core was held, so a repeated call sends no second 0.
    PostToHub(hub, 0);
  }
}

HRESULT COrvEQBkgd::SetCore(IWMPCore* core) {
  Detach();
  if (!core) return S_OK;
  core_ = ComPtr<IWMPCore>::Share(core);

  ComPtr<IConnectionPointContainer> container;
  HRESULT hr = QueryInterfaceAs(core, container);
  if (Failed(hr)) return hr;
  IConnectionPoint* point = nullptr;
  hr = container->FindConnectionPoint(IWMPEvents::kIid, &point);
  if (Failed(hr)) return hr;
  if (!point) return E_POINTER;
  connectionPoint_ = ComPtr<IConnectionPoint>::Adopt(point);
  hr = connectionPoint_->Advise(static_cast<IWMPEvents*>(this), &cookie_);
  // Detach reads cookie 0 as not subscribed, so a success with cookie 0 is dropped too, though hr
  // is still returned as it came.
  if (Failed(hr) || cookie_ == 0) {
    cookie_ = 0;
    connectionPoint_.Reset();
  }
  return hr;
}

HRESULT COrvEQBkgd::Create(HWND, HWND*) { return E_NOTIMPL; }
HRESULT COrvEQBkgd::Destroy() { return E_NOTIMPL; }
HRESULT COrvEQBkgd::DisplayPropertyPage(HWND) { return E_NOTIMPL; }
HRESULT COrvEQBkgd::SetProperty(std::string_view, const Variant*) { return E_NOTIMPL; }
HRESULT COrvEQBkgd::TranslateAccelerator(const PluginMessage*) { return E_NOTIMPL; }

HRESULT COrvEQBkgd::GetProperty(std::string_view, Variant* property) {
  if (!property) return E_POINTER;
  return E_NOTIMPL;
}

void COrvEQBkgd::PlayStateChange(std::int32_t newState) {
  const HWND hub = FindHub();
  if (const auto state = HubStateOf(newState)) PostToHub(hub, *state);
}

}  // namespace orv
