#pragma once
// In-memory sound server for unit tests: endpoints, a default, scripted
// loopback packets, failures on demand, and a record of every call.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/AudioSystem.h"

namespace orv {

class FakeAudioEnumerator final : public AudioEndpointEnumerator,
                                  public std::enable_shared_from_this<FakeAudioEnumerator> {
 public:
  // ---- Set-up by tests ----------------------------------------------------
  void AddEndpoint(AudioEndpoint endpoint, AudioMixFormat format = {48000, 2});
  void RemoveEndpoint(std::string_view id);
  void SetDefault(std::string id);
  void SetMixFormat(std::string_view id, AudioMixFormat format);
  // Packets the loopback of `id` delivers, in order; each holds whole frames.
  void QueuePacket(std::string_view id, std::vector<float> samples);
  // Delivered whenever the queue of `id` is empty (empty: none).
  void SetRepeatingPacket(std::string_view id, std::vector<float> samples);
  // The `nth` call (0-based) of `operation` and every later one return `result`.
  // Operations: GetDefaultRenderEndpoint, EnumActiveEndpoints,
  // ActivateLoopback, GetMixFormat, Initialize, Start, Stop,
  // GetNextPacketSize, GetBuffer, ReleaseBuffer.
  void FailFrom(std::string operation, HRESULT result, int nth = 0);
  // Called (outside the lock) with the name of every capture or enumerator
  // operation as it is made, on the caller's thread.
  void SetCallHook(std::function<void(const std::string& operation)> hook);
  // Calls every registered notification client.
  void Raise(AudioEndpointEvent event, std::string_view id);

  // ---- Observation --------------------------------------------------------
  // "activate sink/a", "format", "initialize", "start", "stop", "next 480",
  // "get 480", "release 480", "close" (a capture client destroyed).
  std::vector<std::string> Calls() const;
  int CallCount(std::string_view prefix) const;
  int OpenClients() const;
  int MaxOpenClients() const;
  int RegisteredClients() const;

  // ---- AudioEndpointEnumerator --------------------------------------------
  HRESULT GetDefaultRenderEndpoint(std::string& id) override;
  HRESULT EnumActiveEndpoints(std::vector<AudioEndpoint>& endpoints) override;
  HRESULT RegisterEndpointNotificationCallback(AudioEndpointNotificationClient* client) override;
  HRESULT UnregisterEndpointNotificationCallback(AudioEndpointNotificationClient* client) override;
  HRESULT ActivateLoopback(std::string_view id,
                           std::unique_ptr<AudioCaptureClient>& client) override;

 private:
  friend class FakeCaptureClient;
  struct Device {
    AudioEndpoint endpoint;
    AudioMixFormat format;
    std::deque<std::vector<float>> packets;
    std::vector<float> repeating;
  };
  struct Failure {
    HRESULT result;
    int nth;
  };
  // Counts the call and answers the injected failure, if any. Lock held.
  HRESULT Check(const std::string& operation);
  void Hook(const std::string& operation);
  Device* Find(std::string_view id);

  mutable std::recursive_mutex mutex_;
  std::vector<Device> devices_;
  std::string default_;
  std::map<std::string, Failure> failures_;
  std::map<std::string, int> counts_;
  std::vector<std::string> calls_;
  std::vector<AudioEndpointNotificationClient*> clients_;
  int openClients_ = 0;
  int maxOpenClients_ = 0;
  std::function<void(const std::string&)> hook_;
};

class FakeAudioSystem final : public AudioSystem {
 public:
  FakeAudioSystem() : enumerator_(std::make_shared<FakeAudioEnumerator>()) {}
  std::shared_ptr<AudioEndpointEnumerator> CreateEnumerator() override {
    return serverRunning ? enumerator_ : nullptr;
  }
  FakeAudioEnumerator& Enumerator() { return *enumerator_; }
  std::optional<std::vector<MediaDevice>> PresentMediaDevices() override { return mediaDevices; }
  bool serverRunning = true;
  // What PresentMediaDevices answers (nullopt: the class cannot be listed).
  std::optional<std::vector<MediaDevice>> mediaDevices = std::vector<MediaDevice>{};

 private:
  std::shared_ptr<FakeAudioEnumerator> enumerator_;
};

}  // namespace orv
