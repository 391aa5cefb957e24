#include "btncfg/COrvBtCfgApp.h"

#include <QString>

#include "btncfg/BtnCfgStrings.h"
#include "btncfg/COrvBtCfgDlg.h"
#include "common/Messages.h"
#include "platform/debug/Debug.h"
#include "platform/process/Processes.h"
#include "platform/sync/NamedMutex.h"

namespace orv {
namespace {

constexpr std::string_view kButtonPrefix = "BtnID:";

bool StartsWithButtonPrefix(std::string_view argument) {
  if (argument.size() < kButtonPrefix.size()) return false;
  return QString::fromLatin1(argument.data(), qsizetype(kButtonPrefix.size()))
             .compare(QLatin1String(kButtonPrefix.data(), qsizetype(kButtonPrefix.size())),
                      Qt::CaseInsensitive) == 0;
}

}  // namespace

DWORD ButtonCodeFromArguments(std::span<const std::string> arguments) {
  DWORD code = 0;
  for (const std::string& argument : arguments) {
    if (StartsWithButtonPrefix(argument)) {
      code = ParseUnsignedLong(std::string_view(argument).substr(kButtonPrefix.size()), 16);
    }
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

  COrvBtCfgDlg dialog(registry_, buttonCode, StringTableForLocale(MessagesLocaleFromEnvironment()));
  dialog.exec();
  return 0;
}

}  // namespace orv
