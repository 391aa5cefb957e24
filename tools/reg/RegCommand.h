#pragma once
// OrvReg: edits the suite's registry hives from scripts (the package's
// maintainer scripts among them), with the syntax of the Windows tool:
//   OrvReg add KEY [/v NAME | /ve] [/t REG_SZ|REG_EXPAND_SZ|REG_DWORD] [/d DATA] [/f]
//   OrvReg delete KEY [/v NAME | /ve] [/f]
//   OrvReg query KEY [/v NAME | /ve]
// KEY starts with its hive: HKLM, HKCU, HKCR or their long names. Without
// /f an existing value is kept by "add" (so a value a person set survives a
// reinstall) and a missing key or value is an error for "delete".
#include <optional>
#include <span>
#include <string>

#include "platform/registry/Registry.h"

namespace orv {

enum class RegVerb { Add, Delete, Query };

struct RegRequest {
  RegVerb verb = RegVerb::Query;
  Hive hive = Hive::LocalMachine;
  std::string key;                  // below the hive
  std::optional<std::string> name;  // nullopt: the whole key; "": the default value
  RegType type = RegType::Sz;
  std::string data;
  bool force = false;
};

struct RegParse {
  std::optional<RegRequest> request;
  std::string error;  // why the command line cannot be used
};

RegParse ParseRegArguments(std::span<const std::string> arguments);

struct RegOutcome {
  int exitCode = 0;    // 0 success, 1 failure
  std::string output;  // for stdout (query results, notes)
  std::string error;   // for stderr
};

RegOutcome RunRegCommand(const RegRequest& request, Registry& registry);

std::string RegUsage();

}  // namespace orv
