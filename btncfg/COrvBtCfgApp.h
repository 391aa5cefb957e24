#pragma once
// Program start of the button settings tool: one instance at a time, the
// button code from "BtnID:" on the command line, then the settings window.
#include <span>
#include <string>

#include "common/Win32Types.h"

namespace orv {

class Registry;
class NamedMutexes;

// The button code of the arguments after the program name: every argument
// that starts with "BtnID:" (in any case) gives one, read as hexadecimal
// with leading blanks and an optional "0x", up to the first character that
// is not a hexadecimal digit; the last such argument counts. 0 when none.
DWORD ButtonCodeFromArguments(std::span<const std::string> arguments);

class COrvBtCfgApp {
 public:
  COrvBtCfgApp(Registry& registry, NamedMutexes& mutexes)
      : registry_(registry), mutexes_(mutexes) {}

  // Runs the tool for the arguments after the program name and returns the
  // process's exit code. A second instance, no argument or a button code of
  // 0 end at once, without a window.
  int Run(std::span<const std::string> arguments);

 private:
  Registry& registry_;
  NamedMutexes& mutexes_;
};

}  // namespace orv
