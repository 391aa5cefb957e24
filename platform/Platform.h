#pragma once
// The set of facilities a program's logic runs on. Programs get the Linux
// implementations; unit tests get the fakes.
#include "platform/clock/Clock.h"
#include "platform/process/Processes.h"
#include "platform/registry/Registry.h"
#include "platform/sync/NamedMutex.h"
#include "platform/system/SystemEvents.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/window/WindowSystem.h"

namespace orv {

class HidSystem;
class WmiLocator;
class ComRuntime;
class AudioSystem;
class DataProtection;
class Network;
class Libraries;

struct Platform {
  Registry& registry;
  WindowSystem& windows;
  Processes& processes;
  NamedMutexes& mutexes;
  Clock& clock;
  MessageBoxes& boxes;
  SystemServices& system;
  // Facilities that not every program uses; null when absent.
  HidSystem* hid = nullptr;
  WmiLocator* wmi = nullptr;
  ComRuntime* com = nullptr;
  AudioSystem* audio = nullptr;
  DataProtection* crypto = nullptr;
  Network* net = nullptr;
  Libraries* libraries = nullptr;
};

}  // namespace orv
