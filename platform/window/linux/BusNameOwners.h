#pragma once
// Who owns the windows' bus names, kept up to date from the bus's
// NameOwnerChanged signals, so that posting and finding a window need no
// round trip to the bus. Lives on the window system's bus thread; its
// answers may be read from any thread.
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/Win32Types.h"

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace orv {

class BusNameOwners final : public QObject {
 public:
  enum class Presence { Unknown, Absent, Present };

  // Follows the names on `connection` once Start() has run on the object's
  // thread; until the bus has listed its names once, every answer is
  // "unknown".
  explicit BusNameOwners(QDBusConnection connection);
  ~BusNameOwners() override;

  // Subscribes to the name changes, then asks for the current names without
  // waiting for the answer. Runs on the object's thread.
  void Start();

  // Whether the window with this handle is on the bus.
  Presence HandlePresence(HWND hwnd) const;
  // Every window handle on the bus; nullopt while unknown.
  std::optional<std::vector<HWND>> Handles() const;
  // The window that owns a class's bus name: kNoWindow when nobody owns it,
  // nullopt when that cannot be told without asking the window.
  std::optional<HWND> WindowOfClass(const std::string& classBusName) const;

  // Changes counted so far; an answer fetched from the bus is remembered only
  // when nothing changed while it was on its way.
  std::uint64_t Generation() const;
  void LearnClassOwner(const std::string& classBusName, const QString& owner, HWND hwnd,
                       std::uint64_t generationAsked);

  // The change of one name, as the bus reports it.
  void OwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
  // Every name on the bus, as the bus listed them once.
  void Listed(const QStringList& names);

 private:
  void ListArrived(QDBusPendingCallWatcher* call);

  QDBusConnection connection_;
  QDBusServiceWatcher* watcher_ = nullptr;  // child of this

  mutable std::mutex mutex_;
  bool listed_ = false;
  std::uint64_t generation_ = 0;
  // Present names of the windows' namespaces -> unique name of the owner
  // ("" when the name was listed but its owner is not known).
  std::unordered_map<std::string, std::string> owners_;
  // Names whose change arrived before the list: the change is already known.
  std::unordered_set<std::string> changedBeforeList_;
  // Unique connection name -> the window handle it owns.
  std::unordered_map<std::string, HWND> handleOfOwner_;
};

}  // namespace orv
