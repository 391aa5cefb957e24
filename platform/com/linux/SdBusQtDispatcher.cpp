/*
 * Joins an sd-bus connection to the Qt event loop through two socket notifiers and one timer, all
 * of which lead to Dispatch(). A pass handles what sd-bus has ready, then Rearm() asks it afresh
 * what to wait for, since handlers may have queued output or changed the next time-out.
 */
#include "platform/com/linux/SdBusQtDispatcher.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/debug/Debug.h"

namespace orv {
namespace {

std::uint64_t MonotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1'000;
}

}  // namespace

SdBusQtDispatcher::SdBusQtDispatcher(sd_bus* bus) : bus_(bus) {
  const int fd = sd_bus_get_fd(bus_);
  if (fd < 0) {
    DebugLine("orv.com", "bus connection has no socket to watch");
    return;
  }
  reader_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  writer_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
  writer_->setEnabled(false);
  QObject::connect(reader_.get(), &QSocketNotifier::activated, this, [this] { Dispatch(); });
  QObject::connect(writer_.get(), &QSocketNotifier::activated, this, [this] { Dispatch(); });
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { Dispatch(); });
  Kick();  // authentication and the hello are still under way
}

SdBusQtDispatcher::~SdBusQtDispatcher() = default;

void SdBusQtDispatcher::Kick() {
  // A running dispatch loops until sd-bus is idle, so it needs no wake-up. The zero timer keeps
  // handlers out of the caller's stack.
  if (!dispatching_) timer_.start(0);
}

void SdBusQtDispatcher::Dispatch() {
  if (dispatching_) return;  // a handler's own blocking call came back here
  dispatching_ = true;
  int r = 0;
  while ((r = sd_bus_process(bus_, nullptr)) > 0) {
  }
  dispatching_ = false;
  if (r < 0) {
    DebugLine("orv.com", std::string("bus connection lost: ") + std::strerror(-r));
    // A dead socket stays readable and would wake the loop without end.
    reader_.reset();
    writer_.reset();
    timer_.stop();
    return;
  }
  Rearm();
}

void SdBusQtDispatcher::Rearm() {
  const int events = sd_bus_get_events(bus_);
  // A socket is usually writable, so a writer left enabled would spin the loop.
  if (writer_) writer_->setEnabled(events > 0 && (events & POLLOUT));
  std::uint64_t until = 0;
  if (sd_bus_get_timeout(bus_, &until) > 0 && until != UINT64_MAX) {
    const std::uint64_t now = MonotonicMicroseconds();
    // `until` is an absolute monotonic time. Rounding up (1500 µs gives 2 ms) avoids waking just
    // before it; waking early at the 60-second cap only rearms.
    const auto waitMs = until > now ? (until - now + 999) / 1000 : 0;
    timer_.start(static_cast<int>(std::min<std::uint64_t>(waitMs, 60'000)));
  } else {
    timer_.stop();
  }
}

}  // namespace orv
