/*
 * Lists HID interfaces on Linux and opens them for reading or writing, whether they are kernel
 * hidraw nodes or simulated devices behind local sockets. The path given to Open picks one of two
 * device classes. Both derive from PollingDevice, whose Read waits on the device and on an eventfd
 * together and then calls the derived class to fetch one report. Each open parses the report
 * descriptor into a summary, which later steers the report ID handling and the length check on
 * writes. A device without a usable summary still opens, but has no capabilities to offer.
 */
#include "platform/hid/linux/LinuxHidSystem.h"

#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/debug/Debug.h"
#include "platform/hid/ReportDescriptor.h"
#include "platform/hid/VhidProtocol.h"
#include "platform/hid/linux/SysfsHardwareIds.h"
#include "platform/hid/linux/UniqueFd.h"
#include "platform/hid/linux/VhidSocket.h"

namespace orv {
namespace {

// Applied to each simulated device in turn, both when listing and when opening, so several silent
// ones add up their waits.
constexpr std::chrono::milliseconds kVhidQueryTimeout{1000};
constexpr int kVhidSendTimeoutMs = 2000;

void Debug(const std::string& text) { DebugLine("orv.hid", text + " \n"); }

// Manual-reset event: an eventfd that stays readable from Set until Reset.
class EventFdReadEvent final : public HidReadEvent {
 public:
  EventFdReadEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  void Set() override {
    // An eventfd adds each written value to its counter, so setting twice before a Reset still
    // leaves it readable. A write refused because the counter is full can be ignored, as the event
    // is readable then anyway.
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(fd_.Get(), &one, sizeof one);
  }
  void Reset() override {
    std::uint64_t count = 0;
    // One read returns the whole counter and zeroes it; the next fails with EAGAIN and ends the
    // loop. This relies on EFD_NONBLOCK: on a blocking descriptor the second read would hang here.
    while (::read(fd_.Get(), &count, sizeof count) > 0) {
    }
  }
  int Fd() const { return fd_.Get(); }

