#include <gtest/gtest.h>

#include <map>

#include "platform/process/Processes.h"

namespace orv {
namespace {

struct SplitCase {
  std::string line;
  std::vector<std::string> args;
};

// Cases from the documented behaviour of CommandLineToArgvW.
TEST(SplitCommandLine, FollowsTheWindowsRules) {
  const std::vector<SplitCase> cases = {
      {"", {""}},
      {"   ", {""}},
      {"prog", {"prog"}},
      {"prog  a\tb ", {"prog", "a", "b"}},
      {"\"C:\\Program Files\\x.exe\" BtnID:7B", {"C:\\Program Files\\x.exe", "BtnID:7B"}},
      // The program name knows no escapes and ends at its closing quote.
      {"\"a\\\"b c", {"a\\", "b", "c"}},
      {"\"a b\"c d", {"a b", "c", "d"}},
      {"C:\\dir\\\"x y\" z", {"C:\\dir\\\"x", "y z"}},
      {" a b", {"", "a", "b"}},
      // Backslashes and quotes in the arguments.
      {"p \"abc\" d e", {"p", "abc", "d", "e"}},
      {"p a\\\\\\b d\"e f\"g h", {"p", "a\\\\\\b", "de fg", "h"}},
      {"p a\\\\\\\"b c d", {"p", "a\\\"b", "c", "d"}},
      {"p a\\\\\\\\\"b c\" d e", {"p", "a\\\\b c", "d", "e"}},
      {"p \"\"", {"p", ""}},
      {"p \"\" \"\"", {"p", "", ""}},
      {"p \"unclosed arg", {"p", "unclosed arg"}},
      // A quote right after the closing quote is literal and quoting ends.
      {"p \"a\"\"b c\"", {"p", "a\"b", "c"}},
      {"p a\"b\"\" c d", {"p", "ab\"", "c", "d"}},
      {"p \"\"\"\"", {"p", "\""}},
      {"p \"\"\"\" x\"", {"p", "\" x"}},
      {"p \\\"", {"p", "\""}},
      {"p \\\\", {"p", "\\\\"}},
      {"RegSvr32.exe /s /u \"/opt/orv\\OrvEQBkgd.dll\"",
       {"RegSvr32.exe", "/s", "/u", "/opt/orv\\OrvEQBkgd.dll"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitCommandLine(c.line), c.args) << "line: [" << c.line << "]";
  }
}

TEST(ParseUnsignedLong, ReadsAsStrtoulDoes) {
  struct Case {
    std::string text;
    int base;
    std::uint32_t value;
  };
  const std::vector<Case> cases = {
      {"7B", 16, 0x7B},
      {"0x7b", 16, 0x7B},
      {"0X7B", 16, 0x7B},
      {"7bz", 16, 0x7B},
      {" +12", 10, 12},
      {"\t\n 12", 10, 12},
      {"-1", 10, 0xFFFFFFFF},
      {"-2", 16, 0xFFFFFFFE},
      {"99999999999", 10, 0xFFFFFFFF},
      {"-99999999999", 10, 0xFFFFFFFF},
      {"FFFFFFFF", 16, 0xFFFFFFFF},
      {"100000000", 16, 0xFFFFFFFF},
      {"4294967295", 10, 0xFFFFFFFF},
      {"4294967296", 10, 0xFFFFFFFF},
      {"", 10, 0},
      {"abc", 10, 0},
      {"35", 10, 35},
      {"0x", 16, 0},
      {"0xg", 16, 0},
      {"+", 10, 0},
      {"- 5", 10, 0},
      {"0x1A", 10, 0},
      {"12 34", 10, 12},
      {"0x10", 0, 16},
      {"010", 0, 8},
      {"10", 0, 10},
      {"z", 36, 35},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseUnsignedLong(c.text, c.base), c.value)
        << "text [" << c.text << "] base " << c.base;
  }
}

TEST(ExpandPercentReferences, KnownNamesExpandUnknownStay) {
  const std::map<std::string, std::string, std::less<>> env = {{"A", "1"},
                                                               {"ProgramFiles", "/opt"}};
  const auto lookup = [&](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"%ProgramFiles%\\Dolby\\x.exe", "/opt\\Dolby\\x.exe"},
      {"%A%%A%", "11"},
      {"%NOPE%", "%NOPE%"},
      {"%NOPE%A%", "%NOPE%A%"},
      {"x%A%y%", "x1y%"},
      {"50% of %A%", "50% of %A%"},  // "% of " is no known name; the last % is alone
      {"%%", "%%"},
      {"%", "%"},
      {"", ""},
  };
  for (const auto& [text, expanded] : cases) {
    EXPECT_EQ(ExpandPercentReferences(text, lookup), expanded) << "text [" << text << "]";
  }
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

TEST(CommandLineCharacters, CountsUtf16UnitsNotBytes) {
  const std::vector<std::pair<std::string, std::size_t>> cases{
      {"", 0},
      {"\"/opt/orv\\OrvBtCfg.exe\" BtnID:55", 32},
      {"\xC3\xBC", 1},          // U+00FC
      {"\xE2\x82\xAC", 1},      // U+20AC
      {"\xF0\x9F\x98\x80", 2},  // U+1F600: a surrogate pair
      {"a\x80z", 3},            // a stray continuation byte
      {"\xC3", 1},              // a sequence cut short at the end
      {"\xE2\x82z", 3},         // cut short before another character
      {"\xC0\xAF", 2},          // an overlong form is two bad bytes
  };
  for (const auto& [text, units] : cases) {
    EXPECT_EQ(CommandLineCharacters(text), units) << text;
  }
}

}  // namespace
}  // namespace orv
