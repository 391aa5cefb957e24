#pragma once
// Parser of HID report descriptors: the byte lengths of the device's input,
// output and feature reports and the usage of its top collection, as the HID
// capabilities of a device give them. Descriptors come from devices and
// simulators, so they are outside input: every item is bounds-checked and a
// descriptor that is truncated or declares impossible reports is refused.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/hid/HidSystem.h"

namespace orv {

struct ReportDescriptorSummary {
  // Lengths of the largest report of each kind plus one byte for the report
  // ID, whether or not the device numbers its reports; 0 when it has no
  // report of that kind (or only fields of no bits).
  HidCaps caps;
  // True when the descriptor declares report IDs; then every report starts
  // with its ID on the wire, otherwise none does.
  bool usesReportIds = false;
};

struct ReportDescriptorResult {
  std::optional<ReportDescriptorSummary> summary;  // nullopt when refused
  std::string error;                               // why it was refused
};

// Largest descriptor and report accepted (the kernel's own limits).
inline constexpr std::size_t kMaxReportDescriptorSize = 4096;
inline constexpr std::size_t kMaxReportBytes = 16384;

ReportDescriptorResult ParseReportDescriptor(std::span<const std::uint8_t> descriptor);

}  // namespace orv
