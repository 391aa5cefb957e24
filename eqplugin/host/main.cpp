// OrvPluginHost: the suite's host for the media player's background
// plug-ins. It loads the plug-ins registered for the player, follows the
// MPRIS players of the session and feeds the plug-ins their play states, all
// players counting as one. A "WMPlayer_PluginAddRemove" broadcast makes it
// read the plug-in list again. One copy runs per session.
#include <QCoreApplication>
#include <QDBusConnection>

#include "eqplugin/host/MprisWatcher.h"
#include "eqplugin/host/PluginHost.h"
#include "platform/debug/Debug.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/process/linux/TerminationSignals.h"

namespace {

constexpr const char* kHostClass = "OrvPluginHost";
constexpr const char* kHostMutex = "OrvPluginHost_Mutex";

// The host's window: receives the plug-in change broadcast.
class HostWindow final : public orv::MessageHandler {
 public:
  HostWindow(orv::WindowSystem& windows, orv::PluginHost& host)
      : host_(host), pluginChange_(windows.RegisterWindowMessage(orv::kMsgPluginAddRemove)) {}
  orv::LRESULT WindowProc(orv::HWND, orv::UINT msg, orv::WPARAM, orv::LPARAM) override {
    if (msg == pluginChange_ && pluginChange_ != 0) {
      orv::DebugLine("orv.pluginhost", "plug-in list changed");
      host_.Reload();
    }
    return 0;
  }

 private:
  orv::PluginHost& host_;
  orv::UINT pluginChange_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  orv::LinuxPlatform platform;
  orv::Platform& facilities = platform.Get();
  const auto mutex = facilities.mutexes.CreateMutex(kHostMutex);
  if (mutex.alreadyExisted) {
    orv::DebugLine("orv.pluginhost", "another plug-in host runs in this session");
    return 0;
  }

  int code = 0;
  {
    orv::PluginHost host(facilities.registry, *facilities.com);
    HostWindow handler(facilities.windows, host);
    auto window = facilities.windows.CreateWindow(kHostClass, kHostClass, handler);
    host.Reload();

    orv::PlayerTracker tracker;
    orv::MprisWatcher watcher(
        QDBusConnection::sessionBus(),
        {[&](const std::string& player, orv::WMPPlayState state) {
           host.Follow(tracker.Report(player, state));
         },
         [&](const std::string& player) { host.Follow(tracker.TrackChanged(player)); },
         [&](const std::string& player) { host.Follow(tracker.Vanished(player)); }});
    if (!watcher.Start()) orv::DebugLine("orv.pluginhost", "no session bus: no players to follow");

    orv::TerminationSignals terminationSignals([] { QCoreApplication::exit(0); });
    code = QCoreApplication::exec();
    window.reset();
  }
  return code;
}
