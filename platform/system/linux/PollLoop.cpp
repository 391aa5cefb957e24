/*
 * Each pass of Run copies the watched set under the mutex, then blocks in poll and runs the
 * callbacks of the ready descriptors with the mutex free. Add and Remove change the set and, from
 * other threads, wake the blocked poll so that the next pass works with the new set. The
 * generation counter and the condition variable tell a waiting Remove that the pass with the old
 * set is over.
 */
#include "platform/system/linux/PollLoop.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "platform/debug/Debug.h"

namespace orv {

PollLoop::PollLoop() {
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) {
    DebugLine("orv.system", "cannot create an eventfd; system events are not watched");
    return;
  }
  thread_ = std::thread([this] { Run(); });
}

PollLoop::~PollLoop() {
  if (wake_ < 0) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  Wake();
  thread_.join();
  close(wake_);
}

void PollLoop::Wake() {
  const std::uint64_t one = 1;
  while (write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void PollLoop::Add(int fd, short events, Callback callback) {
  if (wake_ < 0) return;
  {
    std::lock_guard lock(mutex_);
    watched_[fd] = {events, std::move(callback)};
  }
  Wake();
}

void PollLoop::Remove(int fd) {
  if (wake_ < 0) return;
  std::unique_lock lock(mutex_);
  if (watched_.erase(fd) == 0) return;
  // Waiting here would deadlock, because the next pass can only begin once this callback has
  // returned.
  if (std::this_thread::get_id() == thread_.get_id()) return;  // from a callback
  // Wait until the loop has started a new pass, which no longer has fd.
  const unsigned seen = generation_;
  Wake();
  changed_.wait(lock, [&] { return generation_ != seen || stopping_; });
}

void PollLoop::Run() {
  std::vector<pollfd> fds;
  std::vector<int> order;
  while (true) {
    {
      std::lock_guard lock(mutex_);
      ++generation_;
      changed_.notify_all();
      if (stopping_) return;
      fds.assign(1, pollfd{wake_, POLLIN, 0});
      for (const auto& [fd, entry] : watched_) fds.push_back(pollfd{fd, entry.first, 0});
    }
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      DebugLine("orv.system", "poll failed; system events are no longer watched");
      std::lock_guard lock(mutex_);
      stopping_ = true;  // releases any Remove waiting for a new pass
      changed_.notify_all();
      return;
    }
    if (fds[0].revents != 0) {
      std::uint64_t count = 0;
      // One read sets the counter back to 0, so three wakes before it (a count of 3) cost a single
      // pass.
      while (read(wake_, &count, sizeof count) < 0 && errno == EINTR) {
      }
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Callback callback;
      {
        std::lock_guard lock(mutex_);
        auto it = watched_.find(fds[i].fd);
        if (it == watched_.end()) continue;  // removed meanwhile
        // Copied so that the callback runs without the lock and may itself call Add or Remove,
        // even for its own descriptor.
        callback = it->second.second;
      }
      callback(fds[i].revents);
    }
  }
}

}  // namespace orv
