// MailWatch (installed as OrvMailWatch): checks the user's mailbox in the
// background and tells the hub whether mail is waiting.
#include <QApplication>

#include "mailwatch/AutostartEntry.h"
#include "mailwatch/MailWatchApp.h"
#include "platform/crypto/linux/SodiumDataProtection.h"
#include "platform/net/linux/LinuxNetwork.h"
#include "platform/paths/linux/XdgPaths.h"
#include "platform/registry/linux/FileRegistry.h"
#include "platform/ui/linux/QtMessageBoxes.h"
#include "platform/window/linux/LinuxWindowSystem.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("MailWatch"));
  // The dialog hides while polling; only its end ends the program.
  QApplication::setQuitOnLastWindowClosed(false);

  auto registry = orv::MakeLinuxRegistry();
  auto windows = orv::MakeLinuxWindowSystem();
  auto boxes = orv::MakeLinuxMessageBoxes();
  auto network = orv::MakeLinuxNetwork();
  auto crypto = orv::MakeLinuxDataProtection();
  if (!registry || !windows || !boxes || !network) return 1;

  orv::MailWatchServices services{*registry,         *windows,     *boxes,
                                  *network,          crypto.get(), orv::ConfigHome() / "autostart",
                                  orv::Pop3Options{}};
  orv::CMailWatchApp mailWatch(services);
  if (!mailWatch.InitInstance()) return 0;
  auto dialog = mailWatch.CreateMainDialog();
  QObject::connect(dialog.get(), &QDialog::finished, &app, [] { QApplication::quit(); });
  const int code = QApplication::exec();
  dialog.reset();  // its window goes before the window system
  return code;
}
