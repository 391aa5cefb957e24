// Fuzz target of the HID report-descriptor parser: any byte string is parsed
// without a crash, and an accepted descriptor gives lengths within the limits.
#include <cstdint>
#include <cstdlib>

#include "platform/hid/ReportDescriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const orv::ReportDescriptorResult result =
      orv::ParseReportDescriptor(std::span<const std::uint8_t>(data, size));
  if (result.summary) {
    const orv::HidCaps& caps = result.summary->caps;
    for (std::size_t length :
         {caps.inputReportLength, caps.outputReportLength, caps.featureReportLength}) {
      if (length > orv::kMaxReportBytes || length == 1) std::abort();
    }
    if (size > orv::kMaxReportDescriptorSize) std::abort();
  } else if (result.error.empty()) {
    std::abort();
  }
  return 0;
}
