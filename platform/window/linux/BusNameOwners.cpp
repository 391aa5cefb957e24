/*
 * Keeps a picture in memory of who owns the window names on the bus, so lookups need only a mutex.
 * Start subscribes to owner changes and then asks for the current names; OwnerChanged applies each
 * signal, and Listed merges the one-time list around what the signals already settled. The list
 * carries names without owners, so an owner stays empty until a signal or LearnClassOwner supplies
 * it.
 */
#include "platform/window/linux/BusNameOwners.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

#include "platform/debug/Debug.h"
#include "platform/window/linux/BusNames.h"

namespace orv {
namespace {

constexpr std::string_view kCategory = "orv.window";

// The namespace a prefix lies in, as a watch pattern: "a.b*" follows the
// name "a.b" and every name under it.
QString NamespacePattern(std::string_view prefix) {
  // Cuts at the last dot: "org.orvkeycenter.Hwnd.h" becomes "org.orvkeycenter.Hwnd*", because the
  // final "h" only begins a name element and is no namespace.
  prefix = prefix.substr(0, prefix.rfind('.'));
  return QString::fromLatin1(prefix.data(), static_cast<qsizetype>(prefix.size())) + u'*';
}

bool OfOurWindows(std::string_view name) {
  return name.starts_with(kHandleNamePrefix) || name.starts_with(kWindowNamePrefix);
}

}  // namespace

BusNameOwners::BusNameOwners(QDBusConnection connection) : connection_(std::move(connection)) {}

BusNameOwners::~BusNameOwners() = default;

void BusNameOwners::Start() {
  // The subscription goes out before the question, so every change after
  // the list's moment arrives as a signal.
  watcher_ = new QDBusServiceWatcher(this);
  watcher_->setConnection(connection_);
  watcher_->setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
  watcher_->setWatchedServices(
      {NamespacePattern(kHandleNamePrefix), NamespacePattern(kWindowNamePrefix)});
  connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this, &BusNameOwners::OwnerChanged);

  const QDBusMessage list = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
  auto* call = new QDBusPendingCallWatcher(connection_.asyncCall(list), this);
  connect(call, &QDBusPendingCallWatcher::finished, this, &BusNameOwners::ListArrived);
}

void BusNameOwners::ListArrived(QDBusPendingCallWatcher* call) {
  // Deletion waits for the event loop, so the reply can still be read from the call below.
  call->deleteLater();
  const QDBusPendingReply<QStringList> reply = *call;
  if (reply.isError()) {
    // Answers stay "unknown": posts go out unchecked, lookups ask the bus.
    DebugLine(kCategory, "cannot list the bus names: " + reply.error().message().toStdString());
    return;
  }
  Listed(reply.value());
}

void BusNameOwners::Listed(const QStringList& names) {
  std::lock_guard lock(mutex_);
  for (const QString& name : names) {
    std::string text = name.toStdString();
    // A name released before the list is handled must not be brought back by it.
    if (!OfOurWindows(text) || changedBeforeList_.contains(text)) continue;
    owners_.try_emplace(std::move(text));
  }
  changedBeforeList_.clear();
  listed_ = true;
  ++generation_;
}

void BusNameOwners::OwnerChanged(const QString& name, const QString& oldOwner,
                                 const QString& newOwner) {
  const std::string text = name.toStdString();
  // The watch patterns also match names such as the bare "org.orvkeycenter.Hwnd", which belong to
  // no window.
  if (!OfOurWindows(text)) return;
  std::lock_guard lock(mutex_);
  // Counts releases as well as claims, so LearnClassOwner drops an answer that was asked for
  // before either.
  ++generation_;
  if (!listed_) changedBeforeList_.insert(text);
  if (newOwner.isEmpty()) {
    owners_.erase(text);
  } else {
    owners_[text] = newOwner.toStdString();
  }
  if (const auto hwnd = HandleFromBusName(text)) {
    if (!oldOwner.isEmpty()) {
      // When the name of handle 0x10010 passes from ":1.5" to ":1.7", the entry for ":1.5" goes
      // and ":1.7" gets 0x10010. An entry that by now holds another handle is left alone.
      auto it = handleOfOwner_.find(oldOwner.toStdString());
      if (it != handleOfOwner_.end() && it->second == *hwnd) handleOfOwner_.erase(it);
    }
    if (!newOwner.isEmpty()) handleOfOwner_[newOwner.toStdString()] = *hwnd;
  }
}

BusNameOwners::Presence BusNameOwners::HandlePresence(HWND hwnd) const {
  const std::string name = HandleBusName(hwnd);
  std::lock_guard lock(mutex_);
  // A signal can prove presence before the list arrives; absence needs the list.
  if (owners_.contains(name)) return Presence::Present;
  return listed_ ? Presence::Absent : Presence::Unknown;
}

std::optional<std::vector<HWND>> BusNameOwners::Handles() const {
  std::lock_guard lock(mutex_);
  if (!listed_) return std::nullopt;
  std::vector<HWND> handles;
  for (const auto& [name, owner] : owners_) {
    // Class names share this map; they do not parse as handles and drop out here.
    if (auto hwnd = HandleFromBusName(name)) handles.push_back(*hwnd);
  }
  return handles;
}

// Joins two maps: the class name gives the owner's connection, and that connection gives its
// handle. This works because a window claims both names on one connection of its own.
std::optional<HWND> BusNameOwners::WindowOfClass(const std::string& classBusName) const {
  std::lock_guard lock(mutex_);
  auto it = owners_.find(classBusName);
  if (it == owners_.end()) return listed_ ? std::optional<HWND>(kNoWindow) : std::nullopt;
  if (it->second.empty()) return std::nullopt;
  auto handle = handleOfOwner_.find(it->second);
  if (handle == handleOfOwner_.end()) return std::nullopt;
  return handle->second;
}

std::uint64_t BusNameOwners::Generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

void BusNameOwners::LearnClassOwner(const std::string& classBusName, const QString& owner,
                                    HWND hwnd, std::uint64_t generationAsked) {
  if (owner.isEmpty()) return;
  std::lock_guard lock(mutex_);
  // The caller reads Generation() before asking the bus. If it was 7 then and is 8 now, some
  // window name changed meanwhile and the answer may be stale.
  if (generation_ != generationAsked) return;
  owners_[classBusName] = owner.toStdString();
  handleOfOwner_[owner.toStdString()] = hwnd;
}

}  // namespace orv
