#pragma once
// "HID Write": one edit field of hexadecimal bytes; "Write" sends them as one
// output report through the panel link (even when the panel is not marked
// connected), "EXIT" closes the dialog.
#include <QDialog>

class QLineEdit;

namespace orv {

class HidCtrl;

class CDlgHidWrite final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kEditId = 1000;

  CDlgHidWrite(HidCtrl& link, QWidget* parent = nullptr);
  QLineEdit* Edit() const { return edit_; }

 public slots:
  void OnWrite();

 private:
  HidCtrl& link_;
  QLineEdit* edit_ = nullptr;
};

}  // namespace orv
