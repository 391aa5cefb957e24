#pragma once
// The file dialog of Browse: a save-style dialog for a program file.
#include <QString>
#include <optional>

class QWidget;

namespace orv {

// Shows the dialog owned by `owner` and returns the full path the user
// confirmed, or nothing when the user cancelled. The list shows folders,
// files that may be executed and ".exe" files; no overwrite question is
// asked and no extension is added.
std::optional<QString> ChooseProgramFile(QWidget* owner);

}  // namespace orv
