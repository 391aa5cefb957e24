// The audio facility against a real PulseAudio server with null sinks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/audio/linux/PulseAudioSystem.h"
#include "tests/integration/support/PulseServer.h"
#include "tests/support/RequireServer.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// Collects the notifications of one enumerator so that a test can wait for them. Since they may
// arrive on another thread than the test's, mutex_ guards every use of events_. The events are
// kept as plain integers and the tests compare them with numbers: in the cases below 3 follows a
// new sink, 4 its removal and 0 a change of the default output.
class EventLog final : public AudioEndpointNotificationClient {
 public:
  void OnEndpointEvent(AudioEndpointEvent event, std::string_view id) override {
    std::lock_guard lock(mutex_);
    // The id is copied because a string_view does not own its text, which need not outlive the
    // callback.
    events_.emplace_back(static_cast<int>(event), std::string(id));
    changed_.notify_all();
  }
  // Waits until `event` for `id` has been seen.
  bool WaitFor(int event, const std::string& id, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before the first sleep, so an event that came before the call counts
    // too. A match stays in the log and would satisfy a later wait for the same pair as well; call
    // Take() first when a fresh event is meant.
    return changed_.wait_for(lock, limit, [&] {
      return std::find(events_.begin(), events_.end(), std::make_pair(event, id)) != events_.end();
    });
  }
  std::vector<std::pair<int, std::string>> Take() {
    std::lock_guard lock(mutex_);
    // Handing over and emptying happen under one lock, so no event is lost or returned twice.
    return std::exchange(events_, {});
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<int, std::string>> events_;
};

class PulseAudioSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_SKIP_UNLESS_INSTALLED(test::ServerProgram("ORV_PULSEAUDIO", "/usr/bin/pulseaudio"));
    ASSERT_TRUE(server_.Start()) << "pulseaudio is installed but did not start";
    enumerator_ = audio_.CreateEnumerator();
    ASSERT_NE(enumerator_, nullptr);
  }
  // Google Test calls this after a skipped or failed SetUp too, so enumerator_ may still be null
  // and the server may never have started. The enumerator is released before its server stops.
  void TearDown() override {
    enumerator_.reset();
    server_.Stop();
  }

  // Reads packets for up to `limit` and answers the RMS of the last `frames`
  // frames seen (first channel), or -1 when no data came.
  double CaptureRms(AudioCaptureClient& client, int channels, std::chrono::milliseconds limit,
                    std::size_t frames = 4800) {
    // Reading goes on until the limit even when enough frames have come, so the result describes
    // the end of the period and not its start. A failed call ends it at once with -2, which the
    // tests tell apart from -1.
    std::vector<float> recent;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      std::uint32_t next = 0;
      if (client.GetNextPacketSize(next) < 0) return -2;
      if (next == 0) {
        std::this_thread::sleep_for(10ms);
        continue;
      }
      const float* data = nullptr;
      std::uint32_t got = 0;
      if (client.GetBuffer(data, got) < 0) return -2;
      // Frames are interleaved, so the step of `channels` picks the first channel: with two
      // channels, frame 3 starts at data[6].
      for (std::uint32_t i = 0; i < got; ++i) recent.push_back(data[i * channels]);
      client.ReleaseBuffer(got);
      // Keeps memory bounded without moving samples for each packet: with 4800 frames wanted, the
      // list grows past 19200 and is then cut to its newest 4800.
      if (recent.size() > 4 * frames) recent.erase(recent.begin(), recent.end() - frames);
    }
    if (recent.size() < frames) return -1;
    double sum = 0;
    for (std::size_t i = recent.size() - frames; i < recent.size(); ++i)
      sum += recent[i] * recent[i];
    return std::sqrt(sum / frames);
  }

  // Members are destroyed in reverse order, so the audio system goes before the server, whatever
  // way the test ended.
  testing::PulseServer server_;
  PulseAudioSystem audio_{"OrvAudioTest"};
  std::shared_ptr<AudioEndpointEnumerator> enumerator_;
};

