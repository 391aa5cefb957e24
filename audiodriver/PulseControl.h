#pragma once
// A blocking control connection to the user's sound server (PulseAudio, or
// PipeWire's PulseAudio server): sinks, sources, the default sink, modules
// and the playing streams. Every call waits for the server's answer and
// fails (nullopt / false) once the connection is gone.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;

namespace orv {

class PulseControl {
 public:
  struct Sink {
    std::uint32_t index = 0;
    std::string name;
    std::uint32_t ownerModule = 0;  // PA_INVALID_INDEX when none
  };
  struct Source {
    std::uint32_t index = 0;
    std::string name;
    bool monitor = false;
  };
  struct Stream {
    std::uint32_t index = 0;
    std::uint32_t sink = 0;
    bool ownedByModule = false;  // no client: a module's own stream (a filter's output)
  };

  // Called on the connection's own thread: a sink went away, or the
  // connection failed (index PA_INVALID_INDEX). Must return at once.
  using LossHandler = std::function<void(std::uint32_t sinkIndex)>;

  // Nullopt when no server answers.
  static std::unique_ptr<PulseControl> Connect(const std::string& clientName, LossHandler onLoss);
  ~PulseControl();
  PulseControl(const PulseControl&) = delete;
  PulseControl& operator=(const PulseControl&) = delete;

  bool Ready();
  // The server's socket path as connected ("/run/user/1000/pulse/native");
  // empty when the connection is not over a local socket.
  std::string SocketPath();
  std::optional<std::string> DefaultSink();
  std::optional<std::vector<Sink>> Sinks();
  std::optional<std::vector<Source>> Sources();
  std::optional<std::vector<Stream>> Streams();
  std::optional<std::uint32_t> LoadModule(const std::string& name, const std::string& arguments);
  bool UnloadModule(std::uint32_t index);
  bool SetDefaultSink(const std::string& name);
  bool MoveStream(std::uint32_t stream, const std::string& sinkName);

 private:
  PulseControl() = default;
  bool Start(const std::string& clientName);
  // Waits (lock held) until the operation ends; false when the connection
  // failed meanwhile.
  bool Wait(pa_operation* operation);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  LossHandler onLoss_;
};

}  // namespace orv
