// Command-line splitting and number reading with the Windows rules, shared by
// every program that receives a Windows-style command line.
#include <cctype>

#include "platform/process/Processes.h"

namespace orv {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  // The program name: up to the closing quote when quoted, else up to the
  // first blank; backslashes have no special meaning in it.
  std::string program;
  if (i < line.size() && line[i] == '"') {
    ++i;
    while (i < line.size() && line[i] != '"') program += line[i++];
    if (i < line.size()) ++i;
  } else {
    while (i < line.size() && !IsBlank(line[i])) program += line[i++];
  }
  arguments.push_back(std::move(program));

  while (true) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) break;
    std::string argument;
    int quotes = 0;  // quote state: odd while inside quotes
    std::size_t backslashes = 0;
    while (i < line.size() && (quotes % 2 == 1 || !IsBlank(line[i]))) {
      const char c = line[i];
      if (c == '\\') {
        ++backslashes;
        argument += c;
        ++i;
        continue;
      }
      if (c != '"') {
        backslashes = 0;
        argument += c;
        ++i;
        continue;
      }
      // 2n backslashes before a quote give n and the quote toggles quoting;
      // 2n+1 give n and a literal quote.
      argument.resize(argument.size() - backslashes / 2 - backslashes % 2);
      if (backslashes % 2 == 0) {
        ++quotes;
      } else {
        argument += '"';
      }
      backslashes = 0;
      ++i;
      // A run of quotes: every third one is a literal quote.
      while (i < line.size() && line[i] == '"') {
        if (++quotes == 3) {
          argument += '"';
          quotes = 0;
        }
        ++i;
      }
      if (quotes == 2) quotes = 0;
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::uint32_t ParseUnsignedLong(std::string_view text, int base) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // "0x" counts as a prefix only when a hexadecimal digit follows it.
  if (base == 16 && i + 2 < text.size() && text[i] == '0' &&
      (text[i + 1] == 'x' || text[i + 1] == 'X') && DigitValue(text[i + 2]) < 16) {
    i += 2;
  }
  std::uint64_t value = 0;
  bool overflow = false;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i]);
    if (digit >= base) break;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFull) {
      overflow = true;
      value = 0xFFFFFFFFull;
    }
  }
  if (overflow) return 0xFFFFFFFFu;
  const auto result = static_cast<std::uint32_t>(value);
  return negative ? static_cast<std::uint32_t>(0u - result) : result;
}

}  // namespace orv
