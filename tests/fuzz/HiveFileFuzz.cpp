// Fuzz target of the .reg hive parser: any bytes parse without a crash, and
// whatever was read survives being written and read again unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/registry/linux/HiveFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::string_view kRoot = "HKEY_CURRENT_USER";
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const orv::HiveParseResult first = orv::ParseHive(text, kRoot);
  if (!first.complete && first.firstBadLine == 0) std::abort();
  const std::string written = orv::FormatHive(first.document, kRoot);
  const orv::HiveParseResult again = orv::ParseHive(written, kRoot);
  if (!again.complete || !(again.document == first.document)) std::abort();
  if (orv::FormatHive(again.document, kRoot) != written) std::abort();
  return 0;
}
