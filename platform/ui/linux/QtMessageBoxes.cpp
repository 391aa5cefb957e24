/*
 * Shows a modal QMessageBox and translates the pressed button into the ID codes of MessageBoxes.
 * Show asks HasDisplay first, then calls RunBox directly on the GUI thread or through a blocking
 * queued call from a worker thread. Either way the caller is held until the box is closed.
 */
#include "platform/ui/linux/QtMessageBoxes.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QThread>

#include "platform/debug/Debug.h"

namespace orv {
namespace {

bool HasDisplay() {
  // Widgets need a full QApplication, so a plain QCoreApplication is not enough. The cast also
  // gives null when no application object exists.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

QMessageBox::Icon ToQt(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::Information:
      return QMessageBox::Information;
    case BoxIcon::Warning:
      return QMessageBox::Warning;
    case BoxIcon::Error:
      return QMessageBox::Critical;
    case BoxIcon::Question:
      return QMessageBox::Question;
    case BoxIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

int RunBox(const QString& text, const QString& caption, BoxIcon icon, BoxButtons buttons) {
  QMessageBox box(ToQt(icon), caption, text);
  switch (buttons) {
    case BoxButtons::Ok:
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case BoxButtons::OkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    case BoxButtons::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
  }
  // exec runs a nested event loop, so other events of the GUI thread are still handled while the
  // box is open.
  switch (box.exec()) {
    case QMessageBox::Cancel:
      return IDCANCEL;
    case QMessageBox::Yes:
      return IDYES;
    case QMessageBox::No:
      return IDNO;
    case QMessageBox::Ok:
      return IDOK;
    default:
      // Closed with Escape or the title bar: the button Windows reports then.
      return buttons == BoxButtons::YesNo ? IDNO
                                          : (buttons == BoxButtons::OkCancel ? IDCANCEL : IDOK);
  }
}

}  // namespace

int QtMessageBoxes::Show(HWND /*owner*/, std::string_view text, std::string_view caption,
                         BoxIcon icon, BoxButtons buttons) {
  if (!HasDisplay()) {
    DebugLine("orv.ui", "message box \"" + std::string(caption) + "\": " + std::string(text));
    return IDOK;
  }
  // The size is passed along because a string_view need not end in a zero byte.
  const QString qtText = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  const QString qtCaption =
      QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()));
  QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  // A blocking queued call to the caller's own thread would deadlock, so the GUI thread runs the
  // box directly.
  if (QThread::currentThread() == app->thread()) return RunBox(qtText, qtCaption, icon, buttons);
  // Widgets live on the GUI thread; a worker's box waits for it there.
  int result = IDOK;
  // Capturing locals by reference works because the call returns only after the lambda has run.
  // The GUI thread must be processing events and must not be waiting for this worker, or both
  // would hang.
  QMetaObject::invokeMethod(
      app, [&] { result = RunBox(qtText, qtCaption, icon, buttons); },
      Qt::BlockingQueuedConnection);
  return result;
}

std::unique_ptr<MessageBoxes> MakeLinuxMessageBoxes() { return std::make_unique<QtMessageBoxes>(); }

}  // namespace orv
