// OrvPanelSim: the front panel as a simulated HID device.
//   OrvPanelSim run [--record FILE] [--view]
//   OrvPanelSim press CODE | firmware CHECKSUM VERSION | snapshot FILE.png | unplug | plug
#include <signal.h>
#include <sys/signalfd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/hid/linux/UniqueFd.h"
#include "sim/panel/PanelImage.h"
#include "sim/panel/PanelSimServer.h"

namespace {

// Returns 2 for a bad command line, apart from the 1 that Run and Control return when a
// well-formed command fails.
int Usage() {
  std::fputs(
      "usage: OrvPanelSim run [--record FILE] [--view]\n"
      "       OrvPanelSim press CODE\n"
      "       OrvPanelSim firmware CHECKSUM VERSION\n"
      "       OrvPanelSim snapshot FILE.png\n"
      "       OrvPanelSim unplug | plug\n"
      "       OrvPanelSim status                (exit 0 when a simulator answers)\n",
      stderr);
  return 2;
}

int Run(const orv::PanelSimPaths& paths, int argc, char** argv) {
  orv::PanelSimOptions options;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A --record with no file after it fails this test, matches no later branch and ends in the
    // usage text.
    if (arg == "--record" && i + 1 < argc) {
      options.recordFile = argv[++i];
    } else if (arg == "--view") {
      options.view = true;
    } else {
      return Usage();
    }
  }
  // SIGTERM, SIGINT and a hang-up of its terminal end the service through
  // the poll loop, so the sockets are removed on the way out.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  // A signalfd delivers only signals that are blocked; unblocked, they would kill the process by
  // default. Blocking before Create keeps a signal that arrives during set-up pending until the
  // descriptor is read.
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  orv::UniqueFd signalFd(signalfd(-1, &signals, SFD_CLOEXEC));
  std::string error;
  auto server = orv::PanelSimServer::Create(paths, options, error);
  if (!server) {
    std::fprintf(stderr, "OrvPanelSim: %s\n", error.c_str());
    return 1;
  }
  return server->Run(signalFd.Get());
}

// Sends one request and turns the reply into an exit status. With a snapshotFile the reply must be
// a page, without one exactly "ok"; other replies are printed as the error text.
int Control(const orv::PanelSimPaths& paths, const std::string& request, const char* snapshotFile) {
  auto reply = orv::SendPanelSimControl(paths, request);
  if (!reply) {
    std::fputs("OrvPanelSim: no panel simulator is running\n", stderr);
    return 1;
  }
  // A view into reply's bytes without a terminating zero, hence the explicit lengths in the %.*s
  // prints below.
  const std::string_view text(reinterpret_cast<const char*>(reply->data()), reply->size());
  if (snapshotFile != nullptr) {
    orv::PanelPage page;
    // The copy below writes size - 4 bytes, so the size must match page.bytes exactly. A reply
    // under four characters makes substr yield less and fails the comparison.
    if (text.substr(0, 4) != "page" || reply->size() != 4 + page.bytes.size()) {
      std::fprintf(stderr, "OrvPanelSim: %.*s\n", static_cast<int>(text.size()), text.data());
      return 1;
    }
    std::copy(reply->begin() + 4, reply->end(), page.bytes.begin());
    if (!orv::WritePanelPng(page, snapshotFile)) {
      std::fprintf(stderr, "OrvPanelSim: cannot write %s\n", snapshotFile);
      return 1;
    }
    return 0;
  }
  if (text != "ok") {
    std::fprintf(stderr, "OrvPanelSim: %.*s\n", static_cast<int>(text.size()), text.data());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  auto paths = orv::DefaultPanelSimPaths();
  if (!paths) {
    std::fputs("OrvPanelSim: no private runtime folder (XDG_RUNTIME_DIR)\n", stderr);
    return 1;
  }
  const std::string_view verb = argv[1];
  if (verb == "run") return Run(*paths, argc, argv);
  // A verb with the wrong number of arguments matches no branch and reaches Usage: press without a
  // code has argc 2.
  if (verb == "press" && argc == 3)
    return Control(*paths, std::string("press ") + argv[2], nullptr);
  if (verb == "firmware" && argc == 4) {
    return Control(*paths, std::string("firmware ") + argv[2] + " " + argv[3], nullptr);
  }
  if (verb == "snapshot" && argc == 3) return Control(*paths, "snapshot", argv[2]);
  if ((verb == "unplug" || verb == "plug" || verb == "status") && argc == 2) {
    return Control(*paths, std::string(verb), nullptr);
  }
  return Usage();
}
