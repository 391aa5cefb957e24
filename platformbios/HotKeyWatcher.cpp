/*
 * Turns key presses on evdev nodes into button IDs handed to a callback, driven by Qt socket
 * notifiers in the event loop. Start follows the input folder through inotify and scans it once;
 * both routes lead to TryOpen, which keeps a node open only if its capability bits cover a mapped
 * code, and Watch then gives it a notifier. OnReadable drains the node, cuts the bytes into
 * records and calls the button handler, and Drop takes a node out again. The devices_ map, keyed
 * by node path, is the state these steps share.
 */
#include "platformbios/HotKeyWatcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/debug/Debug.h"

namespace orv {
namespace {

constexpr const char* kDebug = "orv.platformbios";
constexpr std::string_view kEventNodePrefix = "event";
constexpr std::size_t kEventsPerRead = 64;

// Accepts names like event0 or event12 and leaves out other entries such as mouse0 or by-id.
bool IsEventNode(std::string_view name) { return name.starts_with(kEventNodePrefix); }

// The EV_KEY capability bits of an evdev device, or nothing when the node
// does not answer as one.
std::optional<std::array<std::uint8_t, KEY_MAX / 8 + 1>> KeyCapabilities(int fd) {
  // One bit for each code up to KEY_MAX; zeroed first, so bytes the kernel does not fill read as
  // "cannot send".
  std::array<std::uint8_t, KEY_MAX / 8 + 1> bits{};
  if (::ioctl(fd, EVIOCGBIT(EV_KEY, bits.size()), bits.data()) < 0) return std::nullopt;
  return bits;
}

}  // namespace

bool CanSendMappedKey(std::span<const std::uint8_t> keyBits, const HotKeyMap& keys) {
  for (const auto& [code, button] : keys) {
    const std::size_t byte = code / 8;
    // Code 148 is bit 4 of byte 18. The size test comes first, so a code beyond the span counts as
    // not supported instead of reading past its end.
    if (byte < keyBits.size() && (keyBits[byte] >> (code % 8)) & 1u) return true;
  }
  return false;
}

std::optional<std::uint32_t> ButtonOfEvent(const input_event& event, const HotKeyMap& keys) {
  constexpr int kPress = 1;  // 0 is a release, 2 an auto-repeat
  if (event.type != EV_KEY || event.value != kPress) return std::nullopt;
  const auto mapped = keys.find(event.code);
  if (mapped == keys.end()) return std::nullopt;
  return mapped->second;
}

// One open event source. A read may end inside a record (only a pipe does
// that); the started record waits in `partial` for the rest.
struct HotKeyWatcher::Device {
  // Declared before the notifier and so destroyed after it: the descriptor must stay open as long
  // as something polls it.
  UniqueFd fd;
  std::unique_ptr<QSocketNotifier> notifier;
  std::array<std::byte, sizeof(input_event)> partial{};
  std::size_t partialSize = 0;
};

HotKeyWatcher::HotKeyWatcher(HotKeyMap keys, std::string inputFolder, ButtonHandler onButton)
    : keys_(std::move(keys)), folder_(std::move(inputFolder)), onButton_(std::move(onButton)) {}

// Defined here because Device is complete only here, and deleting the entries of devices_ needs
// the full type.
HotKeyWatcher::~HotKeyWatcher() = default;

bool HotKeyWatcher::Start(std::string& error) {
  bool following = false;
  inotify_ = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify_) {
    error = std::string("inotify: ") + std::strerror(errno);
  } else if (::inotify_add_watch(inotify_.Get(), folder_.c_str(),
                                 IN_CREATE | IN_ATTRIB | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM) <
             0) {
    error = "cannot follow " + folder_ + ": " + std::strerror(errno);
    inotify_.Reset();
  } else {
    folderNotifier_ = std::make_unique<QSocketNotifier>(inotify_.Get(), QSocketNotifier::Read);
    QObject::connect(folderNotifier_.get(), &QSocketNotifier::activated,
                     [this] { OnFolderChanged(); });
    following = true;
  }
  // Scanned after the watch is set, so a node that appears in between is still reported by
  // inotify; a node seen both ways is caught by the test in TryOpen. It also runs when the watch
  // failed.
  ScanFolder();
  return following;
}

void HotKeyWatcher::ScanFolder() {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder_.c_str()), &::closedir);
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (IsEventNode(entry->d_name)) TryOpen(folder_ + "/" + entry->d_name);
  }
}

