#pragma once
// The file dialog of Browse: a save-style dialog for a program file, in the
// tool's language.
#include <QString>
#include <optional>

class QFileDialog;
class QTranslator;
class QWidget;

namespace orv {

struct BtnCfgStringTable;

// The filter as the dialog shows it. Linux programs carry the execute bit
// rather than a name ending, so the list holds folders, files that may be
// executed and ".exe" files, whatever the pattern in the text says.
inline constexpr const char* kProgramFileFilter = "Executable File(*.exe)";

// Loads Qt's own translation for the table's language (qtbase_*.qm from Qt's
// translations folder) into `translator` and installs it in the
// application, so that the file dialog's buttons and labels speak the tool's
// language. False when there is none (English needs none).
bool InstallQtTranslation(const BtnCfgStringTable& table, QTranslator& translator);

// Sets up a dialog as Browse shows it: save-style, titled "Save As" in the
// application's language, the filter above, no overwrite question, no
// extension added, starting in the home folder.
void PrepareProgramFileDialog(QFileDialog& dialog);

// Shows the dialog owned by `owner` and returns the full path the user
// confirmed, or nothing when the user cancelled.
std::optional<QString> ChooseProgramFile(QWidget* owner);

}  // namespace orv
