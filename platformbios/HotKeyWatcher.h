#pragma once
// Watches the evdev input devices that can send one of the mapped hot-key
// codes, hot-plugged ones included, and reports each press of a mapped key
// as its button ID. Devices are opened read-only and never grabbed, so the
// desktop still sees every key. Only mapped codes are looked at: nothing
// about any other key is kept or logged.
#include <linux/input.h>

#include <QSocketNotifier>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/hid/linux/UniqueFd.h"

namespace orv {

// Linux key code -> button ID.
using HotKeyMap = std::map<unsigned, std::uint32_t>;

// True when the EV_KEY capability bits (as EVIOCGBIT(EV_KEY) fills them)
// include one of the mapped codes.
bool CanSendMappedKey(std::span<const std::uint8_t> keyBits, const HotKeyMap& keys);

// The button of a press of a mapped key; nothing for releases, repeats,
// other event types and unmapped codes.
std::optional<std::uint32_t> ButtonOfEvent(const input_event& event, const HotKeyMap& keys);

class HotKeyWatcher {
 public:
  using ButtonHandler = std::function<void(std::uint32_t buttonId)>;

  static constexpr const char* kDefaultInputFolder = "/dev/input";

  HotKeyWatcher(HotKeyMap keys, std::string inputFolder, ButtonHandler onButton);
  ~HotKeyWatcher();
  HotKeyWatcher(const HotKeyWatcher&) = delete;
  HotKeyWatcher& operator=(const HotKeyWatcher&) = delete;

  // Starts following the folder and opens the devices already in it. False
  // (with the reason in `error`) when the folder cannot be followed; devices
  // present are watched all the same.
  bool Start(std::string& error);

  // Watches an already opened event source under `name` (the device node's
  // path); the capability check is the caller's. Tests hand in a pipe.
  void Watch(UniqueFd fd, const std::string& name);

  // The device nodes being read, in name order.
  std::vector<std::string> WatchedDevices() const;

 private:
  struct Device;

  void ScanFolder();
  void OnFolderChanged();
  void TryOpen(const std::string& name);
  void Drop(const std::string& name);
  void OnReadable(const std::string& name);

  HotKeyMap keys_;
  std::string folder_;
  ButtonHandler onButton_;
  UniqueFd inotify_;
  std::unique_ptr<QSocketNotifier> folderNotifier_;
  std::map<std::string, std::unique_ptr<Device>> devices_;
};

}  // namespace orv
