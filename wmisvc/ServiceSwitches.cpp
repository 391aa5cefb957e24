/*
 * Turns the argument list into one switch in two passes, so that "-Service -RegServer" still gives
 * RegServer.
 */
#include "wmisvc/ServiceSwitches.h"

#include "platform/wmi/WmiObject.h"

namespace orv {
namespace {

// The length test keeps arg[0] off an empty string and rejects a lone "-".
bool IsSwitch(const std::string& arg, std::string_view name) {
  return arg.size() > 1 && (arg[0] == '-' || arg[0] == '/') &&
         EqualsNoCase(std::string_view(arg).substr(1), name);
}

}  // namespace

ServiceSwitch ParseServiceSwitches(std::span<const std::string> args) {
  for (const auto& arg : args) {
    if (IsSwitch(arg, "UnregServer")) return ServiceSwitch::UnregServer;
    if (IsSwitch(arg, "RegServer")) return ServiceSwitch::RegServer;
  }
  for (const auto& arg : args) {
    if (IsSwitch(arg, "Service")) return ServiceSwitch::Service;
  }
  return ServiceSwitch::None;
}

}  // namespace orv
