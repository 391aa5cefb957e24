/*
 * Sets gamma ramps over one Wayland connection and leaves a forked child that keeps this
 * connection open. LoadThroughWlroots stops the holder named in the PID file, then LoadOnce runs
 * the stages in order: read the globals, ask for controls, send the ramps, fork. Requests are only
 * queued, so a roundtrip follows each stage, and the listeners it runs fill the Output entries
 * that the next stage reads. The parent returns the result while the child waits in Hold.
 * AskWaylandCompositor uses the same Session just to probe.
 */
#include "tools/displayprofiles/WlrGamma.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "wlr-gamma-control-unstable-v1-client-protocol.h"

namespace orv::display {
namespace {

// Generated Wayland types are all wl_proxy underneath, hence the cast. Null is accepted, and the
// caller's pointer is cleared through the reference.
template <typename Proxy>
void ForgetProxy(Proxy*& proxy) {
  // Only the client side goes: a destroy request would hand the ramps back
  // to the compositor, which only the end of the connection should do.
  if (proxy) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(proxy));
  proxy = nullptr;
}

struct Output {
  wl_output* output = nullptr;
  std::string name;  // as the compositor reports it (wl_output 4), else empty
  zwlr_gamma_control_v1* control = nullptr;
  // Entries per colour channel; stays 0 until the gamma_size event arrives.
  std::uint32_t gammaSize = 0;
  // The event behind this can come at any later time too, and then ends the holder.
  bool failed = false;
};

// One connection to the compositor with its outputs and their controls.
class Session {
 public:
  // The result may be null, so Connected() has to be checked before any other call.
  Session() : display_(wl_display_connect(nullptr)) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // The proxies go before the connection they belong to. After the fork this runs in the parent
  // and closes only its copy of the socket; the child's copy stays open, so the compositor does
  // not see the client leave.
  ~Session() {
    for (auto& output : outputs_) {
      ForgetProxy(output->control);
      ForgetProxy(output->output);
    }
    ForgetProxy(manager_);
    ForgetProxy(registry_);
    if (display_) wl_display_disconnect(display_);
  }

  bool Connected() const { return display_ != nullptr; }
  wl_display* Display() const { return display_; }
  bool HasManager() const { return manager_ != nullptr; }
  std::vector<std::unique_ptr<Output>>& Outputs() { return outputs_; }

  // The globals, then the outputs' names. False when the connection broke.
  bool ReadGlobals() {
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistryListener, this);
    // The first roundtrip delivers the globals, and Global binds them; the second delivers the
    // events of the outputs just bound, their names among them. One roundtrip alone would leave
    // the names empty.
    return wl_display_roundtrip(display_) >= 0 && wl_display_roundtrip(display_) >= 0;
  }

  // Needs a manager, so HasManager() comes first. The answers, gamma_size or failed, are in the
  // Output entries only after the next roundtrip.
  void AskForControls() {
    for (auto& output : outputs_) {
      output->control = zwlr_gamma_control_manager_v1_get_gamma_control(manager_, output->output);
      zwlr_gamma_control_v1_add_listener(output->control, &kControlListener, output.get());
    }
  }

 private:
  static void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version) {
    auto* self = static_cast<Session*>(data);
    if (std::strcmp(interface, wl_output_interface.name) == 0) {
      auto output = std::make_unique<Output>();
      // Binding above the announced version is a protocol error, and events newer than version 4
      // would have no handler here. A compositor announcing 3 is bound at 3 and sends no name; one
      // announcing 5 is bound at 4.
      output->output = static_cast<wl_output*>(wl_registry_bind(
          registry, name, &wl_output_interface, std::min<std::uint32_t>(version, 4)));
      // The listener keeps this heap address. It stays valid when the unique_ptr moves into
      // outputs_ and when that vector grows.
      wl_output_add_listener(output->output, &kOutputListener, output.get());
      self->outputs_.push_back(std::move(output));
    } else if (std::strcmp(interface, zwlr_gamma_control_manager_v1_interface.name) == 0) {
      self->manager_ = static_cast<zwlr_gamma_control_manager_v1*>(
          wl_registry_bind(registry, name, &zwlr_gamma_control_manager_v1_interface, 1));
    }
  }
  // libwayland aborts on an event whose handler is null, so events of no interest get empty
  // functions.
  static void GlobalRemove(void*, wl_registry*, std::uint32_t) {}

  static void Geometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                       std::int32_t, const char*, const char*, std::int32_t) {}
  static void Mode(void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {}
  static void Done(void*, wl_output*) {}
  static void Scale(void*, wl_output*, std::int32_t) {}
  static void Name(void* data, wl_output*, const char* name) {
    static_cast<Output*>(data)->name = name ? name : "";
  }
  static void Description(void*, wl_output*, const char*) {}

  static void GammaSize(void* data, zwlr_gamma_control_v1*, std::uint32_t size) {
    static_cast<Output*>(data)->gammaSize = size;
  }
  static void Failed(void* data, zwlr_gamma_control_v1*) {
    static_cast<Output*>(data)->failed = true;
  }

  // The entries follow the order of the events in the protocol. libwayland keeps the pointer to
  // the table, so it has to outlive the proxies.
  static constexpr wl_registry_listener kRegistryListener = {Global, GlobalRemove};
  static constexpr wl_output_listener kOutputListener = {Geometry, Mode, Done,
                                                         Scale,    Name, Description};
  static constexpr zwlr_gamma_control_v1_listener kControlListener = {GammaSize, Failed};

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  zwlr_gamma_control_manager_v1* manager_ = nullptr;
  std::vector<std::unique_ptr<Output>> outputs_;
};

