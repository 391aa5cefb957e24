/*
 * Runs the tool from its arguments to the end of its window. The mutex is asked for first, so a
 * second instance ends before it looks at its arguments. The button code and the texts are then
 * settled, because the dialog needs both when it is built. The ways out return 0.
 */
#include "btncfg/COrvBtCfgApp.h"

#include <QCoreApplication>
#include <QTranslator>

#include "btncfg/BtnCfgStrings.h"
#include "btncfg/COrvBtCfgDlg.h"
#include "btncfg/ProgramFileDialog.h"
#include "common/Messages.h"
#include "platform/debug/Debug.h"
#include "platform/process/Processes.h"
#include "platform/sync/NamedMutex.h"

namespace orv {
DWORD ButtonCodeFromArguments(std::span<const std::string> arguments) {
  DWORD code = 0;
  for (const std::string& argument : arguments) {
    if (const auto button = ParseButtonIdArgument(argument)) code = *button;
  }
  return code;
}

int COrvBtCfgApp::Run(std::span<const std::string> arguments) {
  const MutexResult mutex = mutexes_.CreateMutex(kMutexBtCfg);
  if (mutex.alreadyExisted) {
    DebugLine("orv.btncfg", "another instance is running; ending");
    return 0;
  }
  if (arguments.empty()) return 0;
  const DWORD buttonCode = ButtonCodeFromArguments(arguments);
  if (buttonCode == 0) return 0;

  const BtnCfgStringTable& strings = StringTableForLanguages(MessagesLanguagesFromEnvironment());
  QTranslator qtTranslation;
  // Installed before the dialog exists, so that Qt's own texts are already translated when its
  // widgets ask for them.
  InstallQtTranslation(strings, qtTranslation);
  COrvBtCfgDlg dialog(registry_, buttonCode, strings);
  dialog.exec();
  // The translator is a local object, so it is taken out of the application before it goes out of
  // scope.
  QCoreApplication::removeTranslator(&qtTranslation);
  return 0;
}

}  // namespace orv
