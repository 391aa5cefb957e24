/*
 * Implements the service manager on systemd: a service is a unit file, written to or removed from
 * the unit folder, and the running systemd is told over the system bus to reload its units or stop
 * one. Permission to change services is judged by write access to files and folders rather than by
 * asking systemd. Where systemd does not run, the file work is still done and the bus calls are
 * skipped. Units in the vendor folders are seen by Exists but never written or deleted.
 */
#include "wmisvc/linux/SystemdServiceManager.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/debug/Debug.h"

namespace orv {
namespace {

QDBusMessage ManagerCall(const char* method, const QList<QVariant>& args) {
  QDBusMessage call =
      QDBusMessage::createMethodCall("org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                     "org.freedesktop.systemd1.Manager", method);
  call.setArguments(args);
  // Blocks the caller for at most 30 seconds; a timeout comes back as an error message like other
  // failures.
  return QDBusConnection::systemBus().call(call, QDBus::Block, 30000);
}

QString UnitName(std::string_view name) {
  return QString::fromUtf8(name.data(), static_cast<int>(name.size())) + ".service";
}

// The nearest folder on the way to `path` that exists.
std::filesystem::path ExistingAncestor(std::filesystem::path path) {
  std::error_code error;
  while (!path.empty() && !std::filesystem::exists(path, error)) {
    // The root is its own parent, so without this test the loop would not end there.
    if (path == path.parent_path()) break;
    path = path.parent_path();
  }
  return path;
}

}  // namespace

SystemdServiceManager::SystemdServiceManager() {
  const char* folder = std::getenv("ORV_SYSTEMD_UNIT_DIR");
  // With the folder set from outside, vendorFolders_ stays empty, so packaged units on the machine
  // do not affect the answers.
  if (folder && *folder) {
    unitFolder_ = folder;
  } else {
    unitFolder_ = "/etc/systemd/system";
    vendorFolders_ = {"/lib/systemd/system", "/usr/lib/systemd/system"};
  }
}

std::string SystemdServiceManager::UnitText(std::string_view name, std::string_view programPath) {
  std::string text;
  text += "[Unit]\n";
  text += "Description=" + std::string(name) + " BIOS-call service\n";
  text += "Requires=dbus.service\nAfter=dbus.service\n\n";
  text += "[Service]\n";
  // With Type=notify a start counts as complete only when the main process reports readiness, so
  // the program has to send that message.
  text += "Type=notify\nNotifyAccess=main\n";
  text += "ExecStart=\"" + std::string(programPath) + "\"\n";
  text += "User=root\n";
  // No [Install] section: started on demand, by bus activation or by hand.
  return text;
}

std::string SystemdServiceManager::UnitPath(std::string_view name) const {
  return unitFolder_ + "/" + std::string(name) + ".service";
}

// systemd creates this folder early at boot; its presence is the usual sign that systemd is the
// running init.
bool SystemdServiceManager::SystemdRuns() { return std::filesystem::exists("/run/systemd/system"); }

bool SystemdServiceManager::Reload() {
  if (!SystemdRuns()) return true;
  const QDBusMessage reply = ManagerCall("Reload", {});
  if (reply.type() == QDBusMessage::ErrorMessage) {
    DebugLine("orv.wmisvc", "systemd Reload: " + reply.errorMessage().toStdString());
    return false;
  }
  return true;
}

bool SystemdServiceManager::VendorUnitExists(std::string_view name) const {
  std::error_code error;
  for (const std::string& folder : vendorFolders_) {
    if (std::filesystem::exists(folder + "/" + std::string(name) + ".service", error)) return true;
  }
  return false;
}

// Whoever may put a unit into the unit folder may change the services. A
// system without systemd has no unit folder; there the one who may create it
// (root) may.
bool SystemdServiceManager::Open() {
  std::error_code error;
  if (std::filesystem::is_directory(unitFolder_, error)) {
    return access(unitFolder_.c_str(), W_OK) == 0;
  }
  const std::filesystem::path ancestor = ExistingAncestor(unitFolder_);
  return std::filesystem::is_directory(ancestor, error) && access(ancestor.c_str(), W_OK) == 0;
}

bool SystemdServiceManager::Exists(std::string_view name) {
  return std::filesystem::exists(UnitPath(name)) || VendorUnitExists(name);
}

bool SystemdServiceManager::Create(std::string_view name, std::string_view programPath) {
  const std::string path = UnitPath(name);
  const std::string temporary = path + ".new";
  std::error_code error;
  std::filesystem::create_directories(unitFolder_, error);
  {
    // Written beside the target and then renamed, so systemd never reads a half-written unit; the
    // inner block closes the file before the rename.
    std::ofstream out(temporary, std::ios::trunc);
    out << UnitText(name, programPath);
    if (!out.flush()) return false;
  }
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return false;
  }
  return Reload();
}

bool SystemdServiceManager::OpenForRemoval(std::string_view name) {
  // Without a unit file in the unit folder there is no file to test, so the folder decides.
  if (!std::filesystem::exists(UnitPath(name))) return Open();
  return access(UnitPath(name).c_str(), W_OK) == 0 || access(unitFolder_.c_str(), W_OK) == 0;
}

ServiceManager::StopResult SystemdServiceManager::Stop(std::string_view name) {
  if (!SystemdRuns()) return StopResult::NotRunning;
  const QDBusMessage reply = ManagerCall("StopUnit", {UnitName(name), QString("replace")});
  if (reply.type() != QDBusMessage::ErrorMessage) return StopResult::Stopped;
  // A unit systemd does not know cannot be running, so a removal may go on without a message.
  if (reply.errorName() == QLatin1String("org.freedesktop.systemd1.NoSuchUnit")) {
    return StopResult::NotRunning;
  }
  DebugLine("orv.wmisvc", "systemd StopUnit: " + reply.errorMessage().toStdString());
  return StopResult::Failed;
}

bool SystemdServiceManager::Delete(std::string_view name) {
  std::error_code error;
  const bool own = std::filesystem::exists(UnitPath(name), error);
  if (own && (!std::filesystem::remove(UnitPath(name), error) || error)) return false;
  // A packaged unit stays for the package to remove.
  if (!own && !VendorUnitExists(name)) return false;
  return Reload();
}

}  // namespace orv
