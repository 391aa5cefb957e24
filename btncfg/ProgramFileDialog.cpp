#include "btncfg/ProgramFileDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLibraryInfo>
#include <QSortFilterProxyModel>
#include <QTranslator>

#include "btncfg/BtnCfgStrings.h"
#include "platform/debug/Debug.h"

namespace orv {
namespace {

// What "Executable File(*.exe)" lists on Linux: programs carry the execute
// bit rather than a name ending, so both kinds are listed.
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

// The dialog hands the pattern of its filter to its file model, which would
// then hide every program without ".exe"; the proxy above does the
// filtering instead.
void ListEveryName(QFileDialog& dialog) {
  if (auto* files = dialog.findChild<QFileSystemModel*>()) files->setNameFilters({});
}

}  // namespace

bool InstallQtTranslation(const BtnCfgStringTable& table, QTranslator& translator) {
  const std::string name = QtTranslationName(table);
  if (name.empty()) return false;
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator.load(QStringLiteral("qtbase_") + QString::fromStdString(name), folder)) {
    DebugLine("orv.btncfg", "no Qt translation qtbase_" + name + " in " + folder.toStdString());
    return false;
  }
  return QCoreApplication::installTranslator(&translator);
}

void PrepareProgramFileDialog(QFileDialog& dialog) {
  dialog.setWindowTitle(QCoreApplication::translate("QFileDialog", "Save As"));
  // The suite's own dialog: the same look and behaviour on every desktop.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setProxyModel(new ExecutableFilesOnly(&dialog));
  dialog.setDirectory(QDir::home());
  dialog.setNameFilter(QString::fromLatin1(kProgramFileFilter));
  ListEveryName(dialog);
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                   [&dialog] { ListEveryName(dialog); });
  dialog.setObjectName(QStringLiteral("ProgramFileDialog"));
}

std::optional<QString> ChooseProgramFile(QWidget* owner) {
  QFileDialog dialog(owner);
  PrepareProgramFileDialog(dialog);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  return chosen.front();
}

}  // namespace orv
