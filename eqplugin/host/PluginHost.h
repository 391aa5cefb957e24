#pragma once
// Hosts the media player's background plug-ins: creates each plug-in that is
// registered under HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\MediaPlayer\UIPlugins
// with plug-in type 1, gives it the player core while some player is there,
// and announces the players' play states on that core. Runs on the host's
// main thread, like the apartment-threaded plug-ins.
#include <map>
#include <vector>

#include "eqplugin/PlayerInterfaces.h"
#include "eqplugin/host/PlayerCore.h"
#include "eqplugin/host/PlayerTracker.h"
#include "platform/com/ComRuntime.h"
#include "platform/registry/Registry.h"

namespace orv {

// The class identifiers of the registered background plug-ins. Keys whose
// name is no class identifier or whose Capabilities is not a 32-bit number
// are skipped with a diagnostic line.
std::vector<Guid> ReadBackgroundPlugins(Registry& registry);

class PluginHost {
 public:
  PluginHost(Registry& registry, ComRuntime& com);
  // Lets every plug-in go (detaching it from the core first).
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // Reads the plug-in list again: plug-ins no longer listed are let go, new
  // ones created (and given the core when a player is there).
  void Reload();
  // Some player is there (a core is offered) or none is (the plug-ins get
  // SetCore(null)).
  void SetPlayerPresent(bool present);
  void Announce(WMPPlayState state);
  // Offers or takes away the core as the players come and go, and announces
  // the outcome's play states.
  void Follow(const PlayerTracker::Outcome& outcome);

  std::vector<Guid> LoadedPlugins() const;
  bool HasCore() const { return static_cast<bool>(core_); }

 private:
  // False (and the plug-in released) when it refuses the core.
  bool GiveCore(const Guid& clsid, IWMPPluginUI& plugin);
  void Release(const Guid& clsid, ComPtr<IWMPPluginUI>& plugin);

  Registry& registry_;
  ComRuntime& com_;
  ComPtr<PlayerCore> core_;
  std::map<Guid, ComPtr<IWMPPluginUI>> plugins_;
};

}  // namespace orv