// A broken connection: a protocol error means the compositor rejected what
// was sent; anything else, that it went away.
LoadResult Broken(wl_display* display) {
  // The two states differ for the caller: LoadThroughWlroots may try again after NoDisplay, but
  // not after Refused.
  if (wl_display_get_error(display) == EPROTO) {
    return LoadResult::Failed(LoadStatus::Refused,
                              "the Wayland compositor rejected the gamma ramp");
  }
  return LoadResult::Failed(LoadStatus::NoDisplay, "the Wayland compositor went away");
}

std::string OutputLabel(const Output& output, std::size_t index) {
  return output.name.empty() ? "output " + std::to_string(index + 1) : output.name;
}

// ---- The holder left behind ------------------------------------------------

std::filesystem::path HolderPidFile() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // The same default that libwayland connects to when the variable is not set.
  std::string display =
      std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "wayland-0";
  // WAYLAND_DISPLAY may be an absolute path, which must become a single file name:
  // /run/user/1000/wayland-1 turns into _run_user_1000_wayland-1.
  std::replace(display.begin(), display.end(), '/', '_');
  const std::filesystem::path folder = runtime && *runtime ? runtime : "/tmp";
  return folder / ("OrvKeyCenter-gamma-" + display + ".pid");
}

// Returns the first line, or an empty string when the process is gone, which callers take as no
// match.
std::string ProcFile(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  std::string text;
  std::getline(in, text);
  return text;
}

