/*
 * Turns small kernel files into checked values and writes such files back. ReadInteger chains
 * ReadText and ParseInteger, and NumberedEntries filters folder names through NumberAfter.
 * Failures come back as nullopt, false or a shorter list, so a caller cannot tell a missing file
 * from a malformed one.
 */
#include "platformbios/SysfsValue.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "platform/hid/linux/UniqueFd.h"

namespace orv::sysfs {
namespace fs = std::filesystem;

std::optional<std::string> ReadText(const fs::path& file, std::size_t maxBytes) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd) return std::nullopt;
  // Read until the end, but never more than one byte past the limit: that
  // byte tells an oversized file from one that fits.
  std::string text;
  char chunk[4096];
  while (text.size() <= maxBytes) {
    // With maxBytes 256 the first read asks for 257 bytes: a 300-byte file fills them and fails
    // below, while a 256-byte file stops at 256 and passes.
    const std::size_t wanted = std::min(sizeof chunk, maxBytes + 1 - text.size());
    const ssize_t got = ::read(fd.Get(), chunk, wanted);
    // A signal arrived before any data was read, so asking again loses nothing.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  if (text.size() > maxBytes) return std::nullopt;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::optional<std::int64_t> ParseInteger(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  // from_chars skips no blanks and stops at the first character that does not fit, hence the
  // trimming before it and the comparison of the end after it.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> ReadInteger(const fs::path& file) {
  const auto text = ReadText(file);
  if (!text) return std::nullopt;
  return ParseInteger(*text);
}

bool WriteExisting(const fs::path& file, std::string_view text) {
  // No O_CREAT: a missing attribute stays missing. O_TRUNC as a shell's ">"
  // uses it: sysfs ignores it, a plain file loses its old text.
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY));
  if (!fd) return false;
  ssize_t written;
  do {
    written = ::write(fd.Get(), text.data(), text.size());
  } while (written < 0 && errno == EINTR);
  // The rest of a short write is not sent, since sysfs takes each write as a value of its own.
  return written == static_cast<ssize_t>(text.size());
}

std::optional<std::uint64_t> NumberAfter(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return std::nullopt;
  const std::string_view digits = name.substr(prefix.size());
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // Only digits are left here, so the conversion fails only for a number beyond 64 bits.
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

std::vector<std::pair<std::uint64_t, fs::path>> NumberedEntries(const fs::path& folder,
                                                                std::string_view prefix) {
  std::vector<std::pair<std::uint64_t, fs::path>> entries;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  // With the error_code overloads a missing folder gives an empty list, and an error midway ends
  // the walk with the entries found so far.
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (const auto number = NumberAfter(name, prefix)) entries.emplace_back(*number, it->path());
  }
  // Pairs compare by number first and then by path, so temp1 and temp01 still get a fixed order.
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace orv::sysfs
