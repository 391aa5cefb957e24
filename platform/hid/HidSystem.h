#pragma once
// HID facility: the present HID interfaces with their device paths and
// hardware-ID lists, and whole-report reads and writes on an opened device.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

struct HidInterfaceInfo {
  std::string devicePath;
  // e.g. "HID\\VID_04B4&PID_8000&REV_0100&MI_01", "HID\\VID_04B4&PID_8000&MI_01"
  std::vector<std::string> hardwareIds;
};

// Report byte lengths, the report ID byte included (65 for the panel).
struct HidCaps {
  std::uint16_t inputReportLength = 0;
  std::uint16_t outputReportLength = 0;
  std::uint16_t featureReportLength = 0;
  std::uint16_t usagePage = 0;
  std::uint16_t usage = 0;
};

// A manual-reset event that wakes a reader blocked in HidDevice::Read.
class HidReadEvent {
 public:
  virtual ~HidReadEvent() = default;
  virtual void Set() = 0;
  virtual void Reset() = 0;
};

enum class HidReadStatus {
  Ok,     // a report was read; `length` bytes, report ID first
  Woken,  // the read event was set
  Error,  // the read failed (device gone, I/O error)
};

struct HidReadResult {
  HidReadStatus status = HidReadStatus::Error;
  std::size_t length = 0;
};

enum class HidAccess { Read, Write };

class HidDevice {
 public:
  virtual ~HidDevice() = default;
  // nullopt when the report descriptor cannot be read or parsed.
  virtual std::optional<HidCaps> GetCaps() = 0;
  // Waits for one input report or the event. For devices without report IDs
  // the report ID 0 is put in front, as Windows delivers it.
  virtual HidReadResult Read(std::span<std::uint8_t> buffer, HidReadEvent& wake) = 0;
  // Writes one whole output report (report ID first); returns the bytes
  // written, nullopt on failure.
  virtual std::optional<std::size_t> Write(std::span<const std::uint8_t> report) = 0;
};

class HidSystem {
 public:
  virtual ~HidSystem() = default;
  // nullopt when the device set cannot be obtained.
  virtual std::optional<std::vector<HidInterfaceInfo>> EnumerateInterfaces() = 0;
  virtual std::unique_ptr<HidDevice> Open(std::string_view devicePath, HidAccess access) = 0;
  virtual std::unique_ptr<HidReadEvent> CreateReadEvent() = 0;
};

}  // namespace orv
