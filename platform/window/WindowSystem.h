#pragma once
// Window facility: top-level "windows" that other programs of the user find by
// class and reach with posted and sent messages, plus window timers.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/Win32Types.h"

namespace orv {

// The window procedure of a window. Runs on the window's thread.
class MessageHandler {
 public:
  virtual ~MessageHandler() = default;
  virtual LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};

// A window owned by this process; destroying the object destroys the window
// (WM_DESTROY is delivered to the handler first).
class Window {
 public:
  virtual ~Window() = default;
  virtual HWND Handle() const = 0;
  virtual std::string ClassName() const = 0;
  virtual void SetTitle(std::string_view title) = 0;
  // Called on the window thread when the window is shown or hidden, so a
  // program can put a visible face (menus, widgets) on its window.
  virtual void SetPresenter(std::function<void(bool visible, bool foreground)> presenter) = 0;
};

class WindowSystem {
 public:
  // How long SendMessage waits for a window of another thread or program.
  static constexpr std::chrono::milliseconds kDefaultSendTimeout{30000};

  virtual ~WindowSystem() = default;

  virtual std::unique_ptr<Window> CreateWindow(std::string_view className,
                                               std::string_view title,
                                               MessageHandler& handler) = 0;
  // First window of the class in any program (class compared without case).
  virtual HWND FindWindow(std::string_view className) = 0;
  virtual std::optional<std::string> GetClassName(HWND hwnd) = 0;

  // Queued delivery; HWND_BROADCAST reaches every window.
  virtual bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  // Returns the receiver's result once its window procedure has handled the
  // message; nullopt when the window is gone or did not answer in time.
  virtual std::optional<LRESULT> SendMessage(
      HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
      std::chrono::milliseconds timeout = kDefaultSendTimeout) = 0;

  // The same name gives the same number (0xC000..0xFFFF) in every program.
  virtual UINT RegisterWindowMessage(std::string_view name) = 0;

  virtual bool ShowWindow(HWND hwnd, int command) = 0;
  virtual bool SetForegroundWindow(HWND hwnd) = 0;

  // Window timers of a window of this process: WM_TIMER with wParam = id.
  // Periods below 10 ms become 10 ms and above 0x7FFFFFFF ms become
  // 0x7FFFFFFF ms. Setting an existing id re-arms it. Returns the id, 0 on
  // failure.
  virtual UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT periodMs) = 0;
  virtual bool KillTimer(HWND hwnd, UINT_PTR id) = 0;

  // Ends the message loop of this program (PostQuitMessage).
  virtual void PostQuitMessage(int exitCode) = 0;
};

inline constexpr UINT kTimerMinimumMs = 10;
inline constexpr UINT kTimerMaximumMs = 0x7FFFFFFF;
inline UINT ClampTimerPeriod(UINT periodMs) {
  if (periodMs < kTimerMinimumMs) return kTimerMinimumMs;
  if (periodMs > kTimerMaximumMs) return kTimerMaximumMs;
  return periodMs;
}

}  // namespace orv
