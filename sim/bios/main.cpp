// OrvBiosSim: the simulated BIOS as a WMI provider of "\\\\.\\ROOT\\WMI".
//   OrvBiosSim run [--bus system|session] [--without DW|DWSi|both]
//                  [--fault missing-output|wrong-type|exit-mid-call]
//   OrvBiosSim set temperature|fan-count|cpu-mhz|cpu-mode VALUE [--bus ...]
//   OrvBiosSim press ID [--bus ...]
//   OrvBiosSim calls [--bus ...]
// The commands other than run talk to the running simulator on its bus.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/wmi/linux/DbusWmiProvider.h"
#include "sim/bios/BiosSimulator.h"

namespace {

using orv::BiosSimulator;

// Shared by both sides: Run registers the control object here and Command addresses its calls
// here. The introspection text repeats the interface name, so a change must be made there too.
constexpr const char* kControlPath = "/org/orvkeycenter/BiosSim";
constexpr const char* kControlInterface = "org.orvkeycenter.BiosSim";
constexpr const char* kNamespace = "\\\\.\\ROOT\\WMI";

int Usage() {
  std::fprintf(stderr,
               "usage: OrvBiosSim run [--bus system|session] [--without DW|DWSi|both]\n"
               "                      [--fault missing-output|wrong-type|exit-mid-call]\n"
               "       OrvBiosSim set temperature|fan-count|cpu-mhz|cpu-mode VALUE\n"
               "       OrvBiosSim press ID\n"
               "       OrvBiosSim calls\n"
               "       (each with --bus system|session; ORV_WMI_BUS sets the default)\n");
  return 2;
}

// Base 0 lets the prefix choose the notation: 0x7A gives 122, 122 gives 122 and 010 gives 8.
// Trailing characters, as in 12x, fail through the end pointer. A number too large even for
// strtoull comes back as its maximum and is caught by the 32-bit limit. The output is written only
// on success.
bool ParseNumber(const std::string& text, std::uint32_t& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const unsigned long long number = std::strtoull(text.c_str(), &end, 0);
  if (*end != '\0' || number > 0xFFFFFFFFull) return false;
  value = static_cast<std::uint32_t>(number);
  return true;
}

// The control interface of the running simulator.
class Control final : public QDBusVirtualObject {
 public:
  // Keeps references only, so the simulator and the provider must outlive this object.
  Control(BiosSimulator& sim, orv::DbusWmiProvider& provider) : sim_(sim), provider_(provider) {}

  // Describes the calls to D-Bus tools. It is not consulted when a call arrives, so its names and
  // types have to be kept in step with handleMessage by hand.
  QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"org.orvkeycenter.BiosSim\">"
        "<method name=\"Set\"><arg name=\"name\" type=\"s\" direction=\"in\"/>"
        "<arg name=\"value\" type=\"u\" direction=\"in\"/></method>"
        "<method name=\"Press\"><arg name=\"id\" type=\"u\" direction=\"in\"/></method>"
        "<method name=\"Calls\"><arg name=\"calls\" type=\"as\" direction=\"out\"/></method>"
        "</interface>");
  }

  // Returning false hands the message back to QtDBus as not handled; true means a reply has been
  // sent here. Each branch compares the signature before it indexes the arguments, which
  // guarantees that args[0] and args[1] exist and have the expected types.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != QLatin1String(kControlInterface)) return false;
    const QList<QVariant> args = message.arguments();
    QDBusMessage reply;
    if (message.member() == QLatin1String("Set") && message.signature() == QLatin1String("su")) {
      reply = sim_.Set(args[0].toString().toStdString(), args[1].toUInt())
                  ? message.createReply()
                  : message.createErrorReply(QDBusError::InvalidArgs, "unknown value name");
    } else if (message.member() == QLatin1String("Press") &&
               message.signature() == QLatin1String("u")) {
      // The event goes straight out through the provider and does not pass through the simulator,
      // so a press leaves no line in the list that Calls returns.
      provider_.RaiseEvent(orv::biosclasses::ButtonEvent(args[0].toUInt()));
      reply = message.createReply();
    } else if (message.member() == QLatin1String("Calls") && message.signature().isEmpty()) {
      QStringList calls;
      for (const auto& line : sim_.Calls()) calls << QString::fromStdString(line);
      reply = message.createReply(calls);
    } else {
      // A known member with the wrong argument types lands here as well, for instance Set with a
      // signed value.
      reply = message.createErrorReply(QDBusError::InvalidArgs, "unknown call or arguments");
    }
    connection.send(reply);
    return true;
  }

 private:
  BiosSimulator& sim_;
  orv::DbusWmiProvider& provider_;
};

