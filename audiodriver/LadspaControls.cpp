/*
 * Sets the control ports of a running equaliser sink over a peer-to-peer D-Bus connection. Connect
 * opens the socket under a fresh QtDBus name, and the object keeps only that name. Set finds the
 * connection again by the name, sends one blocking property write and reports whether the server
 * accepted it. The destructor closes the connection under the same name.
 */
#include "audiodriver/LadspaControls.h"

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>
#include <atomic>

#include "platform/debug/Debug.h"

namespace orv {
namespace {

constexpr std::string_view kCategory = "orv.audiodriver";
constexpr int kReplyTimeoutMs = 2000;

// A D-Bus address value: bytes outside the unescaped set as %xx.
std::string AddressValue(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string escaped;
  // The bytes are taken as unsigned so that the shift below yields 0 to 15 for values above 0x7F
  // too. A space (0x20) becomes "%20", and the byte 0xC3 becomes "%c3".
  for (const unsigned char c : text) {
    // Characters such as ',' and ';' separate parts of a D-Bus address, so leaving them raw would
    // cut the path short.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
    if (plain) {
      escaped += static_cast<char>(c);
    } else {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 0xF];
    }
  }
  return escaped;
}

}  // namespace

std::filesystem::path LadspaControls::SocketBeside(const std::filesystem::path& nativeSocket) {
  return nativeSocket.parent_path() / "dbus-socket";
}

std::unique_ptr<LadspaControls> LadspaControls::Connect(const std::filesystem::path& socket) {
  // QtDBus keeps connections by name in one process-wide table. A new number for each attempt
  // keeps one object's disconnect from closing another's connection.
  static std::atomic<unsigned> connections{0};
  std::error_code error;
  // With the error code overload, a path that cannot be examined counts as absent instead of
  // throwing.
  if (!std::filesystem::exists(socket, error)) return nullptr;
  const QString name = QStringLiteral("orv.audiodriver.ladspa.%1").arg(++connections);
  const QDBusConnection connection = QDBusConnection::connectToPeer(
      QString::fromStdString("unix:path=" + AddressValue(socket.string())), name);
  if (!connection.isConnected()) {
    DebugLine(kCategory, "the sound server's D-Bus socket does not answer: " +
                             connection.lastError().message().toStdString());
    // The name stays in QtDBus's table even after a failed attempt, so it is removed here; no
    // object exists yet whose destructor would do it.
    QDBusConnection::disconnectFromPeer(name);
    return nullptr;
  }
  return std::unique_ptr<LadspaControls>(new LadspaControls(name.toStdString()));
}

LadspaControls::~LadspaControls() {
  QDBusConnection::disconnectFromPeer(QString::fromStdString(name_));
}

bool LadspaControls::Set(std::uint32_t sink, std::span<const double> values) {
  // This looks up the open connection and does not create one; an unknown name gives an
  // unconnected object.
  const QDBusConnection connection(QString::fromStdString(name_));
  if (!connection.isConnected()) return false;
  // (ad ab): the values, and for each whether to use the port's default.
  QDBusArgument parameters;
  parameters.beginStructure();
  // Both arrays need the same length: ten gains go with ten false flags, each meaning that the
  // given value is used.
  parameters << QList<double>(values.begin(), values.end())
             << QList<bool>(static_cast<qsizetype>(values.size()), false);
  parameters.endStructure();
  // The service name is empty because a peer-to-peer connection has no bus daemon to route by
  // name. Sink 3 is addressed as /org/pulseaudio/core1/sink3.
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString(), QStringLiteral("/org/pulseaudio/core1/sink%1").arg(sink),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
  // Properties.Set takes its value as a D-Bus variant, hence the QDBusVariant around the
  // structure.
  call << QStringLiteral("org.PulseAudio.Ext.Ladspa1") << QStringLiteral("AlgorithmParameters")
       << QVariant::fromValue(QDBusVariant(QVariant::fromValue(parameters)));
  // Blocks the caller for up to two seconds; a timeout comes back as an error message and so ends
  // in false.
  const QDBusMessage reply = connection.call(call, QDBus::Block, kReplyTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    DebugLine(kCategory,
              "the equaliser's controls were not set: " + reply.errorMessage().toStdString());
    return false;
  }
  return true;
}

}  // namespace orv
