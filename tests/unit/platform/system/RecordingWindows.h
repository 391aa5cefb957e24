#pragma once
// A window system that records what is posted and sent to it from any
// thread, for tests of event sources that deliver through the window facility.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/window/WindowSystem.h"

namespace orv::test {

class RecordingWindows final : public WindowSystem {
 public:
  struct Message {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    bool sent;
    std::chrono::milliseconds timeout;
  };

  // Runs on the sender's thread when a message is sent, before it returns.
  std::function<void(const Message&)> onSend;

  std::unique_ptr<Window> CreateWindow(std::string_view, std::string_view,
                                       MessageHandler&) override {
    return nullptr;
  }
  HWND FindWindow(std::string_view) override { return kNoWindow; }
  std::optional<std::string> GetClassName(HWND) override { return std::nullopt; }
  bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
    Add({hwnd, msg, wParam, lParam, false, {}});
    return true;
  }
  std::optional<LRESULT> SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                     std::chrono::milliseconds timeout) override {
    const Message message{hwnd, msg, wParam, lParam, true, timeout};
    if (onSend) onSend(message);
    Add(message);
    return 1;
  }
  UINT RegisterWindowMessage(std::string_view) override { return 0xC000; }
  bool ShowWindow(HWND, int) override { return true; }
  bool SetForegroundWindow(HWND) override { return true; }
  UINT_PTR SetTimer(HWND, UINT_PTR id, UINT) override { return id; }
  bool KillTimer(HWND, UINT_PTR) override { return true; }
  void PostQuitMessage(int) override {}

  std::vector<Message> Messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // Waits until count messages have arrived (or the time is up); returns them.
  std::vector<Message> WaitFor(std::size_t count,
                               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return messages_.size() >= count; });
    return messages_;
  }

 private:
  void Add(const Message& message) {
    std::lock_guard lock(mutex_);
    messages_.push_back(message);
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Message> messages_;
};

}  // namespace orv::test
