/*
 * Tells a window about suspend and resume as logind announces them, holding a delay inhibitor so
 * that sleep waits for the window. The constructor connects, subscribes and takes the inhibitor;
 * from then on the poll loop drives OnReadable. The signal callback only records the new state in
 * pendingSleep_, and OnReadable acts on it after sd_bus_process has returned.
 */
#include "platform/system/linux/LogindSleepWatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>

#include "platform/debug/Debug.h"

namespace orv {
namespace {

constexpr std::string_view kCategory = "orv.system";
constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";

}  // namespace

LogindSleepWatch::LogindSleepWatch(std::shared_ptr<PollLoop> loop, WindowSystem& windows,
                                   HWND target)
    : loop_(std::move(loop)), windows_(windows), target_(target) {
  if (int r = sd_bus_open_system(&bus_); r < 0) {
    DebugLine(kCategory, std::string("no system bus; suspend and resume are not watched: ") +
                             std::strerror(-r));
    bus_ = nullptr;
    return;
  }
  sd_bus_set_method_call_timeout(bus_, 3'000'000);  // microseconds
  // Subscribing comes before the inhibitor, so no sleep signal can slip by unseen while the
  // inhibitor is already held.
  if (sd_bus_match_signal(bus_, &slot_, kLogind, kLogindPath, kManager, "PrepareForSleep",
                          &LogindSleepWatch::OnPrepareForSleep, this) < 0 ||
      !TakeInhibitor()) {
    sd_bus_slot_unref(slot_);
    slot_ = nullptr;
    bus_ = sd_bus_flush_close_unref(bus_);
    return;
  }
  // Messages that arrived during the set-up calls are already buffered; they
  // are handled here, before the worker thread shares the connection.
  OnReadable();
  busFd_ = sd_bus_get_fd(bus_);
  loop_->Add(busFd_, POLLIN, [this](short) { OnReadable(); });
}

LogindSleepWatch::~LogindSleepWatch() {
  if (busFd_ >= 0) loop_->Remove(busFd_);
  ReleaseInhibitor();
  sd_bus_slot_unref(slot_);
  if (bus_) sd_bus_flush_close_unref(bus_);
}

bool LogindSleepWatch::TakeInhibitor() {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int r =
      sd_bus_call_method(bus_, kLogind, kLogindPath, kManager, "Inhibit", &error, &reply, "ssss",
                         "sleep", "OrvKeyCenter", "Tell the front panel before sleep", "delay");
  bool watch = true;
  if (r < 0) {
    const bool noLogind = sd_bus_error_has_name(&error, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
                          sd_bus_error_has_name(&error, SD_BUS_ERROR_NAME_HAS_NO_OWNER);
    DebugLine(kCategory, std::string(noLogind ? "no logind on the system bus; suspend and "
                                                "resume are not watched: "
                                              : "cannot take a sleep inhibitor: ") +
                             (error.message ? error.message : std::strerror(-r)));
    // Without logind there is nothing to watch; without the inhibitor the
    // notices still come, only sleep does not wait for them.
    watch = !noLogind;
  } else {
    int fd = -1;
    // The descriptor read belongs to the message and is closed with it, so a duplicate is kept,
    // numbered 3 or higher to stay clear of the standard streams.
    if (sd_bus_message_read(reply, "h", &fd) >= 0) inhibitor_ = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  }
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return watch;
}

void LogindSleepWatch::ReleaseInhibitor() {
  if (inhibitor_ >= 0) close(inhibitor_);
  inhibitor_ = -1;
}

int LogindSleepWatch::OnPrepareForSleep(sd_bus_message* message, void* self, sd_bus_error*) {
  int start = 0;
  if (sd_bus_message_read(message, "b", &start) < 0) return 0;
  // 1 means sleep is coming, 0 means it is over; -1 is left to mean that no signal is waiting.
  static_cast<LogindSleepWatch*>(self)->pendingSleep_ = start ? 1 : 0;
  return 0;
}

void LogindSleepWatch::OnReadable() {
  while (true) {
    int r = 0;
    while ((r = sd_bus_process(bus_, nullptr)) > 0) {
      // Stops at the first signal, so that a sleep and a resume queued together are handled in
      // turn instead of the second overwriting the first.
      if (pendingSleep_ >= 0) break;
    }
    if (r < 0) {
      DebugLine(kCategory, std::string("system bus connection lost; suspend and resume are no "
                                       "longer watched: ") +
                               std::strerror(-r));
      // With busFd_ at -1 the destructor does not remove it again; the connection itself is freed
      // there.
      if (busFd_ >= 0) loop_->Remove(busFd_);
      busFd_ = -1;
      ReleaseInhibitor();
      return;
    }
    const int pending = std::exchange(pendingSleep_, -1);
    if (pending < 0) break;
    if (pending == 1) {
      DebugLine(kCategory, "going to sleep");
      // Sent, not posted: the window must have its chance to act before the release below lets the
      // sleep go on.
      windows_.SendMessage(target_, WM_POWERBROADCAST, PBT_APMSUSPEND, 0, kSuspendAnswerTimeout);
      ReleaseInhibitor();
    } else {
      DebugLine(kCategory, "resumed");
      windows_.PostMessage(target_, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
      // The previous inhibitor was given up before the sleep, so the next one needs a new one.
      // This call may read further signals into the connection's buffer, where poll() would not
      // see them; the outer loop therefore processes the bus again before returning.
      if (inhibitor_ < 0) TakeInhibitor();
    }
  }
  sd_bus_flush(bus_);
}

}  // namespace orv
