#pragma once
// One worker thread that waits in poll() on a set of descriptors and runs a
// callback for each that becomes ready. It sleeps in the kernel between
// events (no timeouts, no polling), and an eventfd wakes it to change the set
// or to stop.
#include <poll.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace orv {

class PollLoop {
 public:
  using Callback = std::function<void(short revents)>;

  PollLoop();
  PollLoop(const PollLoop&) = delete;
  PollLoop& operator=(const PollLoop&) = delete;
  // Stops and joins the thread.
  ~PollLoop();

  bool Started() const { return wake_ >= 0; }
  // Watches fd for events; the callback runs on the loop's thread.
  void Add(int fd, short events, Callback callback);
  // Stops watching fd. When it returns, the fd's callback is not running and
  // will not run again, so the caller may close fd.
  void Remove(int fd);

 private:
  void Run();
  void Wake();

  int wake_ = -1;  // eventfd
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int, std::pair<short, Callback>> watched_;
  unsigned generation_ = 0;  // counts the loop's passes, for Remove
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace orv
