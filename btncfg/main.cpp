// OrvBtCfg: chooses what one of the panel's user-defined buttons starts.
//   OrvBtCfg BtnID:55
#include <QApplication>
#include <string>
#include <vector>

#include "btncfg/COrvBtCfgApp.h"
#include "platform/registry/linux/FileRegistry.h"
#include "platform/sync/linux/FlockNamedMutexes.h"

// Creates the Qt application first, then the registry and named mutexes, and hands both with the
// command-line words to the app object, whose Run result becomes the exit code.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("OrvBtCfg"));

  auto registry = orv::MakeLinuxRegistry();
  auto mutexes = orv::MakeLinuxNamedMutexes();
  if (!registry || !mutexes) return 1;

  std::vector<std::string> arguments;
  // Skips argv[0], which by convention holds the program's name.
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  orv::COrvBtCfgApp btnCfg(*registry, *mutexes);
  return btnCfg.Run(arguments);
}
