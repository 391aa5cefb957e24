/*
 * Turns the D-Bus traffic of MPRIS players into three callbacks: a state, a track change and a
 * departure. Start subscribes to the signals and then lists the names already on the bus; both
 * routes lead to Appeared, which enters the player in players_ and asks for its properties. That
 * reply and later PropertiesChanged signals meet in ApplyProperties, which compares them with the
 * stored track and reports. The known flag of an entry keeps the reports in order: no track change
 * or departure goes out for a player whose state was never reported.
 */
#include "eqplugin/host/MprisWatcher.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include "platform/debug/Debug.h"

namespace orv {
namespace {

constexpr std::string_view kCategory = "orv.pluginhost";
const QString kPlayerPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString kPlayerPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr int kCallTimeoutMs = 5000;

void Diagnostic(const QString& text) { DebugLine(kCategory, text.toStdString()); }

// Values nested in a variant arrive still marshalled.
QVariant Unwrap(const QVariant& value) {
  // Takes off one variant layer only; a value that is not wrapped comes back unchanged, so callers
  // may pass either kind.
  if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
    return qvariant_cast<QDBusVariant>(value).variant();
  }
  return value;
}

// Accepts a map still marshalled as QDBusArgument, whose type is checked before the cast, or a
// ready QVariantMap. Nullopt means the wrong type; an empty map is still a map.
std::optional<QVariantMap> AsMap(const QVariant& value) {
  const QVariant unwrapped = Unwrap(value);
  if (unwrapped.userType() == qMetaTypeId<QDBusArgument>()) {
    const auto argument = qvariant_cast<QDBusArgument>(unwrapped);
    if (argument.currentType() != QDBusArgument::MapType) return std::nullopt;
    return qdbus_cast<QVariantMap>(argument);
  }
  if (unwrapped.userType() == QMetaType::QVariantMap) return unwrapped.toMap();
  return std::nullopt;
}

// What identifies the current track, as "key=value": its track id, else its
// URL, else its title. Players fill the metadata in steps while a track
// loads, so only ids of the same key are compared.
// Track ids that stand for "no track" (MPRIS's own, and mpv's while it loads).
bool IsPlaceholderTrack(const QString& id) {
  // Only the last path segment counts, in lower case: "/org/mpris/MediaPlayer2/TrackList/NoTrack"
  // gives "notrack".
  const QString last = id.section(QLatin1Char('/'), -1).toLower();
  return last == QLatin1String("notrack") || last == QLatin1String("noplaylist");
}

QString TrackOf(const QVariantMap& metadata) {
  for (const char* key : {"mpris:trackid", "xesam:url", "xesam:title"}) {
    const QVariant value = Unwrap(metadata.value(QLatin1String(key)));
    QString text;
    // The track id may arrive as an object path or as a plain string; both yield the same text.
    if (value.userType() == qMetaTypeId<QDBusObjectPath>()) {
      text = qvariant_cast<QDBusObjectPath>(value).path();
    } else if (value.userType() == QMetaType::QString) {
      text = value.toString();
    }
    if (!text.isEmpty() && !IsPlaceholderTrack(text))
      return QLatin1String(key) + QLatin1Char('=') + text;
  }
  return {};
}

bool AnotherTrack(const QString& before, const QString& after) {
  if (before.isEmpty() || after.isEmpty() || before == after) return false;
  // Compares the text before the first "=", so an "=" inside a URL does no harm.
  // "mpris:trackid=/t/1" to "mpris:trackid=/t/2" is another track; "xesam:title=A" to
  // "mpris:trackid=/t/1" is not, as it may be the same track with more metadata.
  return before.section(QLatin1Char('='), 0, 0) == after.section(QLatin1Char('='), 0, 0);
}

}  // namespace

MprisWatcher::MprisWatcher(QDBusConnection bus, Callbacks callbacks)
    : bus_(std::move(bus)), callbacks_(std::move(callbacks)) {}

std::optional<WMPPlayState> MprisWatcher::StateOf(const QString& playbackStatus) {
  if (playbackStatus == QLatin1String("Playing")) return wmppsPlaying;
  if (playbackStatus == QLatin1String("Paused")) return wmppsPaused;
  if (playbackStatus == QLatin1String("Stopped")) return wmppsStopped;
  return std::nullopt;
}

