#include "platform/audio/linux/PulseAudioSystem.h"

#include <poll.h>
#include <pulse/pulseaudio.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/audio/AudioDeviceChange.h"
#include "platform/debug/Debug.h"
#include "platform/hid/linux/UniqueFd.h"

namespace orv {
namespace {

constexpr std::string_view kCategory = "orv.audio";
constexpr std::string_view kSinkPrefix = "sink/";
// Loopback fragments of 20 ms, one poll period of audio.
constexpr pa_usec_t kFragmentUsec = 20'000;
// A reader that falls behind by more than this many packets skips the older
// ones, so the bars show what plays now rather than what played a second ago.
constexpr std::size_t kMaxQueuedFragments = 3;

int PortAvailability(int available) {
  switch (available) {
    case PA_PORT_AVAILABLE_NO:
      return 1;
    case PA_PORT_AVAILABLE_YES:
      return 2;
    default:
      return 0;
  }
}

std::string ChannelMapText(const pa_channel_map& map) {
  char text[PA_CHANNEL_MAP_SNPRINT_MAX];
  pa_channel_map_snprint(text, sizeof text, &map);
  return text;
}

// What sinks and sources have alike.
template <class Info>
AudioDeviceSnapshot DeviceSnapshot(const Info& info, AudioFlow flow) {
  AudioDeviceSnapshot s;
  s.name = info.name ? info.name : "";
  s.flow = flow;
  s.rate = info.sample_spec.rate;
  s.channels = info.sample_spec.channels;
  s.channelMap = ChannelMapText(info.channel_map);
  if (info.active_port) {
    s.activePort = info.active_port->name ? info.active_port->name : "";
    s.portAvailable = PortAvailability(info.active_port->available);
  }
  return s;
}

AudioDeviceSnapshot Snapshot(const pa_sink_info& info) {
  return DeviceSnapshot(info, AudioFlow::Render);
}

AudioDeviceSnapshot Snapshot(const pa_source_info& info) {
  AudioDeviceSnapshot s = DeviceSnapshot(info, AudioFlow::Capture);
  s.monitor = info.monitor_of_sink != PA_INVALID_INDEX;
  return s;
}

// One connection to the server: a threaded main loop, its context and the
// device cache the notifications compare against. Shared by the enumerator
// and its capture clients; destroyed from an outside thread only.
class PulseConnection {
 public:
  // Holds the main-loop lock, unless already on the main-loop thread
  // (callbacks run with the lock held).
  class Lock {
   public:
    explicit Lock(PulseConnection& c)
        : loop_(c.loop_), owned_(!pa_threaded_mainloop_in_thread(c.loop_)) {
      if (owned_) pa_threaded_mainloop_lock(loop_);
    }
    ~Lock() {
      if (owned_) pa_threaded_mainloop_unlock(loop_);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
    bool owned_;
  };

  // `onLost` is called (on the main-loop thread, or in the destructor) when
  // the connection fails or ends.
  static std::shared_ptr<PulseConnection> Connect(const std::string& name,
                                                  std::function<void()> onLost = {});
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  pa_context* Context() { return context_; }
  // Lock held.
  bool Alive() const { return pa_context_get_state(context_) == PA_CONTEXT_READY; }
  // Takes the lock.
  bool Ready() {
    Lock lock(*this);
    return Alive();
  }
  void Signal() { pa_threaded_mainloop_signal(loop_, 0); }
  void WaitForSignal() { pa_threaded_mainloop_wait(loop_); }
  // Waits for an operation to finish (or be cancelled with the context).
  // Lock held, outside the main-loop thread. False when there was none.
  bool Finish(pa_operation* op);

  // Lock held.
  HRESULT DefaultSink(std::string& name);
  HRESULT Sinks(std::vector<std::pair<std::uint32_t, AudioDeviceSnapshot>>& out);
  HRESULT Sources(std::vector<std::pair<std::uint32_t, AudioDeviceSnapshot>>& out);

  void AddClient(AudioEndpointNotificationClient* client);
  bool RemoveClient(AudioEndpointNotificationClient* client);

  // The active endpoints and the default sink as last seen. Takes the lock.
  struct Endpoints {
    std::set<std::string> ids;
    std::string defaultSink;
  };
  Endpoints Seen();
  // Tells the clients what differs from `before`, as added and removed
  // devices and a default change. Takes the lock.
  void AnnounceChangesSince(const Endpoints& before);

