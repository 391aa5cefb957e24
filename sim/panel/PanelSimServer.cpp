/*
 * Runs the simulated panel as one poll loop over a signal descriptor, two listening sockets and
 * the connections accepted from them. Device connections bring vhid messages; their output reports
 * go to the firmware, and its answers go out to the subscribed connections. Control connections
 * bring text requests that press buttons, change the firmware identity, take snapshots or plug and
 * unplug the device. The firmware, the connection lists and the receive buffer are shared without
 * locks, because the loop handles one message at a time. Create must have succeeded before Run is
 * called.
 */
#include "sim/panel/PanelSimServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>

#include "common/PanelProtocol.h"
#include "platform/debug/Debug.h"
#include "platform/hid/linux/VhidSocket.h"
#include "sim/panel/PanelImage.h"

namespace orv {
namespace {

// How long the client side waits for a reply; the server's own receives do not wait.
constexpr std::chrono::milliseconds kControlTimeout{3000};

void Debug(const std::string& text) { DebugLine("orv.panelsim", text + "\n"); }

// Reads decimal, or hexadecimal after 0x: "0x1F" gives 31. The whole text must be used up, so
// "12a" and a bare "0x" are refused, as are values above `max`.
std::optional<unsigned long> ParseNumber(std::string_view text, unsigned long max) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  unsigned long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max) {
    return std::nullopt;
  }
  return value;
}

// Runs of spaces produce no empty words. The views point into `text`, which must outlive the
// result.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  while (!text.empty()) {
    auto space = text.find(' ');
    if (space != 0) words.push_back(text.substr(0, space));
    if (space == std::string_view::npos) break;
    text.remove_prefix(space + 1);
  }
  return words;
}

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

std::vector<std::uint8_t> PanelReportDescriptor() {
  return {kPanelReportDescriptor.begin(), kPanelReportDescriptor.end()};
}

vhid::DeviceInfo PanelDeviceInfo() {
  return {PanelReportDescriptor(), {"HID\\VID_04B4&PID_8000&MI_01"}};
}

std::optional<PanelSimPaths> DefaultPanelSimPaths() {
  auto folder = vhid::Folder();
  if (!folder) return std::nullopt;
  return PanelSimPaths{*folder / "OrvPanelSim.sock", folder->parent_path() / "OrvPanelSim.ctl"};
}