bool MprisWatcher::Start() {
  if (!bus_.isConnected()) return false;
  const QString busService = QStringLiteral("org.freedesktop.DBus");
  // Subscribing comes before ListNames, so a player that starts in between is still announced by
  // the signal.
  bool ok = bus_.connect(busService, QStringLiteral("/org/freedesktop/DBus"), busService,
                         QStringLiteral("NameOwnerChanged"), this,
                         SLOT(OnNameOwnerChanged(QString, QString, QString)));
  // The empty service name lets the signal in from any sender; OnPropertiesChanged picks out the
  // players. The connect stands left of "&& ok" so that it runs even when the first one failed.
  ok = bus_.connect(QString(), kPlayerPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                    SLOT(OnPropertiesChanged(QDBusMessage))) &&
       ok;
  if (!ok) Diagnostic(QStringLiteral("cannot subscribe to the bus's signals"));
  // The players already there; their owners are asked one by one.
  QDBusMessage list = QDBusMessage::createMethodCall(
      busService, QStringLiteral("/org/freedesktop/DBus"), busService, QStringLiteral("ListNames"));
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(list, kCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    QDBusPendingReply<QStringList> reply = *call;
    if (reply.isError()) {
      Diagnostic(QStringLiteral("cannot list the bus's names: ") + reply.error().message());
      return;
    }
    for (const QString& name : reply.value()) {
      if (!name.startsWith(kPlayerPrefix)) continue;
      auto* owner = new QDBusPendingCallWatcher(
          bus_.interface()->asyncCall(QStringLiteral("GetNameOwner"), name), this);
      connect(owner, &QDBusPendingCallWatcher::finished, this,
              [this, name](QDBusPendingCallWatcher* ownerCall) {
                ownerCall->deleteLater();
                QDBusPendingReply<QString> ownerReply = *ownerCall;
                // NameOwnerChanged may have entered the player while this reply was under way. A
                // second Appeared would reset its entry and report its state again.
                if (!ownerReply.isError() && !players_.contains(name))
                  Appeared(name, ownerReply.value());
              });
    }
  });
  // Speaks for the two subscriptions only; the list of names is answered later, from the event
  // loop.
  return ok;
}

void MprisWatcher::OnNameOwnerChanged(const QString& name, const QString& oldOwner,
                                      const QString& newOwner) {
  if (!name.startsWith(kPlayerPrefix)) return;
  // When a name passes straight from ":1.5" to ":1.9", both owners are set and both steps run.
  // Vanished must go first, because Appeared overwrites the entry and its known flag, and the
  // departure would go unreported.
  if (!oldOwner.isEmpty()) Vanished(name);
  if (!newOwner.isEmpty()) Appeared(name, newOwner);
}

void MprisWatcher::Appeared(const QString& name, const QString& owner) {
  players_[name] = Player{owner, {}, false};
  Diagnostic(QStringLiteral("player %1 appeared").arg(name));
  FetchProperties(name, true);
}

void MprisWatcher::Vanished(const QString& name) {
  const auto found = players_.find(name);
  if (found == players_.end()) return;
  // Copied before the erase, which destroys the entry.
  const bool known = found->second.known;
  players_.erase(found);
  Diagnostic(QStringLiteral("player %1 left").arg(name));
  if (known && callbacks_.vanished) callbacks_.vanished(name.toStdString());
}

void MprisWatcher::FetchProperties(const QString& name, bool initial) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(name, kPlayerPath, kProperties, QStringLiteral("GetAll"));
  call << kPlayerInterface;
  // operator[] would add an empty entry for an unknown name, so callers must pass one that is in
  // players_. The owner is captured to match the reply against later.
  const QString owner = players_[name].owner;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, name, owner, initial](QDBusPendingCallWatcher* pending) {
            pending->deleteLater();
            const auto found = players_.find(name);
            // Gone, or another program took the name meanwhile.
            if (found == players_.end() || found->second.owner != owner) return;
            const QDBusMessage reply = pending->reply();
            // After a failed first call the entry stays with known unset; a later signal with a
            // valid PlaybackStatus can still bring the first report.
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
              Diagnostic(QStringLiteral("player %1 did not give its properties: %2")
                             .arg(name, reply.errorMessage()));
              return;
            }
            const auto properties = AsMap(reply.arguments().at(0));
            if (!properties) {
              Diagnostic(QStringLiteral("player %1 gave properties of the wrong type").arg(name));
              return;
            }
            ApplyProperties(name, *properties, initial);
          });
}

