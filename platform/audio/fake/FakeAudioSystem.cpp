/*
 * Plays a sound server from memory, so audio code can run against chosen devices, samples and
 * failures. Setters fill the device list, and ActivateLoopback hands out capture clients that look
 * their device up by id when they need it, so a later change or removal reaches clients already
 * open. Enumerator and clients share one mutex, one call log and one table of failures. A capture
 * operation runs the hook unlocked, then locks, logs and consults that table.
 */
#include "platform/audio/fake/FakeAudioSystem.h"

#include <strings.h>

#include <algorithm>
#include <optional>

namespace orv {

// A loopback client of the fake server. Packets are taken from the device's
// queue when asked for; a packet stays the current one until released.
class FakeCaptureClient final : public AudioCaptureClient {
 public:
  FakeCaptureClient(std::shared_ptr<FakeAudioEnumerator> server, std::string id)
      : server_(std::move(server)), id_(std::move(id)) {}
  ~FakeCaptureClient() override {
    // Balances the increment in ActivateLoopback, so OpenClients tells whether a client leaked.
    std::lock_guard lock(server_->mutex_);
    server_->calls_.push_back("close");
    --server_->openClients_;
  }

  HRESULT GetMixFormat(AudioMixFormat& format) override {
    server_->Hook("GetMixFormat");
    std::lock_guard lock(server_->mutex_);
    server_->calls_.push_back("format");
    if (HRESULT hr = server_->Check("GetMixFormat"); hr < 0) return hr;
    auto* device = server_->Find(id_);
    if (!device) return AUDCLNT_E_DEVICE_INVALIDATED;
    format = device->format;
    // At least 1, because packet sizes are divided by it. Until this call succeeds it stays 1: six
    // floats count as six frames before it and as three after it for stereo.
    channels_ = std::max(1, format.channels);
    return S_OK;
  }
  // The duration is ignored and no call order is enforced; a test checks the order through the
  // log.
  HRESULT Initialize(std::int64_t) override { return Simple("initialize", "Initialize"); }
  HRESULT Start() override { return Simple("start", "Start"); }
  HRESULT Stop() override { return Simple("stop", "Stop"); }

  HRESULT GetNextPacketSize(std::uint32_t& frames) override {
    server_->Hook("GetNextPacketSize");
    std::lock_guard lock(server_->mutex_);
    frames = 0;
    if (HRESULT hr = server_->Check("GetNextPacketSize"); hr < 0) return hr;
    // A packet already taken is kept, so asking twice reports the same size. With no packet or no
    // device the answer is 0 frames and success.
    if (!current_) TakePacket();
    if (current_) frames = static_cast<std::uint32_t>(current_->size() / channels_);
    server_->calls_.push_back("next " + std::to_string(frames));
    return S_OK;
  }

  HRESULT GetBuffer(const float*& data, std::uint32_t& frames) override {
    server_->Hook("GetBuffer");
    std::lock_guard lock(server_->mutex_);
    data = nullptr;
    frames = 0;
    if (HRESULT hr = server_->Check("GetBuffer"); hr < 0) return hr;
    if (!current_) TakePacket();
    if (current_) {
      // Points into `current_`, so the samples stay valid until a successful ReleaseBuffer or the
      // client's end.
      data = current_->data();
      frames = static_cast<std::uint32_t>(current_->size() / channels_);
    }
    server_->calls_.push_back("get " + std::to_string(frames));
    return S_OK;
  }

  HRESULT ReleaseBuffer(std::uint32_t frames) override {
    server_->Hook("ReleaseBuffer");
    std::lock_guard lock(server_->mutex_);
    server_->calls_.push_back("release " + std::to_string(frames));
    if (HRESULT hr = server_->Check("ReleaseBuffer"); hr < 0) return hr;
    // Drops the whole packet whatever `frames` says. After a set failure the packet stays current
    // and is handed out again.
    current_.reset();
    return S_OK;
  }

 private:
  // `call` is the text for the log, `operation` the key for hook and failures. The call is logged
  // even when it fails.
  HRESULT Simple(const char* call, const char* operation) {
    server_->Hook(operation);
    std::lock_guard lock(server_->mutex_);
    server_->calls_.push_back(call);
    return server_->Check(operation);
  }
  // Needs the server's mutex held. Queued packets go first, each used once; the repeating one is
  // copied, so it never runs out.
  void TakePacket() {
    auto* device = server_->Find(id_);
    if (!device) return;
    if (!device->packets.empty()) {
      current_ = std::move(device->packets.front());
      device->packets.pop_front();
    } else if (!device->repeating.empty()) {
      current_ = device->repeating;
    }
  }

