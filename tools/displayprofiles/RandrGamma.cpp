#include "tools/displayprofiles/RandrGamma.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

// Xlib's macros (None, Bool, Status) stay below every C++ header.
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
// clang-format on

namespace orv::display {
namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
struct ResourcesFree {
  void operator()(XRRScreenResources* resources) const { XRRFreeScreenResources(resources); }
};
struct OutputInfoFree {
  void operator()(XRROutputInfo* info) const { XRRFreeOutputInfo(info); }
};
struct GammaFree {
  void operator()(XRRCrtcGamma* gamma) const { XRRFreeGamma(gamma); }
};

// An X error (an output that went away meanwhile) fails the call instead of
// ending the program.
int xErrors = 0;
int CountError(Display*, XErrorEvent*) {
  ++xErrors;
  return 0;
}

// Xlib ends the program when the connection breaks; this says why first,
// with the status of a display that is not there.
int ServerGone(Display*) {
  std::fputs("Cli: the X server went away; the profile was not loaded\n", stderr);
  std::_Exit(kExitNoDisplay);
}

void Fill(unsigned short* channel, const std::vector<std::uint16_t>& ramp) {
  std::copy(ramp.begin(), ramp.end(), channel);
}

// Xwayland answers RandR, but its ramps stop at Xwayland: the compositor
// draws the screen. Newer Xwayland announces an extension of its name; older
// ones are known by their outputs, XWAYLAND0, XWAYLAND1 ...
bool IsXwayland(Display* display, XRRScreenResources* resources) {
  int opcode = 0, event = 0, error = 0;
  if (XQueryExtension(display, "XWAYLAND", &opcode, &event, &error)) return true;
  for (int i = 0; resources && i < resources->noutput; ++i) {
    std::unique_ptr<XRROutputInfo, OutputInfoFree> info(
        XRRGetOutputInfo(display, resources, resources->outputs[i]));
    if (info && std::string_view(info->name, static_cast<std::size_t>(info->nameLen))
                    .starts_with("XWAYLAND")) {
      return true;
    }
  }
  return false;
}

}  // namespace

LoadResult LoadThroughRandr(const DisplayProfile& profile) {
  LoadResult result;
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) {
    result.message = "no X display to load the profile into (DISPLAY is not set or not answering)";
    return result;
  }
  XSetIOErrorHandler(ServerGone);
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(display.get(), &eventBase, &errorBase) ||
      !XRRQueryVersion(display.get(), &major, &minor) || major < 1 || (major == 1 && minor < 2)) {
    result.message = "the X display has no RandR 1.2 gamma ramps";
    return result;
  }
  const auto previousHandler = XSetErrorHandler(CountError);
  xErrors = 0;
  const Window root = DefaultRootWindow(display.get());
  std::unique_ptr<XRRScreenResources, ResourcesFree> resources(
      XRRGetScreenResourcesCurrent(display.get(), root));
  if (IsXwayland(display.get(), resources.get())) {
    XSetErrorHandler(previousHandler);
    result.message =
        "the X display is Xwayland, whose gamma does not reach the screen, and the Wayland "
        "compositor offers no other way";
    return result;
  }
  for (int i = 0; resources && i < resources->noutput; ++i) {
    std::unique_ptr<XRROutputInfo, OutputInfoFree> info(
        XRRGetOutputInfo(display.get(), resources.get(), resources->outputs[i]));
    if (!info || info->connection != RR_Connected || info->crtc == 0) continue;
    const int size = XRRGetCrtcGammaSize(display.get(), info->crtc);
    if (size < 2) continue;
    std::unique_ptr<XRRCrtcGamma, GammaFree> gamma(XRRAllocGamma(size));
    if (!gamma) continue;
    const std::string name(info->name, static_cast<std::size_t>(info->nameLen));
    const GammaTable table = BuildGammaTable(profile.For(name), size);
    Fill(gamma->red, table.red);
    Fill(gamma->green, table.green);
    Fill(gamma->blue, table.blue);
    XRRSetCrtcGamma(display.get(), info->crtc, gamma.get());
    result.outputs.push_back(name);
  }
  XSync(display.get(), False);
  XSetErrorHandler(previousHandler);
  if (result.outputs.empty()) {
    result.message = "the X display has no connected output with a gamma ramp";
  } else if (xErrors > 0) {
    result.status = LoadStatus::Refused;
    result.message = "the X server refused a gamma ramp";
    result.outputs.clear();
  } else {
    result.status = LoadStatus::Loaded;
  }
  return result;
}

}  // namespace orv::display
