#pragma once
// The running panel simulator: the panel firmware behind a simulated HID
// device in the simulator folder, plus a control socket through which the
// other OrvPanelSim commands press buttons, send firmware answers, take
// snapshots and unplug or plug the device.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/hid/VhidProtocol.h"
#include "platform/hid/linux/UniqueFd.h"
#include "sim/panel/PanelFirmware.h"

namespace orv {

// The panel's report descriptor: vendor page, 64-byte input and output
// reports, no report IDs.
std::vector<std::uint8_t> PanelReportDescriptor();
vhid::DeviceInfo PanelDeviceInfo();

struct PanelSimPaths {
  std::filesystem::path deviceSocket;   // .../OrvKeyCenter/vhid/OrvPanelSim.sock
  std::filesystem::path controlSocket;  // .../OrvKeyCenter/OrvPanelSim.ctl
};
// nullopt without a private runtime folder.
std::optional<PanelSimPaths> DefaultPanelSimPaths();

struct PanelSimOptions {
  std::optional<std::filesystem::path> recordFile;
  bool view = false;
};

class PanelSimServer {
 public:
  // nullopt with `error` set when the sockets cannot be made (for example a
  // simulator is running already).
  static std::unique_ptr<PanelSimServer> Create(const PanelSimPaths& paths,
                                                const PanelSimOptions& options, std::string& error);
  ~PanelSimServer();
  // Serves until SIGTERM or SIGINT (which the caller has blocked). Returns
  // the exit code.
  int Run(int signalFd);

 private:
  struct Connection {
    UniqueFd fd;
    bool subscribed = false;
  };

  PanelSimServer(PanelSimPaths paths, PanelSimOptions options);
  bool Plug();
  void Unplug();
  void ServeDevice(Connection& connection, bool& keep);
  void ServeControl(int fd, bool& keep);
  std::string Control(std::string_view request, std::vector<std::uint8_t>& reply);
  void SendInput(const PanelInputReport& report);
  void Record(std::span<const std::uint8_t> report);
  void Redraw(bool force);

  PanelSimPaths paths_;
  PanelSimOptions options_;
  PanelFirmware firmware_;
  UniqueFd deviceListener_;
  UniqueFd controlListener_;
  UniqueFd recordFd_;
  std::vector<Connection> devices_;
  std::vector<UniqueFd> controls_;
  std::vector<std::uint8_t> buffer_;
  std::optional<PanelPage> shown_;
  long reports_ = 0;
};

// Client side of the control socket: sends one request, returns the reply
// (nullopt when no simulator answers).
std::optional<std::vector<std::uint8_t>> SendPanelSimControl(const PanelSimPaths& paths,
                                                             std::string_view request);

}  // namespace orv
