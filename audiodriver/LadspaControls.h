#pragma once
// Run-time control values of an equaliser sink (module-ladspa-sink), set
// through the sound server's D-Bus protocol (module-dbus-protocol: a
// peer-to-peer socket "dbus-socket" beside the server's native socket,
// interface org.PulseAudio.Ext.Ladspa1 on each such sink). A new preset this
// way changes the running filter in a few milliseconds, with the streams
// where they are; reloading the sink takes hundreds and moves every stream.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace orv {

class LadspaControls {
 public:
  // The protocol's socket for a server listening on `nativeSocket`.
  static std::filesystem::path SocketBeside(const std::filesystem::path& nativeSocket);
  // Nullptr when nothing answers on `socket`.
  static std::unique_ptr<LadspaControls> Connect(const std::filesystem::path& socket);
  ~LadspaControls();
  LadspaControls(const LadspaControls&) = delete;
  LadspaControls& operator=(const LadspaControls&) = delete;

  // Sets every control port of the equaliser sink with index `sink`, in
  // port order. False when the server refuses (no such sink, another
  // number of ports) or the connection is gone.
  bool Set(std::uint32_t sink, std::span<const double> values);

 private:
  explicit LadspaControls(std::string name) : name_(std::move(name)) {}
  std::string name_;  // the connection's name in QtDBus
};

}  // namespace orv
