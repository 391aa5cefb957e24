#include "osd/OsdWindow.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <array>

namespace orv::osd {
namespace {

xcb_atom_t InternAtom(xcb_connection_t* connection, std::string_view name) {
  const auto cookie =
      xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data());
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  free(reply);
  return atom;
}

}  // namespace

// A tool-tip window is one that no window manager or compositor manages: on
// X11 it is override-redirect with the tool-tip type, so it stays where it
// is put, and sway, GNOME and KDE (through Xwayland) neither tile nor focus
// it. A tool window would be floated by sway but centred and focused.
OsdWindow::OsdWindow()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                           Qt::NoDropShadowWindowHint) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_NoSystemBackground);
  setWindowTitle(QStringLiteral("Tarvex OSD"));
  setGeometry(0, 0, 400, 200);
}

QRect OsdWindow::ScreenRect() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect(0, 0, 800, 600);
}

void OsdWindow::UseConstantAlpha(int alpha) { alpha_ = alpha; }

void OsdWindow::UsePerPixelAlpha() {
  alpha_ = 255;
  picture_ = QImage();
}

void OsdWindow::MoveTo(const QRect& rect, bool repaintNow) {
  setGeometry(rect);
  if (repaintNow && isVisible()) repaint();
}

void OsdWindow::Draw(const QImage& picture) {
  picture_ = picture;
  if (isVisible()) repaint();
}

void OsdWindow::ShowNow() {
  if (isVisible()) return;
  KeepOffTaskBar();
  show();
  repaint();
}

void OsdWindow::HideNow() { hide(); }

void OsdWindow::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(rect(), Qt::transparent);
  if (picture_.isNull()) return;
  if (alpha_ < 255) {
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(alpha_ / 255.0);
  }
  painter.drawImage(0, 0, picture_);
}

// A window manager leaves tool windows on the task bar unless told
// otherwise; the state is set on the unmapped window before each show, which
// Qt merges with its own (the manager drops it when the window is hidden).
void OsdWindow::KeepOffTaskBar() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* connection = x11->connection();
  const auto window = static_cast<xcb_window_t>(winId());
  // Atoms never change on a connection, and the program keeps Qt's one: they
  // are asked for once, not at every show.
  static const xcb_atom_t wmState = InternAtom(connection, "_NET_WM_STATE");
  static const std::array<xcb_atom_t, 3> states = {
      InternAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
      InternAtom(connection, "_NET_WM_STATE_SKIP_PAGER"),
      InternAtom(connection, "_NET_WM_STATE_ABOVE")};
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, wmState, XCB_ATOM_ATOM, 32,
                      static_cast<uint32_t>(states.size()), states.data());
  xcb_flush(connection);
}

}  // namespace orv::osd