// Signals carry the sender's unique name, not the "org.mpris" one, hence this search by owner. An
// empty result means that the sender is not a player in the map.
QString MprisWatcher::NameOfOwner(const QString& owner) const {
  for (const auto& [name, player] : players_) {
    if (player.owner == owner) return name;
  }
  return {};
}

void MprisWatcher::OnPropertiesChanged(const QDBusMessage& message) {
  const QString name = NameOfOwner(message.service());
  if (name.isEmpty()) return;
  const QList<QVariant> args = message.arguments();
  if (args.size() < 2 || args.at(0).userType() != QMetaType::QString) {
    Diagnostic(QStringLiteral("player %1 sent a malformed PropertiesChanged").arg(name));
    return;
  }
  // The same signal also announces changes of a player's other interfaces.
  if (args.at(0).toString() != kPlayerInterface) return;
  const auto changed = AsMap(args.at(1));
  if (!changed) {
    Diagnostic(QStringLiteral("player %1 sent changed properties of the wrong type").arg(name));
    return;
  }
  ApplyProperties(name, *changed, false);
  // Properties announced without their value are fetched again.
  if (args.size() >= 3 &&
      Unwrap(args.at(2)).toStringList().contains(QStringLiteral("PlaybackStatus"))) {
    // Not an initial look, so a reply without a usable status leaves the last state standing
    // instead of reporting stopped.
    FetchProperties(name, false);
  }
}

void MprisWatcher::ApplyProperties(const QString& name, const QVariantMap& properties,
                                   bool initial) {
  Player& player = players_[name];
  const std::string id = name.toStdString();
  bool trackChanged = false;
  if (properties.contains(QStringLiteral("Metadata"))) {
    if (const auto metadata = AsMap(properties.value(QStringLiteral("Metadata")))) {
      const QString track = TrackOf(*metadata);
      // The first look only records the track; there is nothing earlier to compare it with.
      trackChanged = !initial && player.known && AnotherTrack(player.track, track);
      if (trackChanged) {
        Diagnostic(QStringLiteral("player %1: track %2 -> %3").arg(name, player.track, track));
      }
      // Metadata without a usable id keeps the old track, so track 1, then nothing, then track 2
      // under the same key still counts as a change.
      if (!track.isEmpty()) player.track = track;
    } else {
      Diagnostic(QStringLiteral("player %1: Metadata of the wrong type ignored").arg(name));
    }
  }
  std::optional<WMPPlayState> state;
  if (properties.contains(QStringLiteral("PlaybackStatus"))) {
    const QVariant status = Unwrap(properties.value(QStringLiteral("PlaybackStatus")));
    // A status that is not a string leaves state empty and is treated like an unknown text.
    if (status.userType() == QMetaType::QString) state = StateOf(status.toString());
    if (!state) {
      Diagnostic(
          QStringLiteral("player %1: PlaybackStatus \"%2\" ignored").arg(name, status.toString()));
      // A player must count as something once it is there.
      if (initial) state = wmppsStopped;
    }
  } else if (initial) {
    Diagnostic(QStringLiteral("player %1 has no PlaybackStatus; counted as stopped").arg(name));
    state = wmppsStopped;
  }
  // The state is not compared with the one before, so the callback can receive the same state
  // twice in a row.
  if (state) {
    Diagnostic(QStringLiteral("player %1: state %2").arg(name).arg(*state));
    player.known = true;
    if (callbacks_.state) callbacks_.state(id, *state);
  }
  // Goes out after the state, so a listener that gets both from one message already knows the new
  // state.
  if (trackChanged && player.known && callbacks_.trackChanged) {
    Diagnostic(QStringLiteral("player %1: next track").arg(name));
    callbacks_.trackChanged(id);
  }
}

}  // namespace orv
