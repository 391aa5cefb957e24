#pragma once
// The worker thread of a hook source, with the eventfd that tells it to end:
// the body polls the descriptor it is given and returns once it turns
// readable. Stop wakes and joins the thread; so does destruction.
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <thread>
#include <utility>

#include "platform/hid/linux/UniqueFd.h"

namespace orv::keytrap {

class SourceThread {
 public:
  SourceThread() = default;
  ~SourceThread() { Stop(); }
  SourceThread(const SourceThread&) = delete;
  SourceThread& operator=(const SourceThread&) = delete;

  // Runs body(wakeFd) on a thread of its own; false when no eventfd is to be had.
  template <typename Body>
  bool Start(Body body) {
    Stop();
    wake_.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_) return false;
    thread_ =
        std::thread([body = std::move(body), wakeFd = wake_.Get()]() mutable { body(wakeFd); });
    return true;
  }

  void Stop() {
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      [[maybe_unused]] auto written = ::write(wake_.Get(), &one, sizeof one);
      thread_.join();
    }
    wake_.Reset();
  }

 private:
  UniqueFd wake_;
  std::thread thread_;
};

}  // namespace orv::keytrap