TEST_F(PulseAudioSystemTest, EndpointsInServerOrderWithDefault) {
  ASSERT_EQ(server_.Pactl({"load-module", "module-null-sink", "sink_name=second"}), 0);
  ASSERT_EQ(server_.Pactl({"load-module", "module-null-source", "source_name=mic"}), 0);
  std::vector<AudioEndpoint> endpoints;
  ASSERT_EQ(enumerator_->EnumActiveEndpoints(endpoints), S_OK);
  std::vector<std::string> ids;
  for (const auto& e : endpoints) ids.push_back(e.id);
  // Sinks first, then sources; the sinks' monitors are not endpoints.
  EXPECT_EQ(ids, (std::vector<std::string>{"sink/orv_null", "sink/second", "source/mic"}));
  EXPECT_EQ(endpoints[2].flow, AudioFlow::Capture);

  std::string id;
  ASSERT_EQ(enumerator_->GetDefaultRenderEndpoint(id), S_OK);
  EXPECT_EQ(id, "sink/orv_null");
  // The same enumerator must see the new default; it may not answer from what it read before.
  ASSERT_EQ(server_.Pactl({"set-default-sink", "second"}), 0);
  ASSERT_EQ(enumerator_->GetDefaultRenderEndpoint(id), S_OK);
  EXPECT_EQ(id, "sink/second");
}

TEST_F(PulseAudioSystemTest, NotificationsMapServerEvents) {
  EventLog log;
  ASSERT_EQ(enumerator_->RegisterEndpointNotificationCallback(&log), S_OK);
  ASSERT_EQ(server_.Pactl({"load-module", "module-null-sink", "sink_name=second"}), 0);
  EXPECT_TRUE(log.WaitFor(3, "sink/second"));
  ASSERT_EQ(server_.Pactl({"set-default-sink", "second"}), 0);
  EXPECT_TRUE(log.WaitFor(0, "sink/second"));
  EXPECT_TRUE(log.WaitFor(2, "sink/second"));
  ASSERT_EQ(server_.Pactl({"set-sink-volume", "second", "50%"}), 0);
  // Unloading by name removes every loaded null sink, so the log may hold removals of other sinks
  // too. Waiting for this removal also gives events from the volume change time to arrive before
  // the log is checked.
  ASSERT_EQ(server_.Pactl({"unload-module", "module-null-sink"}), 0);
  EXPECT_TRUE(log.WaitFor(4, "sink/second"));
  const auto events = log.Take();
  // A volume change and the monitors' own comings and goings say nothing.
  for (const auto& [event, id] : events) {
    EXPECT_EQ(id.find(".monitor"), std::string::npos) << id;
    EXPECT_TRUE(event != 1 && !(event == 2 && id == "sink/orv_null")) << event << " " << id;
  }
  // The log is a local of this test while the enumerator lives until TearDown, so it has to be
  // unregistered before it goes out of scope.
  ASSERT_EQ(enumerator_->UnregisterEndpointNotificationCallback(&log), S_OK);
  ASSERT_EQ(server_.Pactl({"load-module", "module-null-sink", "sink_name=third"}), 0);
  // An event that must not come cannot be waited for, so a fixed pause gives it the chance to show
  // up.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(log.Take().empty());
}

TEST_F(PulseAudioSystemTest, LoopbackCapturesWhatTheSinkPlays) {
  std::string id;
  ASSERT_EQ(enumerator_->GetDefaultRenderEndpoint(id), S_OK);
  std::unique_ptr<AudioCaptureClient> client;
  ASSERT_EQ(enumerator_->ActivateLoopback(id, client), S_OK);
  AudioMixFormat format;
  ASSERT_EQ(client->GetMixFormat(format), S_OK);
  EXPECT_EQ(format.samplesPerSecond, 48000);
  EXPECT_EQ(format.channels, 2);
  ASSERT_EQ(client->Initialize(10'000'000), S_OK);
  ASSERT_EQ(client->Start(), S_OK);

  server_.Play(testing::WriteTone(server_.Dir() + "/tone.raw", 1000, 20));
  // 0.7071 is 1/√2, the RMS of a sine of amplitude 1. Only the last 4800 frames count, 100 ms at
  // 48000 per second, so the quiet before the tone starts does not lower the result.
  EXPECT_NEAR(CaptureRms(*client, 2, 2500ms), 0.7071, 0.01);
  server_.Play(testing::WriteTone(server_.Dir() + "/silence.raw", 0, 20));
  // Exactly 0.0 also proves that packets keep coming during silence, as too few frames would give
  // -1.
  EXPECT_EQ(CaptureRms(*client, 2, 2500ms), 0.0);
  EXPECT_EQ(client->Stop(), S_OK);
}

