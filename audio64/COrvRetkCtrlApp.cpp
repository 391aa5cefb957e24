/*
 * Turns an audio button into a driver call, in whichever instance is already resident.
 * InitInstance either forwards the button to that instance's window or becomes the resident
 * itself: mutex, hidden window, device index, driver controls, then the idle timer. From then on
 * WindowProc receives forwarded buttons and timer ticks on the message loop, and OnButton and
 * OnIdle share idleTimer_ and controls_. ApplyButton does nothing until controls_ holds a control
 * object.
 */
#include "audio64/COrvRetkCtrlApp.h"

#include "common/ButtonIds.h"
#include "common/Messages.h"
#include "platform/debug/Debug.h"
#include "platform/process/Processes.h"

namespace orv {
namespace {

constexpr std::string_view kCategory = "orv.retk";

}  // namespace

COrvRetkCtrlApp::~COrvRetkCtrlApp() { ExitInstance(); }

bool COrvRetkCtrlApp::InitInstance(std::span<const std::string> arguments) {
  DWORD startButton = 0;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    // With a resident window present, the first argument alone decides what is sent, and 0 goes
    // out when it names no button. Without one, the last readable argument wins.
    const HWND running = platform_.windows.FindWindow(kClassRetk);
    if (const auto button = ParseButtonIdArgument(arguments[i])) startButton = *button;
    if (running != kNoWindow) {
      // Waits until the resident instance has applied the button.
      platform_.windows.SendMessage(running, WM_BIOS_BUTTON, 0, static_cast<LPARAM>(startButton),
                                    WindowSystem::kDefaultSendTimeout);
      return false;
    }
  }

  // Covers the gap before another instance has created its window: FindWindow sees nothing yet,
  // but the mutex exists, so this start ends and its button is not applied.
  MutexResult mutex = platform_.mutexes.CreateMutex(kMutexRetk);
  if (mutex.alreadyExisted) return false;
  mutex_ = std::move(mutex.handle);

  window_ = platform_.windows.CreateWindow(kClassRetk, kRetkTitle, *this);
  if (!window_) return false;
  hwnd_ = window_->Handle();
  platform_.windows.ShowWindow(hwnd_, SW_HIDE);

  if (platform_.audio) {
    const auto enumerator = platform_.audio->CreateEnumerator();
    audioDeviceIndex_ = DefaultEndpointIndex(enumerator.get());
  }
  if (DetectVendorCodec(platform_.audio)) {
    switch (SetUpDriverControls(platform_.com, controls_)) {
      case DriverSetUp::kReady:
        ApplyButton(startButton);
        break;
      case DriverSetUp::kUnavailable:
        // An object that reports itself unavailable is not kept: every
        // button then does nothing, the Dolby button included.
        controls_.Release();
        break;
      case DriverSetUp::kPartial:
        // Kept: the Dolby button needs only the object, and the EQ buttons
        // check the interfaces they use.
      case DriverSetUp::kNoObject:
        break;
    }
  }
  DebugLine(kCategory, controls_.control ? "resident with the driver controls"
                                         : "resident without driver controls");
  // Started after the first button has been applied, so the time spent in the driver does not
  // count as idle.
  idleTimer_ =
      platform_.windows.SetTimer(hwnd_, kRetkIdleTimerId, static_cast<UINT>(idleTime_.count()));
  return true;
}

// Runs again from the destructor after main has called it, so each step must tolerate repetition.
// The mutex goes last: while the window is closing, a new start still finds it held.
int COrvRetkCtrlApp::ExitInstance() {
  controls_.Release();
  window_.reset();
  hwnd_ = kNoWindow;
  mutex_.reset();
  return 0;
}

LRESULT COrvRetkCtrlApp::WindowProc(HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_BIOS_BUTTON) {
    OnButton(static_cast<DWORD>(lParam));
  } else if (msg == WM_TIMER && wParam == kRetkIdleTimerId) {
    OnIdle();
  }
  return 0;
}

void COrvRetkCtrlApp::OnButton(DWORD button) {
  if (idleTimer_ != 0) platform_.windows.KillTimer(hwnd_, kRetkIdleTimerId);
  // A value outside the button range reaches no driver call, but the idle time still starts again.
  if (button >= button::kDolby && button <= button::kEqOff) ApplyButton(button);
  idleTimer_ =
      platform_.windows.SetTimer(hwnd_, kRetkIdleTimerId, static_cast<UINT>(idleTime_.count()));
}

void COrvRetkCtrlApp::OnIdle() {
  // The timer would otherwise repeat. Clearing idleTimer_ tells OnButton that there is no timer
  // left to kill.
  platform_.windows.KillTimer(hwnd_, kRetkIdleTimerId);
  idleTimer_ = 0;
  DebugLine(kCategory, "idle: ending");
  // Closing the window ends the program: the controls go first.
  controls_.Release();
  platform_.windows.PostQuitMessage(0);
}

int COrvRetkCtrlApp::ApplyButton(DWORD button) {
  if (!controls_.control) return 0;
  if (const std::int32_t preset = PresetOfButton(button); preset >= 0) {
    return ApplyEqPreset(controls_, audioDeviceIndex_, preset);
  }
  if (button == button::kEqOff) return SwitchEffectOff(controls_, audioDeviceIndex_);
  if (button == button::kDolby) StartDolbyControlCenter(platform_.registry, platform_.processes);
  return 1;
}

}  // namespace orv
