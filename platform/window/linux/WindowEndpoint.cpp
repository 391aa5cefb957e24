#include "platform/window/linux/WindowEndpoint.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include "platform/window/linux/WindowCore.h"

namespace orv {
namespace {

constexpr const char* kGoneError = "org.orvkeycenter.Error.WindowGone";

}  // namespace

WindowEndpoint::WindowEndpoint(HWND hwnd, QString className)
    : hwnd_(hwnd), className_(std::move(className)) {}

void WindowEndpoint::Post(uint msg, qulonglong wParam, qlonglong lParam) {
  LocalWindows::Instance().Post(
      hwnd_, std::make_unique<WindowEvent>(WindowEvent::Kind::Message, msg, wParam, lParam));
}

qlonglong WindowEndpoint::Send(uint msg, qulonglong wParam, qlonglong lParam) {
  Forward(static_cast<int>(WindowEvent::Kind::Message), msg, wParam, lParam);
  return 0;  // the real answer goes out later, from the window thread
}

bool WindowEndpoint::Show(int command) {
  return Forward(static_cast<int>(WindowEvent::Kind::Show), 0, 0, command);
}

bool WindowEndpoint::SetForeground() {
  return Forward(static_cast<int>(WindowEvent::Kind::Foreground), 0, 0, 0);
}

QString WindowEndpoint::GetClassName() { return className_; }

qulonglong WindowEndpoint::Handle() { return hwnd_; }

// Hands the call to the window thread and answers it from there: the window
// procedure's result for Send, true once presented for Show/SetForeground.
bool WindowEndpoint::Forward(int kind, uint msg, qulonglong wParam, qlonglong lParam) {
  setDelayedReply(true);
  const QDBusMessage call = message();
  const QString connectionName = connection().name();
  const bool isSend = static_cast<WindowEvent::Kind>(kind) == WindowEvent::Kind::Message;
  SendReply reply = [call, connectionName, isSend](std::optional<LRESULT> result) {
    QDBusConnection connection(connectionName);
    if (!result) {
      connection.send(call.createErrorReply(kGoneError, "the window was destroyed"));
    } else if (isSend) {
      connection.send(call.createReply(QVariant::fromValue(static_cast<qlonglong>(*result))));
    } else {
      connection.send(call.createReply(QVariant::fromValue(true)));
    }
  };
  // When the window is already gone, the dropped event answers with the error.
  return LocalWindows::Instance().Post(
      hwnd_, std::make_unique<WindowEvent>(static_cast<WindowEvent::Kind>(kind), msg, wParam,
                                           lParam, std::move(reply)));
}

}  // namespace orv
