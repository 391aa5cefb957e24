#pragma once
// The EQ capture: worker threads that read the loopback of the default render
// endpoint while the panel shows its EQ page, run it through the analyser and
// send the ten bar heights to the panel.
//
// Started with the capture-running flag already 1; a thread stops by itself
// once it sees the flag at 0. Beyond that:
// - Capture sessions are numbered. Stop() starts a new number, so a thread of
//   an older session ends even when a quick stop-start has set the flag back
//   to 1 before the thread looked.
// - Threads take turns: a thread opens the endpoint only after the thread
//   before it has released everything, so two never capture at once.
// - Level reports and the all-zero report of a stop are sent under one lock,
//   and a thread's report goes out only while its session is current: no
//   report of a capture thread can follow the zero report.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "common/Win32Types.h"
#include "hub/audio/MonitorEnergy.h"
#include "platform/audio/AudioSystem.h"
#include "platform/clock/Clock.h"

namespace orv {

using BarLevels = std::array<std::uint8_t, kMaxBands>;

class EqCapture {
 public:
  // Hub state the threads poll without a lock (single loads and stores).
  struct Flags {
    std::atomic<std::int32_t>& captureRunning;
    std::atomic<std::int32_t>& captureRestart;
    std::atomic<std::int32_t>& pollPeriod;
    std::atomic<std::int32_t>& screenSetting;
    std::atomic<std::int32_t>& animationBusy;
    std::atomic<std::int32_t>& panelConnected;
  };
  // Sends the audio levels report with these heights through the panel link.
  using LevelWriter = std::function<void(const BarLevels& heights)>;

  // Loopback buffer asked of the sound server: one second, in 100-ns units.
  static constexpr std::int64_t kBufferDuration = 10'000'000;
  // The screen whose page shows the bars.
  static constexpr std::int32_t kEqScreen = 3;

  EqCapture(Flags flags, Clock& clock, LevelWriter writer);
  // Ends every thread (see Shutdown).
  ~EqCapture();
  EqCapture(const EqCapture&) = delete;
  EqCapture& operator=(const EqCapture&) = delete;

  // Starts a capture thread of the current session on `enumerator` (null:
  // the thread ends at once). False when no thread could be created.
  bool StartThread(std::shared_ptr<AudioEndpointEnumerator> enumerator);
  // Ends the current session: its threads send nothing more and end at their
  // next look. With `sendZero`, sends the all-zero report after the last
  // report they may send.
  void Stop(bool sendZero);
  // Teardown: no report from now on, and waits for every thread to end (at
  // most one slice of its sleep).
  void Shutdown();

  // The body of a capture thread of session `session`; returns the last
  // sound-server result. Public so tests can run it on their own thread.
  HRESULT Run(AudioEndpointEnumerator* enumerator, std::uint32_t session);
  std::uint32_t Session() const { return session_.load(); }
  // Threads created so far.
  int ThreadsStarted() const { return threadsStarted_.load(); }

 private:
  struct Capture;
  bool Current(std::uint32_t session) const;
  // Sleeps one poll period (at least 1 ms, so a period of 0 still yields), in
  // slices so that a stop or teardown is seen without waiting it out.
  void SleepPollPeriod(std::uint32_t session);
  void Send(std::uint32_t session, const BarLevels& heights);
  void ReapFinished();

  Flags flags_;
  Clock& clock_;
  LevelWriter writer_;
  std::atomic<std::uint32_t> session_{1};
  std::atomic<bool> closed_{false};
  std::atomic<int> threadsStarted_{0};
  // Held by a thread while it has an endpoint open.
  std::mutex turn_;
  // Serialises level reports against the zero report of a stop.
  std::mutex reports_;
  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  std::mutex workersMutex_;
  std::list<Worker> workers_;
};

// The samples to analyse: `data` itself, or a copy in `scratch` where a value
// is not finite (taken as 0) or beyond +-1e6 (clamped), so damaged input
// cannot stick in the filters' state.
const float* SanitizedSamples(const float* data, std::size_t count, std::vector<float>& scratch);

}  // namespace orv
