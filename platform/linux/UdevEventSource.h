#pragma once
// Which netlink source a udev monitor listens to. Device events normally come
// from the udev daemon once it has set up the node; without the daemon (a
// minimal system, a container, an initramfs) nothing relays them, so the
// kernel's own events are taken instead.
#include <unistd.h>

namespace orv {

inline const char* UdevEventSource() {
  return ::access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
}

}  // namespace orv
