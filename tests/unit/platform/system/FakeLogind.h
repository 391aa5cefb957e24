#pragma once
// Plays logind's sleep part on a test bus: org.freedesktop.login1 with
// Manager.Inhibit (answers with one end of a pipe, whose other end shows when
// the caller has let go) and the PrepareForSleep signal on request. Runs on
// its own thread so that callers' blocking calls are answered.
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace orv::test {

class FakeLogind {
 public:
  FakeLogind() {
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (sd_bus_open_system(&bus_) < 0) return;
    if (sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/login1",
                                 "org.freedesktop.login1.Manager", kVtable, this) < 0 ||
        sd_bus_request_name(bus_, "org.freedesktop.login1", 0) < 0) {
      return;
    }
    ready_ = true;
    thread_ = std::thread([this] { Run(); });
  }
  ~FakeLogind() {
    stop_ = true;
    Wake();
    if (thread_.joinable()) thread_.join();
    for (int fd : heldEnds_) close(fd);
    if (bus_) sd_bus_flush_close_unref(bus_);
    close(wake_);
  }
  bool Ready() const { return ready_; }
  int InhibitCalls() const { return inhibitCalls_; }

  void EmitPrepareForSleep(bool start) {
    {
      std::lock_guard lock(mutex_);
      signals_.push_back(start);
    }
    Wake();
  }

  // True while the inhibitor of the latest Inhibit call is still held.
  bool LatestInhibitorHeld() {
    std::lock_guard lock(mutex_);
    if (heldEnds_.empty()) return false;
    pollfd entry{heldEnds_.back(), POLLIN, 0};
    return poll(&entry, 1, 0) == 0;  // POLLHUP once every writer is gone
  }

 private:
  static int OnInhibit(sd_bus_message* call, void* self, sd_bus_error*) {
    auto* logind = static_cast<FakeLogind*>(self);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return -errno;
    const int r = sd_bus_reply_method_return(call, "h", ends[1]);
    close(ends[1]);
    {
      std::lock_guard lock(logind->mutex_);
      logind->heldEnds_.push_back(ends[0]);
    }
    ++logind->inhibitCalls_;
    return r;
  }

  static constexpr sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Inhibit", "ssss", "h", &FakeLogind::OnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_SIGNAL("PrepareForSleep", "b", 0),
      SD_BUS_VTABLE_END,
  };

  void Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(wake_, &one, sizeof one);
  }

  void Run() {
    while (!stop_) {
      while (sd_bus_process(bus_, nullptr) > 0) {
      }
      std::deque<bool> pending;
      {
        std::lock_guard lock(mutex_);
        pending.swap(signals_);
      }
      for (bool start : pending) {
        sd_bus_emit_signal(bus_, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                           "PrepareForSleep", "b", start ? 1 : 0);
      }
      sd_bus_flush(bus_);
      pollfd fds[2] = {{sd_bus_get_fd(bus_), POLLIN, 0}, {wake_, POLLIN, 0}};
      poll(fds, 2, -1);
      std::uint64_t count = 0;
      [[maybe_unused]] auto n = read(wake_, &count, sizeof count);
    }
  }

  sd_bus* bus_ = nullptr;
  int wake_ = -1;
  bool ready_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> inhibitCalls_{0};
  std::mutex mutex_;
  std::deque<bool> signals_;
  std::vector<int> heldEnds_;
  std::thread thread_;
};

}  // namespace orv::test
