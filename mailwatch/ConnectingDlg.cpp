#include "mailwatch/ConnectingDlg.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>

#include "mailwatch/DialogUnits.h"
#include "mailwatch/MailIcons.h"

namespace orv {

CConnectingDlg::CConnectingDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("connectingDialog"));
  setModal(false);
  setFont(DialogFont());
  const DialogUnits du(font());
  setFixedSize(du.X(147), du.Y(46));
  auto* icon = new QLabel(this);
  const QRect iconRect = du.Rect(14, 11, 21, 21);
  icon->setGeometry(iconRect);
  icon->setPixmap(ConnectingPixmap(qMin(iconRect.width(), iconRect.height())));
  auto* text = new QLabel(QString::fromLatin1(kText), this);
  text->setObjectName(QStringLiteral("connectingText"));
  text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  text->setGeometry(du.Rect(40, 13, 100, 21));
  if (const QScreen* screen = QApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

void CConnectingDlg::ShowNow() {
  show();
  raise();
  repaint();
  // Let the window system map and paint the window before the login blocks
  // this thread; user input waits until the check is over.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace orv
