/*
 * Hands out a class factory for one COM class and writes or removes the two registry keys that
 * announce it: one under CLSID, one in the player's plug-in list. Registration and removal build
 * their paths with the same helpers, so what one writes the other finds. Both post their broadcast
 * after the registry work, so a player that reacts reads the finished state. Whether the library
 * may be unloaded depends on ModuleLock's count alone.
 */
#include "eqplugin/EqBkgdModule.h"

#include "eqplugin/COrvEQBkgd.h"
#include "platform/com/ClassFactory.h"

namespace orv {
namespace {

constexpr std::string_view kClassDescription = "OrvEQBkgd Class";
constexpr std::string_view kThreadingModel = "Apartment";
// Comes to 0x40000001: the type 1 in the low four bits covered by PLUGIN_TYPE_MASK, the flag above
// them.
constexpr DWORD kCapabilities = PLUGIN_FLAGS_INSTALLAUTORUN | PLUGIN_TYPE_BACKGROUND;

std::string ClassKey() { return "CLSID\\" + kClsidOrvEQBkgd.ToString(); }
std::string PluginKey() { return std::string(kUiPluginsKey) + "\\" + kClsidOrvEQBkgd.ToString(); }

// Drops the key and makes it anew, so no value of an older registration stays.
bool RecreateKey(Registry& registry, Hive hive, const std::string& key) {
  // The result is ignored because on a first registration there is nothing to delete; only
  // CreateKey decides.
  registry.DeleteKey(hive, key);
  return registry.CreateKey(hive, key);
}

bool WriteRegistration(Registry& registry, std::string_view libraryPath) {
  const std::string classKey = ClassKey();
  const std::string serverKey = classKey + "\\InprocServer32";
  const std::string pluginKey = PluginKey();
  // The chain stops at the first step that fails, and what was written before it stays. The class
  // key has to come before InprocServer32, which lies below it.
  return RecreateKey(registry, Hive::ClassesRoot, classKey) &&
         WriteString(registry, Hive::ClassesRoot, classKey, "", kClassDescription) &&
         registry.CreateKey(Hive::ClassesRoot, serverKey) &&
         WriteString(registry, Hive::ClassesRoot, serverKey, "", libraryPath) &&
         WriteString(registry, Hive::ClassesRoot, serverKey, "ThreadingModel", kThreadingModel) &&
         RecreateKey(registry, Hive::LocalMachine, pluginKey) &&
         WriteString(registry, Hive::LocalMachine, pluginKey, kUiPluginFriendlyName,
                     "res://OrvEQBkgd.dll/RT_STRING/#102") &&
         WriteString(registry, Hive::LocalMachine, pluginKey, kUiPluginDescription,
                     "res://OrvEQBkgd.dll/RT_STRING/#103") &&
         WriteDword(registry, Hive::LocalMachine, pluginKey, kUiPluginCapabilities, kCapabilities);
}

// A key that is already gone counts as removed; the parents stay.
bool RemoveKey(Registry& registry, Hive hive, const std::string& key) {
  registry.DeleteKey(hive, key);
  // The answer comes from looking again, not from DeleteKey's result, so a missing key gives true
  // and one that survived gives false.
  return !registry.KeyExists(hive, key);
}

void BroadcastPluginChange(WindowSystem& windows) {
  const UINT message = windows.RegisterWindowMessage(kMsgPluginAddRemove);
  windows.PostMessage(HWND_BROADCAST, message, 0, 0);
}

}  // namespace

std::string_view EqBkgdString(UINT id) {
  switch (id) {
    case IDS_FRIENDLY_NAME:
      return "OrvEQBkgd";
    case IDS_DESCRIPTION:
      return "Description of OrvEQBkgd plugin";
    default:
      return {};
  }
}

HRESULT EqBkgdGetClassObject(const Guid& clsid, const Guid& iid, void** object,
                             WindowSystemMaker windows) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (clsid != kClsidOrvEQBkgd) return CLASS_E_CLASSNOTAVAILABLE;
  // The factory keeps the maker and calls it once for each object requested, so a maker that
  // returns null fails that one creation and not the factory.
  auto factory = ClassFactory::Aggregatable(
      [windows = std::move(windows)](IUnknown* outer, const Guid& iid, void** object) {
        auto made = windows();
        if (!made) return E_OUTOFMEMORY;
        return COrvEQBkgd::CreateInstance(std::move(made), outer, iid, object);
      });
  return factory->QueryInterface(iid, object);
}

// S_FALSE is a success code too, so a caller has to compare with S_OK.
HRESULT EqBkgdCanUnloadNow() { return ModuleLock::Count() == 0 ? S_OK : S_FALSE; }

HRESULT EqBkgdRegisterServer(Registry& registry, WindowSystem& windows,
                             std::string_view libraryPath) {
  // Without its own path the library cannot be registered; the notice still
  // goes out.
  const bool written = !libraryPath.empty() && WriteRegistration(registry, libraryPath);
  const HRESULT hr = written ? S_OK : SELFREG_E_CLASS;
  BroadcastPluginChange(windows);
  return hr;
}

HRESULT EqBkgdUnregisterServer(Registry& registry, WindowSystem& windows) {
  // Both keys are tried even when the first cannot be removed.
  const bool classRemoved = RemoveKey(registry, Hive::ClassesRoot, ClassKey());
  const bool pluginRemoved = RemoveKey(registry, Hive::LocalMachine, PluginKey());
  const bool removed = classRemoved && pluginRemoved;
  BroadcastPluginChange(windows);
  return removed ? S_OK : SELFREG_E_CLASS;
}

}  // namespace orv