TEST_F(PulseAudioSystemTest, AReaderThatFellBehindGetsTheRecentPackets) {
  std::string id;
  ASSERT_EQ(enumerator_->GetDefaultRenderEndpoint(id), S_OK);
  std::unique_ptr<AudioCaptureClient> client;
  ASSERT_EQ(enumerator_->ActivateLoopback(id, client), S_OK);
  ASSERT_EQ(client->Initialize(10'000'000), S_OK);
  ASSERT_EQ(client->Start(), S_OK);
  server_.Play(testing::WriteTone(server_.Dir() + "/tone.raw", 1000, 20));
  // Makes sure the tone is flowing before the reader pauses; otherwise there might be nothing to
  // pile up.
  ASSERT_GT(CaptureRms(*client, 2, 2500ms), 0.5);

  // 600 ms (28800 frames) pile up; what is left to read after the skip is
  // at most three 20 ms fragments behind the packet handed out.
  std::this_thread::sleep_for(600ms);
  std::uint32_t total = 0;
  // `next` starts at 1 only to enter the loop. The last round has a size of 0, and there GetBuffer
  // and ReleaseBuffer must still succeed with no frames.
  for (std::uint32_t next = 1; next > 0;) {
    ASSERT_EQ(client->GetNextPacketSize(next), S_OK);
    const float* data = nullptr;
    std::uint32_t got = 0;
    ASSERT_EQ(client->GetBuffer(data, got), S_OK);
    ASSERT_EQ(got, next);
    total += got;
    ASSERT_EQ(client->ReleaseBuffer(got), S_OK);
  }
  EXPECT_GT(total, 0u);
  // 960 frames are 20 ms at 48000 per second. One such packet and three behind it make 3840, so
  // the bound of 4800 leaves room for one more, far below the 28800 that piled up.
  EXPECT_LE(total, 5u * 960u);
}

TEST_F(PulseAudioSystemTest, MixFormatFollowsTheSink) {
  // Three channels at 22050 differ from the default sink's format, so an answer that ignores the
  // sink would fail.
  ASSERT_EQ(server_.Pactl(
                {"load-module", "module-null-sink", "sink_name=odd", "channels=3", "rate=22050"}),
            0);
  std::unique_ptr<AudioCaptureClient> client;
  ASSERT_EQ(enumerator_->ActivateLoopback("sink/odd", client), S_OK);
  AudioMixFormat format;
  ASSERT_EQ(client->GetMixFormat(format), S_OK);
  EXPECT_EQ(format.samplesPerSecond, 22050);
  EXPECT_EQ(format.channels, 3);
  std::unique_ptr<AudioCaptureClient> missing;
  // Activation does not check that the sink exists; the first call on the client reports it. An id
  // of a source is refused by the activation itself.
  ASSERT_EQ(enumerator_->ActivateLoopback("sink/nothing", missing), S_OK);
  EXPECT_EQ(missing->GetMixFormat(format), AUDCLNT_E_DEVICE_INVALIDATED);
  EXPECT_EQ(enumerator_->ActivateLoopback("source/mic", missing), AUDIO_E_INVALIDARG);
}

TEST_F(PulseAudioSystemTest, ServerGoingAwayFailsCallsWithoutHanging) {
  std::string id;
  ASSERT_EQ(enumerator_->GetDefaultRenderEndpoint(id), S_OK);
  std::unique_ptr<AudioCaptureClient> client;
  ASSERT_EQ(enumerator_->ActivateLoopback(id, client), S_OK);
  AudioMixFormat format;
  ASSERT_EQ(client->GetMixFormat(format), S_OK);
  ASSERT_EQ(client->Initialize(10'000'000), S_OK);
  ASSERT_EQ(client->Start(), S_OK);
  server_.Kill();
  // -2 means that a client call failed. A client that merely stopped delivering would give -1 or
  // an old level instead.
  EXPECT_EQ(CaptureRms(*client, 2, 3000ms), -2);
  std::vector<AudioEndpoint> endpoints;
  EXPECT_LT(enumerator_->EnumActiveEndpoints(endpoints), 0);
  EXPECT_LT(enumerator_->GetDefaultRenderEndpoint(id), 0);
  // Creating an enumerator works without a server; the failure shows in its calls.
  const auto later = audio_.CreateEnumerator();
  ASSERT_NE(later, nullptr);
  EXPECT_LT(later->EnumActiveEndpoints(endpoints), 0);
}

