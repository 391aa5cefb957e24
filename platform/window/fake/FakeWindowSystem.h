#pragma once
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock/fake/FakeClock.h"
#include "platform/window/WindowSystem.h"

namespace orv {

// In-process windows for unit tests. Posted messages queue until Pump();
// sent messages to a window of this fake are handled at once; timers run on
// the fake clock and are delivered by Pump() once due. Windows "of other
// programs" can be added; they record what they receive.
class FakeWindowSystem final : public WindowSystem {
 public:
  struct Record {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    bool sent;  // SendMessage rather than PostMessage
  };

  explicit FakeWindowSystem(FakeClock& clock);
  ~FakeWindowSystem() override;

  std::unique_ptr<Window> CreateWindow(std::string_view className, std::string_view title,
                                       MessageHandler& handler) override;
  HWND FindWindow(std::string_view className) override;
  std::optional<std::string> GetClassName(HWND hwnd) override;
  bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
  std::optional<LRESULT> SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                     std::chrono::milliseconds timeout) override;
  UINT RegisterWindowMessage(std::string_view name) override;
  bool ShowWindow(HWND hwnd, int command) override;
  bool SetForegroundWindow(HWND hwnd) override;
  UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT periodMs) override;
  bool KillTimer(HWND hwnd, UINT_PTR id) override;
  void PostQuitMessage(int exitCode) override;

  // Delivers queued messages, then due timers, until nothing is left.
  // Returns the number of messages delivered.
  int Pump(int maxMessages = 1000000);

  // A window of another program; it answers sent messages with `result`.
  HWND AddForeignWindow(std::string_view className, LRESULT result = 0);
  void RemoveForeignWindow(HWND hwnd);
  // Every message posted or sent to the window, in order.
  std::vector<Record> MessagesTo(HWND hwnd) const;
  // Every post to a handle that is no window (refused), in order.
  std::vector<Record> RefusedPosts() const;
  std::size_t QueuedCount() const;
  bool IsVisible(HWND hwnd) const;
  HWND Foreground() const { return foreground_; }
  std::optional<int> QuitCode() const { return quitCode_; }
  std::optional<UINT> TimerPeriod(HWND hwnd, UINT_PTR id) const;
  std::string Title(HWND hwnd) const;

 private:
  class FakeWindow;
  struct WindowEntry {
    std::string className;
    std::string title;
    MessageHandler* handler = nullptr;  // null for a foreign window
    LRESULT foreignResult = 0;
    bool visible = false;
    std::function<void(bool, bool)> presenter;
  };
  struct Timer {
    UINT period;
    Clock::TimePoint due;
    bool pending;
  };

  void OnClockAdvance();
  void Destroy(HWND hwnd);
  std::optional<LRESULT> Deliver(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  FakeClock& clock_;
  mutable std::recursive_mutex mutex_;
  std::map<HWND, WindowEntry> windows_;
  std::vector<HWND> creationOrder_;
  std::deque<Record> queue_;
  std::vector<Record> log_;
  std::vector<Record> refused_;
  std::map<std::pair<HWND, UINT_PTR>, Timer> timers_;
  std::map<std::string, UINT> atoms_;
  HWND nextHandle_ = 0x10010;
  HWND foreground_ = kNoWindow;
  std::optional<int> quitCode_;
};

}  // namespace orv
