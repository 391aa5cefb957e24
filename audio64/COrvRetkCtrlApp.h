#pragma once
// OrvRetkCtrl, the audio companion: applies an audio button through the
// audio driver's controls in its own process, stays resident to take the
// presses that later starts forward to it, and ends when none has come for
// the idle time. It shows nothing and reports nothing.
#include <chrono>
#include <memory>
#include <span>
#include <string>

#include "hub/audio/AudioDriverClient.h"
#include "platform/Platform.h"

namespace orv {

inline constexpr UINT_PTR kRetkIdleTimerId = 273;
inline constexpr std::chrono::milliseconds kRetkIdleTime{60000};
inline constexpr const char* kRetkTitle = "OrvRetkCtrl";

class COrvRetkCtrlApp final : public MessageHandler {
 public:
  explicit COrvRetkCtrlApp(Platform& platform, std::chrono::milliseconds idleTime = kRetkIdleTime)
      : platform_(platform), idleTime_(idleTime) {}
  ~COrvRetkCtrlApp() override;
  COrvRetkCtrlApp(const COrvRetkCtrlApp&) = delete;
  COrvRetkCtrlApp& operator=(const COrvRetkCtrlApp&) = delete;

  // True: run the message loop; false: the process ends at once (its button
  // went to the running instance, another instance is starting, or no
  // window). arguments[0] is the program.
  bool InitInstance(std::span<const std::string> arguments);
  // Releases the driver controls and the window, then the mutex.
  int ExitInstance();

  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;

  // 1 done, 0 failed (not reported anywhere).
  int ApplyButton(DWORD button);

  HWND Handle() const { return hwnd_; }
  const DriverControls& Controls() const { return controls_; }
  std::int32_t AudioDeviceIndex() const { return audioDeviceIndex_; }

 private:
  void OnButton(DWORD button);
  void OnIdle();

  Platform& platform_;
  const std::chrono::milliseconds idleTime_;
  std::unique_ptr<NamedMutexHandle> mutex_;
  std::unique_ptr<Window> window_;
  HWND hwnd_ = kNoWindow;
  UINT_PTR idleTimer_ = 0;
  std::int32_t audioDeviceIndex_ = 0;
  DriverControls controls_;
};

}  // namespace orv
