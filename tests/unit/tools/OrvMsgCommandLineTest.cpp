/*
 * Checks how command line words become numbers and how a whole argument list becomes a request or
 * is refused. Number parsing works on 64 bits, and the request parser then applies narrower limits
 * where a field needs them, such as 32 bits for a message. A malformed line gives an empty result
 * and not a partly filled request.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tools/orvmsg/OrvMsgCommandLine.h"

namespace orv {
namespace {

// The views point at string literals, so they stay valid after this vector is gone.
std::optional<OrvMsgRequest> Parse(std::vector<std::string_view> args) {
  return ParseOrvMsgArgs(args);
}

TEST(OrvMsgCommandLine, Words) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> value;
  };
  // Negative words wrap to 64-bit two's complement, so -0x10 becomes 2^64 - 16. The accepted range
  // runs from -2^63 to 2^64 - 1, and the neighbours on both sides are refused.
  const Case cases[] = {
      {"0", 0},
      {"35", 35},
      {"0x7B", 0x7B},
      {"0X7b", 0x7B},
      {"-1", ~std::uint64_t{0}},
      {"-0x10", ~std::uint64_t{0} - 15},
      {"18446744073709551615", ~std::uint64_t{0}},
      {"-9223372036854775808", std::uint64_t{1} << 63},
      {"18446744073709551616", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"0x", std::nullopt},
      {"12ab", std::nullopt},
      {" 1", std::nullopt},
      {"+1", std::nullopt},
      {"--1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseWord(c.text), c.value) << c.text;
}

TEST(OrvMsgCommandLine, Verbs) {
  auto find = Parse({"find", "Mail Checking Class"});
  ASSERT_TRUE(find);
  EXPECT_EQ(find->verb, OrvMsgRequest::Verb::Find);
  EXPECT_EQ(find->className, "Mail Checking Class");

  auto send = Parse({"--timeout", "250", "send", "OrvAvCtrl", "0x806A", "0", "-5"});
  ASSERT_TRUE(send);
  EXPECT_EQ(send->verb, OrvMsgRequest::Verb::Send);
  EXPECT_EQ(send->msg, 0x806Au);
  EXPECT_EQ(send->lParam, -5);
  EXPECT_EQ(send->timeout, std::chrono::milliseconds(250));

  // A message given by name is kept as text in msgName.
  auto named = Parse({"post", "OrvAvCtrl", "WM_ORV_MAILWATCH", "0", "1"});
  ASSERT_TRUE(named);
  EXPECT_EQ(named->verb, OrvMsgRequest::Verb::Post);
  EXPECT_EQ(named->msgName, "WM_ORV_MAILWATCH");
  EXPECT_EQ(named->lParam, 1);

  // The verb supplies WM_COMMAND itself and takes the ID as wParam, with lParam 0.
  auto command = Parse({"command", "OrvAvCtrl", "32810"});
  ASSERT_TRUE(command);
  EXPECT_EQ(command->msg, WM_COMMAND);
  EXPECT_EQ(command->wParam, 32810u);
  EXPECT_EQ(command->lParam, 0);
}

TEST(OrvMsgCommandLine, MalformedLinesAreRefused) {
  // "-1" is a valid word but wraps to 2^64 - 1, too large for a message or a command ID. In the
  // last line "find" stands where the timeout's number belongs.
  const std::vector<std::vector<std::string_view>> bad = {
      {},
      {"find"},
      {"find", ""},
      {"find", "A", "extra"},
      {"fnid", "A"},
      {"post", "A", "1", "2"},
      {"post", "A", "1", "2", "3", "4"},
      {"send", "A", "0x1FFFFFFFF", "0", "0"},  // message beyond 32 bits
      {"send", "A", "12ab", "0", "0"},         // a typo, not a name
      {"send", "A", "-1", "0", "0"},
      {"send", "A", "", "0", "0"},
      {"send", "A", "1", "x", "0"},
      {"command", "A", "-1"},
      {"command", "A", "0x100000000"},
      {"--timeout", "0", "find", "A"},
      {"--timeout", "-5", "find", "A"},
      {"--timeout", "find", "A"},
  };
  for (const auto& args : bad) {
    std::string line;
    // Joins the arguments so that a failure shows which line was accepted.
    for (auto a : args) line += std::string(a) + " ";
    EXPECT_FALSE(Parse(args)) << line;
  }
}

}  // namespace
}  // namespace orv
