// The reference for the hub's cost while the EQ bars run: the least a program
// must do to follow the same loopback stream at the same poll period. It
// records the default sink's monitor as float32 in 20 ms fragments and, every
// period, takes whatever has arrived and throws it away. No analysis, no
// panel, no threads of its own.
//   orv_bare_capture PERIOD_MS SECONDS
// Prints "cpu_percent=X packets=N" for its whole process over the run.
#include <pulse/pulseaudio.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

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
  if (argc != 3) {
    std::fputs("usage: orv_bare_capture PERIOD_MS SECONDS\n", stderr);
    return 2;
  }
  const int periodMs = std::atoi(argv[1]);
  const double seconds = std::atof(argv[2]);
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
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("cpu_percent=%.3f packets=%ld\n", 100.0 * (CpuSeconds() - cpuBefore) / wall, packets);
  return 0;
}
