#pragma once
// "Animation Loop?": asks how many times the mail animation is repeated.
#include <QDialog>
#include <cstdint>

class QLineEdit;

namespace orv {

class CDlgAnimationLoop final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kEditId = 1001;

  explicit CDlgAnimationLoop(QWidget* parent = nullptr);
  QLineEdit* Edit() const { return edit_; }
  // The edit text as a decimal count (no number gives 0).
  std::uint32_t Count() const;

 private:
  QLineEdit* edit_ = nullptr;
};

}  // namespace orv
