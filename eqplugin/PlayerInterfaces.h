#pragma once
// The media player's plug-in interfaces as the suite declares them: the
// plug-in (OrvEQBkgd) and the plug-in host that plays the player's part both
// build on this one header. IWMPEvents keeps the player's own identifier;
// IWMPPluginUI and IWMPCore carry identifiers of the suite's own. The
// connection-point pair keeps COM's identifiers.
#include <cstdint>
#include <string_view>

#include "common/Win32Types.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"

namespace orv {

inline constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = static_cast<HRESULT>(0x80040202);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = static_cast<HRESULT>(0x80040201);

// The player's play states, as PlayStateChange reports them.
enum WMPPlayState : std::int32_t {
  wmppsUndefined = 0,
  wmppsStopped = 1,
  wmppsPaused = 2,
  wmppsPlaying = 3,
  wmppsScanForward = 4,
  wmppsScanReverse = 5,
  wmppsBuffering = 6,
  wmppsWaiting = 7,
  wmppsMediaEnded = 8,
  wmppsTransitioning = 9,
  wmppsReady = 10,
  wmppsReconnecting = 11,
};

// Capabilities of a plug-in under the player's UIPlugins key: the low bits
// give its type, flags sit above.
inline constexpr DWORD PLUGIN_TYPE_BACKGROUND = 0x00000001;
inline constexpr DWORD PLUGIN_TYPE_MASK = 0x0000000F;
inline constexpr DWORD PLUGIN_FLAGS_INSTALLAUTORUN = 0x40000000;
// HKEY_LOCAL_MACHINE key under which the player finds its plug-ins, one
// sub-key per class identifier.
inline constexpr const char* kUiPluginsKey = "SOFTWARE\\Microsoft\\MediaPlayer\\UIPlugins";
inline constexpr const char* kUiPluginCapabilities = "Capabilities";
inline constexpr const char* kUiPluginFriendlyName = "FriendlyName";
inline constexpr const char* kUiPluginDescription = "Description";
// Broadcast by a plug-in whose registration changed; players re-read their
// plug-in list.
inline constexpr const char* kMsgPluginAddRemove = "WMPlayer_PluginAddRemove";

class IConnectionPoint : public IUnknown {
 public:
  static inline const Guid kIid = GuidOf("{B196B286-BAB4-101A-B69C-00AA00341D07}");
  virtual HRESULT GetConnectionInterface(Guid* iid) = 0;
  // The point asks `sink` for its interface and holds it until Unadvise.
  virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;
};

class IConnectionPointContainer : public IUnknown {
 public:
  static inline const Guid kIid = GuidOf("{B196B284-BAB4-101A-B69C-00AA00341D07}");
  virtual HRESULT FindConnectionPoint(const Guid& iid, IConnectionPoint** point) = 0;
};

// The player seen by a plug-in. Its events come through the connection point
// for IWMPEvents that the core's IConnectionPointContainer offers.
class IWMPCore : public IUnknown {
 public:
  static inline const Guid kIid = GuidOf("{E7CD8964-4823-494B-ABA8-9005150181DA}");
  virtual HRESULT get_playState(WMPPlayState* state) = 0;
  // The title of the current media item; empty when none.
  virtual HRESULT get_currentMediaTitle(std::string* title) = 0;
};

// The player's events. A sink that does not care about an event accepts it
// and does nothing.
class IWMPEvents : public IUnknown {
 public:
  static inline const Guid kIid = GuidOf("{19A6627B-DA9E-47C1-BB23-00B5E668236A}");
  virtual void OpenStateChange(std::int32_t newState) = 0;
  virtual void PlayStateChange(std::int32_t newState) = 0;
  virtual void AudioLanguageChange(std::int32_t langId) = 0;
  virtual void StatusChange() = 0;
  virtual void ScriptCommand(std::string_view type, std::string_view param) = 0;
  virtual void NewStream() = 0;
  virtual void Disconnect(std::int32_t result) = 0;
  virtual void Buffering(bool start) = 0;
  virtual void Error() = 0;
  virtual void Warning(std::int32_t warningType, std::int32_t param,
                       std::string_view description) = 0;
  virtual void EndOfStream(std::int32_t result) = 0;
  virtual void PositionChange(double oldPosition, double newPosition) = 0;
  virtual void MarkerHit(std::int32_t markerNum) = 0;
  virtual void DurationUnitChange(std::int32_t newDurationUnit) = 0;
  virtual void CdromMediaChange(std::int32_t cdromNum) = 0;
  virtual void PlaylistChange(IDispatch* playlist, std::int32_t change) = 0;
  virtual void CurrentPlaylistChange(std::int32_t change) = 0;
  virtual void CurrentPlaylistItemAvailable(std::string_view itemName) = 0;
  virtual void MediaChange(IDispatch* item) = 0;
  virtual void CurrentMediaItemAvailable(std::string_view mediaName) = 0;
  virtual void CurrentItemChange(IDispatch* media) = 0;
  virtual void MediaCollectionChange() = 0;
  virtual void MediaCollectionAttributeStringAdded(std::string_view attribName,
                                                   std::string_view attribVal) = 0;
  virtual void MediaCollectionAttributeStringRemoved(std::string_view attribName,
                                                     std::string_view attribVal) = 0;
  virtual void PlaylistCollectionChange() = 0;
  virtual void PlaylistCollectionPlaylistAdded(std::string_view playlistName) = 0;
  virtual void PlaylistCollectionPlaylistRemoved(std::string_view playlistName) = 0;
  virtual void ModeChange(std::string_view modeName, bool newValue) = 0;
  virtual void MediaError(IDispatch* mediaObject) = 0;
  virtual void OpenPlaylistSwitch(IDispatch* item) = 0;
  virtual void DomainChange(std::string_view strDomain) = 0;
  virtual void SwitchedToPlayerApplication() = 0;
  virtual void SwitchedToControl() = 0;
  virtual void PlayerDockedStateChange() = 0;
  virtual void PlayerReconnect() = 0;
  virtual void Click(std::int16_t button, std::int16_t shiftState, std::int32_t x,
                     std::int32_t y) = 0;
  virtual void DoubleClick(std::int16_t button, std::int16_t shiftState, std::int32_t x,
                           std::int32_t y) = 0;
  virtual void KeyDown(std::int16_t keyCode, std::int16_t shiftState) = 0;
  virtual void KeyPress(std::int16_t keyAscii) = 0;
  virtual void KeyUp(std::int16_t keyCode, std::int16_t shiftState) = 0;
  virtual void MouseDown(std::int16_t button, std::int16_t shiftState, std::int32_t x,
                         std::int32_t y) = 0;
  virtual void MouseMove(std::int16_t button, std::int16_t shiftState, std::int32_t x,
                         std::int32_t y) = 0;
  virtual void MouseUp(std::int16_t button, std::int16_t shiftState, std::int32_t x,
                       std::int32_t y) = 0;
};

// A window message as TranslateAccelerator sees it.
struct PluginMessage {
  HWND hwnd = kNoWindow;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// What the player asks of every UI plug-in.
class IWMPPluginUI : public IUnknown {
 public:
  static inline const Guid kIid = GuidOf("{E55D217C-7500-43E5-A295-EDE58A85CEC3}");
  // The player's core, or null when the player lets the plug-in go.
  virtual HRESULT SetCore(IWMPCore* core) = 0;
  virtual HRESULT Create(HWND parent, HWND* window) = 0;
  virtual HRESULT Destroy() = 0;
  virtual HRESULT DisplayPropertyPage(HWND parent) = 0;
  virtual HRESULT GetProperty(std::string_view name, Variant* property) = 0;
  virtual HRESULT SetProperty(std::string_view name, const Variant* property) = 0;
  virtual HRESULT TranslateAccelerator(const PluginMessage* message) = 0;
};

}  // namespace orv
