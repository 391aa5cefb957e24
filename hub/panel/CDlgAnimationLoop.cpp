/*
 * Builds the modal dialog that asks for a repeat count, and supplies the PanelDialogs
 * implementation that opens this dialog and the HID write dialog. The edit field admits digits
 * only, and its text is turned into a number when the caller asks for it after OK.
 */
#include "hub/panel/CDlgAnimationLoop.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <memory>
#include <optional>

#include "hub/panel/CDlgHidWrite.h"
#include "hub/panel/HidWriteText.h"
#include "hub/panel/PanelDialogs.h"

namespace orv {

CDlgAnimationLoop::CDlgAnimationLoop(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Animation Loop?"));
  auto* label = new QLabel(QStringLiteral("How many cycle?"), this);
  edit_ = new QLineEdit(this);
  edit_->setObjectName(QString::number(kEditId));
  edit_->setMaxLength(static_cast<int>(kDialogTextLimit));
  // The pattern also matches empty text, so OK works with nothing typed and Count then gives 0.
  edit_->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit_));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(edit_);
  layout->addWidget(buttons);
}

std::uint32_t CDlgAnimationLoop::Count() const {
  return ParseLoopCount(edit_->text().toStdString());
}

namespace {

// Each dialog lives on the stack and exec blocks until it closes, so the link passed to
// ShowHidWrite must stay alive that long.
class QtPanelDialogs final : public PanelDialogs {
 public:
  void ShowHidWrite(HidCtrl& link) override {
    CDlgHidWrite dialog(link);
    dialog.exec();
  }
  std::optional<std::uint32_t> AskLoopCount() override {
    CDlgAnimationLoop dialog;
    // Cancel gives no value, which keeps it distinct from an accepted count of 0.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Count();
  }
};

}  // namespace

std::unique_ptr<PanelDialogs> CreateQtPanelDialogs() { return std::make_unique<QtPanelDialogs>(); }

}  // namespace orv
