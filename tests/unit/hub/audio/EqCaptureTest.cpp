// The EQ capture thread on the fake sound server. Most cases run the thread's
// body on the test thread with the fake clock: each sleep advances the clock
// and the scenario acts from the clock's advance listener.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "hub/audio/EqCapture.h"
#include "platform/audio/fake/FakeAudioSystem.h"
#include "platform/clock/fake/FakeClock.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

std::vector<float> Tone(double hz, int rate, int channels, int frames) {
  std::vector<float> out(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    const float s = 0.5f * static_cast<float>(std::sin(2 * M_PI * hz * i / rate));
    for (int c = 0; c < channels; ++c) out[static_cast<size_t>(i) * channels + c] = s;
  }
  return out;
}

int HighestBand(const BarLevels& heights) {
  return static_cast<int>(std::max_element(heights.begin(), heights.end()) - heights.begin());
}

// A clock that really sleeps, for the cases with real threads.
class SleepingClock final : public Clock {
 public:
  TimePoint Now() override {
    return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
  }
  LocalTime LocalNow() override { return {}; }
  void Sleep(Duration d) override { std::this_thread::sleep_for(d); }
};

class EqCaptureTest : public ::testing::Test {
 protected:
  EqCaptureTest() {
    server_.AddEndpoint({"sink/a", AudioFlow::Render, "A"}, {48000, 2});
    server_.SetDefault("sink/a");
    running_ = 1;
    screen_ = 3;
    panel_ = 1;
  }

  std::unique_ptr<EqCapture> MakeCapture(Clock& clock) {
    return std::make_unique<EqCapture>(
        EqCapture::Flags{running_, restart_, poll_, screen_, animation_, panel_}, clock,
        [this](const BarLevels& heights) {
          std::lock_guard lock(reportsMutex_);
          reports_.push_back(heights);
        });
  }

  // Runs the thread body on this thread; `script` is called after each
  // sleep with the number of sleeps so far.
  HRESULT RunScripted(std::function<void(int)> script) {
    clock_.OnAdvance([this, script] { script(++sleeps_); });
    capture_ = MakeCapture(clock_);
    return capture_->Run(&server_, capture_->Session());
  }

  std::vector<BarLevels> Reports() {
    std::lock_guard lock(reportsMutex_);
    return reports_;
  }

  std::shared_ptr<FakeAudioEnumerator> serverOwner_ = std::make_shared<FakeAudioEnumerator>();
  FakeAudioEnumerator& server_ = *serverOwner_;
  FakeClock clock_;
  int sleeps_ = 0;
  std::atomic<int32_t> running_{0}, restart_{0}, poll_{20}, screen_{0}, animation_{0}, panel_{0};
  std::mutex reportsMutex_;
  std::vector<BarLevels> reports_;
  std::unique_ptr<EqCapture> capture_;
};

TEST_F(EqCaptureTest, ReadsNoPacketWhileThePanelShowsAnotherPage) {
  server_.SetRepeatingPacket("sink/a", Tone(1000, 48000, 2, 960));
  screen_ = 0;
  EXPECT_EQ(RunScripted([&](int n) {
              if (n == 5) screen_ = 3;  // the EQ page: analysis resumes at once
              if (n == 8) running_ = 0;
            }),
            S_OK);
  EXPECT_EQ(server_.CallCount("get"), 3);
  EXPECT_EQ(Reports().size(), 3u);
  // Every wait is one poll period; the stream was stopped and closed.
  for (auto d : clock_.Sleeps()) EXPECT_EQ(d, 20ms);
  const auto calls = server_.Calls();
  EXPECT_EQ(calls[calls.size() - 2], "stop");
  EXPECT_EQ(calls.back(), "close");
}

TEST_F(EqCaptureTest, ReportsOnePacketPerPollPeriod) {
  server_.SetRepeatingPacket("sink/a", Tone(1000, 48000, 2, 960));
  poll_ = 35;
  EXPECT_EQ(RunScripted([&](int n) {
              if (n == 10) running_ = 0;
            }),
            S_OK);
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 10u);
  EXPECT_EQ(server_.CallCount("release 960"), 10);
  EXPECT_EQ(HighestBand(reports.back()), 4);
  EXPECT_GT(reports.back()[4], 40);
  for (auto d : clock_.Sleeps()) EXPECT_EQ(d, 35ms);
}

TEST_F(EqCaptureTest, SendsNothingDuringAnimationsOrWithoutThePanel) {
  server_.SetRepeatingPacket("sink/a", Tone(1000, 48000, 2, 960));
  animation_ = 1;
  RunScripted([&](int n) {
    if (n == 3) {
      animation_ = 0;
      panel_ = 0;
    }
    if (n == 6) panel_ = 1;
    if (n == 8) running_ = 0;
  });
  EXPECT_EQ(server_.CallCount("get"), 8);
  EXPECT_EQ(Reports().size(), 2u);
}