void OnTerminate(int) { QCoreApplication::quit(); }

// Serves until the event loop ends. The simulator, the provider and the control object are created
// in that order because each needs the ones before it, and they are destroyed in reverse. An
// unknown word for either option prints the usage before the provider is started.
int Run(orv::wmidbus::Bus bus, const std::string& without, const std::string& fault) {
  bool withDW = true;
  bool withDWSi = true;
  if (without == "DW") {
    withDW = false;
  } else if (without == "DWSi") {
    withDWSi = false;
  } else if (without == "both") {
    withDW = withDWSi = false;
  } else if (!without.empty()) {
    return Usage();
  }
  BiosSimulator sim(withDW, withDWSi);
  if (fault == "missing-output") {
    sim.SetFault(orv::SimFault::MissingOutput);
  } else if (fault == "wrong-type") {
    sim.SetFault(orv::SimFault::WrongType);
  } else if (fault == "exit-mid-call") {
    sim.SetFault(orv::SimFault::ExitMidCall);
  } else if (!fault.empty()) {
    return Usage();
  }
  std::string error;
  auto provider = orv::DbusWmiProvider::Start(bus, kNamespace, sim, error);
  if (!provider) {
    std::fprintf(stderr, "OrvBiosSim: %s\n", error.c_str());
    return 1;
  }
  Control control(sim, *provider);
  // The control object shares the provider's connection, so Command can reach it under the bus
  // name it derives from the namespace.
  QDBusConnection connection = provider->Connection();
  if (!connection.registerVirtualObject(kControlPath, &control)) {
    std::fprintf(stderr, "OrvBiosSim: control path taken\n");
    return 1;
  }
  std::signal(SIGTERM, OnTerminate);
  std::signal(SIGINT, OnTerminate);
  const int code = QCoreApplication::exec();
  // The path is released while the control object still exists, so no message can be routed to it
  // once it is destroyed.
  connection.unregisterObject(kControlPath);
  return code;
}

// Sends one control call to a running simulator and turns the outcome into an exit status: 0 for a
// reply, 1 for anything else.
int Command(orv::wmidbus::Bus bus, const std::string& member, const QList<QVariant>& args) {
  QDBusConnection connection = orv::wmidbus::Connect(bus);
  QDBusMessage call =
      QDBusMessage::createMethodCall(orv::wmidbus::BusNameForNamespace("ROOT\\WMI"), kControlPath,
                                     kControlInterface, QString::fromStdString(member));
  call.setArguments(args);
  // Blocks for at most 5000 ms. No running simulator, a timeout and a refusal such as an unknown
  // value name all come back as an error message, whose text is printed below.
  const QDBusMessage reply = connection.call(call, QDBus::Block, 5000);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    std::fprintf(stderr, "OrvBiosSim: %s\n", QDBusError(reply).message().toUtf8().constData());
    return 1;
  }
  if (member == "Calls") {
    // value(0) gives an empty variant when the reply has no arguments, so nothing is printed then.
    for (const QString& line : reply.arguments().value(0).toStringList()) {
      std::printf("%s\n", line.toUtf8().constData());
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Whatever is not an option with its value is collected here, so options may stand before or
  // after the command.
  std::vector<std::string> words;
  orv::wmidbus::Bus bus = orv::wmidbus::DefaultBus();
  std::string without;
  std::string fault;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option at the very end has no value and is kept as a word. The checks below then refuse
    // it: "run --bus" makes two words where run allows one.
    if ((arg == "--bus" || arg == "--without" || arg == "--fault") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--bus") {
        auto chosen = orv::wmidbus::BusFromName(value);
        if (!chosen) return Usage();
        bus = *chosen;
      } else if (arg == "--without") {
        without = value;
      } else {
        fault = value;
      }
    } else {
      words.push_back(arg);
    }
  }
  if (words.empty()) return Usage();
  std::uint32_t value = 0;
  if (words[0] == "run" && words.size() == 1) return Run(bus, without, fault);
  if (words[0] == "set" && words.size() == 3 && ParseNumber(words[2], value)) {
    // The value must travel as an unsigned 32-bit integer, because the receiver accepts only the
    // signature "su"; a plain int would be sent as "i" and refused.
    return Command(bus, "Set",
                   {QString::fromStdString(words[1]), QVariant::fromValue<uint>(value)});
  }
  if (words[0] == "press" && words.size() == 2 && ParseNumber(words[1], value)) {
    return Command(bus, "Press", {QVariant::fromValue<uint>(value)});
  }
  if (words[0] == "calls" && words.size() == 1) return Command(bus, "Calls", {});
  // Reached by unknown commands, wrong word counts and numbers that do not parse.
  return Usage();
}
