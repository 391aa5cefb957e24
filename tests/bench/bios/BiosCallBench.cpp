// Round trip of one BIOS call: hub code -> OrvWmiSvc -> WMI provider ->
// back, on the buses of the environment. Run through run_bios_bench.sh,
// which starts a private system bus, OrvBiosSim and the service.
// Reference: a bare D-Bus ping of the service (one bus round trip).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>

#include "hub/bios/BiosLink.h"
#include "platform/clock/fake/FakeClock.h"
#include "platform/com/linux/DbusComRuntime.h"
#include "platform/process/linux/LinuxProcesses.h"
#include "platform/registry/linux/FileRegistry.h"
#include "platform/window/fake/FakeWindowSystem.h"
#include "platform/wmi/linux/DbusWmi.h"
#include "wmisvc/IOrvWmi.h"
#include "wmisvc/linux/OrvWmiMarshal.h"

namespace orv {
namespace {

struct Environment {
  Environment() : processes(MakeLinuxProcesses()), com(registry, *processes) {
    RegisterOrvWmiMarshaler();
    link.CreateBiosService();
    link.ProbeBiosService();
  }
  FileRegistry registry{DefaultHiveFolders()};
  std::unique_ptr<Processes> processes;
  DbusComRuntime com;
  DbusWmiLocator wmi;
  // The link posts nothing here: no button listener runs.
  FakeClock clock;
  FakeWindowSystem windows{clock};
  BiosLink link{&com, &wmi, windows};
};

Environment& Env() {
  static Environment environment;
  return environment;
}

void BM_BiosCallRoundTrip(benchmark::State& state) {
  BiosLink& link = Env().link;
  if (link.biosAvailable != 1) {
    state.SkipWithError("BIOS-call service not reachable");
    return;
  }
  for (auto _ : state) {
    BiosRegisters r{.ax = bios::kFunction, .bx = bios::kCpuSpeed};
    benchmark::DoNotOptimize(link.BiosCall(r));
  }
}
BENCHMARK(BM_BiosCallRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_ReferenceBusPing(benchmark::State& state) {
  QDBusConnection bus = QDBusConnection::systemBus();
  QDBusMessage ping = QDBusMessage::createMethodCall(comdbus::ServerBusName(orvwmi::kClsid), "/",
                                                     "org.freedesktop.DBus.Peer", "Ping");
  for (auto _ : state) {
    benchmark::DoNotOptimize(bus.call(ping, QDBus::Block, 5000).type());
  }
}
BENCHMARK(BM_ReferenceBusPing)->Unit(benchmark::kMicrosecond);

// The service's share without the provider: a call its object refuses for
// its arguments passes the bus, the caller check and the object's dispatch,
// and is answered without a call to the provider.
void BM_ServiceWithoutProvider(benchmark::State& state) {
  QDBusConnection bus = QDBusConnection::systemBus();
  const QString service = comdbus::ServerBusName(orvwmi::kClsid);
  QDBusMessage create = QDBusMessage::createMethodCall(
      service, comdbus::kFactoryPath, comdbus::kFactoryInterface, "CreateInstance");
  create << QString::fromStdString(orvwmi::kClsid.ToString())
         << QString::fromStdString(IOrvWmi::kIid.ToString());
  const QDBusMessage created = bus.call(create, QDBus::Block, 5000);
  if (created.type() != QDBusMessage::ReplyMessage) {
    state.SkipWithError("service made no object");
    return;
  }
  const QString path = qdbus_cast<QDBusObjectPath>(created.arguments().value(0)).path();
  QDBusMessage refused =
      QDBusMessage::createMethodCall(service, path, "org.orvkeycenter.OrvWmi", "Int15");
  for (auto _ : state) {
    benchmark::DoNotOptimize(bus.call(refused, QDBus::Block, 5000).type());
  }
  bus.call(QDBusMessage::createMethodCall(service, path, "org.orvkeycenter.Com.Object", "Release"));
}
BENCHMARK(BM_ServiceWithoutProvider)->Unit(benchmark::kMicrosecond);

// The service's own step, made from here: ExecINT straight to the provider.
void BM_ProviderExecMethod(benchmark::State& state) {
  std::shared_ptr<WmiServices> services;
  if (Failed(Env().wmi.ConnectServer(orvwmi::kNamespace, services))) {
    state.SkipWithError("WMI namespace not reachable");
    return;
  }
  std::unique_ptr<WmiObject> definition;
  std::unique_ptr<WmiObject> signature;
  std::unique_ptr<WmiObject> input;
  if (Failed(services->GetObject(orvwmi::kClassDW, definition)) ||
      Failed(definition->GetMethod(orvwmi::kMethodExecInt, &signature, nullptr)) ||
      Failed(signature->SpawnInstance(input))) {
    state.SkipWithError("provider does not offer ExecINT");
    return;
  }
  input->Put("InEAX", static_cast<std::int32_t>(bios::kFunction));
  input->Put("InEBX", static_cast<std::int32_t>(bios::kCpuSpeed));
  for (auto _ : state) {
    std::unique_ptr<WmiObject> out;
    benchmark::DoNotOptimize(
        services->ExecMethod(orvwmi::kPathDW, orvwmi::kMethodExecInt, input.get(), out));
  }
}
BENCHMARK(BM_ProviderExecMethod)->Unit(benchmark::kMicrosecond);

// The provider's bus connection answers a ping by itself: one bare round
// trip to the provider's process.
void BM_ReferenceProviderPing(benchmark::State& state) {
  QDBusConnection bus = QDBusConnection::systemBus();
  QDBusMessage ping = QDBusMessage::createMethodCall(
      wmidbus::BusNameForNamespace(LocalNamespacePath(orvwmi::kNamespace)), "/",
      "org.freedesktop.DBus.Peer", "Ping");
  for (auto _ : state) {
    benchmark::DoNotOptimize(bus.call(ping, QDBus::Block, 5000).type());
  }
}
BENCHMARK(BM_ReferenceProviderPing)->Unit(benchmark::kMicrosecond);

// The floor of any call that crosses the bus twice: a bare ping of the
// service, then one of the provider.
void BM_ReferenceTwoPings(benchmark::State& state) {
  QDBusConnection bus = QDBusConnection::systemBus();
  QDBusMessage service = QDBusMessage::createMethodCall(comdbus::ServerBusName(orvwmi::kClsid), "/",
                                                        "org.freedesktop.DBus.Peer", "Ping");
  QDBusMessage provider = QDBusMessage::createMethodCall(
      wmidbus::BusNameForNamespace(LocalNamespacePath(orvwmi::kNamespace)), "/",
      "org.freedesktop.DBus.Peer", "Ping");
  for (auto _ : state) {
    benchmark::DoNotOptimize(bus.call(service, QDBus::Block, 5000).type());
    benchmark::DoNotOptimize(bus.call(provider, QDBus::Block, 5000).type());
  }
}
BENCHMARK(BM_ReferenceTwoPings)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orv

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
