// The reference for the hub's cost while the EQ bars run: the least a program
// must do to follow the same loopback stream at the same poll period. It
// records the default sink's monitor as float32 in 20 ms fragments and, every
// period, takes whatever has arrived and throws it away. No analysis, no
// threads of its own.
//   orv_bare_capture PERIOD_MS SECONDS [PANEL_SOCKET]
// With PANEL_SOCKET (a simulated panel's device socket) it also sends, after
// each period's capture, one audio levels report of the panel's size to that
// panel, as the hub does: the floor of what the hub can cost, capture plus
// the report that wakes the panel, without the analysis.
// Prints "cpu_percent=X packets=N reports=R" for its whole process over the
// run.
#include <pulse/pulseaudio.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// An output message of the simulated panel's socket: the type byte 'O', then
// the 65-byte report (report ID 0, the audio levels command, ten heights).
constexpr std::size_t kReportBytes = 65;
using LevelsMessage = std::array<std::uint8_t, 1 + kReportBytes>;

// A connection to a simulated panel that has answered its query; -1 when
// there is none.
class PanelPeer {
 public:
  PanelPeer() = default;
  ~PanelPeer() {
    if (fd_ >= 0) ::close(fd_);
  }
  PanelPeer(const PanelPeer&) = delete;
  PanelPeer& operator=(const PanelPeer&) = delete;

  bool Open(const char* path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path) return false;
    std::strcpy(address.sun_path, path);
    fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd_ < 0 ||
        ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      return false;
    }
    // The panel answers a query with its info before it takes reports.
    const std::uint8_t query = 'Q';
    std::array<std::uint8_t, 8192> answer{};
    return ::send(fd_, &query, 1, MSG_NOSIGNAL) == 1 &&
           ::recv(fd_, answer.data(), answer.size(), 0) > 0 && answer[0] == 'I';
  }
  bool Send(const LevelsMessage& message) const {
    return ::send(fd_, message.data(), message.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(message.size());
  }

 private:
  int fd_ = -1;
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Loop {
  pa_mainloop* loop = pa_mainloop_new();
  pa_context* context = nullptr;
  bool Iterate() { return pa_mainloop_iterate(loop, 1, nullptr) >= 0; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fputs("usage: orv_bare_capture PERIOD_MS SECONDS [PANEL_SOCKET]\n", stderr);
    return 2;
  }
  const int periodMs = std::atoi(argv[1]);
  const double seconds = std::atof(argv[2]);
  PanelPeer panel;
  if (argc == 4 && !panel.Open(argv[3])) {
    std::fprintf(stderr, "orv_bare_capture: no panel answers on %s\n", argv[3]);
    return 1;
  }
  LevelsMessage levels{};
  levels[0] = 'O';
  levels[2] = 0x98;
  for (std::size_t i = 0; i < 10; ++i) levels[3 + i] = static_cast<std::uint8_t>(20 + i);
  Loop l;
  l.context = pa_context_new(pa_mainloop_get_api(l.loop), "OrvBareCapture");
  if (!l.context || pa_context_connect(l.context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
    return 1;
  }
  while (pa_context_get_state(l.context) != PA_CONTEXT_READY) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(l.context)) || !l.Iterate()) return 1;
  }
  struct Answer {
    std::string monitor;
    bool done = false;
  } answer;
  pa_operation_unref(pa_context_get_server_info(
      l.context,
      [](pa_context*, const pa_server_info* info, void* self) {
        auto* result = static_cast<Answer*>(self);
        if (info && info->default_sink_name) {
          result->monitor = std::string(info->default_sink_name) + ".monitor";
        }
        result->done = true;
      },
      &answer));
  while (!answer.done && l.Iterate()) {
  }
  const std::string& monitor = answer.monitor;
  if (monitor.empty()) return 1;

  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 48000, 2};
  pa_stream* stream = pa_stream_new(l.context, "bare loopback", &spec, nullptr);
  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(pa_usec_to_bytes(1'000'000, &spec));
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(20'000, &spec));
  attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
  if (!stream ||
      pa_stream_connect_record(stream, monitor.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
    return 1;
  }
  while (pa_stream_get_state(stream) != PA_STREAM_READY) {
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) || !l.Iterate()) return 1;
  }

  long packets = 0;
  long reports = 0;
  const double cpuBefore = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
    while (pa_mainloop_iterate(l.loop, 0, nullptr) > 0) {
    }
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 &&
           bytes > 0) {
      pa_stream_drop(stream);
      ++packets;
    }
    if (argc == 4) {
      if (!panel.Send(levels)) return 1;
      ++reports;
    }
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("cpu_percent=%.3f packets=%ld reports=%ld\n",
              100.0 * (CpuSeconds() - cpuBefore) / wall, packets, reports);
  return 0;
}
