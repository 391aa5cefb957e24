// The front panel as a kernel HID device through /dev/uhid, for tests that
// run the hid facility against the kernel's real hidraw driver.
//
// Driven by lines on standard input, reports on standard output:
//   in:  create | destroy | input <hex bytes> | quit
//   out: ready | created | destroyed | open | close | output <hex bytes>
// A firmware query (0x9F 0x66) is answered with a 'b' report as the panel's
// firmware does: checksum 0x1234, version 1.5.
#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "common/PanelProtocol.h"

namespace {

bool WriteEvent(int fd, const uhid_event& event) {
  return write(fd, &event, sizeof(event)) == static_cast<ssize_t>(sizeof(event));
}

bool Create(int fd) {
  uhid_event event{};
  event.type = UHID_CREATE2;
  auto& req = event.u.create2;
  std::snprintf(reinterpret_cast<char*>(req.name), sizeof(req.name), "Orv Front Panel");
  // A real USB HID device carries its interface as "/inputN" at the end of
  // its phys string; the panel is interface 1.
  std::snprintf(reinterpret_cast<char*>(req.phys), sizeof(req.phys), "usb-0000:00:14.0-7/input1");
  req.rd_size = orv::kPanelReportDescriptor.size();
  req.bus = BUS_USB;
  req.vendor = 0x04B4;
  req.product = 0x8000;
  req.version = 0x0100;
  std::memcpy(req.rd_data, orv::kPanelReportDescriptor.data(), orv::kPanelReportDescriptor.size());
  return WriteEvent(fd, event);
}

bool Destroy(int fd) {
  uhid_event event{};
  event.type = UHID_DESTROY;
  return WriteEvent(fd, event);
}

bool Input(int fd, std::span<const unsigned char> bytes) {
  uhid_event event{};
  event.type = UHID_INPUT2;
  event.u.input2.size = static_cast<__u16>(std::min<std::size_t>(bytes.size(), UHID_DATA_MAX));
  std::memcpy(event.u.input2.data, bytes.data(), event.u.input2.size);
  return WriteEvent(fd, event);
}

std::vector<unsigned char> ParseHex(const std::string& text) {
  std::vector<unsigned char> out;
  std::size_t i = 0;
  while (i + 1 < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<unsigned char>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
    i += 2;
  }
  return out;
}

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string Hex(std::span<const unsigned char> bytes) {
  std::string out;
  char buf[4];
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof(buf), "%02x", b);
    out += buf;
  }
  return out;
}

void OnOutput(int fd, std::span<const unsigned char> data) {
  Say("output " + Hex(data));
  // The report as the kernel hands it on: report ID 0 first, then payload.
  const std::size_t cmd = data.size() == 65 ? 1 : 0;
  if (data.size() > cmd + 1 && data[cmd] == 0x9F && data[cmd + 1] == 0x66) {
    std::array<unsigned char, 64> answer{};
    answer[0] = 'b';
    answer[1] = 0x12;
    answer[2] = 0x34;
    answer[3] = 0x01;
    answer[4] = 0x05;
    Input(fd, answer);
  }
}

}  // namespace

int main() {
  const int fd = open("/dev/uhid", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    Say("error cannot open /dev/uhid");
    return 1;
  }
  Say("ready");
  std::string pending;
  while (true) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) {
      uhid_event event{};
      if (read(fd, &event, sizeof(event)) > 0) {
        if (event.type == UHID_OUTPUT) {
          OnOutput(fd, std::span(event.u.output.data, event.u.output.size));
        } else if (event.type == UHID_OPEN) {
          Say("open");
        } else if (event.type == UHID_CLOSE) {
          Say("close");
        }
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      char buf[512];
      const ssize_t n = read(STDIN_FILENO, buf, sizeof(buf));
      if (n <= 0) break;
      pending.append(buf, static_cast<std::size_t>(n));
      std::size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        if (line == "create") {
          Say(Create(fd) ? "created" : "error create");
        } else if (line == "destroy") {
          Say(Destroy(fd) ? "destroyed" : "error destroy");
        } else if (line.rfind("input ", 0) == 0) {
          Say(Input(fd, ParseHex(line.substr(6))) ? "sent" : "error input");
        } else if (line == "quit") {
          Destroy(fd);
          close(fd);
          return 0;
        }
      }
    }
  }
  close(fd);
  return 0;
}
