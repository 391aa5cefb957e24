/*
 * Keeps the loaded plug-ins in step with the registered background ones and hands them one shared
 * player core while a player exists. Reload compares the registry list with plugins_, dropping and
 * creating as needed; Follow turns a tracker outcome into core creation, announcements and
 * removal. ComPtr holds the plug-ins and the core, and FreeUnusedLibraries follows the dropping of
 * plug-in references, so that libraries no longer in use can be unloaded.
 */
#include "eqplugin/host/PluginHost.h"

#include <cstdio>
#include <set>

#include "platform/debug/Debug.h"

namespace orv {
namespace {

constexpr std::string_view kCategory = "orv.pluginhost";

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

}  // namespace

std::vector<Guid> ReadBackgroundPlugins(Registry& registry) {
  std::vector<Guid> plugins;
  for (const std::string& name : registry.SubKeys(Hive::LocalMachine, kUiPluginsKey)) {
    const auto clsid = Guid::Parse(name);
    if (!clsid) {
      DebugLine(kCategory, "plug-in key \"" + name + "\" is no class identifier; skipped");
      continue;
    }
    const std::string key = std::string(kUiPluginsKey) + "\\" + name;
    const auto capabilities = registry.QueryValue(Hive::LocalMachine, key, kUiPluginCapabilities);
    if (!capabilities) continue;  // not a plug-in the player starts by itself
    if (capabilities->type != RegType::Dword || capabilities->data.size() != 4) {
      DebugLine(kCategory, "plug-in " + name + ": Capabilities is not a REG_DWORD; skipped");
      continue;
    }
    // REG_DWORD data is little-endian, so the first byte is the lowest: bytes 01 02 00 00 give
    // 0x0201.
    const DWORD value = static_cast<DWORD>(capabilities->data[0]) |
                        static_cast<DWORD>(capabilities->data[1]) << 8 |
                        static_cast<DWORD>(capabilities->data[2]) << 16 |
                        static_cast<DWORD>(capabilities->data[3]) << 24;
    if ((value & PLUGIN_TYPE_MASK) == PLUGIN_TYPE_BACKGROUND) plugins.push_back(*clsid);
  }
  return plugins;
}

PluginHost::PluginHost(Registry& registry, ComRuntime& com) : registry_(registry), com_(com) {}

PluginHost::~PluginHost() {
  // Release looks at core_ to decide whether to detach the plug-in, so the core may be reset only
  // after this loop.
  for (auto& [clsid, plugin] : plugins_) Release(clsid, plugin);
  plugins_.clear();
  core_.Reset();
  com_.FreeUnusedLibraries();
}

void PluginHost::Release(const Guid& clsid, ComPtr<IWMPPluginUI>& plugin) {
  if (!plugin) return;
  if (core_) plugin->SetCore(nullptr);
  plugin.Reset();
  DebugLine(kCategory, "plug-in " + clsid.ToString() + " released");
}

bool PluginHost::GiveCore(const Guid& clsid, IWMPPluginUI& plugin) {
  const HRESULT hr = plugin.SetCore(core_.Get());
  if (Succeeded(hr)) return true;
  DebugLine(kCategory,
            "plug-in " + clsid.ToString() + " refused the player core (" + Hex(hr) + "); skipped");
  // A plug-in that refused is detached as well, before the caller drops its reference.
  plugin.SetCore(nullptr);
  return false;
}

void PluginHost::Reload() {
  const std::vector<Guid> listed = ReadBackgroundPlugins(registry_);
  // The set removes duplicates and serves as the lookup for plug-ins that are no longer listed.
  const std::set<Guid> wanted(listed.begin(), listed.end());
  for (auto it = plugins_.begin(); it != plugins_.end();) {
    if (wanted.contains(it->first)) {
      ++it;
      continue;
    }
    Release(it->first, it->second);
    it = plugins_.erase(it);
  }
  for (const Guid& clsid : wanted) {
    if (plugins_.contains(clsid)) continue;
    ComPtr<IWMPPluginUI> plugin;
    const HRESULT hr = CreateInstanceAs(com_, clsid, CLSCTX_INPROC_SERVER, plugin);
    if (Failed(hr) || !plugin) {
      DebugLine(kCategory,
                "plug-in " + clsid.ToString() + " cannot be created (" + Hex(hr) + "); skipped");
      continue;
    }
    // On refusal the local ComPtr releases the plug-in at the end of this pass and it never enters
    // plugins_; a later Reload tries it again.
    if (core_ && !GiveCore(clsid, *plugin.Get())) continue;
    DebugLine(kCategory, "plug-in " + clsid.ToString() + " loaded");
    plugins_.emplace(clsid, std::move(plugin));
  }
  com_.FreeUnusedLibraries();
}

void PluginHost::SetPlayerPresent(bool present) {
  // Repeated calls with the same value change nothing, so one core lasts from the first player to
  // the last.
  if (present == HasCore()) return;
  if (!present) {
    // The plug-ins stay loaded without a core, ready for the next player.
    for (auto& [clsid, plugin] : plugins_) plugin->SetCore(nullptr);
    core_.Reset();
    return;
  }
  core_ = PlayerCore::Create();
  for (auto it = plugins_.begin(); it != plugins_.end();) {
    if (GiveCore(it->first, *it->second.Get())) {
      ++it;
      continue;
    }
    it = plugins_.erase(it);
  }
  com_.FreeUnusedLibraries();
}

void PluginHost::Announce(WMPPlayState state) {
  if (core_) core_->ChangePlayState(state);
}

void PluginHost::Follow(const PlayerTracker::Outcome& outcome) {
  // The core must exist before the states are announced, because Announce drops them without one,
  // and it may go only afterwards.
  if (outcome.anyPlayer) SetPlayerPresent(true);
  for (WMPPlayState state : outcome.states) Announce(state);
  if (!outcome.anyPlayer) SetPlayerPresent(false);
}

std::vector<Guid> PluginHost::LoadedPlugins() const {
  std::vector<Guid> loaded;
  for (const auto& [clsid, plugin] : plugins_) loaded.push_back(clsid);
  return loaded;
}

}  // namespace orv
