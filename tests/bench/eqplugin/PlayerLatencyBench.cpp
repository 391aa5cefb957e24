// From an MPRIS player's PlaybackStatus change to the hub's
// "WM_ORV_WMP_EVENT": this program is the player (a minimal MPRIS object) and
// the hub (a window of class "OrvAvCtrl"); OrvPluginHost with OrvEQBkgd runs
// in between. Reference: a bare D-Bus round trip to the host (Peer.Ping).
// Run through run_player_bench.sh, which starts the bus and the host.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QObject>
#include <algorithm>
#include <chrono>
#include <vector>

#include "common/Messages.h"
#include "platform/window/linux/LinuxWindowSystem.h"
#include "tests/bench/support/Percentiles.h"

namespace {

using Clock = std::chrono::steady_clock;

// Qt exports PlaybackStatus under the interface name given in Q_CLASSINFO but sends no
// PropertiesChanged for it, so Toggle emits that signal by hand.
class PlayerObject final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)

 public:
  QString PlaybackStatus() const { return status; }
  QString status = QStringLiteral("Paused");
};

class HubStandIn final : public orv::MessageHandler {
 public:
  orv::LRESULT WindowProc(orv::HWND, orv::UINT msg, orv::WPARAM, orv::LPARAM) override {
    if (msg == message) ++received;
    return 0;
  }
  orv::UINT message = 0;
  int received = 0;
};

struct Environment {
  Environment() {
    hub.message = windows->RegisterWindowMessage(orv::kMsgOrvWmpEvent);
    window = windows->CreateWindow(orv::kClassHub, "OrvAvCtrl", hub);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is registered before the service name, so whoever sees the name appear can
    // already read the player's status.
    bus.registerObject(QStringLiteral("/org/mpris/MediaPlayer2"), &player,
                       QDBusConnection::ExportAllProperties);
    bus.registerService(QStringLiteral("org.mpris.MediaPlayer2.bench"));
    // Looked up once, as the owner's unique bus name; it stays empty if the host is not running at
    // this point.
    host = bus.interface()->serviceOwner(QStringLiteral("org.orvkeycenter.Window.orvpluginhost"));
  }
  // Changes the player's state and waits until the hub heard of it.
  bool Toggle() {
    // The property changes before the signal goes out, so a host that reads it back gets the value
    // the signal carries.
    player.status = player.status == QLatin1String("Playing") ? QStringLiteral("Paused")
                                                              : QStringLiteral("Playing");
    const int before = hub.received;
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/mpris/MediaPlayer2"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    signal << QStringLiteral("org.mpris.MediaPlayer2.Player")
           << QVariantMap{{QStringLiteral("PlaybackStatus"), player.status}} << QStringList{};
    QDBusConnection::sessionBus().send(signal);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // Events must be run here while waiting: calls to the player object are delivered on this
    // thread, so a plain sleep would leave the host's reads of it unanswered. The deadline turns a
    // lost event into false after about five seconds.
    while (hub.received == before) {
      if (Clock::now() > deadline) return false;
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
  }

  std::unique_ptr<orv::WindowSystem> windows = orv::MakeLinuxWindowSystem();
  HubStandIn hub;
  std::unique_ptr<orv::Window> window;
  PlayerObject player;
  QString host;
};

Environment& Env() {
  // Built on the first call, thus after main has made the QCoreApplication, and shared by both
  // benchmarks so the player is registered once.
  static Environment environment;
  return environment;
}

void BM_PlaybackStatusToHub(benchmark::State& state) {
  Environment& env = Env();
  // The host has seen the player once before timing starts.
  if (!env.Toggle()) {
    state.SkipWithError("no event reached the hub: is OrvPluginHost running with the plug-in?");
    return;
  }
  std::vector<double> ms;
  // Each pass flips the status, so every sample is a real change: the player starts Paused, the
  // call above makes it Playing, and the first timed one returns it to Paused.
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!env.Toggle()) {
      state.SkipWithError("an event was lost");
      return;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  orv::bench::ReportPercentiles(state, ms);
}
// The fixed count gives the percentiles 200 samples per run instead of a number the library picks
// from the elapsed time.
BENCHMARK(BM_PlaybackStatusToHub)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_ReferenceBusRoundTrip(benchmark::State& state) {
  Environment& env = Env();
  QDBusConnection bus = QDBusConnection::sessionBus();
  QDBusMessage ping = QDBusMessage::createMethodCall(env.host, QStringLiteral("/"),
                                                     QStringLiteral("org.freedesktop.DBus.Peer"),
                                                     QStringLiteral("Ping"));
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    // An error or a timeout also comes back from call as a message and would be timed as a round
    // trip, so it ends the run.
    if (bus.call(ping).type() != QDBusMessage::ReplyMessage) {
      state.SkipWithError("the host does not answer");
      return;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  orv::bench::ReportPercentiles(state, ms);
}
BENCHMARK(BM_ReferenceBusRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

#include "PlayerLatencyBench.moc"
