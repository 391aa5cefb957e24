#pragma once
#include <QDialog>

namespace orv {

// The "Connecting to Mail Server ..." window shown while the first POP3
// login of an OK processing runs: modeless, without caption or buttons.
class CConnectingDlg final : public QDialog {
  Q_OBJECT
 public:
  static constexpr const char* kText = "Connecting to Mail Server ...";
  explicit CConnectingDlg(QWidget* owner);
  // Shows the window and lets it paint before the caller blocks.
  void ShowNow();
};

}  // namespace orv