 private:
  PulseConnection() = default;
  bool Start(const std::string& name);
  void LoadCache();
  void Notify(AudioEndpointEvent event, const std::string& id);
  void OnSubscription(pa_subscription_event_type_t type, std::uint32_t index);
  void OnDevice(AudioDeviceSnapshot snapshot, std::uint32_t index);
  // The answer to a sink or source query about one device.
  template <class Info>
  static void OnDeviceInfo(pa_context*, const Info* info, int, void* self) {
    if (info) static_cast<PulseConnection*>(self)->OnDevice(Snapshot(*info), info->index);
  }
  void OnServer(const pa_server_info& info);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  std::function<void()> onLost_;
  bool wasReady_ = false;  // main-loop thread
  // Main-loop state, guarded by the main-loop lock.
  std::map<std::uint32_t, AudioDeviceSnapshot> sinks_;
  std::map<std::uint32_t, AudioDeviceSnapshot> sources_;
  std::string defaultSink_;
  std::vector<AudioEndpointNotificationClient*> clients_;
};

// Result collectors for the introspection callbacks.
struct DeviceList {
  PulseConnection* connection = nullptr;
  std::vector<std::pair<std::uint32_t, AudioDeviceSnapshot>>* out = nullptr;
  bool failed = false;
};

template <typename Info>
void CollectDevice(pa_context*, const Info* info, int eol, void* userdata) {
  auto* list = static_cast<DeviceList*>(userdata);
  if (eol < 0) list->failed = true;
  if (info) list->out->emplace_back(info->index, Snapshot(*info));
  if (eol) list->connection->Signal();
}

struct ServerInfo {
  PulseConnection* connection;
  std::optional<std::string> defaultSink;
};

void CollectServer(pa_context*, const pa_server_info* info, void* userdata) {
  auto* result = static_cast<ServerInfo*>(userdata);
  if (info) result->defaultSink = info->default_sink_name ? info->default_sink_name : "";
  result->connection->Signal();
}

std::shared_ptr<PulseConnection> PulseConnection::Connect(const std::string& name,
                                                          std::function<void()> onLost) {
  std::shared_ptr<PulseConnection> connection(new PulseConnection());
  connection->onLost_ = std::move(onLost);
  if (!connection->Start(name)) return nullptr;
  return connection;
}

bool PulseConnection::Start(const std::string& name) {
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) return false;
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), name.c_str());
  if (!context_) return false;
  pa_context_set_state_callback(
      context_,
      [](pa_context* context, void* self) {
        auto* connection = static_cast<PulseConnection*>(self);
        connection->Signal();
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) connection->wasReady_ = true;
        // Only a connection that was up can be lost; an attempt that fails
        // is its caller's to handle.
        if ((state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) &&
            connection->wasReady_ && connection->onLost_) {
          connection->wasReady_ = false;
          connection->onLost_();
        }
      },
      this);
  pa_context_set_subscribe_callback(
      context_,
      [](pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* self) {
        static_cast<PulseConnection*>(self)->OnSubscription(type, index);
      },
      this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
    DebugLine(kCategory,
              std::string("no sound server: ") + pa_strerror(pa_context_errno(context_)));
    return false;
  }
  if (pa_threaded_mainloop_start(loop_) < 0) return false;
  Lock lock(*this);
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      DebugLine(kCategory, std::string("sound server connection failed: ") +
                               pa_strerror(pa_context_errno(context_)));
      return false;
    }
    WaitForSignal();
  }
  const auto mask = static_cast<pa_subscription_mask_t>(
      PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
  Finish(pa_context_subscribe(
      context_, mask,
      [](pa_context*, int, void* self) { static_cast<PulseConnection*>(self)->Signal(); }, this));
  LoadCache();
  return true;
}

PulseConnection::~PulseConnection() {
  if (loop_) pa_threaded_mainloop_stop(loop_);
  if (context_) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (loop_) pa_threaded_mainloop_free(loop_);
}

bool PulseConnection::Finish(pa_operation* op) {
  if (!op) return false;
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) WaitForSignal();
  pa_operation_unref(op);
  return true;
}

HRESULT PulseConnection::DefaultSink(std::string& name) {
  if (!Alive()) return AUDCLNT_E_SERVICE_NOT_RUNNING;
  ServerInfo result{this, std::nullopt};
  if (!Finish(pa_context_get_server_info(context_, CollectServer, &result)) ||
      !result.defaultSink) {
    return AUDCLNT_E_SERVICE_NOT_RUNNING;
  }
  name = *result.defaultSink;
  return S_OK;
}

