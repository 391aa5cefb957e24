// The entry points of the audio driver control server library. Its
// notifications reach the registering window through the Linux window
// facility, which needs the loading program's Qt application.
#include <filesystem>
#include <string>

#include "audiodriver/CAudioDriverControl.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComRuntime.h"
#include "platform/library/linux/DlLibraries.h"
#include "platform/registry/linux/FileRegistry.h"
#include "platform/window/linux/LinuxWindowSystem.h"

// C linkage keeps the plain names a COM loader looks up, and default visibility exports them even
// when the library is built with hidden symbols.
#define ORV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char* kClassName = "OrvKeyCenter audio driver control";
constexpr const char* kPresetFileName = "eq-presets.conf";

// The full path of this library, as the loader found it.
std::string LibraryPath() { return orv::LoadedFileOf(reinterpret_cast<void*>(&LibraryPath)); }

std::string ClassKey() { return "CLSID\\" + orv::CLSID_AudioDriverControl.ToString(); }

// The preset file is sought beside the library: for /opt/x/lib.so this gives
// /opt/x/eq-presets.conf. An empty library path leaves the bare file name, which then resolves
// against the working directory.
orv::EqualizerDriver::Options DriverOptions() {
  orv::EqualizerDriver::Options options;
  options.presetFile = std::filesystem::path(LibraryPath()).parent_path() / kPresetFileName;
  options.stateFile = orv::DriverStateFile();
  return options;
}

// The returned function holds the shared window system, so it stays alive as long as a copy of the
// poster does.
orv::CAudioDriverControl::Poster MakePoster() {
  std::shared_ptr<orv::WindowSystem> windows = orv::MakeLinuxWindowSystem();
  return [windows](orv::HWND window, orv::UINT msg, orv::WPARAM wParam) {
    windows->PostMessage(window, msg, wParam, 0);
  };
}

}  // namespace

ORV_EXPORT orv::HRESULT DllGetClassObject(const orv::Guid& clsid, const orv::Guid& iid,
                                          void** object) {
  if (!object) return orv::E_POINTER;
  *object = nullptr;
  // The out pointer is already null here, so a refused class leaves the caller with null rather
  // than a stale value.
  if (clsid != orv::CLSID_AudioDriverControl) return orv::CLASS_E_CLASSNOTAVAILABLE;
  // MakePoster is handed over uncalled, so asking for the factory sets up no window system.
  // DriverOptions runs anew for each object made.
  auto factory = orv::ClassFactory::Create([](const orv::Guid& wanted, void** made) {
    return orv::CreateAudioDriverControl(wanted, made, DriverOptions(), MakePoster);
  });
  return factory->QueryInterface(iid, object);
}

ORV_EXPORT orv::HRESULT DllCanUnloadNow() {
  return orv::ModuleLock::Count() == 0 ? orv::S_OK : orv::S_FALSE;
}

ORV_EXPORT orv::HRESULT DllRegisterServer() {
  const std::string path = LibraryPath();
  if (path.empty()) return orv::E_FAIL;
  auto registry = orv::MakeLinuxRegistry();
  const std::string key = ClassKey();
  const std::string server = key + "\\InprocServer32";
  // The chain stops at the first step that fails, so the class key exists before its subkey is
  // created and the remaining steps are skipped.
  const bool ok =
      registry->CreateKey(orv::Hive::ClassesRoot, key) &&
      orv::WriteString(*registry, orv::Hive::ClassesRoot, key, "", kClassName) &&
      registry->CreateKey(orv::Hive::ClassesRoot, server) &&
      orv::WriteString(*registry, orv::Hive::ClassesRoot, server, "", path) &&
      orv::WriteString(*registry, orv::Hive::ClassesRoot, server, "ThreadingModel", "Both");
  return ok ? orv::S_OK : orv::E_FAIL;
}

ORV_EXPORT orv::HRESULT DllUnregisterServer() {
  auto registry = orv::MakeLinuxRegistry();
  // The subkey goes first so that the class key no longer holds it when its own turn comes. Both
  // results are ignored, so unregistering a class that was never registered still reports success.
  registry->DeleteKey(orv::Hive::ClassesRoot, ClassKey() + "\\InprocServer32");
  registry->DeleteKey(orv::Hive::ClassesRoot, ClassKey());
  return orv::S_OK;
}
