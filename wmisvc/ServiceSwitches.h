#pragma once
// The command-line switches of OrvWmiSvc. A switch is an argument that
// starts with '-' or '/'; names are compared without case. "UnregServer" and
// "RegServer" are looked for first (the first of them on the line decides);
// "Service" only when neither is present. Anything else is ignored.
#include <span>
#include <string>

namespace orv {

enum class ServiceSwitch { None, RegServer, UnregServer, Service };

ServiceSwitch ParseServiceSwitches(std::span<const std::string> args);

}  // namespace orv