HRESULT PulseConnection::Sinks(std::vector<std::pair<std::uint32_t, AudioDeviceSnapshot>>& out) {
  if (!Alive()) return AUDCLNT_E_SERVICE_NOT_RUNNING;
  DeviceList list;
  list.connection = this;
  list.out = &out;
  if (!Finish(pa_context_get_sink_info_list(context_, CollectDevice<pa_sink_info>, &list)) ||
      list.failed) {
    return AUDCLNT_E_SERVICE_NOT_RUNNING;
  }
  return S_OK;
}

HRESULT PulseConnection::Sources(std::vector<std::pair<std::uint32_t, AudioDeviceSnapshot>>& out) {
  if (!Alive()) return AUDCLNT_E_SERVICE_NOT_RUNNING;
  DeviceList list;
  list.connection = this;
  list.out = &out;
  if (!Finish(pa_context_get_source_info_list(context_, CollectDevice<pa_source_info>, &list)) ||
      list.failed) {
    return AUDCLNT_E_SERVICE_NOT_RUNNING;
  }
  return S_OK;
}

void PulseConnection::LoadCache() {
  std::vector<std::pair<std::uint32_t, AudioDeviceSnapshot>> devices;
  if (Sinks(devices) >= 0) {
    for (auto& [index, snapshot] : devices) sinks_[index] = std::move(snapshot);
  }
  devices.clear();
  if (Sources(devices) >= 0) {
    for (auto& [index, snapshot] : devices) sources_[index] = std::move(snapshot);
  }
  DefaultSink(defaultSink_);
  defaultSink_ = OutputBehindEqualizer(defaultSink_);
}

void PulseConnection::AddClient(AudioEndpointNotificationClient* client) {
  Lock lock(*this);
  clients_.push_back(client);
}

bool PulseConnection::RemoveClient(AudioEndpointNotificationClient* client) {
  Lock lock(*this);
  auto it = std::find(clients_.begin(), clients_.end(), client);
  if (it == clients_.end()) return false;
  clients_.erase(it);
  return true;
}

PulseConnection::Endpoints PulseConnection::Seen() {
  Lock lock(*this);
  Endpoints seen;
  for (const auto* cache : {&sinks_, &sources_}) {
    for (const auto& [index, device] : *cache) {
      if (device.Active()) seen.ids.insert(EndpointId(device.flow, device.name));
    }
  }
  seen.defaultSink = defaultSink_;
  return seen;
}

void PulseConnection::AnnounceChangesSince(const Endpoints& before) {
  const Endpoints now = Seen();
  Lock lock(*this);
  for (const std::string& id : before.ids) {
    if (!now.ids.contains(id)) Notify(AudioEndpointEvent::DeviceRemoved, id);
  }
  for (const std::string& id : now.ids) {
    if (!before.ids.contains(id)) Notify(AudioEndpointEvent::DeviceAdded, id);
  }
  if (now.defaultSink != before.defaultSink) {
    const std::string id = EndpointId(AudioFlow::Render, now.defaultSink);
    Notify(AudioEndpointEvent::DefaultDeviceChanged, id);
    Notify(AudioEndpointEvent::PropertyValueChanged, id);
  }
}

void PulseConnection::Notify(AudioEndpointEvent event, const std::string& id) {
  DebugLine(kCategory, "endpoint event " + std::to_string(static_cast<int>(event)) + " " + id);
  for (auto* client : clients_) client->OnEndpointEvent(event, id);
}

// Main-loop thread. Device details are fetched asynchronously and compared
// with the cache when they arrive (replies come in request order).
void PulseConnection::OnSubscription(pa_subscription_event_type_t type, std::uint32_t index) {
  const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
    pa_operation* op = pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* self) {
          if (info) static_cast<PulseConnection*>(self)->OnServer(*info);
        },
        this);
    if (op) pa_operation_unref(op);
    return;
  }
  const bool sink = facility == PA_SUBSCRIPTION_EVENT_SINK;
  if (!sink && facility != PA_SUBSCRIPTION_EVENT_SOURCE) return;
  auto& cache = sink ? sinks_ : sources_;
  if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
    auto it = cache.find(index);
    if (it == cache.end()) return;
    const AudioDeviceSnapshot gone = std::move(it->second);
    cache.erase(it);
    if (gone.Active()) Notify(AudioEndpointEvent::DeviceRemoved, EndpointId(gone.flow, gone.name));
    return;
  }
  // Replies carry the device's index; a device gone before the reply
  // answers nothing, and its removal event follows.
  pa_operation* op = nullptr;
  if (sink) {
    op = pa_context_get_sink_info_by_index(context_, index, OnDeviceInfo<pa_sink_info>, this);
  } else {
    op = pa_context_get_source_info_by_index(context_, index, OnDeviceInfo<pa_source_info>, this);
  }
  if (op) pa_operation_unref(op);
}