TEST_F(EqCaptureTest, ReopensTheNewDefaultOnRestart) {
  server_.AddEndpoint({"sink/b", AudioFlow::Render, "B"}, {44100, 6});
  server_.SetRepeatingPacket("sink/a", Tone(1000, 48000, 2, 960));
  server_.SetRepeatingPacket("sink/b", Tone(3000, 44100, 6, 882));
  RunScripted([&](int n) {
    if (n == 3) {
      server_.SetDefault("sink/b");
      restart_ = 1;
    }
    if (n == 12) running_ = 0;
  });
  EXPECT_EQ(restart_.load(), 0);
  const auto calls = server_.Calls();
  const auto activateB = std::find(calls.begin(), calls.end(), "activate sink/b");
  ASSERT_NE(activateB, calls.end());
  // The old stream is stopped and closed before the new one is opened.
  EXPECT_EQ(*(activateB - 1), "default");
  EXPECT_EQ(*(activateB - 2), "close");
  EXPECT_EQ(*(activateB - 3), "stop");
  EXPECT_EQ(server_.CallCount("get 882"), 9);
  // The analyser was reset and reconfigured: B's 3000 Hz tone fills band 5.
  EXPECT_EQ(HighestBand(Reports().back()), 5);
  EXPECT_EQ(server_.MaxOpenClients(), 1);
}

TEST_F(EqCaptureTest, StopsWithinOnePollPeriod) {
  poll_ = 1000;
  RunScripted([&](int n) {
    if (n == 1) running_ = 0;
  });
  const auto slept = std::accumulate(clock_.Sleeps().begin(), clock_.Sleeps().end(), 0ms);
  EXPECT_LE(slept, 1000ms);
  EXPECT_EQ(server_.OpenClients(), 0);
}

TEST_F(EqCaptureTest, PollPeriodZeroStillYields) {
  poll_ = 0;
  RunScripted([&](int n) {
    if (n == 100) running_ = 0;
  });
  ASSERT_EQ(clock_.Sleeps().size(), 100u);
  for (auto d : clock_.Sleeps()) EXPECT_EQ(d, 1ms);
  EXPECT_EQ(poll_.load(), 0);
}

TEST_F(EqCaptureTest, EveryFailureEndsTheThreadAndReleasesWhatItHolds) {
  const HRESULT broken = AUDCLNT_E_DEVICE_INVALIDATED;
  struct Case {
    const char* operation;
    int nth;
    int reportsBefore;
  };
  for (const Case c :
       {Case{"GetDefaultRenderEndpoint", 0, 0}, Case{"ActivateLoopback", 0, 0},
        Case{"GetMixFormat", 0, 0}, Case{"Initialize", 0, 0}, Case{"Start", 0, 0},
        Case{"GetNextPacketSize", 2, 2}, Case{"GetBuffer", 2, 2}, Case{"ReleaseBuffer", 2, 3}}) {
    SCOPED_TRACE(c.operation);
    auto owner = std::make_shared<FakeAudioEnumerator>();
    FakeAudioEnumerator& server = *owner;
    server.AddEndpoint({"sink/a", AudioFlow::Render, "A"}, {48000, 2});
    server.SetDefault("sink/a");
    server.SetRepeatingPacket("sink/a", Tone(1000, 48000, 2, 480));
    server.FailFrom(c.operation, broken, c.nth);
    FakeClock clock;
    reports_.clear();
    auto capture = MakeCapture(clock);
    EXPECT_EQ(capture->Run(&server, capture->Session()), broken);
    EXPECT_EQ(server.OpenClients(), 0);
    EXPECT_EQ(static_cast<int>(Reports().size()), c.reportsBefore);
    // The flag stays set until a stop clears it.
    EXPECT_EQ(running_.load(), 1);
  }
}

TEST_F(EqCaptureTest, RefusedFormatsAndMissingEndpointsEndTheThread) {
  for (int channels : {3, 5}) {
    server_.SetMixFormat("sink/a", {48000, channels});
    auto capture = MakeCapture(clock_);
    EXPECT_EQ(capture->Run(&server_, capture->Session()), AUDCLNT_E_UNSUPPORTED_FORMAT);
    EXPECT_EQ(server_.OpenClients(), 0);
  }
  auto capture = MakeCapture(clock_);
  EXPECT_LT(capture->Run(nullptr, capture->Session()), 0);

  // A restart that finds no default endpoint any more ends the thread.
  server_.SetMixFormat("sink/a", {48000, 2});
  server_.SetRepeatingPacket("sink/a", Tone(1000, 48000, 2, 480));
  EXPECT_EQ(RunScripted([&](int n) {
              if (n == 2) {
                server_.SetDefault("");
                restart_ = 1;
              }
            }),
            AUDIO_E_NOTFOUND);
  EXPECT_EQ(server_.OpenClients(), 0);
}

