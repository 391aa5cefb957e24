#pragma once
// Follows the MPRIS media players on the session bus: players appearing and
// leaving (names "org.mpris.MediaPlayer2.*"), their PlaybackStatus and their
// current track. Every call to a player is asynchronous, so a player that
// hangs or vanishes in the middle of a call holds nothing up; values of the
// wrong type are reported on the debug channel and ignored.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>

#include "eqplugin/PlayerInterfaces.h"

namespace orv {

class MprisWatcher final : public QObject {
  Q_OBJECT

 public:
  struct Callbacks {
    // A player's state, reported when it appears and whenever it changes.
    std::function<void(const std::string& player, WMPPlayState state)> state;
    std::function<void(const std::string& player)> trackChanged;
    std::function<void(const std::string& player)> vanished;
  };

  MprisWatcher(QDBusConnection bus, Callbacks callbacks);
  // Subscribes to the bus and looks for the players already there.
  bool Start();

  // MPRIS PlaybackStatus text -> play state; nullopt for anything else.
  static std::optional<WMPPlayState> StateOf(const QString& playbackStatus);

 private slots:
  void OnNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
  void OnPropertiesChanged(const QDBusMessage& message);

 private:
  struct Player {
    QString owner;       // unique name of the connection that owns the name
    QString track;       // track id or URL of the current track
    bool known = false;  // its first state has been reported
  };
  void Appeared(const QString& name, const QString& owner);
  void Vanished(const QString& name);
  // `initial`: the first look at a player that just appeared.
  void FetchProperties(const QString& name, bool initial);
  void ApplyProperties(const QString& name, const QVariantMap& properties, bool initial);
  QString NameOfOwner(const QString& owner) const;

  QDBusConnection bus_;
  Callbacks callbacks_;
  std::map<QString, Player> players_;
};

}  // namespace orv