// The server crashes and comes back; an enumerator created while it was away
// connects too.
TEST_F(PulseAudioSystemTest, EnumeratorsConnectOnceTheServerAnswers) {
  EventLog log, early;
  ASSERT_EQ(enumerator_->RegisterEndpointNotificationCallback(&log), S_OK);
  server_.Kill();
  std::string id;
  EXPECT_LT(enumerator_->GetDefaultRenderEndpoint(id), 0);
  const auto created = audio_.CreateEnumerator();
  ASSERT_NE(created, nullptr);
  ASSERT_EQ(created->RegisterEndpointNotificationCallback(&early), S_OK);
  EXPECT_LT(created->GetDefaultRenderEndpoint(id), 0);
  ASSERT_TRUE(server_.Restart());
  // The first call after the restart must succeed on both the enumerator that lost its connection
  // and the one that never had any, as nothing here retries.
  for (auto* enumerator : {enumerator_.get(), created.get()}) {
    ASSERT_EQ(enumerator->GetDefaultRenderEndpoint(id), S_OK);
    EXPECT_EQ(id, "sink/orv_null");
  }
  std::unique_ptr<AudioCaptureClient> client;
  EXPECT_EQ(created->ActivateLoopback("sink/orv_null", client), S_OK);
  // Registered clients hear the server that came back.
  ASSERT_EQ(server_.Pactl({"load-module", "module-null-sink", "sink_name=second"}), 0);
  EXPECT_TRUE(log.WaitFor(3, "sink/second"));
  EXPECT_TRUE(early.WaitFor(3, "sink/second"));
  ASSERT_EQ(enumerator_->UnregisterEndpointNotificationCallback(&log), S_OK);
  // The client is already gone from the list, so a second removal finds nothing.
  EXPECT_EQ(enumerator_->UnregisterEndpointNotificationCallback(&log), AUDIO_E_NOTFOUND);
  ASSERT_EQ(created->UnregisterEndpointNotificationCallback(&early), S_OK);
}

// Nobody calls the enumerator while the server restarts: its notifications
// come back by themselves, with the endpoints that went away meanwhile
// reported as removed and those that came as added.
TEST_F(PulseAudioSystemTest, NotificationsResumeByThemselvesAfterARestart) {
  EventLog log;
  ASSERT_EQ(enumerator_->RegisterEndpointNotificationCallback(&log), S_OK);
  // This sink is loaded by hand into the running server, so the restarted one does not have it.
  ASSERT_EQ(server_.Pactl({"load-module", "module-null-sink", "sink_name=passing"}), 0);
  ASSERT_TRUE(log.WaitFor(3, "sink/passing"));
  server_.Kill();
  std::this_thread::sleep_for(300ms);
  // Clears what was logged up to now, so the removal awaited below has to be reported after the
  // restart.
  log.Take();
  ASSERT_TRUE(server_.Restart());
  // Waits longer than the default 5 s, because no call from the test prompts the reconnection.
  EXPECT_TRUE(log.WaitFor(4, "sink/passing", 10s));
  ASSERT_EQ(server_.Pactl({"load-module", "module-null-sink", "sink_name=second"}), 0);
  EXPECT_TRUE(log.WaitFor(3, "sink/second"));
  ASSERT_EQ(server_.Pactl({"set-default-sink", "second"}), 0);
  EXPECT_TRUE(log.WaitFor(0, "sink/second"));
  ASSERT_EQ(enumerator_->UnregisterEndpointNotificationCallback(&log), S_OK);
}

// A server that starts after the enumerator: its endpoints are announced as
// added once it answers.
TEST_F(PulseAudioSystemTest, AServerThatStartsLaterAnnouncesItsEndpoints) {
  // Drops the fixture's enumerator, so only the one created without a server is at work here.
  enumerator_.reset();
  server_.Kill();
  const auto later = audio_.CreateEnumerator();
  ASSERT_NE(later, nullptr);
  EventLog log;
  ASSERT_EQ(later->RegisterEndpointNotificationCallback(&log), S_OK);
  ASSERT_TRUE(server_.Restart());
  EXPECT_TRUE(log.WaitFor(3, "sink/orv_null", 10s));
  // The default output is announced too, although it did not change while the enumerator was
  // connected.
  EXPECT_TRUE(log.WaitFor(0, "sink/orv_null"));
  ASSERT_EQ(later->UnregisterEndpointNotificationCallback(&log), S_OK);
}

}  // namespace
}  // namespace orv
