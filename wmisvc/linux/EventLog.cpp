/*
 * Sends one line of text to syslog and, outside systemd, to the standard output as well.
 */
#include "wmisvc/linux/EventLog.h"

#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "wmisvc/OrvWmiIdentity.h"

namespace orv {

// systemd sets INVOCATION_ID for the processes of a unit it starts.
bool RunsUnderServiceManager() { return std::getenv("INVOCATION_ID") != nullptr; }

void LogServiceEvent(std::string_view text) {
  // One string of at most 255 characters per event.
  const std::string message(text.substr(0, 255));
  openlog(orvwmi::kServiceName, LOG_PID, LOG_DAEMON);
  // The fixed "%s" keeps percent signs in the text literal.
  syslog(LOG_INFO, "%s", message.c_str());
  closelog();
  if (!RunsUnderServiceManager()) {
    std::printf("%s\n", message.c_str());
    std::fflush(stdout);
  }
}

}  // namespace orv
