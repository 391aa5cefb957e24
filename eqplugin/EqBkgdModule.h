#pragma once
// The plug-in library's module: its class factory, whether it may be
// unloaded, its registration and its string table. The library's exported
// entry points call these with the Linux facilities; tests call them with
// the fakes.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "eqplugin/PlayerInterfaces.h"
#include "platform/registry/Registry.h"
#include "platform/window/WindowSystem.h"

namespace orv {

inline constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201);

inline constexpr UINT IDS_FRIENDLY_NAME = 102;
inline constexpr UINT IDS_DESCRIPTION = 103;
// The library's string table; empty for an unknown id.
std::string_view EqBkgdString(UINT id);

// Each object gets the window facility it posts through from this.
using WindowSystemMaker = std::function<std::shared_ptr<WindowSystem>()>;

// DllGetClassObject: a class factory for COrvEQBkgd, which may be aggregated.
HRESULT EqBkgdGetClassObject(const Guid& clsid, const Guid& iid, void** object,
                             WindowSystemMaker windows);
// DllCanUnloadNow: S_OK when no object and no server lock remains.
HRESULT EqBkgdCanUnloadNow();

// DllRegisterServer / DllUnregisterServer. Both broadcast
// "WMPlayer_PluginAddRemove" whatever the result, so running players re-read
// their plug-ins. `libraryPath` is the full path of the library itself.
HRESULT EqBkgdRegisterServer(Registry& registry, WindowSystem& windows,
                             std::string_view libraryPath);
HRESULT EqBkgdUnregisterServer(Registry& registry, WindowSystem& windows);

}  // namespace orv