void PulseConnection::OnDevice(AudioDeviceSnapshot snapshot, std::uint32_t index) {
  auto& cache = snapshot.flow == AudioFlow::Render ? sinks_ : sources_;
  const std::string id = EndpointId(snapshot.flow, snapshot.name);
  auto it = cache.find(index);
  if (it == cache.end()) {
    const bool active = snapshot.Active();
    cache[index] = std::move(snapshot);
    if (active) Notify(AudioEndpointEvent::DeviceAdded, id);
    return;
  }
  const auto event = ClassifyDeviceChange(it->second, snapshot);
  const bool wasActive = it->second.Active();
  const bool active = snapshot.Active();
  it->second = std::move(snapshot);
  if (!event || it->second.monitor) return;
  if (wasActive != active) {
    Notify(AudioEndpointEvent::DeviceStateChanged, id);
  } else if (active) {
    Notify(*event, id);
  }
}

void PulseConnection::OnServer(const pa_server_info& info) {
  // The suite's equaliser plays into its master: the output stays the same.
  const std::string name =
      OutputBehindEqualizer(info.default_sink_name ? info.default_sink_name : "");
  if (name == defaultSink_) return;
  defaultSink_ = name;
  const std::string id = EndpointId(AudioFlow::Render, name);
  Notify(AudioEndpointEvent::DefaultDeviceChanged, id);
  // A new default sink also changes what "the output" is for a loopback of
  // it: announce it as a property change so a running capture reopens.
  Notify(AudioEndpointEvent::PropertyValueChanged, id);
}

// ---- Loopback capture -------------------------------------------------------

// A loopback client has its own connection on a main loop that only its
// caller runs: data waits in the socket until the capture thread asks for the
// next packet, so no thread of ours wakes up per packet the server sends.
class PulseCaptureClient final : public AudioCaptureClient {
 public:
  PulseCaptureClient(std::string applicationName, std::string sink)
      : applicationName_(std::move(applicationName)), sink_(std::move(sink)) {}
  ~PulseCaptureClient() override;

  // Connects to the server; false when it cannot be reached.
  bool Connect();

  HRESULT GetMixFormat(AudioMixFormat& format) override;
  HRESULT Initialize(std::int64_t bufferDuration) override;
  HRESULT Start() override { return Cork(false); }
  HRESULT Stop() override { return Cork(true); }
  HRESULT GetNextPacketSize(std::uint32_t& frames) override;
  HRESULT GetBuffer(const float*& data, std::uint32_t& frames) override;
  HRESULT ReleaseBuffer(std::uint32_t frames) override;

 private:
  struct SinkFormat {
    bool done = false;
    bool found = false;
    pa_sample_spec spec{};
    pa_channel_map map{};
    std::string monitor;
  };
  bool Alive() const { return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY; }
  // Runs the loop once, waiting for an event when `block`; false when the
  // loop has failed.
  bool Iterate(bool block) { return pa_mainloop_iterate(loop_, block ? 1 : 0, nullptr) >= 0; }
  // Runs the loop until the operation has finished (or failed with the
  // connection).
  void Finish(pa_operation* op);
  HRESULT StreamState() const;
  HRESULT Cork(bool cork);
  HRESULT Peek();

  std::string applicationName_;
  std::string sink_;
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  std::optional<SinkFormat> format_;
  pa_stream* stream_ = nullptr;
  // Sizes of the stream's format, fixed once it exists.
  std::size_t frameBytes_ = 0;
  std::size_t fragmentBytes_ = 0;
  // The packet taken with peek and not yet dropped.
  bool peeked_ = false;
  const float* data_ = nullptr;
  std::uint32_t frames_ = 0;
  std::vector<float> silence_;  // stands for a hole in the stream
};

bool PulseCaptureClient::Connect() {
  loop_ = pa_mainloop_new();
  if (!loop_) return false;
  context_ = pa_context_new(pa_mainloop_get_api(loop_), applicationName_.c_str());
  if (!context_ || pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
    return false;
  }
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) return true;
    if (!PA_CONTEXT_IS_GOOD(state) || !Iterate(true)) return false;
  }
}