  std::shared_ptr<FakeAudioEnumerator> server_;
  std::string id_;
  int channels_ = 1;
  std::optional<std::vector<float>> current_;
};

void FakeAudioEnumerator::AddEndpoint(AudioEndpoint endpoint, AudioMixFormat format) {
  std::lock_guard lock(mutex_);
  devices_.push_back({std::move(endpoint), format, {}, {}});
}

void FakeAudioEnumerator::RemoveEndpoint(std::string_view id) {
  std::lock_guard lock(mutex_);
  std::erase_if(devices_, [&](const Device& d) { return d.endpoint.id == id; });
}

void FakeAudioEnumerator::SetDefault(std::string id) {
  std::lock_guard lock(mutex_);
  default_ = std::move(id);
}

void FakeAudioEnumerator::SetMixFormat(std::string_view id, AudioMixFormat format) {
  std::lock_guard lock(mutex_);
  // An unknown id is ignored without a sign, here and in the two packet setters below.
  if (auto* device = Find(id)) device->format = format;
}

void FakeAudioEnumerator::QueuePacket(std::string_view id, std::vector<float> samples) {
  std::lock_guard lock(mutex_);
  if (auto* device = Find(id)) device->packets.push_back(std::move(samples));
}

void FakeAudioEnumerator::SetRepeatingPacket(std::string_view id, std::vector<float> samples) {
  std::lock_guard lock(mutex_);
  if (auto* device = Find(id)) device->repeating = std::move(samples);
}

// `nth` counts from 0 over all calls since the enumerator was made, not since this one. With 2,
// the first two calls pass and the third and later ones fail.
void FakeAudioEnumerator::FailFrom(std::string operation, HRESULT result, int nth) {
  std::lock_guard lock(mutex_);
  failures_[std::move(operation)] = {result, nth};
}

void FakeAudioEnumerator::Raise(AudioEndpointEvent event, std::string_view id) {
  std::vector<AudioEndpointNotificationClient*> clients;
  {
    std::lock_guard lock(mutex_);
    // Clients are called from a copy with the mutex free, so a callback may use the enumerator.
    // They run on the caller's thread.
    clients = clients_;
  }
  for (auto* client : clients) client->OnEndpointEvent(event, id);
}

std::vector<std::string> FakeAudioEnumerator::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// A prefix covers entries that carry a number: "next" counts both "next 0" and "next 480".
int FakeAudioEnumerator::CallCount(std::string_view prefix) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(calls_.begin(), calls_.end(), [&](const std::string& c) {
    return std::string_view(c).substr(0, prefix.size()) == prefix;
  }));
}

int FakeAudioEnumerator::OpenClients() const {
  std::lock_guard lock(mutex_);
  return openClients_;
}

int FakeAudioEnumerator::MaxOpenClients() const {
  std::lock_guard lock(mutex_);
  return maxOpenClients_;
}

void FakeAudioEnumerator::SetCallHook(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

// Copies the hook and runs it unlocked, so it may call the enumerator, for example to remove a
// device in the middle of an operation.
void FakeAudioEnumerator::Hook(const std::string& operation) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(mutex_);
    hook = hook_;
  }
  if (hook) hook(operation);
}

int FakeAudioEnumerator::RegisteredClients() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(clients_.size());
}

// The caller holds the mutex. Each call is counted, failing or not, and compared by its number
// before the increment.
HRESULT FakeAudioEnumerator::Check(const std::string& operation) {
  const int n = counts_[operation]++;
  auto it = failures_.find(operation);
  if (it != failures_.end() && n >= it->second.nth) return it->second.result;
  return S_OK;
}

FakeAudioEnumerator::Device* FakeAudioEnumerator::Find(std::string_view id) {
  for (auto& device : devices_) {
    // Equal lengths are required first, so "sink/a" does not match "sink/ab", and the view needs
    // no terminating null. The pointer is for use under the mutex only.
    if (device.endpoint.id.size() == id.size() &&
        strncasecmp(device.endpoint.id.c_str(), id.data(), id.size()) == 0) {
      return &device;
    }
  }
  return nullptr;
}

HRESULT FakeAudioEnumerator::GetDefaultRenderEndpoint(std::string& id) {
  Hook("GetDefaultRenderEndpoint");
  std::lock_guard lock(mutex_);
  calls_.push_back("default");
  if (HRESULT hr = Check("GetDefaultRenderEndpoint"); hr < 0) return hr;
  // SetDefault accepts any id, so a default that was removed or never added is caught here.
  if (default_.empty() || !Find(default_)) return AUDIO_E_NOTFOUND;
  id = default_;
  return S_OK;
}

HRESULT FakeAudioEnumerator::EnumActiveEndpoints(std::vector<AudioEndpoint>& endpoints) {
  std::lock_guard lock(mutex_);
  if (HRESULT hr = Check("EnumActiveEndpoints"); hr < 0) return hr;
  endpoints.clear();
  // Two passes put render endpoints before capture ones and keep the order of adding within each.
  for (AudioFlow flow : {AudioFlow::Render, AudioFlow::Capture}) {
    for (const auto& device : devices_) {
      if (device.endpoint.flow == flow) endpoints.push_back(device.endpoint);
    }
  }
  return S_OK;
}

HRESULT FakeAudioEnumerator::RegisterEndpointNotificationCallback(
    AudioEndpointNotificationClient* client) {
  std::lock_guard lock(mutex_);
  if (!client) return AUDIO_E_INVALIDARG;
  // A client registered twice is called twice, and each Unregister removes one entry.
  clients_.push_back(client);
  return S_OK;
}

HRESULT FakeAudioEnumerator::UnregisterEndpointNotificationCallback(
    AudioEndpointNotificationClient* client) {
  std::lock_guard lock(mutex_);
  auto it = std::find(clients_.begin(), clients_.end(), client);
  if (it == clients_.end()) return AUDIO_E_NOTFOUND;
  clients_.erase(it);
  return S_OK;
}

HRESULT FakeAudioEnumerator::ActivateLoopback(std::string_view id,
                                              std::unique_ptr<AudioCaptureClient>& client) {
  Hook("ActivateLoopback");
  std::lock_guard lock(mutex_);
  calls_.push_back("activate " + std::string(id));
  if (HRESULT hr = Check("ActivateLoopback"); hr < 0) return hr;
  if (!Find(id)) return AUDCLNT_E_DEVICE_INVALIDATED;
  ++openClients_;
  maxOpenClients_ = std::max(maxOpenClients_, openClients_);
  // The client shares ownership of the enumerator, which must therefore itself be held by a
  // shared_ptr.
  client = std::make_unique<FakeCaptureClient>(shared_from_this(), std::string(id));
  return S_OK;
}

}  // namespace orv