std::unique_ptr<PanelSimServer> PanelSimServer::Create(const PanelSimPaths& paths,
                                                       const PanelSimOptions& options,
                                                       std::string& error) {
  if (!vhid::EnsureFolder(paths.deviceSocket.parent_path())) {
    error = "cannot create " + paths.deviceSocket.parent_path().string();
    return nullptr;
  }
  // The constructor is private, so make_unique cannot be used here.
  std::unique_ptr<PanelSimServer> server(new PanelSimServer(paths, options));
  if (options.recordFile) {
    server->recordFd_.Reset(
        ::open(options.recordFile->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!server->recordFd_) {
      error = "cannot open " + options.recordFile->string() + ": " + std::strerror(errno);
      return nullptr;
    }
  }
  // The control socket comes before the device socket, so a second simulator stops here before it
  // touches the device. The half-built server is then destroyed without a control listener, and
  // its destructor leaves the socket file of the running one alone.
  server->controlListener_ = vhid::Listen(paths.controlSocket);
  if (!server->controlListener_) {
    error = "cannot listen on " + paths.controlSocket.string() + " (a simulator running already?)";
    return nullptr;
  }
  if (!server->Plug()) {
    ::unlink(paths.controlSocket.c_str());
    error = "cannot listen on " + paths.deviceSocket.string();
    return nullptr;
  }
  return server;
}

// The buffer has the largest message size from the start and is reused for every receive.
PanelSimServer::PanelSimServer(PanelSimPaths paths, PanelSimOptions options)
    : paths_(std::move(paths)), options_(std::move(options)), buffer_(vhid::kMaxMessageSize) {}

PanelSimServer::~PanelSimServer() {
  Unplug();
  // Only a server that holds the listener removes the file.
  if (controlListener_) ::unlink(paths_.controlSocket.c_str());
}

// Plugging in twice succeeds without a reset, so the running state is kept. The reset comes before
// the listener opens, so a new client meets the fresh state.
bool PanelSimServer::Plug() {
  if (deviceListener_) return true;
  // Plugging in powers the firmware up afresh.
  firmware_.Reset();
  deviceListener_ = vhid::Listen(paths_.deviceSocket);
  return deviceListener_.Valid();
}

void PanelSimServer::Unplug() {
  if (!deviceListener_) return;
  // Removing the socket file is what the device watchers see; closing the
  // connections ends every open handle.
  ::unlink(paths_.deviceSocket.c_str());
  deviceListener_.Reset();
  devices_.clear();
}

int PanelSimServer::Run(int signalFd) {
  Redraw(true);
  while (true) {
    // Rebuilt on each turn because the connection lists change. Slots 0 to 2 are fixed, and the
    // device listener keeps its slot while unplugged; controls follow from slot 3, then devices.
    std::vector<pollfd> fds = {{signalFd, POLLIN, 0},
                               {controlListener_.Get(), POLLIN, 0},
                               {deviceListener_.Get(), POLLIN, 0}};
    for (const auto& control : controls_) fds.push_back({control.Get(), POLLIN, 0});
    for (const auto& device : devices_) fds.push_back({device.fd.Get(), POLLIN, 0});
    // -1 sleeps until something arrives. With the view on, the loop also wakes by itself: every 20
    // ms to keep up with 120 ms frames, otherwise every 250 ms so the clock's seconds move.
    int timeout = -1;
    if (options_.view) {
      timeout = firmware_.AnimationPlaying(std::chrono::steady_clock::now()) ? 20 : 250;
    }
    // After EINTR the `revents` are still the zeros set above, so the turn finds nothing ready and
    // the loop goes on.
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return 1;
    if (fds[0].revents & POLLIN) return 0;  // SIGTERM or SIGINT

    // Handle the connections first; their positions in `fds` follow the
    // listeners, and new ones are added after.
    std::size_t at = 3;
    // `at` moves on for every polled connection, `i` only for those kept, because an erase shifts
    // the next one into place. If the first of two controls is dropped, `i` stays 0 while `at`
    // goes from 3 to 4.
    for (std::size_t i = 0; i < controls_.size(); ++at) {
      bool keep = (fds[at].revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
      // Input is served even when the peer has hung up, so a request sent just before closing
      // still takes effect.
      if (fds[at].revents & POLLIN) ServeControl(controls_[i].Get(), keep);
      if (keep) {
        ++i;
      } else {
        controls_.erase(controls_.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    const std::size_t deviceCount = devices_.size();  // a control may unplug
    // Nothing is added to `devices_` before this loop ends, so the slots in `fds` still match.
    // After an unplug the list is empty and its old slots are not looked at.
    for (std::size_t i = 0, seen = 0; seen < deviceCount && i < devices_.size(); ++seen, ++at) {
      bool keep = (fds[at].revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
      if (fds[at].revents & POLLIN) ServeDevice(devices_[i], keep);
      if (keep) {
        ++i;
      } else {
        devices_.erase(devices_.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    if (fds[1].revents & POLLIN) {
      UniqueFd fd(::accept4(controlListener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (fd) controls_.push_back(std::move(fd));
    }
    // The listener is tested again because a control request in this turn may have closed it after
    // poll reported it ready.
    if (deviceListener_ && (fds[2].revents & POLLIN)) {
      UniqueFd fd(::accept4(deviceListener_.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (fd) devices_.push_back({std::move(fd), false});
    }
    Redraw(false);
  }
}

// Handles at most one message. Only a failed receive clears `keep`; a malformed or unexpected
// message is logged and the connection stays open.
void PanelSimServer::ServeDevice(Connection& connection, bool& keep) {
  vhid::Received received =
      vhid::Receive(connection.fd.Get(), buffer_, std::chrono::milliseconds(0));
  if (received.status == vhid::ReceiveStatus::Timeout) return;
  if (received.status != vhid::ReceiveStatus::Ok) {
    keep = false;
    return;
  }
  auto message = vhid::Decode(std::span(buffer_).first(received.length));
  if (!message) {
    Debug("malformed vhid message ignored");
    return;
  }
  switch (message->type) {
    case vhid::MessageType::Query:
      if (auto info = vhid::EncodeInfo(PanelDeviceInfo())) vhid::Send(connection.fd.Get(), *info);
      break;
    case vhid::MessageType::Subscribe:
      // Holds for this connection until it closes; without it the client gets no input reports.
      connection.subscribed = true;
      break;
    case vhid::MessageType::Output: {
      // Counted and recorded before the firmware judges it, so refused reports show up in the
      // count and in the record file too.
      ++reports_;
      Record(message->payload);
      if (auto answer =
              firmware_.HandleOutputReport(message->payload, std::chrono::steady_clock::now())) {
        // The answer goes to every subscriber, not just to the connection that sent the query.
        SendInput(*answer);
      }
      break;
    }
    default:
      Debug("vhid message of a device ignored");
      break;
  }
}

void PanelSimServer::SendInput(const PanelInputReport& report) {
  const auto message = vhid::Encode(vhid::MessageType::Input, report);
  for (auto& device : devices_) {
    // A reader that does not keep up loses reports, as with a real device.
    if (device.subscribed && !vhid::Send(device.fd.Get(), message)) {
      Debug("input report not delivered");
    }
  }
}

void PanelSimServer::Record(std::span<const std::uint8_t> report) {
  if (!recordFd_) return;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string line;
  // Two hex digits for each byte plus the newline: a 65-byte report makes a line of 131
  // characters.
  line.reserve(report.size() * 2 + 1);
  for (std::uint8_t byte : report) {
    line += kHex[byte >> 4];
    line += kHex[byte & 0xF];
  }
  line += '\n';
  // One write per line, so a reader never sees half a report.
  if (::write(recordFd_.Get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    Debug("record file write failed");
  }
}

// Each request gets one reply. The status text is sent only when Control left `reply` empty, so a
// snapshot arrives without an "ok".
void PanelSimServer::ServeControl(int fd, bool& keep) {
  vhid::Received received = vhid::Receive(fd, buffer_, std::chrono::milliseconds(0));
  if (received.status == vhid::ReceiveStatus::Timeout) return;
  if (received.status != vhid::ReceiveStatus::Ok) {
    keep = false;
    return;
  }
  std::vector<std::uint8_t> reply;
  const std::string request(buffer_.begin(),
                            buffer_.begin() + static_cast<std::ptrdiff_t>(received.length));
  const std::string status = Control(request, reply);
  if (reply.empty()) reply = Bytes(status);
  vhid::Send(fd, reply);
}

// The verb and the number of words must both match, so "press" without a code ends as an unknown
// request. Arguments are checked before anything changes, and each error text starts with "error".
std::string PanelSimServer::Control(std::string_view request, std::vector<std::uint8_t>& reply) {
  const auto words = Words(request);
  if (words.empty()) return "error empty request";
  const std::string_view verb = words[0];
  if (verb == "press" && words.size() == 2) {
    auto code = ParseNumber(words[1], 0xFF);
    if (!code) return "error button code must be 0..255";
    if (!deviceListener_) return "error the panel is unplugged";
    SendInput(PanelFirmware::ButtonReport(static_cast<std::uint8_t>(*code)));
    return "ok";
  }
  if (verb == "firmware" && words.size() == 3) {
    auto checksum = ParseNumber(words[1], 0xFFFF);
    auto version = ParseNumber(words[2], 0xFFFF);
    if (!checksum || !version) return "error checksum and version must be 0..0xFFFF";
    if (!deviceListener_) return "error the panel is unplugged";
    // Stored as well as sent: subscribers get the report unasked, and later firmware queries give
    // the same values. They survive an unplug and plug, since Reset leaves them alone.
    firmware_.SetFirmwareIdentity(static_cast<std::uint16_t>(*checksum),
                                  static_cast<std::uint16_t>(*version));
    SendInput(PanelFirmware::FirmwareReport(static_cast<std::uint16_t>(*checksum),
                                            static_cast<std::uint16_t>(*version)));
    return "ok";
  }
  if (verb == "snapshot" && words.size() == 1) {
    // Works while unplugged too and then shows the last state, because the firmware is reset on
    // plugging in, not on unplugging.
    const PanelPage page = firmware_.Render(std::chrono::steady_clock::now());
    // The word "page" marks the reply as picture data; the raw page bytes follow it directly.
    reply = Bytes("page");
    reply.insert(reply.end(), page.bytes.begin(), page.bytes.end());
    return "ok";
  }
  if (verb == "status" && words.size() == 1) return "ok";
  if (verb == "unplug" && words.size() == 1) {
    Unplug();
    return "ok";
  }
  if (verb == "plug" && words.size() == 1) {
    return Plug() ? "ok" : "error cannot listen on " + paths_.deviceSocket.string();
  }
  return "error unknown request";
}

void PanelSimServer::Redraw(bool force) {
  if (!options_.view) return;
  const PanelPage page = firmware_.Render(std::chrono::steady_clock::now());
  // An unchanged picture writes nothing, so idle wake-ups leave the terminal alone. Run forces the
  // first drawing.
  if (!force && shown_ && *shown_ == page) return;
  shown_ = page;
  const PanelState& state = firmware_.State();
  char status[160];
  std::snprintf(status, sizeof status,
                "OrvPanelSim  %s  screen %c  mail %s  display %s  reports %ld\x1b[K\n",
                deviceListener_ ? "plugged" : "UNPLUGGED", state.screen, state.mail ? "on" : "off",
                state.displayOn ? "on" : "off", reports_);
  // Only a forced drawing clears the terminal. Others move the cursor home and draw over the old
  // picture, which avoids flicker; the status line ends by erasing what a longer one left behind.
  const std::string text =
      std::string(force ? "\x1b[2J" : "") + "\x1b[H" + RenderBraille(page) + status;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Opens a connection for this one request and closes it on return. The reply may be an "error ..."
// text, which still counts as an answer here; nullopt covers a failed connection, a failed send
// and a timeout.
std::optional<std::vector<std::uint8_t>> SendPanelSimControl(const PanelSimPaths& paths,
                                                             std::string_view request) {
  UniqueFd fd = vhid::Connect(paths.controlSocket);
  if (!fd || !vhid::Send(fd.Get(), Bytes(request))) return std::nullopt;
  std::vector<std::uint8_t> buffer(vhid::kMaxMessageSize);
  vhid::Received received = vhid::Receive(fd.Get(), buffer, kControlTimeout);
  if (received.status != vhid::ReceiveStatus::Ok) return std::nullopt;
  // Cut to the bytes received, so the caller can take the size as the length of the reply.
  buffer.resize(received.length);
  return buffer;
}

}  // namespace orv