PulseCaptureClient::~PulseCaptureClient() {
  if (stream_) {
    if (peeked_) pa_stream_drop(stream_);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }
  if (context_) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (loop_) pa_mainloop_free(loop_);
}

void PulseCaptureClient::Finish(pa_operation* op) {
  if (!op) return;
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && Alive() && Iterate(true)) {
  }
  pa_operation_unref(op);
}

HRESULT PulseCaptureClient::GetMixFormat(AudioMixFormat& format) {
  if (!Alive()) return AUDCLNT_E_SERVICE_NOT_RUNNING;
  SinkFormat result;
  Finish(pa_context_get_sink_info_by_name(
      context_, sink_.c_str(),
      [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto* r = static_cast<SinkFormat*>(userdata);
        if (info) {
          r->found = true;
          r->spec = info->sample_spec;
          r->map = info->channel_map;
          r->monitor = info->monitor_source_name ? info->monitor_source_name : "";
        }
        if (eol) r->done = true;
      },
      &result));
  if (!Alive()) return AUDCLNT_E_SERVICE_NOT_RUNNING;
  if (!result.found) return AUDCLNT_E_DEVICE_INVALIDATED;
  format.samplesPerSecond = static_cast<std::int32_t>(result.spec.rate);
  format.channels = result.spec.channels;
  format_ = std::move(result);
  return S_OK;
}

HRESULT PulseCaptureClient::Initialize(std::int64_t bufferDuration) {
  if (!format_) {
    AudioMixFormat unused;
    if (HRESULT hr = GetMixFormat(unused); hr < 0) return hr;
  }
  if (stream_) return AUDCLNT_E_ALREADY_INITIALIZED;
  if (!Alive()) return AUDCLNT_E_SERVICE_NOT_RUNNING;
  pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, format_->spec.rate, format_->spec.channels};
  if (!pa_sample_spec_valid(&spec)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
  const pa_channel_map* map =
      pa_channel_map_compatible(&format_->map, &spec) ? &format_->map : nullptr;
  stream_ = pa_stream_new(context_, "EQ loopback", &spec, map);
  if (!stream_) return AUDCLNT_E_UNSUPPORTED_FORMAT;
  frameBytes_ = pa_frame_size(&spec);
  fragmentBytes_ = pa_usec_to_bytes(kFragmentUsec, &spec);
  const pa_usec_t bufferUsec =
      bufferDuration > 0 ? static_cast<pa_usec_t>(bufferDuration / 10) : 1'000'000;
  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(pa_usec_to_bytes(bufferUsec, &spec));
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));
  attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
  // The monitor must not keep an otherwise idle sink awake.
  const auto flags = static_cast<pa_stream_flags_t>(
      PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED | PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
  if (pa_stream_connect_record(stream_, format_->monitor.c_str(), &attr, flags) < 0) {
    return AUDCLNT_E_DEVICE_INVALIDATED;
  }
  for (;;) {
    const pa_stream_state_t state = pa_stream_get_state(stream_);
    if (state == PA_STREAM_READY) return S_OK;
    if (!PA_STREAM_IS_GOOD(state) || !Alive() || !Iterate(true)) {
      DebugLine(kCategory, "loopback stream failed on " + format_->monitor);
      return Alive() ? AUDCLNT_E_DEVICE_INVALIDATED : AUDCLNT_E_SERVICE_NOT_RUNNING;
    }
  }
}

HRESULT PulseCaptureClient::StreamState() const {
  if (!stream_) return AUDCLNT_E_NOT_INITIALIZED;
  if (!Alive()) return AUDCLNT_E_SERVICE_NOT_RUNNING;
  if (pa_stream_get_state(stream_) != PA_STREAM_READY) return AUDCLNT_E_DEVICE_INVALIDATED;
  return S_OK;
}

HRESULT PulseCaptureClient::Cork(bool cork) {
  if (HRESULT hr = StreamState(); hr < 0) return hr;
  int success = 0;
  Finish(pa_stream_cork(
      stream_, cork ? 1 : 0,
      [](pa_stream*, int ok, void* userdata) { *static_cast<int*>(userdata) = ok; }, &success));
  if (HRESULT hr = StreamState(); hr < 0) return hr;
  return success ? S_OK : AUDCLNT_E_DEVICE_INVALIDATED;
}

