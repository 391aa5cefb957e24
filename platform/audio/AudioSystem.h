#pragma once
// Audio facility: the sound server's endpoints, their change notifications
// and a loopback capture of what a render endpoint plays. Render endpoints are
// the server's sinks, capture endpoints its sources that are not monitors.
//
// Results are HRESULT-style values: negative means failure.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <optional>
#include <vector>

#include "common/Win32Types.h"
#include "platform/audio/MediaDevices.h"

namespace orv {

inline constexpr HRESULT AUDIO_E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT AUDIO_E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT AUDIO_E_NOTFOUND = static_cast<HRESULT>(0x80070490u);
inline constexpr HRESULT AUDCLNT_E_NOT_INITIALIZED = static_cast<HRESULT>(0x88890001u);
inline constexpr HRESULT AUDCLNT_E_ALREADY_INITIALIZED = static_cast<HRESULT>(0x88890002u);
inline constexpr HRESULT AUDCLNT_E_DEVICE_INVALIDATED = static_cast<HRESULT>(0x88890004u);
inline constexpr HRESULT AUDCLNT_E_OUT_OF_ORDER = static_cast<HRESULT>(0x88890007u);
inline constexpr HRESULT AUDCLNT_E_UNSUPPORTED_FORMAT = static_cast<HRESULT>(0x88890008u);
inline constexpr HRESULT AUDCLNT_E_SERVICE_NOT_RUNNING = static_cast<HRESULT>(0x88890010u);

enum class AudioFlow { Render, Capture };

struct AudioEndpoint {
  std::string id;  // stable while the endpoint exists; compared without case
  AudioFlow flow = AudioFlow::Render;
  std::string description;
};

// What changed, as endpoint notification codes.
enum class AudioEndpointEvent : std::int32_t {
  DefaultDeviceChanged = 0,
  DeviceStateChanged = 1,
  PropertyValueChanged = 2,
  DeviceAdded = 3,
  DeviceRemoved = 4,
};

// Receives endpoint notifications on the sound server's thread. Implementations
// must return at once (post a message, nothing more).
class AudioEndpointNotificationClient {
 public:
  virtual ~AudioEndpointNotificationClient() = default;
  virtual void OnEndpointEvent(AudioEndpointEvent event, std::string_view endpointId) = 0;
};

// The format loopback samples arrive in: interleaved 32-bit floats at the
// endpoint's own rate and channel count.
struct AudioMixFormat {
  std::int32_t samplesPerSecond = 0;
  std::int32_t channels = 0;
};

// Loopback capture of one render endpoint. Use: GetMixFormat, Initialize,
// Start, then per packet GetNextPacketSize / GetBuffer / ReleaseBuffer; Stop.
// Not thread-safe: one thread uses a client.
class AudioCaptureClient {
 public:
  virtual ~AudioCaptureClient() = default;
  virtual HRESULT GetMixFormat(AudioMixFormat& format) = 0;
  // Sets up the stream in the mix format with a buffer of `bufferDuration`
  // (100-ns units).
  virtual HRESULT Initialize(std::int64_t bufferDuration) = 0;
  virtual HRESULT Start() = 0;
  virtual HRESULT Stop() = 0;
  // Frames in the next packet; 0 when none is waiting.
  virtual HRESULT GetNextPacketSize(std::uint32_t& frames) = 0;
  // The next packet; valid until ReleaseBuffer.
  virtual HRESULT GetBuffer(const float*& data, std::uint32_t& frames) = 0;
  virtual HRESULT ReleaseBuffer(std::uint32_t frames) = 0;
};

// A connection to the sound server. Thread-safe: the hub's window thread and
// its capture thread share one.
class AudioEndpointEnumerator {
 public:
  virtual ~AudioEndpointEnumerator() = default;
  virtual HRESULT GetDefaultRenderEndpoint(std::string& id) = 0;
  // Active render endpoints, then active capture endpoints, each in the
  // server's order.
  virtual HRESULT EnumActiveEndpoints(std::vector<AudioEndpoint>& endpoints) = 0;
  // After Unregister returns, the client is called no more.
  virtual HRESULT RegisterEndpointNotificationCallback(AudioEndpointNotificationClient* client) = 0;
  virtual HRESULT UnregisterEndpointNotificationCallback(
      AudioEndpointNotificationClient* client) = 0;
  // A loopback capture client on the render endpoint `id`.
  virtual HRESULT ActivateLoopback(std::string_view id,
                                   std::unique_ptr<AudioCaptureClient>& client) = 0;
};

class AudioSystem {
 public:
  virtual ~AudioSystem() = default;
  // An enumerator on the sound server; null when the system has no audio
  // endpoints at all. While the server does not answer, its calls fail.
  virtual std::shared_ptr<AudioEndpointEnumerator> CreateEnumerator() = 0;
  // The present sound devices with hardware IDs and driver service; nullopt
  // when the device class cannot be listed.
  virtual std::optional<std::vector<MediaDevice>> PresentMediaDevices() { return std::nullopt; }
};

}  // namespace orv
