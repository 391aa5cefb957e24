#include "hub/audio/EqCapture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/debug/Debug.h"

namespace orv {
namespace {

constexpr std::string_view kCategory = "orv.audio";
constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000Eu);
constexpr float kSampleLimit = 1e6f;
// Longest single wait, so a stop or teardown is noticed quickly even with a
// long poll period.
constexpr std::int32_t kSleepSliceMs = 50;

void LogFailure(const char* step, HRESULT hr) {
  char text[96];
  std::snprintf(text, sizeof text, "EQ capture ends: %s failed (0x%08X)", step,
                static_cast<unsigned>(hr));
  DebugLine(kCategory, text);
}

}  // namespace

// True when every sample is finite and within the limit. A float's magnitude
// bits order like the magnitudes themselves, infinities and NaNs above every
// finite value, so the check is one integer comparison a sample, made four
// lanes at a time as it runs on every packet. The magnitude bits fit a
// signed 32-bit integer, whose comparison every x86-64 processor has in
// vector form.
bool AllWithinLimit(const float* data, std::size_t count) {
  using Bits4 = std::int32_t __attribute__((vector_size(16)));
  constexpr std::int32_t kMagnitude = 0x7FFFFFFF;
  constexpr std::int32_t kLimitBits = std::bit_cast<std::int32_t>(kSampleLimit);
  Bits4 over{};
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    Bits4 bits;
    std::memcpy(&bits, data + i, sizeof bits);
    over |= (bits & kMagnitude) > kLimitBits;
  }
  bool within = (over[0] | over[1] | over[2] | over[3]) == 0;
  for (; i < count; ++i)
    within &= (std::bit_cast<std::int32_t>(data[i]) & kMagnitude) <= kLimitBits;
  return within;
}

const float* SanitizedSamples(const float* data, std::size_t count, std::vector<float>& scratch) {
  if (AllWithinLimit(data, count)) return data;
  scratch.assign(data, data + count);
  for (float& s : scratch) s = std::isfinite(s) ? std::clamp(s, -kSampleLimit, kSampleLimit) : 0.0f;
  return scratch.data();
}

// What one thread holds of the sound server; released in reverse order.
struct EqCapture::Capture {
  std::string endpoint;
  std::unique_ptr<AudioCaptureClient> client;
  AudioMixFormat format;
};

EqCapture::EqCapture(Flags flags, Clock& clock, LevelWriter writer)
    : flags_(flags), clock_(clock), writer_(std::move(writer)) {}

EqCapture::~EqCapture() { Shutdown(); }

bool EqCapture::Current(std::uint32_t session) const {
  return !closed_.load() && session_.load() == session &&
         flags_.captureRunning.load(std::memory_order_relaxed) == 1;
}

void EqCapture::SleepPollPeriod(std::uint32_t session) {
  std::int32_t left = std::max<std::int32_t>(1, flags_.pollPeriod.load(std::memory_order_relaxed));
  while (left > 0) {
    const std::int32_t slice = std::min(left, kSleepSliceMs);
    clock_.Sleep(Clock::Duration(slice));
    left -= slice;
    if (left > 0 && !Current(session)) return;
  }
}

void EqCapture::Send(std::uint32_t session, const BarLevels& heights) {
  std::lock_guard lock(reports_);
  if (closed_.load() || session_.load() != session) return;
  writer_(heights);
}

void EqCapture::Stop(bool sendZero) {
  std::lock_guard lock(reports_);
  session_.fetch_add(1);
  if (sendZero && !closed_.load()) writer_(BarLevels{});
}

void EqCapture::ReapFinished() {
  std::lock_guard lock(workersMutex_);
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->done.load()) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

bool EqCapture::StartThread(std::shared_ptr<AudioEndpointEnumerator> enumerator) {
  ReapFinished();
  if (closed_.load()) return false;
  const std::uint32_t session = session_.load();
  std::lock_guard lock(workersMutex_);
  Worker& worker = workers_.emplace_back();
  try {
    worker.thread = std::thread([this, &worker, session, enumerator = std::move(enumerator)] {
      Run(enumerator.get(), session);
      worker.done.store(true);
    });
  } catch (const std::system_error&) {
    workers_.pop_back();
    DebugLine(kCategory, "EQ capture thread could not be created");
    return false;
  }
  ++threadsStarted_;
  return true;
}