// Takes in what the server has sent, then the next packet, skipping packets
// that have piled up behind it.
HRESULT PulseCaptureClient::Peek() {
  // Every call into libpulse asks the kernel whether the process has forked,
  // so a poll period asks as little of it as it can: the loop runs until it
  // has nothing more to dispatch, and the state is checked once after it.
  if (peeked_) return S_OK;
  while (pa_mainloop_iterate(loop_, 0, nullptr) > 0) {
  }
  if (HRESULT hr = StreamState(); hr < 0) return hr;
  const std::size_t frameBytes = frameBytes_;
  const std::size_t fragmentBytes = fragmentBytes_;
  // Nothing arrives while the loop is not run, so what is readable is asked
  // once and counted down by the packets dropped here (each libpulse call
  // costs a system call for its fork check).
  std::size_t readable = pa_stream_readable_size(stream_);
  if (readable == static_cast<std::size_t>(-1)) return AUDCLNT_E_DEVICE_INVALIDATED;
  while (!peeked_) {
    if (readable == 0) return S_OK;
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream_, &data, &bytes) < 0) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (bytes == 0) return S_OK;
    const std::size_t after = readable > bytes ? readable - bytes : 0;
    const bool stale = after > kMaxQueuedFragments * fragmentBytes;
    const std::size_t frames = bytes / frameBytes;
    if (stale || frames == 0) {
      pa_stream_drop(stream_);
      readable = after;
      continue;
    }
    peeked_ = true;
    frames_ = static_cast<std::uint32_t>(frames);
    if (data) {
      data_ = static_cast<const float*>(data);
    } else {
      silence_.assign(bytes / sizeof(float), 0.0f);
      data_ = silence_.data();
    }
  }
  return S_OK;
}

HRESULT PulseCaptureClient::GetNextPacketSize(std::uint32_t& frames) {
  frames = 0;
  if (HRESULT hr = Peek(); hr < 0) return hr;
  if (peeked_) frames = frames_;
  return S_OK;
}

HRESULT PulseCaptureClient::GetBuffer(const float*& data, std::uint32_t& frames) {
  data = nullptr;
  frames = 0;
  if (HRESULT hr = Peek(); hr < 0) return hr;
  if (!peeked_) return S_OK;
  data = data_;
  frames = frames_;
  return S_OK;
}

HRESULT PulseCaptureClient::ReleaseBuffer(std::uint32_t frames) {
  if (!peeked_) return frames == 0 ? S_OK : AUDCLNT_E_OUT_OF_ORDER;
  peeked_ = false;
  data_ = nullptr;
  frames_ = 0;
  // A stream that has failed refuses the drop; the next peek reports it.
  pa_stream_drop(stream_);
  return S_OK;
}

// ---- Enumerator -------------------------------------------------------------

// The local socket of the sound server that libpulse connects to: the first
// entry of PULSE_SERVER when it is a local one, otherwise the runtime
// folder's pulse/native. Empty when the server is reached by network address.
std::filesystem::path PulseSocketPath() {
  if (const char* servers = std::getenv("PULSE_SERVER"); servers && *servers) {
    std::string first(servers);
    first = first.substr(0, first.find_first_of(" \t"));
    if (first.rfind("unix:", 0) == 0) return first.substr(5);
    if (!first.empty() && first[0] == '/') return first;
    return {};
  }
  if (const char* runtime = std::getenv("PULSE_RUNTIME_PATH"); runtime && *runtime) {
    return std::filesystem::path(runtime) / "native";
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    return std::filesystem::path(runtime) / "pulse" / "native";
  }
  return {};
}

