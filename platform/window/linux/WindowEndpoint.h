#pragma once
// The bus face of one window. It lives on the window system's bus thread, so
// a window answers FindWindow and GetClassName even while its own thread is
// busy; messages are handed to the window thread and Send is answered once
// the window procedure has run.
#include <QDBusContext>
#include <QObject>
#include <QString>

#include "common/Win32Types.h"

namespace orv {

class WindowEndpoint final : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.orvkeycenter.Window")

 public:
  WindowEndpoint(HWND hwnd, QString className);

 public Q_SLOTS:
  Q_NOREPLY void Post(uint msg, qulonglong wParam, qlonglong lParam);
  qlonglong Send(uint msg, qulonglong wParam, qlonglong lParam);
  bool Show(int command);
  bool SetForeground();
  QString GetClassName();
  qulonglong Handle();

 private:
  bool Forward(int kind, uint msg, qulonglong wParam, qlonglong lParam);

  const HWND hwnd_;
  const QString className_;
};

}  // namespace orv