void EqCapture::Shutdown() {
  {
    std::lock_guard lock(reports_);
    closed_.store(true);
    session_.fetch_add(1);
  }
  std::list<Worker> workers;
  {
    std::lock_guard lock(workersMutex_);
    workers.splice(workers.end(), workers_);
  }
  for (auto& worker : workers) {
    if (worker.thread.joinable()) worker.thread.join();
  }
}

HRESULT EqCapture::Run(AudioEndpointEnumerator* enumerator, std::uint32_t session) {
  std::unique_ptr<MonitorEnergyAPI> analyser = CreateMonitorEnergy();
  if (!analyser) return kOutOfMemory;
  if (!enumerator) {
    DebugLine(kCategory, "EQ capture ends: no audio endpoint enumerator");
    return AUDIO_E_FAIL;
  }
  // Wait for the thread before this one to release its endpoint.
  std::lock_guard turn(turn_);
  if (!Current(session)) return S_OK;

  Capture capture;
  std::vector<float> scratch;
  HRESULT hr = enumerator->GetDefaultRenderEndpoint(capture.endpoint);
  if (hr < 0) {
    LogFailure("default endpoint", hr);
    return hr;
  }

  // Opens the loopback of capture.endpoint and configures the analyser for
  // its format; false (hr set) on the first failing step.
  const auto open = [&]() -> bool {
    if ((hr = enumerator->ActivateLoopback(capture.endpoint, capture.client)) < 0) {
      LogFailure("activate", hr);
      return false;
    }
    if ((hr = capture.client->GetMixFormat(capture.format)) < 0) {
      LogFailure("mix format", hr);
      return false;
    }
    if (analyser->Configure(capture.format.samplesPerSecond, capture.format.channels, 10) !=
        STATUS_SUCCESS) {
      hr = AUDCLNT_E_UNSUPPORTED_FORMAT;
      LogFailure("analyser format", hr);
      return false;
    }
    if ((hr = capture.client->Initialize(kBufferDuration)) < 0) {
      LogFailure("initialize", hr);
      return false;
    }
    if ((hr = capture.client->Start()) < 0) {
      LogFailure("start", hr);
      return false;
    }
    return true;
  };
  // Reopens the (possibly new) default endpoint with the same analyser. The
  // old stream is discarded, so a failing stop of it does not matter.
  const auto reopen = [&]() -> bool {
    capture.client->Stop();
    capture.client.reset();
    analyser->Reset();
    flags_.captureRestart.store(0, std::memory_order_relaxed);
    if ((hr = enumerator->GetDefaultRenderEndpoint(capture.endpoint)) < 0) {
      LogFailure("default endpoint after a device change", hr);
      return false;
    }
    return open();
  };

  if (!open()) return hr;
  for (;;) {
    if (!Current(session)) {
      capture.client->Stop();
      break;
    }
    if (flags_.screenSetting.load(std::memory_order_relaxed) != kEqScreen) {
      SleepPollPeriod(session);
      continue;
    }
    if (flags_.captureRestart.load(std::memory_order_relaxed) == 1) {
      if (!reopen()) break;
      continue;
    }
    std::uint32_t next = 0;
    if ((hr = capture.client->GetNextPacketSize(next)) < 0) {
      LogFailure("next packet size", hr);
      break;
    }
    if (next == 0) {
      SleepPollPeriod(session);
      continue;
    }
    const float* data = nullptr;
    std::uint32_t frames = 0;
    if ((hr = capture.client->GetBuffer(data, frames)) < 0) {
      LogFailure("get buffer", hr);
      break;
    }
    if (data && frames > 0) {
      const std::size_t count =
          static_cast<std::size_t>(frames) * static_cast<std::size_t>(capture.format.channels);
      analyser->Process(SanitizedSamples(data, count, scratch), static_cast<std::int32_t>(frames));
    }
    const BarLevels heights = BarHeights(*analyser);
    if (flags_.animationBusy.load(std::memory_order_relaxed) == 0 &&
        flags_.panelConnected.load(std::memory_order_relaxed) == 1) {
      Send(session, heights);
    }
    if ((hr = capture.client->ReleaseBuffer(frames)) < 0) {
      LogFailure("release buffer", hr);
      break;
    }
    if (flags_.captureRestart.load(std::memory_order_relaxed) == 1) {
      if (!reopen()) break;
      continue;
    }
    if (!Current(session)) {
      capture.client->Stop();
      break;
    }
    SleepPollPeriod(session);
  }
  return hr;
}

}  // namespace orv