// Watches for the server's socket to appear: an inotify watch on the nearest
// folder on the way to it that exists (the socket's own folder may be made
// by the server as it starts).
class PulseSocketWatch {
 public:
  explicit PulseSocketWatch(std::filesystem::path socket)
      : socket_(std::move(socket)),
        inotify_(socket_.empty() ? -1 : ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  PulseSocketWatch(const PulseSocketWatch&) = delete;
  PulseSocketWatch& operator=(const PulseSocketWatch&) = delete;

  // (Re)aims the watch at the nearest existing folder.
  void Arm() {
    if (!inotify_) return;
    std::error_code error;
    std::filesystem::path folder = socket_.parent_path();
    while (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
      if (folder == folder.parent_path()) return;
      folder = folder.parent_path();
    }
    if (folder == watched_ && watch_ >= 0) return;
    if (watch_ >= 0) ::inotify_rm_watch(inotify_.Get(), watch_);
    // Only what makes the socket (or a folder on the way to it) appear: a
    // client that fails to connect touches the folder's attributes itself.
    watch_ = ::inotify_add_watch(inotify_.Get(), folder.c_str(),
                                 IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF);
    watched_ = watch_ >= 0 ? folder : std::filesystem::path();
  }
  bool Watching() const { return watch_ >= 0; }
  int Fd() const { return inotify_ ? inotify_.Get() : -1; }
  // Reads the queued events; true when one concerns the way to the socket
  // (the socket itself, or the next folder on the way to it).
  bool Drain() {
    alignas(inotify_event) char buffer[4096];
    bool relevant = false;
    ssize_t length;
    while ((length = ::read(inotify_.Get(), buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & (IN_DELETE_SELF | IN_IGNORED)) != 0 ||
            (event->len > 0 && OnTheWay(event->name))) {
          relevant = true;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    // A removed folder drops its watch; the next Arm looks afresh.
    std::error_code error;
    if (!std::filesystem::is_directory(watched_, error)) {
      watch_ = -1;
      watched_.clear();
    }
    return relevant;
  }
  // True when `name`, created in the watched folder, is the socket or the
  // next folder on the way to it.
  bool OnTheWay(std::string_view name) const {
    std::filesystem::path next = socket_;
    while (!next.empty() && next.parent_path() != watched_) {
      if (next == next.parent_path()) return false;
      next = next.parent_path();
    }
    return next.filename() == name;
  }
  bool SocketExists() const {
    std::error_code error;
    return std::filesystem::is_socket(socket_, error);
  }

 private:
  std::filesystem::path socket_;
  UniqueFd inotify_;
  std::filesystem::path watched_;
  int watch_ = -1;
};

// While no sound server answers (not started yet, crashed, PipeWire being
// restarted), calls fail. A watcher thread connects again as soon as the
// server is back; the registered notification clients move to the new
// connection and hear of the endpoints that came or went meanwhile.
class PulseEnumerator final : public AudioEndpointEnumerator {
 public:
  explicit PulseEnumerator(std::string applicationName)
      : applicationName_(std::move(applicationName)),
        wake_(std::make_shared<UniqueFd>(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))),
        stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    {
      std::lock_guard lock(mutex_);
      ConnectLocked();
    }
    watcher_ = std::thread([this] { WatchConnection(); });
  }
  ~PulseEnumerator() override {
    Raise(stop_.Get());
    if (watcher_.joinable()) watcher_.join();
  }
  PulseEnumerator(const PulseEnumerator&) = delete;
  PulseEnumerator& operator=(const PulseEnumerator&) = delete;

  HRESULT GetDefaultRenderEndpoint(std::string& id) override {
    const auto connection = Live();
    if (!connection) return AUDCLNT_E_SERVICE_NOT_RUNNING;
    PulseConnection::Lock lock(*connection);
    std::string name;
    if (HRESULT hr = connection->DefaultSink(name); hr < 0) return hr;
    std::vector<std::pair<std::uint32_t, AudioDeviceSnapshot>> sinks;
    if (HRESULT hr = connection->Sinks(sinks); hr < 0) return hr;
    name = OutputBehindEqualizer(name);
    const bool exists = std::any_of(sinks.begin(), sinks.end(), [&](const auto& s) {
      return s.second.name == name && s.second.Active();
    });
    if (name.empty() || !exists) return AUDIO_E_NOTFOUND;
    id = EndpointId(AudioFlow::Render, name);
    return S_OK;
  }

  HRESULT EnumActiveEndpoints(std::vector<AudioEndpoint>& endpoints) override {
    const auto connection = Live();
    if (!connection) return AUDCLNT_E_SERVICE_NOT_RUNNING;
    PulseConnection::Lock lock(*connection);
    std::vector<std::pair<std::uint32_t, AudioDeviceSnapshot>> sinks, sources;
    if (HRESULT hr = connection->Sinks(sinks); hr < 0) return hr;
    if (HRESULT hr = connection->Sources(sources); hr < 0) return hr;
    endpoints.clear();
    for (auto* list : {&sinks, &sources}) {
      std::sort(list->begin(), list->end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      for (const auto& [index, device] : *list) {
        if (!device.Active()) continue;
        endpoints.push_back({EndpointId(device.flow, device.name), device.flow, device.name});
      }
    }
    return S_OK;
  }

  HRESULT RegisterEndpointNotificationCallback(AudioEndpointNotificationClient* client) override {
    if (!client) return AUDIO_E_INVALIDARG;
    std::lock_guard lock(mutex_);
    clients_.push_back(client);
    if (connection_) connection_->AddClient(client);
    return S_OK;
  }

  HRESULT UnregisterEndpointNotificationCallback(AudioEndpointNotificationClient* client) override {
    std::lock_guard lock(mutex_);
    const auto it = std::find(clients_.begin(), clients_.end(), client);
    if (it == clients_.end()) return AUDIO_E_NOTFOUND;
    clients_.erase(it);
    if (connection_) connection_->RemoveClient(client);
    return S_OK;
  }

  HRESULT ActivateLoopback(std::string_view id,
                           std::unique_ptr<AudioCaptureClient>& client) override {
    if (id.size() <= kSinkPrefix.size() ||
        strncasecmp(id.data(), kSinkPrefix.data(), kSinkPrefix.size()) != 0) {
      return AUDIO_E_INVALIDARG;
    }
    auto capture = std::make_unique<PulseCaptureClient>(applicationName_,
                                                        std::string(id.substr(kSinkPrefix.size())));
    if (!capture->Connect()) return AUDCLNT_E_SERVICE_NOT_RUNNING;
    client = std::move(capture);
    return S_OK;
  }

 private:
  static void Raise(int fd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
  }

  // The connection to use: the current one, or a new one when there is none
  // or it has failed and the server answers (again).
  std::shared_ptr<PulseConnection> Live() {
    std::lock_guard lock(mutex_);
    return ConnectLocked();
  }

  // mutex_ held. A new connection takes over the notification clients and
  // tells them what changed while there was none.
  std::shared_ptr<PulseConnection> ConnectLocked() {
    if (connection_ && connection_->Ready()) return connection_;
    auto fresh = PulseConnection::Connect(applicationName_, [wake = wake_] { Raise(wake->Get()); });
    if (!fresh) return connection_;
    DebugLine(kCategory, "connected to the sound server");
    for (auto* client : clients_) fresh->AddClient(client);
    fresh->AnnounceChangesSince(connection_ ? connection_->Seen() : PulseConnection::Endpoints{});
    connection_ = std::move(fresh);
    return connection_;
  }

  // The watcher thread. While connected it sleeps until the connection is
  // lost; then it waits for the server's socket to (re)appear and connects,
  // so notifications resume without anyone asking and without waking up
  // while nothing happens. A server reached by network address has no socket
  // to watch: it is tried every few seconds while it is away.
  void WatchConnection() {
    PulseSocketWatch socketWatch(PulseSocketPath());
    int quickRetries = 0;
    while (true) {
      bool connected = false;
      {
        std::lock_guard lock(mutex_);
        const auto connection = ConnectLocked();
        connected = connection && connection->Ready();
      }
      if (connected) quickRetries = 0;
      int timeout = -1;
      if (!connected) {
        socketWatch.Arm();
        // A socket file appears before its server listens on it.
        timeout = quickRetries > 0 ? 100 : (socketWatch.Watching() ? -1 : 5000);
        if (quickRetries > 0) --quickRetries;
      }
      pollfd fds[] = {{stop_.Get(), POLLIN, 0},
                      {wake_->Get(), POLLIN, 0},
                      {connected ? -1 : socketWatch.Fd(), POLLIN, 0}};
      const int ready = ::poll(fds, 3, timeout);
      if (ready < 0 && errno != EINTR) return;
      if (fds[0].revents & POLLIN) return;
      std::uint64_t count = 0;
      if (fds[1].revents & POLLIN) {
        [[maybe_unused]] const ssize_t n = ::read(wake_->Get(), &count, sizeof count);
        DebugLine(kCategory, "lost the sound server; waiting for it to come back");
      }
      if ((fds[2].revents & POLLIN) && socketWatch.Drain() && socketWatch.SocketExists()) {
        quickRetries = 50;
      }
    }
  }

  const std::string applicationName_;
  std::mutex mutex_;  // guards the fields below
  std::shared_ptr<PulseConnection> connection_;
  std::vector<AudioEndpointNotificationClient*> clients_;
  // Raised when the connection is lost; shared with the connection's callback.
  std::shared_ptr<UniqueFd> wake_;
  UniqueFd stop_;
  std::thread watcher_;
};

}  // namespace

std::shared_ptr<AudioEndpointEnumerator> PulseAudioSystem::CreateEnumerator() {
  // Without a server yet, the enumerator connects once one answers.
  return std::make_shared<PulseEnumerator>(applicationName_);
}

}  // namespace orv
