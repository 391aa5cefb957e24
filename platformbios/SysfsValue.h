#pragma once
// Small, bounded reads of kernel attribute files (sysfs, procfs) and strict
// parsing of the numbers in them. A file that is missing, vanishes, is too
// long or holds anything but the expected value is a failed reading.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::sysfs {

// An attribute holds one short line; anything longer is not the attribute.
inline constexpr std::size_t kMaxAttributeBytes = 256;

// The file's text, at most `maxBytes` (a longer file fails), with one
// trailing newline removed. Follows symbolic links: sysfs reaches its
// attributes through /sys/class links to device folders.
std::optional<std::string> ReadText(const std::filesystem::path& file,
                                    std::size_t maxBytes = kMaxAttributeBytes);
// A decimal integer with an optional '-' and nothing else (surrounding blanks
// allowed); nullopt for "", "abc", "12x" or a value outside 64 bits.
std::optional<std::int64_t> ParseInteger(std::string_view text);
std::optional<std::int64_t> ReadInteger(const std::filesystem::path& file);
// Writes `text` in one write() into an existing file (never creates one);
// false when opening or writing fails or the write is short.
bool WriteExisting(const std::filesystem::path& file, std::string_view text);

// The entries of `folder` whose name is `prefix` followed by a number, in
// numeric order ("hwmon2" before "hwmon10"), as (number, path).
std::vector<std::pair<std::uint64_t, std::filesystem::path>> NumberedEntries(
    const std::filesystem::path& folder, std::string_view prefix);
// The number after `prefix` in `name` ("temp12" -> 12); nullopt otherwise.
std::optional<std::uint64_t> NumberAfter(std::string_view name, std::string_view prefix);

// Divides and rounds half up; for non-negative values.
constexpr std::int64_t DivideRounded(std::int64_t value, std::int64_t divisor) {
  return (value + divisor / 2) / divisor;
}

}  // namespace orv::sysfs
