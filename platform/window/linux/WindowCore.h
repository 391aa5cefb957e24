#pragma once
// The in-process side of a window: it lives on the window thread, receives
// the window's messages as Qt events in posting order, and runs its timers.
#include <QEvent>
#include <QObject>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/window/WindowSystem.h"

class QTimer;

namespace orv {

// Called once with the window procedure's result, or with nullopt when the
// message was dropped unhandled (window destroyed first).
using SendReply = std::function<void(std::optional<LRESULT>)>;

class WindowEvent final : public QEvent {
 public:
  enum class Kind { Message, Show, Foreground };
  static QEvent::Type EventType();

  WindowEvent(Kind kind, UINT msg, WPARAM wParam, LPARAM lParam, SendReply reply = {});
  ~WindowEvent() override;
  WindowEvent(const WindowEvent&) = delete;
  WindowEvent& operator=(const WindowEvent&) = delete;

  Kind kind;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;  // the show command for Kind::Show
  void Answer(std::optional<LRESULT> result);

 private:
  SendReply reply_;
};

class WindowCore final : public QObject {
 public:
  WindowCore(HWND hwnd, std::string className, MessageHandler& handler);
  ~WindowCore() override;

  HWND Handle() const { return hwnd_; }
  const std::string& ClassName() const { return className_; }
  bool OnWindowThread() const;

  // Window thread only: runs the window procedure now.
  LRESULT Call(UINT msg, WPARAM wParam, LPARAM lParam);
  void Present(bool visible, bool foreground);

  // Any thread.
  void SetPresenter(std::function<void(bool, bool)> presenter);
  UINT_PTR SetTimer(UINT_PTR id, UINT periodMs);
  bool KillTimer(UINT_PTR id);
  void StopTimers();

 protected:
  bool event(QEvent* event) override;

 private:
  void ArmTimer(UINT_PTR id, UINT periodMs);
  void DisarmTimer(UINT_PTR id);
  bool TimerLive(UINT_PTR id);

  const HWND hwnd_;
  const std::string className_;
  MessageHandler& handler_;
  std::mutex mutex_;
  std::function<void(bool, bool)> presenter_;
  std::set<UINT_PTR> timerIds_;         // guarded by mutex_; what callers see
  std::map<UINT_PTR, QTimer*> timers_;  // window thread only; children of this
};

// Every window of this process by handle, so that messages between windows of
// one process never touch the bus and handles stay unique.
class LocalWindows {
 public:
  static LocalWindows& Instance();

  // A handle unique among the live windows of all programs: pid << 16 | n.
  HWND NewHandle();
  void Add(WindowCore& core);
  void Remove(HWND hwnd);

  bool Contains(HWND hwnd);
  // A window of this program that has been destroyed (and whose handle has
  // not been given out again): the bus may still list it for a moment.
  bool WasDestroyed(HWND hwnd);
  std::optional<std::string> ClassName(HWND hwnd);
  std::vector<HWND> Handles();
  HWND FirstOfClass(std::string_view className);
  // Queues the event for the window's thread; false (event dropped) when the
  // window is gone.
  bool Post(HWND hwnd, std::unique_ptr<WindowEvent> event);
  // Runs `fn` with the window while it cannot be destroyed; false when gone.
  // `fn` must not run the window procedure (it holds the table's lock).
  bool With(HWND hwnd, const std::function<void(WindowCore&)>& fn);
  // The window when it belongs to the calling thread (only that thread can
  // destroy it, so the pointer stays good while the caller uses it).
  WindowCore* OnThisThread(HWND hwnd);

 private:
  std::mutex mutex_;
  std::map<HWND, WindowCore*> windows_;
  std::vector<HWND> creationOrder_;
  // At most 0xFFFF entries: handles of this program differ in 16 bits only.
  std::set<HWND> destroyed_;
  std::uint32_t counter_ = 0;
};

}  // namespace orv