TEST_F(EqCaptureTest, DamagedSamplesDoNotStickInTheBars) {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> damaged = Tone(1000, 48000, 2, 960);
  damaged[10] = std::nanf("");
  damaged[11] = inf;
  damaged[500] = -inf;
  damaged[700] = 3e38f;
  server_.QueuePacket("sink/a", damaged);
  for (int i = 0; i < 100; ++i) server_.QueuePacket("sink/a", Tone(1000, 48000, 2, 960));
  server_.SetRepeatingPacket("sink/a", std::vector<float>(2 * 960, 0.0f));
  RunScripted([&](int n) {
    if (n == 300) running_ = 0;
  });
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 300u);
  // The tone after the damage shows as it would without it...
  EXPECT_EQ(HighestBand(reports[100]), 4);
  EXPECT_NEAR(reports[100][4], 45, 1);
  // ...and after long silence every bar is back at zero.
  EXPECT_EQ(reports.back(), BarLevels{});
}

TEST(SanitizedSamples, CopiesOnlyWhenNeeded) {
  std::vector<float> scratch;
  const std::vector<float> clean{0.5f, -1.0f, 1e6f};
  EXPECT_EQ(SanitizedSamples(clean.data(), clean.size(), scratch), clean.data());
  const std::vector<float> bad{std::nanf(""), std::numeric_limits<float>::infinity(), -2e6f, 0.25f};
  const float* out = SanitizedSamples(bad.data(), bad.size(), scratch);
  EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0.0f, 0.0f, -1e6f, 0.25f}));
}

TEST(SanitizedSamples, FindsABadValueAnywhereInAPacket) {
  // The check runs four samples at a time with a tail: every position of an
  // 11-sample packet, against the values on either side of the limit.
  const float inf = std::numeric_limits<float>::infinity();
  const float above = std::nextafter(1e6f, inf);
  struct Case {
    float value;
    float sanitized;  // NaN: the packet is used as it is
  };
  const Case cases[] = {{1e6f, NAN},   {-1e6f, NAN},          {-0.0f, NAN}, {1e-40f, NAN},
                        {above, 1e6f}, {-above, -1e6f},       {inf, 0.0f},  {-inf, 0.0f},
                        {NAN, 0.0f},   {-std::nanf(""), 0.0f}};
  for (const Case& c : cases) {
    for (std::size_t at = 0; at < 11; ++at) {
      SCOPED_TRACE(testing::Message() << c.value << " at " << at);
      std::vector<float> packet(11, 0.5f);
      packet[at] = c.value;
      std::vector<float> scratch;
      const float* out = SanitizedSamples(packet.data(), packet.size(), scratch);
      if (std::isnan(c.sanitized)) {
        EXPECT_EQ(out, packet.data());
      } else {
        ASSERT_NE(out, packet.data());
        EXPECT_EQ(out[at], c.sanitized);
        EXPECT_EQ(out[(at + 1) % 11], 0.5f);
      }
    }
  }
}

TEST_F(EqCaptureTest, NoLevelReportFollowsTheZeroReportOfAStop) {
  // The stop lands after the thread's last look at the flag and before it
  // sends its report for the packet in hand.
  server_.SetRepeatingPacket("sink/a", Tone(1000, 48000, 2, 960));
  int gets = 0;
  server_.SetCallHook([&](const std::string& operation) {
    if (operation == "GetBuffer" && ++gets == 3) {
      running_ = 0;
      capture_->Stop(true);
    }
  });
  RunScripted([&](int n) {
    if (n == 50) running_ = 0;
  });
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports.back(), BarLevels{});
  EXPECT_EQ(server_.OpenClients(), 0);
}

TEST_F(EqCaptureTest, AQuickStopAndStartNeverCapturesTwice) {
  SleepingClock clock;
  server_.SetRepeatingPacket("sink/a", Tone(1000, 48000, 2, 960));
  poll_ = 5;
  auto capture = MakeCapture(clock);
  ASSERT_TRUE(capture->StartThread(server_.shared_from_this()));
  std::this_thread::sleep_for(30ms);
  // Stop and start again before the first thread has looked at the flag.
  running_ = 0;
  capture->Stop(true);
  running_ = 1;
  ASSERT_TRUE(capture->StartThread(server_.shared_from_this()));
  for (int i = 0; i < 200 && server_.CallCount("activate") < 2; ++i)
    std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(server_.CallCount("activate"), 2);
  EXPECT_EQ(server_.MaxOpenClients(), 1);
  running_ = 0;
  capture->Shutdown();
  EXPECT_EQ(server_.OpenClients(), 0);
  EXPECT_GT(Reports().size(), 2u);
}

}  // namespace
}  // namespace orv
