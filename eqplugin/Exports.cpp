// The entry points of the plug-in library. Objects and registrations reach
// the session's windows through the Linux window facility, which needs the
// loading program's Qt application.
#include <QCoreApplication>
#include <memory>
#include <string>

#include "eqplugin/EqBkgdModule.h"
#include "platform/library/linux/DlLibraries.h"
#include "platform/registry/linux/FileRegistry.h"
#include "platform/window/linux/LinuxWindowSystem.h"

#define ORV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::shared_ptr<orv::WindowSystem> MakeWindows() { return orv::MakeLinuxWindowSystem(); }

// The full path of this library, as the loader found it.
std::string LibraryPath() { return orv::LoadedFileOf(reinterpret_cast<void*>(&LibraryPath)); }

// The window facility for one registration call. A program without a Qt
// application (a plain installer, a test) gets one for the length of the
// call, so the change notice goes out there too.
class RegistrationWindows {
 public:
  RegistrationWindows() {
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "OrvEQBkgd";
      static char* argv[] = {name, nullptr};
      app_ = std::make_unique<QCoreApplication>(argc, argv);
    }
    windows_ = orv::MakeLinuxWindowSystem();
  }
  ~RegistrationWindows() {
    windows_.reset();  // before the application it runs on
    app_.reset();
  }
  RegistrationWindows(const RegistrationWindows&) = delete;
  RegistrationWindows& operator=(const RegistrationWindows&) = delete;

  // Null only when the facility could not start at all.
  orv::WindowSystem* Get() const { return windows_.get(); }

 private:
  std::unique_ptr<QCoreApplication> app_;
  std::unique_ptr<orv::WindowSystem> windows_;
};

}  // namespace

ORV_EXPORT orv::HRESULT DllGetClassObject(const orv::Guid& clsid, const orv::Guid& iid,
                                          void** object) {
  return orv::EqBkgdGetClassObject(clsid, iid, object, MakeWindows);
}

ORV_EXPORT orv::HRESULT DllCanUnloadNow() { return orv::EqBkgdCanUnloadNow(); }

ORV_EXPORT orv::HRESULT DllRegisterServer() {
  auto registry = orv::MakeLinuxRegistry();
  RegistrationWindows windows;
  if (!windows.Get()) return orv::SELFREG_E_CLASS;
  return orv::EqBkgdRegisterServer(*registry, *windows.Get(), LibraryPath());
}

ORV_EXPORT orv::HRESULT DllUnregisterServer() {
  auto registry = orv::MakeLinuxRegistry();
  RegistrationWindows windows;
  if (!windows.Get()) return orv::SELFREG_E_CLASS;
  return orv::EqBkgdUnregisterServer(*registry, *windows.Get());
}
