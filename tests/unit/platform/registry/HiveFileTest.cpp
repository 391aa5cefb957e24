/*
 * Exercises ParseHive, which turns registry export text into a document of keys and values, and
 * FormatHive, which writes such a document back out as text. A parse result carries the document,
 * a flag saying whether everything was understood, and the line and description of the first
 * problem. The round-trip test feeds FormatHive's output straight back into ParseHive, while the
 * damaged inputs share one parameterized body that expects a partial document instead of a
 * failure. The last test leaves the text aside and checks lookup, listing and erasing on
 * HiveDocument itself.
 */
#include <gtest/gtest.h>

#include "platform/registry/Utf16.h"
#include "platform/registry/linux/HiveFile.h"

namespace orv {
namespace {

constexpr std::string_view kRoot = "HKEY_CURRENT_USER";

// Goes from key to name and gives null if either is missing. The pointer reaches into
// parsed.document, so parsed has to outlive it. An empty name asks for the default value, which
// the text writes as @.
const RegValue* Value(const HiveParseResult& parsed, std::string_view key, std::string_view name) {
  const HiveKey* found = parsed.document.Find(key);
  if (!found) return nullptr;
  const HiveValue* value = found->Find(name);
  return value ? &value->value : nullptr;
}

// An export as regedit writes it, CR LF line ends and continued hex lists
// included.
constexpr std::string_view kExport =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; a comment\r\n"
    "[HKEY_CURRENT_USER\\Software\\OrvKeyCenter]\r\n"
    "\"SynMPTime\"=dword:0000ea60\r\n"
    "@=\"default\"\r\n"
    "\"Path\"=\"C:\\\\Program Files\\\\Orv \\\"x\\\"\"\r\n"
    "\"Blob\"=hex:01,02,ff\r\n"
    "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\r\n"
    "\"Multi\"=hex(7):61,00,00,00,\\\r\n"
    "  62,00,00,00,00,00\r\n"
    "\"Odd\"=hex(1234abcd):\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\OrvKeyCenter\\55]\r\n"
    "\"FuncOption\"=dword:00000002\r\n";

TEST(HiveFile, ReadsARegeditExport) {
  const HiveParseResult parsed = ParseHive(kExport, kRoot);
  EXPECT_TRUE(parsed.complete) << parsed.firstProblem << " at line " << parsed.firstBadLine;
  // Spelled in a different case from the export, so every lookup through it also shows that key
  // paths ignore case.
  const std::string_view key = "software\\ORVKEYCENTER";
  // dword digits are hexadecimal: 0000ea60 is 60000. The value name differs in case from the
  // export too.
  EXPECT_EQ(*Value(parsed, key, "synmptime"), MakeDwordValue(60000));
  EXPECT_EQ(*Value(parsed, key, ""), MakeStringValue("default"));
  EXPECT_EQ(*Value(parsed, key, "Path"), MakeStringValue("C:\\Program Files\\Orv \"x\""));
  EXPECT_EQ(*Value(parsed, key, "Blob"), (RegValue{RegType::Binary, {1, 2, 0xFF}}));
  // The hex(2) bytes are UTF-16LE with the terminator included: 25 00, 41 00, 25 00 is %A%, then
  // 00 00.
  EXPECT_EQ(*Value(parsed, key, "Expand"), MakeStringValue("%A%", RegType::ExpandSz));
  // A backslash at the line end joins the next line, whose indentation is skipped: 4 bytes from
  // the first line and 6 from the second make the 10 expected here.
  EXPECT_EQ(*Value(parsed, key, "Multi"),
            (RegValue{RegType::MultiSz, {0x61, 0, 0, 0, 0x62, 0, 0, 0, 0, 0}}));
  // The number in the parentheses is read as hexadecimal and kept even though it names no known
  // type; an empty byte list is valid data.
  EXPECT_EQ(*Value(parsed, key, "Odd"), (RegValue{static_cast<RegType>(0x1234abcd), {}}));
  EXPECT_EQ(*Value(parsed, "Software\\OrvKeyCenter\\55", "FuncOption"), MakeDwordValue(2));
  // Parents of listed keys exist too.
  EXPECT_NE(parsed.document.Find("Software"), nullptr);
  // Only direct children are listed, by their bare name and not by their full path.
  EXPECT_EQ(parsed.document.SubKeyNames("Software\\OrvKeyCenter"), std::vector<std::string>{"55"});
}

TEST(HiveFile, WritesTheExportFormat) {
  HiveDocument document;
  // Creating the nested key creates Software as well, which is why the expected text has a section
  // for it with no values.
  HiveKey& key = document.Create("Software\\OrvKeyCenter");
  key.Set("SynMPTime", MakeDwordValue(60000));
  key.Set("Say", MakeStringValue("a\\b \"c\""));
  key.Set("", MakeStringValue("d"));
  // Values come out in the order they were set, not sorted, and the default value gets no special
  // place. Lines end in a bare LF here, and a blank line closes each section.
  EXPECT_EQ(FormatHive(document, kRoot),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_CURRENT_USER\\Software]\n\n"
            "[HKEY_CURRENT_USER\\Software\\OrvKeyCenter]\n"
            "\"SynMPTime\"=dword:0000ea60\n"
            "\"Say\"=\"a\\\\b \\\"c\\\"\"\n"
            "@=\"d\"\n\n");
}

// Whatever bytes a value holds, writing and reading the hive gives them back.
TEST(HiveFile, EveryValueSurvivesARoundTrip) {
  HiveDocument document;
  // The name holds a closing bracket and letters beyond ASCII. A parser that ended the path at the
  // first ] would lose the rest of the name.
  HiveKey& key = document.Create("Software\\Grüße ]x[");
  // Quoted text cannot carry every string here: an odd byte count, a missing terminator, data
  // after a zero or a lone surrogate would be changed on the way. Such values must be written in a
  // form that keeps their raw bytes, and a short dword must not be padded to four.
  const std::vector<RegValue> values = {
      MakeDwordValue(0xDEADBEEF),
      RegValue{RegType::Dword, {1, 2}},                     // short dword
      RegValue{RegType::Sz, {'a', 0, 'b'}},                 // odd length, no terminator
      RegValue{RegType::Sz, {'a', 0, 0, 0, 'b', 0, 0, 0}},  // zero inside
      MakeStringValue("line\nbreak\r"),
      MakeStringValue("Grüße \xF0\x9F\x8E\xB5"),
      RegValue{RegType::Sz, {0x00, 0xD8, 0, 0}},  // lone surrogate
      MakeStringValue(""),
      RegValue{RegType::Binary, std::vector<std::uint8_t>(300, 0xAB)},
      RegValue{RegType::None, {}},
      MakeStringValue("%PATH%", RegType::ExpandSz),
  };
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The index keeps the names distinct so that no value replaces another. Each name also ends in
    // a backslash and a quote, so the escaping of names is tested along with the data.
    key.Set("v" + std::to_string(i) + " \\\"", values[i]);
  }
  const std::string text = FormatHive(document, kRoot);
  const HiveParseResult parsed = ParseHive(text, kRoot);
  EXPECT_TRUE(parsed.complete) << parsed.firstProblem << " at line " << parsed.firstBadLine << "\n"
                               << text;
  // Comparing whole documents also catches a key or value that the parser added, not just one it
  // lost.
  EXPECT_TRUE(parsed.document == document) << text;
}

