// Fuzz target of the "HID Write" dialog's text: any text gives a whole report
// of the asked length with the report ID 0, and the loop count parses too.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hub/panel/HidWriteText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{9}, std::size_t{65}}) {
    const auto report = orv::ParseHidWriteText(text, length);
    if (report.size() != length) std::abort();
    if (length > 0 && report[0] != 0) std::abort();
  }
  (void)orv::ParseLoopCount(text);
  return 0;
}
