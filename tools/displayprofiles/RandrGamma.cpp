#include "tools/displayprofiles/RandrGamma.h"

#include <memory>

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

void Fill(unsigned short* channel, int size, double gamma, double brightness) {
  const auto ramp = GammaRamp(size, gamma, brightness);
  std::copy(ramp.begin(), ramp.end(), channel);
}

}  // namespace

ApplyResult ApplyProfile(const DisplayProfile& profile) {
  ApplyResult result;
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) {
    result.message = "no X display to load the profile into (DISPLAY is not set or not answering)";
    return result;
  }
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
  for (int i = 0; resources && i < resources->noutput; ++i) {
    std::unique_ptr<XRROutputInfo, OutputInfoFree> info(
        XRRGetOutputInfo(display.get(), resources.get(), resources->outputs[i]));
    if (!info || info->connection != RR_Connected || info->crtc == 0) continue;
    const int size = XRRGetCrtcGammaSize(display.get(), info->crtc);
    if (size < 2) continue;
    std::unique_ptr<XRRCrtcGamma, GammaFree> gamma(XRRAllocGamma(size));
    if (!gamma) continue;
    const std::string name(info->name, static_cast<std::size_t>(info->nameLen));
    const OutputSetting& setting = profile.For(name);
    Fill(gamma->red, size, setting.red, setting.brightness);
    Fill(gamma->green, size, setting.green, setting.brightness);
    Fill(gamma->blue, size, setting.blue, setting.brightness);
    XRRSetCrtcGamma(display.get(), info->crtc, gamma.get());
    result.outputs.push_back(name);
  }
  XSync(display.get(), False);
  XSetErrorHandler(previousHandler);
  if (result.outputs.empty()) {
    result.message = "the X display has no connected output with a gamma ramp";
  } else if (xErrors > 0) {
    result.message = "the X server refused a gamma ramp";
  } else {
    result.ok = true;
  }
  return result;
}

}  // namespace orv::display
