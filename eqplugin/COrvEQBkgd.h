#pragma once
// The media player's background plug-in: it follows the player's play state
// through IWMPEvents and tells the hub whether the player plays, posting
// "WM_ORV_WMP_EVENT" (lParam 1 playing, 0 stopped or paused) to the first
// window of class "OrvAvCtrl". Apartment-threaded: every call arrives on the
// thread that created the object. The object may be aggregated.
#include <atomic>
#include <memory>

#include "eqplugin/PlayerInterfaces.h"
#include "platform/window/WindowSystem.h"

namespace orv {

inline const Guid kClsidOrvEQBkgd = GuidOf("{E4BA665E-B447-489A-8423-C5A49BD0FF2A}");

class COrvEQBkgd final : public IWMPEvents, public IWMPPluginUI {
 public:
  // Makes an object and returns its interface `iid`. With `outer` the object
  // becomes part of that object and only IUnknown may be asked for.
  static HRESULT CreateInstance(std::shared_ptr<WindowSystem> windows, IUnknown* outer,
                                const Guid& iid, void** object);

  // IUnknown: answered by the controlling object.
  HRESULT QueryInterface(const Guid& iid, void** object) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;

  // IWMPPluginUI
  HRESULT SetCore(IWMPCore* core) override;
  HRESULT Create(HWND parent, HWND* window) override;
  HRESULT Destroy() override;
  HRESULT DisplayPropertyPage(HWND parent) override;
  HRESULT GetProperty(std::string_view name, Variant* property) override;
  HRESULT SetProperty(std::string_view name, const Variant* property) override;
  HRESULT TranslateAccelerator(const PluginMessage* message) override;

  // IWMPEvents: only the play state matters to the hub.
  void PlayStateChange(std::int32_t newState) override;
  void OpenStateChange(std::int32_t) override {}
  void AudioLanguageChange(std::int32_t) override {}
  void StatusChange() override {}
  void ScriptCommand(std::string_view, std::string_view) override {}
  void NewStream() override {}
  void Disconnect(std::int32_t) override {}
  void Buffering(bool) override {}
  void Error() override {}
  void Warning(std::int32_t, std::int32_t, std::string_view) override {}
  void EndOfStream(std::int32_t) override {}
  void PositionChange(double, double) override {}
  void MarkerHit(std::int32_t) override {}
  void DurationUnitChange(std::int32_t) override {}
  void CdromMediaChange(std::int32_t) override {}
  void PlaylistChange(IDispatch*, std::int32_t) override {}
  void CurrentPlaylistChange(std::int32_t) override {}
  void CurrentPlaylistItemAvailable(std::string_view) override {}
  void MediaChange(IDispatch*) override {}
  void CurrentMediaItemAvailable(std::string_view) override {}
  void CurrentItemChange(IDispatch*) override {}
  void MediaCollectionChange() override {}
  void MediaCollectionAttributeStringAdded(std::string_view, std::string_view) override {}
  void MediaCollectionAttributeStringRemoved(std::string_view, std::string_view) override {}
  void PlaylistCollectionChange() override {}
  void PlaylistCollectionPlaylistAdded(std::string_view) override {}
  void PlaylistCollectionPlaylistRemoved(std::string_view) override {}
  void ModeChange(std::string_view, bool) override {}
  void MediaError(IDispatch*) override {}
  void OpenPlaylistSwitch(IDispatch*) override {}
  void DomainChange(std::string_view) override {}
  void SwitchedToPlayerApplication() override {}
  void SwitchedToControl() override {}
  void PlayerDockedStateChange() override {}
  void PlayerReconnect() override {}
  void Click(std::int16_t, std::int16_t, std::int32_t, std::int32_t) override {}
  void DoubleClick(std::int16_t, std::int16_t, std::int32_t, std::int32_t) override {}
  void KeyDown(std::int16_t, std::int16_t) override {}
  void KeyPress(std::int16_t) override {}
  void KeyUp(std::int16_t, std::int16_t) override {}
  void MouseDown(std::int16_t, std::int16_t, std::int32_t, std::int32_t) override {}
  void MouseMove(std::int16_t, std::int16_t, std::int32_t, std::int32_t) override {}
  void MouseUp(std::int16_t, std::int16_t, std::int32_t, std::int32_t) override {}

 private:
  // The object's own identity: counts references and answers QueryInterface
  // for the object itself, aggregated or not.
  class InnerUnknown final : public IUnknown {
   public:
    explicit InnerUnknown(COrvEQBkgd& owner) : owner_(owner) {}
    HRESULT QueryInterface(const Guid& iid, void** object) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;

   private:
    COrvEQBkgd& owner_;
  };

  COrvEQBkgd(std::shared_ptr<WindowSystem> windows, IUnknown* outer);
  ~COrvEQBkgd();

  // Lets go of the core and its connection point; the hub hears "stopped"
  // when a core was held.
  void Detach();
  // The hub's window, or kNoWindow; looked up before anything else is done.
  HWND FindHub();
  // Drops the event when the hub was not found.
  void PostToHub(HWND hub, LPARAM state);

  InnerUnknown inner_{*this};
  std::atomic<std::uint32_t> references_{1};
  std::shared_ptr<WindowSystem> windows_;
  // Not owned: the aggregating object, or inner_.
  IUnknown* controlling_;
  UINT msgWmpEvent_ = 0;
  ComPtr<IWMPCore> core_;
  ComPtr<IConnectionPoint> connectionPoint_;
  DWORD cookie_ = 0;
};

}  // namespace orv
