/*
 * Lets the user type bytes and sends them as one report through the panel link, staying open after
 * each write so that more can follow.
 */
#include "hub/panel/CDlgHidWrite.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "hub/panel/HidCtrl.h"
#include "hub/panel/HidWriteText.h"

namespace orv {

CDlgHidWrite::CDlgHidWrite(HidCtrl& link, QWidget* parent) : QDialog(parent), link_(link) {
  setWindowTitle(QStringLiteral("HID Write"));
  edit_ = new QLineEdit(this);
  edit_->setObjectName(QString::number(kEditId));
  edit_->setMaxLength(static_cast<int>(kDialogTextLimit));
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* write = buttons->addButton(QStringLiteral("Write"), QDialogButtonBox::ActionRole);
  QPushButton* exit = buttons->addButton(QStringLiteral("EXIT"), QDialogButtonBox::RejectRole);
  write->setDefault(true);
  write->setAutoDefault(true);
  // Keeps EXIT from becoming the default button when it has focus, so that role stays with Write.
  exit->setAutoDefault(false);
  connect(write, &QPushButton::clicked, this, &CDlgHidWrite::OnWrite);
  connect(exit, &QPushButton::clicked, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(edit_);
  layout->addWidget(buttons);
}

void CDlgHidWrite::OnWrite() {
  const std::string text = edit_->text().toStdString();
  link_.Send([&](std::span<std::uint8_t> report) {
    // Parsing happens inside the filler because the report's size is known only there. Send has
    // already zeroed the report, so bytes beyond the typed ones go out as 0.
    const std::vector<std::uint8_t> bytes = ParseHidWriteText(text, report.size());
    std::ranges::copy(bytes, report.begin());
  });
}

}  // namespace orv
