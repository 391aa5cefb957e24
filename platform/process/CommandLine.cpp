// Command-line splitting, number reading and %VAR% expansion with the rules
// of the Windows functions the suite's programs were written against.
#include <cctype>
#include <limits>

#include "platform/process/Processes.h"

namespace orv {
namespace {

// Only space and tab separate arguments; a line break is an ordinary character.
bool IsArgumentBlank(char c) { return c == ' ' || c == '\t'; }

// The program name has rules of its own: no escapes at all.
std::string_view TakeProgram(std::string_view& line, std::string& program) {
  std::size_t i = 0;
  // A quoted name runs to the next quote, or to the end of the line if there is none. The rest of
  // the line starts right after it, so text touching the closing quote becomes the first argument.
  if (!line.empty() && line.front() == '"') {
    const std::size_t close = line.find('"', 1);
    program.assign(
        line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    i = close == std::string_view::npos ? line.size() : close + 1;
  } else {
    while (i < line.size() && !IsArgumentBlank(line[i])) ++i;
    program.assign(line.substr(0, i));
  }
  line.remove_prefix(i);
  return line;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Larger than any base allowed, so the digit loop in ParseUnsignedLong stops at such a
  // character.
  return 99;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  // The program name always takes the first place, so an empty line gives one empty string and not
  // an empty list.
  std::vector<std::string> args(1);
  TakeProgram(line, args.back());

  std::size_t i = 0;
  while (i < line.size() && IsArgumentBlank(line[i])) ++i;
  if (i == line.size()) return args;
  args.emplace_back();
  bool quoted = false;
  while (i < line.size()) {
    const char c = line[i];
    if (IsArgumentBlank(c) && !quoted) {
      while (i < line.size() && IsArgumentBlank(line[i])) ++i;
      // A new argument starts only if something follows, so trailing blanks add no empty one.
      if (i < line.size()) args.emplace_back();
      continue;
    }
    if (c == '\\') {
      std::size_t count = 0;
      while (i < line.size() && line[i] == '\\') ++count, ++i;
      // Backslashes are special only before a quote. Three and a quote give one backslash and a
      // literal quote; four and a quote give two backslashes, and the quote is left for the next
      // pass to open or close quoting. In C:\dir\x they stay as they are.
      if (i < line.size() && line[i] == '"') {
        args.back().append(count / 2, '\\');
        if (count % 2 == 1) {
          args.back().push_back('"');
          ++i;
        }
      } else {
        args.back().append(count, '\\');
      }
      continue;
    }
    if (c == '"') {
      ++i;
      // Quotes switch quoting without ending the argument: a"b c"d is the single argument ab cd,
      // and a lone "" is an empty argument.
      if (!quoted) {
        quoted = true;
      } else if (i < line.size() && line[i] == '"') {
        args.back().push_back('"');  // "" at the close of quoting
        quoted = false;
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    args.back().push_back(c);
    ++i;
  }
  return args;
}

std::uint32_t ParseUnsignedLong(std::string_view text, int base) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const auto hexPrefixAt = [&](std::size_t at) {
    // The prefix counts only with a hex digit behind it. In base 0, "0x1F" gives 31, while "0x" is
    // read as octal and gives 0.
    return at + 2 < text.size() && text[at] == '0' &&
           (text[at + 1] == 'x' || text[at + 1] == 'X') && DigitValue(text[at + 2]) < 16;
  };
  if (base == 0) {
    if (hexPrefixAt(i)) {
      base = 16;
    } else if (i < text.size() && text[i] == '0') {
      base = 8;
    } else {
      base = 10;
    }
  }
  if (base < 2 || base > 36) return 0;
  if (base == 16 && hexPrefixAt(i)) i += 2;

  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  std::uint64_t value = 0;
  bool overflow = false;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i]);
    if (digit >= base) break;
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    if (value > kMax) {
      overflow = true;
      // Held at the maximum so that further digits cannot overflow the 64-bit value.
      value = kMax;
    }
  }
  // Overflow wins over a minus sign: the result is 4294967295 either way.
  if (overflow) return static_cast<std::uint32_t>(kMax);
  const auto result = static_cast<std::uint32_t>(value);
  // A negative number wraps round, so "-1" gives 4294967295. Text without digits gives 0.
  return negative ? static_cast<std::uint32_t>(0u - result) : result;
}

std::string ExpandPercentReferences(
    std::string_view text,
    const std::function<std::optional<std::string>(std::string_view)>& lookup) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t open = text.find('%');
    const std::size_t close =
        open == std::string_view::npos ? std::string_view::npos : text.find('%', open + 1);
    // A percent sign without a partner ends the search, and the rest is copied unchanged.
    if (close == std::string_view::npos) break;
    out.append(text.substr(0, open));
    const std::string_view name = text.substr(open + 1, close - open - 1);
    auto value = name.empty() ? std::nullopt : lookup(name);
    if (value) {
      // The value is not scanned again: if A holds "%B%", then "%A%" becomes "%B%".
      out += *value;
    } else {
      // Unknown names and "%%" stay as written, with both percent signs.
      out.append(text.substr(open, close - open + 1));
    }
    text.remove_prefix(close + 1);
  }
  out.append(text);
  return out;
}

std::optional<std::uint32_t> ParseButtonIdArgument(std::string_view argument) {
  constexpr std::string_view kPrefix = "btnid:";
  if (argument.size() < kPrefix.size()) return std::nullopt;
  for (std::size_t i = 0; i < kPrefix.size(); ++i) {
    // Only the argument is lowered, so the prefix itself must stay in lower case.
    if (std::tolower(static_cast<unsigned char>(argument[i])) != kPrefix[i]) return std::nullopt;
  }
  // "BTNID:1A" gives 26. A bare "btnid:" gives 0, not nullopt.
  return ParseUnsignedLong(argument.substr(kPrefix.size()), 16);
}

std::size_t CommandLineCharacters(std::string_view utf8) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The number of continuation bytes the lead byte calls for. Bytes that cannot start a valid
    // sequence, such as 0xC0 or 0xF5, get 0 and count alone.
    const std::size_t extra = lead >= 0xF0 && lead <= 0xF4   ? 3
                              : lead >= 0xE0 && lead <= 0xEF ? 2
                              : lead >= 0xC2 && lead <= 0xDF ? 1
                                                             : 0;
    std::size_t k = 1;
    while (k <= extra && i + k < utf8.size() &&
           (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80) {
      ++k;
    }
    // Counts UTF-16 units: one ASCII letter, one two-byte letter and one four-byte emoji are 7
    // bytes but 4 units.
    if (k == extra + 1) {
      // A whole sequence: four bytes make a surrogate pair.
      units += extra == 3 ? 2 : 1;
      i += k;
    } else {
      // A stray or cut-short byte counts as one character.
      units += 1;
      // Moves on by one byte only, so a three-byte sequence cut after two bytes counts as 2.
      i += 1;
    }
  }
  return units;
}

}  // namespace orv