// A node that cannot be opened yet (udev has not set its mode) is tried
// again on its next attribute change.
void HotKeyWatcher::OnFolderChanged() {
  // Aligned because the events are read in place through a cast pointer.
  alignas(inotify_event) std::array<char, 4096> buffer;
  while (true) {
    const ssize_t length = ::read(inotify_.Get(), buffer.data(), buffer.size());
    // The descriptor does not block, so a read with nothing left fails and ends the loop.
    if (length <= 0) return;
    for (ssize_t offset = 0; offset < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // The kernel's queue overflowed and events were lost, so the folder is read again to find
      // nodes whose creation was missed.
      if (event->mask & IN_Q_OVERFLOW) {
        ScanFolder();
        continue;
      }
      if (event->len == 0 || !IsEventNode(event->name)) continue;
      const std::string path = folder_ + "/" + event->name;
      if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
        Drop(path);
      } else {
        TryOpen(path);
      }
    }
  }
}

void HotKeyWatcher::TryOpen(const std::string& name) {
  if (devices_.contains(name)) return;
  UniqueFd fd(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return;
  const auto bits = KeyCapabilities(fd.Get());
  if (!bits || !CanSendMappedKey(*bits, keys_)) return;
  Watch(std::move(fd), name);
}

void HotKeyWatcher::Watch(UniqueFd fd, const std::string& name) {
  // A second source under the same name replaces the first; without this, emplace would keep the
  // old entry and discard the new one. The descriptor should be non-blocking, since OnReadable
  // reads until EAGAIN.
  Drop(name);
  auto device = std::make_unique<Device>();
  device->notifier = std::make_unique<QSocketNotifier>(fd.Get(), QSocketNotifier::Read);
  device->fd = std::move(fd);
  QObject::connect(device->notifier.get(), &QSocketNotifier::activated,
                   [this, name] { OnReadable(name); });
  devices_.emplace(name, std::move(device));
  DebugLine(kDebug, "watching " + name);
}

// Runs from the device's own notifier too, so the notifier is deleted once
// control is back in the event loop.
void HotKeyWatcher::Drop(const std::string& name) {
  const auto found = devices_.find(name);
  if (found == devices_.end()) return;
  std::unique_ptr<Device> device = std::move(found->second);
  devices_.erase(found);
  // Switched off now because the descriptor closes when `device` goes out of scope, before the
  // deferred delete runs. That delay also keeps alive the lambda whose captured name OnReadable
  // may still be using.
  device->notifier->setEnabled(false);
  device->notifier.release()->deleteLater();
  DebugLine(kDebug, "no longer watching " + name);
}

void HotKeyWatcher::OnReadable(const std::string& name) {
  std::array<std::byte, kEventsPerRead * sizeof(input_event)> buffer;
  while (true) {
    // Looked up on every round: the button handler may have dropped it.
    const auto found = devices_.find(name);
    if (found == devices_.end()) return;
    Device& device = *found->second;
    // The waiting bytes go in front of the new ones. With 24-byte records, 10 waiting bytes and 40
    // read ones make 50: two whole records, and 2 bytes to keep.
    std::memcpy(buffer.data(), device.partial.data(), device.partialSize);
    const ssize_t length = ::read(device.fd.Get(), buffer.data() + device.partialSize,
                                  buffer.size() - device.partialSize);
    if (length < 0 && errno == EINTR) continue;
    if (length < 0 && errno == EAGAIN) return;
    if (length <= 0) {  // ENODEV: unplugged; 0: the writer of a pipe is gone
      Drop(name);
      return;
    }
    const std::size_t have = device.partialSize + static_cast<std::size_t>(length);
    const std::size_t records = have / sizeof(input_event);
    // Presses are collected first and the handler is called last, after the leftover bytes are
    // stored: the handler may drop this device, and `device` would then dangle.
    std::vector<std::uint32_t> pressed;
    for (std::size_t i = 0; i < records; ++i) {
      input_event event;
      std::memcpy(&event, buffer.data() + i * sizeof(input_event), sizeof(input_event));
      if (auto button = ButtonOfEvent(event, keys_)) pressed.push_back(*button);
    }
    device.partialSize = have - records * sizeof(input_event);
    std::memcpy(device.partial.data(), buffer.data() + records * sizeof(input_event),
                device.partialSize);
    for (std::uint32_t button : pressed) onButton_(button);
  }
}

std::vector<std::string> HotKeyWatcher::WatchedDevices() const {
  std::vector<std::string> names;
  for (const auto& [name, device] : devices_) names.push_back(name);
  return names;
}

}  // namespace orv