// Running, as opposed to gone or a zombie: a zombie's connection is closed.
bool Running(pid_t pid) {
  // The state letter follows the program name, which may itself contain brackets, so the last one
  // counts. In "4711 (Cli) S 1" it is at index 9 and the state at index 11.
  const std::string stat = ProcFile(pid, "stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' &&
         stat[close + 2] != 'X';
}

// A holder of an earlier profile keeps the outputs' controls, which the
// compositor gives to one client at a time: it has to go first.
bool StopPreviousHolder() {
  std::ifstream in(HolderPidFile());
  long number = 0;
  // kill() takes 0 and negative numbers as process groups, and 1 is init, so none of these may
  // reach it.
  if (!(in >> number) || number <= 1) return false;
  const auto pid = static_cast<pid_t>(number);
  // A PID that now belongs to another program is left alone.
  if (ProcFile(pid, "comm") != "Cli" || kill(pid, SIGTERM) != 0) return false;
  using namespace std::chrono_literals;
  // Waits at most about two seconds, 200 times 10 ms. True means that a holder was signalled, even
  // if it is still running by then.
  for (int i = 0; i < 200 && Running(pid); ++i) std::this_thread::sleep_for(10ms);
  return true;
}

void WritePidFile(pid_t pid) { std::ofstream(HolderPidFile()) << pid << "\n"; }

// A newer holder may have put its own PID in the file by now; that entry has to stay.
void RemovePidFileIfMine() {
  const auto file = HolderPidFile();
  std::ifstream in(file);
  long pid = 0;
  if (in >> pid && pid == getpid()) std::filesystem::remove(file);
}

bool AnyFailed(Session& session) {
  return std::any_of(session.Outputs().begin(), session.Outputs().end(),
                     [](const auto& output) { return output->control && output->failed; });
}

// Keeps the connection, and so the ramps, until told to stop, the control
// is taken back or the compositor goes away.
[[noreturn]] void Hold(Session& session) {
  // Leaves the caller's session, so closing its terminal does not end the holder. A forked child
  // is no group leader, which setsid requires.
  setsid();
  if (const int null = open("/dev/null", O_RDWR | O_CLOEXEC); null >= 0) {
    // A caller that reads the output through a pipe would otherwise wait for its end as long as
    // the holder lives.
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(null, fd);
    close(null);
  }
  sigset_t stop;
  sigemptyset(&stop);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stop, signal);
  // Blocked signals wait for the signalfd instead of ending the process at once, which would leave
  // the PID file behind.
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  const UniqueFd signals(signalfd(-1, &stop, SFD_CLOEXEC));
  wl_display* display = session.Display();
  while (signals && !AnyFailed(session)) {
    while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
    // A read is now announced to libwayland, so each path below must either read the events or
    // cancel. An interrupted poll leaves revents at 0 and takes the cancelling branch, then loops.
    wl_display_flush(display);
    pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {signals.Get(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) {
      wl_display_cancel_read(display);
      break;
    }
    if (fds[1].revents != 0) {
      wl_display_cancel_read(display);
      break;
    }
    // Readable data comes before the hang-up check, so that events sent just before the compositor
    // closed are still handled.
    if (fds[0].revents & POLLIN) {
      if (wl_display_read_events(display) < 0) break;
      if (wl_display_dispatch_pending(display) < 0) break;
    } else {
      wl_display_cancel_read(display);
      if (fds[0].revents & (POLLHUP | POLLERR)) break;
    }
  }
  RemovePidFileIfMine();
  // Skips destructors and exit handlers inherited from the parent; the kernel closes the socket.
  _exit(0);
}

// One attempt: the controls, the ramps, and on success the holder.
LoadResult LoadOnce(const DisplayProfile& profile) {
  Session session;
  if (!session.Connected()) {
    return LoadResult::Failed(LoadStatus::NoDisplay, "no Wayland compositor answers");
  }
  if (!session.ReadGlobals()) return Broken(session.Display());
  if (!session.HasManager()) {
    return LoadResult::Failed(LoadStatus::NoDisplay,
                              "the Wayland compositor offers no gamma control");
  }
  session.AskForControls();
  // Brings gamma_size or failed for each control.
  if (wl_display_roundtrip(session.Display()) < 0) return Broken(session.Display());

  auto& outputs = session.Outputs();
  std::vector<UniqueFd> files;
  std::vector<std::string> loaded;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    Output& output = *outputs[i];
    if (output.failed || output.gammaSize < 2) continue;
    const GammaTable table =
        BuildGammaTable(profile.For(output.name), static_cast<int>(output.gammaSize));
    UniqueFd file = GammaTableFile(table);
    if (!file) {
      return LoadResult::Failed(LoadStatus::Refused, "no memory file for the gamma ramp");
    }
    // Only queued here; the file stays open in `files` past the roundtrip that sends it.
    zwlr_gamma_control_v1_set_gamma(output.control, file.Get());
    files.push_back(std::move(file));
    loaded.push_back(OutputLabel(output, i));
  }
  if (loaded.empty()) {
    // NoDisplay rather than Refused allows the second attempt when a stopped holder's controls
    // were not yet free.
    return LoadResult::Failed(LoadStatus::NoDisplay,
                              "the Wayland compositor offers no gamma on any of its " +
                                  std::to_string(outputs.size()) +
                                  " output(s) (or another program, a night light say, holds it)");
  }
  // By its end the compositor has handled the ramps, so a refusal shows as a failed event or a
  // broken connection.
  if (wl_display_roundtrip(session.Display()) < 0) return Broken(session.Display());
  if (AnyFailed(session)) {
    return LoadResult::Failed(LoadStatus::Refused, "the Wayland compositor refused the gamma ramp");
  }

  // Empties the buffers first, so the child does not inherit a copy of unprinted text.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t holder = fork();
  if (holder < 0) {
    return LoadResult::Failed(LoadStatus::Refused,
                              "could not stay in the background to keep the gamma ramp");
  }
  if (holder == 0) Hold(session);
  WritePidFile(holder);
  return {LoadStatus::Loaded, {}, loaded};
}

}  // namespace

// Asks for no control, so the ramps and a running holder are left alone.
WaylandOffers AskWaylandCompositor() {
  Session session;
  if (!session.Connected() || !session.ReadGlobals()) return {};
  return {true, session.HasManager()};
}

UniqueFd GammaTableFile(const GammaTable& table) {
  UniqueFd file(memfd_create("orv-gamma-table", MFD_CLOEXEC));
  if (!file) return {};
  off_t offset = 0;
  // With 256 entries a ramp takes 512 bytes: red starts at 0, green at 512, blue at 1024.
  for (const auto* ramp : {&table.red, &table.green, &table.blue}) {
    const auto* bytes = reinterpret_cast<const char*>(ramp->data());
    std::size_t left = ramp->size() * sizeof(std::uint16_t);
    // pwrite leaves the file offset at 0, where the compositor reads.
    while (left > 0) {
      const ssize_t written = pwrite(file.Get(), bytes, left, offset);
      if (written < 0 && errno == EINTR) continue;
      // A write of 0 bytes counts as failure too, or the loop might never end; a short write just
      // continues from where it stopped.
      if (written <= 0) return {};
      bytes += written;
      left -= static_cast<std::size_t>(written);
      offset += written;
    }
  }
  return file;
}

LoadResult LoadThroughWlroots(const DisplayProfile& profile) {
  const bool replaced = StopPreviousHolder();
  LoadResult result = LoadOnce(profile);
  // The compositor may not yet have seen the old holder go.
  if (replaced && result.status == LoadStatus::NoDisplay) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    result = LoadOnce(profile);
  }
  return result;
}

}  // namespace orv::display
