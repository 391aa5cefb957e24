// A stand-in for a wlroots compositor whose outputs have gamma (a headless
// sway has none): one wl_output named FAKE-1 and the gamma-control manager.
// The control of an output goes to one client at a time (a second one gets
// `failed`), reports a ramp size of 256, and each set_gamma is recorded as
// "set SIZE" and the red, green and blue ramps on a line each; a control
// that goes (destroyed, or its client gone) is recorded as "released".
//   fake_wlr_compositor RECORD      prints "ready WAYLAND_DISPLAY"
#include <unistd.h>
#include <wayland-server.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "wlr-gamma-control-unstable-v1-server-protocol.h"

namespace {

constexpr std::uint32_t kGammaSize = 256;
std::string recordFile;
wl_resource* holder = nullptr;  // the control that has the output

void Record(const std::string& line) { std::ofstream(recordFile, std::ios::app) << line << "\n"; }

void SetGamma(wl_client*, wl_resource* control, std::int32_t fd) {
  std::vector<std::uint16_t> table(3 * kGammaSize);
  const ssize_t bytes = read(fd, table.data(), table.size() * sizeof(std::uint16_t));
  close(fd);
  if (control != holder) return;
  if (bytes != static_cast<ssize_t>(table.size() * sizeof(std::uint16_t))) {
    wl_resource_post_error(control, ZWLR_GAMMA_CONTROL_V1_ERROR_INVALID_GAMMA, "short table");
    return;
  }
  std::string text = "set " + std::to_string(kGammaSize);
  for (std::size_t i = 0; i < table.size(); ++i) {
    text += (i % kGammaSize == 0 ? "\n" : " ") + std::to_string(table[i]);
  }
  Record(text);
}

void DestroyResource(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

const struct zwlr_gamma_control_v1_interface kControl = {SetGamma, DestroyResource};

void ControlGone(wl_resource* control) {
  if (control != holder) return;
  holder = nullptr;
  Record("released");
}

void GetGammaControl(wl_client* client, wl_resource* manager, std::uint32_t id, wl_resource*) {
  wl_resource* control = wl_resource_create(client, &zwlr_gamma_control_v1_interface,
                                            wl_resource_get_version(manager), id);
  wl_resource_set_implementation(control, &kControl, nullptr, ControlGone);
  if (holder) {
    zwlr_gamma_control_v1_send_failed(control);
    return;
  }
  holder = control;
  zwlr_gamma_control_v1_send_gamma_size(control, kGammaSize);
}

const struct zwlr_gamma_control_manager_v1_interface kManager = {GetGammaControl, DestroyResource};

void BindManager(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
  wl_resource* manager =
      wl_resource_create(client, &zwlr_gamma_control_manager_v1_interface, version, id);
  wl_resource_set_implementation(manager, &kManager, nullptr, nullptr);
}

void ReleaseOutput(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }
const struct wl_output_interface kOutput = {ReleaseOutput};

void BindOutput(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
  wl_resource* output = wl_resource_create(client, &wl_output_interface, version, id);
  wl_resource_set_implementation(output, &kOutput, nullptr, nullptr);
  if (version >= WL_OUTPUT_NAME_SINCE_VERSION) wl_output_send_name(output, "FAKE-1");
  if (version >= WL_OUTPUT_DONE_SINCE_VERSION) wl_output_send_done(output);
}

int Stop(int, void* display) {
  wl_display_terminate(static_cast<wl_display*>(display));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  recordFile = argv[1];
  wl_display* display = wl_display_create();
  const char* socket = wl_display_add_socket_auto(display);
  if (!socket) return 1;
  wl_global_create(display, &wl_output_interface, 4, nullptr, BindOutput);
  wl_global_create(display, &zwlr_gamma_control_manager_v1_interface, 1, nullptr, BindManager);
  wl_event_loop* loop = wl_display_get_event_loop(display);
  wl_event_source* term = wl_event_loop_add_signal(loop, SIGTERM, Stop, display);
  std::printf("ready %s\n", socket);
  std::fflush(stdout);
  wl_display_run(display);
  wl_event_source_remove(term);
  wl_display_destroy_clients(display);
  wl_display_destroy(display);
  return 0;
}
