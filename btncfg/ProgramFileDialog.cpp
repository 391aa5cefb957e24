#include "btncfg/ProgramFileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>

namespace orv {
namespace {

// "Executable File(*.exe)" on Linux: programs carry the execute bit rather
// than a name ending, so both kinds are listed.
class ExecutableFilesOnly final : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (!files) return true;
    const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
    if (info.isDir()) return true;
    return info.isExecutable() ||
           info.suffix().compare(QLatin1String("exe"), Qt::CaseInsensitive) == 0;
  }
};

}  // namespace

std::optional<QString> ChooseProgramFile(QWidget* owner) {
  QFileDialog dialog(owner, QStringLiteral("Save As"));
  // The suite's own dialog: the same look and behaviour on every desktop.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setProxyModel(new ExecutableFilesOnly(&dialog));
  dialog.setDirectory(QDir::home());
  dialog.setNameFilter(QStringLiteral("Executable File(*)"));
  dialog.setObjectName(QStringLiteral("ProgramFileDialog"));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  return chosen.front();
}

}  // namespace orv