// One damaged text and the line, counted from 1, that must be reported first. The name becomes
// part of the generated test's name, so it has to be unique and may hold only letters, digits and
// underscores.
struct DamagedCase {
  const char* name;
  std::string text;
  std::size_t badLine;
  // GoogleTest finds this by argument lookup and prints the case name where it would otherwise
  // dump the bytes of the struct.
  friend void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }
};

class DamagedHive : public ::testing::TestWithParam<DamagedCase> {};

// Each text holds "Good"=dword:1 in a readable key; whatever else is wrong,
// that value is still read and the file is reported incomplete.
TEST_P(DamagedHive, KeepsWhatParses) {
  const DamagedCase& c = GetParam();
  const HiveParseResult parsed = ParseHive(c.text, kRoot);
  EXPECT_FALSE(parsed.complete);
  EXPECT_EQ(parsed.firstBadLine, c.badLine) << parsed.firstProblem;
  const RegValue* good = Value(parsed, "A", "Good");
  ASSERT_NE(good, nullptr);
  EXPECT_EQ(*good, MakeDwordValue(1));
}

const std::string kHead = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A]\n";

// A continued entry that breaks off is reported at the line where it starts. In OtherHive and
// BrokenKeyLineHidesItsValues a second Good, set to 2, follows a key line that is not accepted; if
// it were still filed under A, the value would no longer be 1. NulBytes passes the length 25 (22
// characters and 3 zeros) because a plain C string would end at the first zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedHive,
    ::testing::Values(
        DamagedCase{"TruncatedString", kHead + "\"Good\"=dword:00000001\n\"Cut\"=\"abc", 5},
        DamagedCase{"TruncatedHexList", kHead + "\"Good\"=dword:00000001\n\"Cut\"=hex:01,0", 5},
        DamagedCase{"TruncatedContinuation", kHead + "\"Good\"=dword:00000001\n\"Cut\"=hex:01,\\\n",
                    5},
        DamagedCase{"LongDword", kHead + "\"Good\"=dword:00000001\n\"X\"=dword:123456789\n", 5},
        DamagedCase{"CutDword", kHead + "\"Good\"=dword:00000001\n\"X\"=dword:0000ea", 5},
        DamagedCase{"NoHeader", "[HKEY_CURRENT_USER\\A]\n\"Good\"=dword:00000001\n", 1},
        DamagedCase{"Garbage", kHead + "\x01\xFF garbage\n\"Good\"=dword:00000001\n", 4},
        DamagedCase{
            "OtherHive",
            kHead + "\"Good\"=dword:00000001\n[HKEY_LOCAL_MACHINE\\A]\n\"Good\"=dword:00000002\n",
            5},
        DamagedCase{
            "BrokenKeyLineHidesItsValues",
            kHead + "\"Good\"=dword:00000001\n[HKEY_CURRENT_USER\\A\n\"Good\"=dword:00000002\n", 5},
        DamagedCase{"DeletionSyntax", kHead + "\"Good\"=dword:00000001\n\"Gone\"=-\n", 5},
        DamagedCase{"NulBytes", kHead + std::string("\"Good\"=dword:00000001\n\0\0\0", 25) + "\n",
                    5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HiveFile, ReadsUtf16FilesWithByteOrderMark) {
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n"
      "\"Good\"=dword:00000001\r\n\"S\"=\"Grüße\"\r\n";
  const std::vector<std::uint8_t> utf16 = Utf8ToUtf16Le(text);
  // FF FE is the little-endian byte order mark. The vector goes in through iterators because
  // nearly every second byte of it is zero.
  const std::string file = "\xFF\xFE" + std::string(utf16.begin(), utf16.end());
  const HiveParseResult parsed = ParseHive(file, kRoot);
  EXPECT_TRUE(parsed.complete) << parsed.firstProblem;
  EXPECT_EQ(*Value(parsed, "a", "good"), MakeDwordValue(1));
  EXPECT_EQ(*Value(parsed, "a", "s"), MakeStringValue("Grüße"));
}

TEST(HiveFile, KeysCompareWithoutCaseBeyondAscii) {
  HiveDocument document;
  document.Create("Software\\GRÜSSE\\Sub");
  EXPECT_NE(document.Find("software\\grüsse\\sub"), nullptr);
  // Lookup ignores case, but the listing returns the name as it was created.
  EXPECT_EQ(document.SubKeyNames("SOFTWARE\\grüsse"), std::vector<std::string>{"Sub"});
  // "a b" sorts between "a" and "a\\b"; deleting "a" leaves it alone.
  document.Create("a\\b");
  document.Create("a b");
  // Erase ignores case and takes the subtree along, so a\\b goes with a. Matching on the bare
  // prefix without the separator would take "a b" too.
  EXPECT_TRUE(document.Erase("A"));
  EXPECT_EQ(document.Find("a\\b"), nullptr);
  EXPECT_NE(document.Find("a b"), nullptr);
}

}  // namespace
}  // namespace orv
