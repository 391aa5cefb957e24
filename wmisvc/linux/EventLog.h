#pragma once
// The service's event log: the system log (journald or syslog) with the
// identifier "OrvWmiSvc", information level; also the standard output when
// the program does not run under the service manager.
#include <string_view>

namespace orv {

void LogServiceEvent(std::string_view text);
// True when systemd started this process as its service.
bool RunsUnderServiceManager();

}  // namespace orv