 private:
  UniqueFd fd_;
};

enum class Wait { Readable, Woken, Gone };

// Waits until the device has data, the event is set or the device is gone.
// The event wins, so a closing link never waits behind a busy device.
Wait WaitReadable(int deviceFd, int eventFd) {
  pollfd entries[2] = {{eventFd, POLLIN, 0}, {deviceFd, POLLIN, 0}};
  while (true) {
    // There is no timeout: data, the event or a lost device ends the wait, and a signal merely
    // restarts it.
    int ready = ::poll(entries, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Wait::Gone;
    if (entries[0].revents & POLLIN) return Wait::Woken;
    // Tested before the hang-up flags, because poll can report both at once: reports still queued
    // are delivered before the device counts as gone.
    if (entries[1].revents & POLLIN) return Wait::Readable;
    if (entries[1].revents & (POLLERR | POLLHUP | POLLNVAL)) return Wait::Gone;
  }
}

// The part of Read and Write that hidraw and simulated devices share: the
// capabilities from the report descriptor, the access check, the read loop
// and the placing of report ID 0 in front of unnumbered reports.
class PollingDevice : public HidDevice {
 public:
  PollingDevice(UniqueFd fd, HidAccess access, std::optional<ReportDescriptorSummary> summary)
      : fd_(std::move(fd)), access_(access), summary_(summary) {}

  // Empty when the descriptor could not be read or was refused; Read and Write still work then,
  // with the fallbacks noted there.
  std::optional<HidCaps> GetCaps() override {
    if (!summary_) return std::nullopt;
    return summary_->caps;
  }

  HidReadResult Read(std::span<std::uint8_t> buffer, HidReadEvent& wake) override {
    // The wait needs a descriptor to poll, so only events made by CreateReadEvent of this system
    // are accepted; another HidReadEvent ends in Error.
    auto* event = dynamic_cast<EventFdReadEvent*>(&wake);
    if (event == nullptr || access_ != HidAccess::Read || buffer.empty()) {
      return {HidReadStatus::Error, 0};
    }
    // Callers get the report ID in the first byte in either case. A device with numbered reports
    // sends it itself; for others the data goes in from buffer[1]. An 8-byte unnumbered report
    // thus fills buffer[1] to buffer[8], buffer[0] becomes 0 and the length returned is 9. Without
    // a summary the reports are taken as unnumbered.
    const bool prependId = !summary_ || !summary_->usesReportIds;
    std::span<std::uint8_t> target = prependId ? buffer.subspan(1) : buffer;
    while (true) {
      switch (WaitReadable(fd_.Get(), event->Fd())) {
        case Wait::Woken:
          return {HidReadStatus::Woken, 0};
        case Wait::Gone:
          return {HidReadStatus::Error, 0};
        case Wait::Readable:
          // Leaves only the switch; the report is fetched below, still inside the loop.
          break;
      }
      // Declared inside the loop so that each round starts empty and a skipped message cannot pass
      // for a report.
      std::optional<std::size_t> got;
      if (!ReceiveReport(target, got)) return {HidReadStatus::Error, 0};
      if (!got) continue;  // nothing after all, or not a report
      if (prependId) buffer[0] = 0;
      return {HidReadStatus::Ok, *got + (prependId ? 1 : 0)};
    }
  }

  std::optional<std::size_t> Write(std::span<const std::uint8_t> report) override {
    if (access_ != HidAccess::Write || report.empty()) return std::nullopt;
    // One whole output report per write, as a HID write demands.
    if (summary_ && report.size() != summary_->caps.outputReportLength) {
      Debug("write of " + std::to_string(report.size()) + " bytes refused, the report has " +
            std::to_string(summary_->caps.outputReportLength));
      return std::nullopt;
    }
    if (!SendReport(report)) return std::nullopt;
    return report.size();
  }

 protected:
  // Reads one report into `into`; false when the device is gone, `got`
  // empty when there was nothing to take.
  virtual bool ReceiveReport(std::span<std::uint8_t> into, std::optional<std::size_t>& got) = 0;
  // True only when the whole report was taken; Write turns false into nullopt.
  virtual bool SendReport(std::span<const std::uint8_t> report) = 0;

  UniqueFd fd_;
  HidAccess access_;
  std::optional<ReportDescriptorSummary> summary_;
};

// Turns a descriptor that does not parse into a log line and an empty result, so the caller can go
// on and open the device without capabilities.
std::optional<ReportDescriptorSummary> Summarise(std::span<const std::uint8_t> descriptor,
                                                 std::string_view path) {
  ReportDescriptorResult result = ParseReportDescriptor(descriptor);
  if (!result.summary)
    Debug("report descriptor of " + std::string(path) + " refused: " + result.error);
  return result.summary;
}

// A device behind a kernel hidraw node, where one read or write call carries one report.
class HidrawDevice final : public PollingDevice {
 public:
  using PollingDevice::PollingDevice;

  static std::unique_ptr<HidDevice> Open(const std::string& path, HidAccess access) {
    // Readers are non-blocking because poll may announce data that is gone by the time of the
    // read. A blocking read would then wait where the wake event cannot reach it. Writers stay
    // blocking.
    const int flags = (access == HidAccess::Read ? O_RDONLY | O_NONBLOCK : O_WRONLY) | O_CLOEXEC;
    UniqueFd fd(::open(path.c_str(), flags));
    if (!fd) {
      Debug("open(" + path + ") failed: " + std::strerror(errno));
      return nullptr;
    }
    std::optional<ReportDescriptorSummary> summary;
    int size = 0;
    hidraw_report_descriptor descriptor{};
    // The size is asked for first because HIDIOCGRDESC takes from descriptor.size how many bytes
    // to copy. The upper bound keeps that within the fixed value array. A failure here leaves the
    // summary empty but does not fail the open.
    if (::ioctl(fd.Get(), HIDIOCGRDESCSIZE, &size) == 0 && size > 0 &&
        size <= HID_MAX_DESCRIPTOR_SIZE) {
      descriptor.size = static_cast<std::uint32_t>(size);
      if (::ioctl(fd.Get(), HIDIOCGRDESC, &descriptor) == 0) {
        summary = Summarise(std::span<const std::uint8_t>(descriptor.value, descriptor.size), path);
      }
    } else {
      Debug("report descriptor of " + path + " unreadable");
    }
    return std::make_unique<HidrawDevice>(std::move(fd), access, summary);
  }

 protected:
  bool ReceiveReport(std::span<std::uint8_t> into, std::optional<std::size_t>& got) override {
    ssize_t n = ::read(fd_.Get(), into.data(), into.size());
    // True with `got` left empty sends Read back to waiting. End of file or another error means
    // the device is gone.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    if (n <= 0) return false;
    got = static_cast<std::size_t>(n);
    return true;
  }
  bool SendReport(std::span<const std::uint8_t> report) override {
    ssize_t n;
    do {
      n = ::write(fd_.Get(), report.data(), report.size());
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(report.size());
  }
};

// A simulated device on a message socket: each report travels as the payload of a typed message,
// so the type is checked and stripped before the report is handed on.
class VhidDevice final : public PollingDevice {
 public:
  using PollingDevice::PollingDevice;

  static std::unique_ptr<HidDevice> Open(const std::string& path, HidAccess access) {
    UniqueFd fd = vhid::Connect(path);
    if (!fd) {
      Debug("vhid connect(" + path + ") failed: " + std::strerror(errno));
      return nullptr;
    }
    // The answer carries the report descriptor that a hidraw node would give through ioctl. Unlike
    // there, no answer means no device, and the open fails.
    auto info = vhid::Query(fd.Get(), kVhidQueryTimeout);
    if (!info) {
      Debug("vhid device " + path + " did not answer");
      return nullptr;
    }
    // Only a reader subscribes. This comes after the query, whose wait for Info drops the Input
    // messages that arrive meanwhile.
    if (access == HidAccess::Read && !vhid::Send(fd.Get(), vhid::MessageType::Subscribe)) {
      return nullptr;
    }
    // A simulator that stops reading must not hang the writer for ever.
    timeval limit{kVhidSendTimeoutMs / 1000, (kVhidSendTimeoutMs % 1000) * 1000};
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    auto summary = Summarise(info->descriptor, path);
    return std::make_unique<VhidDevice>(std::move(fd), access, summary);
  }

 protected:
  bool ReceiveReport(std::span<std::uint8_t> into, std::optional<std::size_t>& got) override {
    buffer_.resize(vhid::kMaxMessageSize);
    // The zero timeout only takes what is there, as WaitReadable has already done the waiting. A
    // longer one would block where the wake event is not watched.
    vhid::Received received = vhid::Receive(fd_.Get(), buffer_, std::chrono::milliseconds(0));
    if (received.status == vhid::ReceiveStatus::Timeout) return true;
    // A closed connection, a socket error and a message larger than the buffer all end the reading
    // for good.
    if (received.status != vhid::ReceiveStatus::Ok) return false;
    auto message = vhid::Decode(std::span(buffer_).first(received.length));
    // Skipping leaves `got` empty, so Read waits for the next message rather than failing over one
    // it has no use for.
    if (!message || message->type != vhid::MessageType::Input) {
      Debug("vhid: unexpected message skipped");
      return true;
    }
    // Like a hidraw read: a report longer than the buffer is cut to it.
    const std::size_t length = std::min(message->payload.size(), into.size());
    std::copy_n(message->payload.begin(), length, into.begin());
    got = length;
    return true;
  }
  bool SendReport(std::span<const std::uint8_t> report) override {
    return vhid::Send(fd_.Get(), vhid::MessageType::Output, report);
  }

 private:
  // Holds a whole message with its header; kept as a member so that repeated reads reuse the
  // memory.
  std::vector<std::uint8_t> buffer_;
};

// One deleter for the three udev types, chosen by overload. Each call drops the one reference its
// UdevPtr holds.
struct UdevDeleter {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

// Matches direct children only, by comparing the path text: with folder /a/vhid, /a/vhid/x matches
// but /a/vhid/sub/x does not. Without a folder nothing matches and Open treats the path as a
// hidraw node.
bool IsInFolder(const std::filesystem::path& path,
                const std::optional<std::filesystem::path>& folder) {
  return folder && path.parent_path() == *folder;
}

class LinuxHidSystem final : public HidSystem {
 public:
  std::optional<std::vector<HidInterfaceInfo>> EnumerateInterfaces() override {
    auto list = EnumerateHidraw();
    // A udev failure fails the whole listing, whereas trouble with simulated devices only leaves
    // them out.
    if (!list) return std::nullopt;
    EnumerateSimulated(*list);
    return list;
  }

  std::unique_ptr<HidDevice> Open(std::string_view devicePath, HidAccess access) override {
    const std::string path(devicePath);
    if (IsInFolder(path, vhid::Folder())) return VhidDevice::Open(path, access);
    return HidrawDevice::Open(path, access);
  }

  std::unique_ptr<HidReadEvent> CreateReadEvent() override {
    return std::make_unique<EventFdReadEvent>();
  }

 private:
  static std::optional<std::vector<HidInterfaceInfo>> EnumerateHidraw() {
    UdevPtr<udev> context(udev_new());
    if (!context) return std::nullopt;
    UdevPtr<udev_enumerate> enumerate(udev_enumerate_new(context.get()));
    // The subsystem filter has to be in place before the scan, which collects the entries
    // according to it.
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "hidraw") < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0) {
      return std::nullopt;
    }
    std::vector<HidInterfaceInfo> list;
    udev_list_entry* entry;
    // The entries belong to `enumerate`, which therefore has to live until the loop ends.
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
      UdevPtr<udev_device> device(
          udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
      // A device can vanish between the scan and this lookup; it is skipped and the rest are still
      // listed.
      if (!device) continue;
      const char* node = udev_device_get_devnode(device.get());
      // The parent belongs to `device` and is not released separately.
      udev_device* hid =
          udev_device_get_parent_with_subsystem_devtype(device.get(), "hid", nullptr);
      if (node == nullptr || hid == nullptr) continue;
      auto identity = ReadHidSysfsIdentity(udev_device_get_syspath(hid));
      if (!identity) {
        Debug(std::string(node) + ": no HID identity in sysfs");
        continue;
      }
      list.push_back({node, BuildHardwareIds(*identity)});
    }
    return list;
  }

  static void EnumerateSimulated(std::vector<HidInterfaceInfo>& list) {
    auto folder = vhid::Folder();
    std::error_code error;
    if (!folder || !std::filesystem::is_directory(*folder, error)) return;
    std::vector<std::filesystem::path> sockets;
    for (const auto& entry : std::filesystem::directory_iterator(*folder, error)) {
      if (entry.is_socket(error)) sockets.push_back(entry.path());
    }
    // Directory order is unspecified; sorting by path keeps the listing in the same order from
    // call to call.
    std::sort(sockets.begin(), sockets.end());
    for (const auto& path : sockets) {
      // A socket file alone does not prove that a simulator is running, so each one is connected
      // to and queried. The connection lasts for this round only; Open makes its own.
      UniqueFd fd = vhid::Connect(path);
      auto info = fd ? vhid::Query(fd.Get(), kVhidQueryTimeout) : std::nullopt;
      if (!info) {
        Debug("vhid device " + path.string() + " skipped: no answer");
        continue;
      }
      list.push_back({path.string(), std::move(info->hardwareIds)});
    }
  }
};

}  // namespace

std::unique_ptr<HidSystem> MakeLinuxHidSystem() { return std::make_unique<LinuxHidSystem>(); }

}  // namespace orv
