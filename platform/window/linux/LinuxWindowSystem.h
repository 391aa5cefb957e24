#pragma once
// Windows on the session D-Bus. Needs a QCoreApplication; windows must be
// created and destroyed on a thread that runs a Qt event loop (their window
// thread) and must not outlive the window system that made them. Without a
// session bus, windows still work inside this program and every call that
// needs the bus fails cleanly with a line on the debug channel "orv.window".
#include <memory>

#include "platform/window/WindowSystem.h"

namespace orv {

std::unique_ptr<WindowSystem> MakeLinuxWindowSystem();

}  // namespace orv
