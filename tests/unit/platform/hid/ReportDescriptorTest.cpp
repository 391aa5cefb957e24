#include <gtest/gtest.h>

#include <vector>

#include "common/PanelProtocol.h"
#include "platform/hid/ReportDescriptor.h"

namespace orv {
namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kPanel(kPanelReportDescriptor.begin(), kPanelReportDescriptor.end());

// A keyboard (report 1) and a consumer control (report 2).
const Bytes kKeyboardWithIds = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01,  // Generic Desktop, Keyboard, ID 1
    0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01,
    0x95, 0x08, 0x81, 0x02,                                                  // 8 modifier bits
    0x95, 0x01, 0x75, 0x08, 0x81, 0x01,                                      // reserved byte
    0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02,  // 5 LEDs
    0x95, 0x01, 0x75, 0x03, 0x91, 0x01,                                      // LED padding
    0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00,
    0x29, 0x65, 0x81, 0x00,                                // 6 key codes
    0xC0, 0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x02,  // Consumer Control, ID 2
    0x15, 0x00, 0x26, 0xFF, 0x03, 0x19, 0x00, 0x2A, 0xFF, 0x03, 0x75, 0x10,
    0x95, 0x01, 0x81, 0x00,              // one 16-bit usage
    0x75, 0x08, 0x95, 0x03, 0xB1, 0x02,  // 3-byte feature report
    0xC0,
};

TEST(ReportDescriptor, RealDescriptors) {
  auto panel = ParseReportDescriptor(kPanel);
  ASSERT_TRUE(panel.summary) << panel.error;
  EXPECT_EQ(panel.summary->caps.inputReportLength, 65);
  EXPECT_EQ(panel.summary->caps.outputReportLength, 65);
  EXPECT_EQ(panel.summary->caps.featureReportLength, 0);
  EXPECT_EQ(panel.summary->caps.usagePage, 0xFF00);
  EXPECT_EQ(panel.summary->caps.usage, 0x01);
  EXPECT_FALSE(panel.summary->usesReportIds);

  // Longest report of each kind plus its ID byte: input 8 bytes (report 1),
  // output 1 byte, feature 3 bytes (report 2); the first top collection wins.
  auto keyboard = ParseReportDescriptor(kKeyboardWithIds);
  ASSERT_TRUE(keyboard.summary) << keyboard.error;
  EXPECT_EQ(keyboard.summary->caps.inputReportLength, 9);
  EXPECT_EQ(keyboard.summary->caps.outputReportLength, 2);
  EXPECT_EQ(keyboard.summary->caps.featureReportLength, 4);
  EXPECT_EQ(keyboard.summary->caps.usagePage, 0x01);
  EXPECT_EQ(keyboard.summary->caps.usage, 0x06);
  EXPECT_TRUE(keyboard.summary->usesReportIds);
}

TEST(ReportDescriptor, ItemsThatDoNotChangeLengths) {
  // Four-byte usage carrying its page, a long item, push/pop around a
  // different report size, and a partial last byte rounded up.
  const Bytes descriptor = {
      0x0B, 0x01, 0x00, 0x0C, 0x00,              // Usage (page 0x0C, usage 1)
      0xA1, 0x01, 0xFE, 0x02, 0x10, 0xAA, 0xBB,  // long item, two data bytes
      0x75, 0x08, 0x95, 0x02,
      0xA4,                                // Push
      0x75, 0x01, 0x95, 0x03, 0x81, 0x02,  // 3 bits
      0xB4,                                // Pop: size 8, count 2 again
      0x81, 0x02,                          // 16 bits -> 19 bits = 3 bytes
      0xC0,
  };
  auto result = ParseReportDescriptor(descriptor);
  ASSERT_TRUE(result.summary) << result.error;
  EXPECT_EQ(result.summary->caps.inputReportLength, 4);
  EXPECT_EQ(result.summary->caps.outputReportLength, 0);
  EXPECT_EQ(result.summary->caps.usagePage, 0x0C);
  EXPECT_EQ(result.summary->caps.usage, 0x01);

  // Fields of no bits make no report at all rather than a 1-byte one.
  auto empty = ParseReportDescriptor(Bytes{0xA1, 0x01, 0x75, 0x00, 0x95, 0x08, 0x81, 0x02, 0xC0});
  ASSERT_TRUE(empty.summary);
  EXPECT_EQ(empty.summary->caps.inputReportLength, 0);
}

TEST(ReportDescriptor, TruncationsAreRefused) {
  // Every cut of the panel's descriptor, and every cut of the keyboard's that
  // falls inside its second collection (a cut between the two collections is
  // a whole descriptor of its own).
  struct Run {
    const Bytes* full;
    std::size_t from;
  };
  for (const Run& run : {Run{&kPanel, 0}, Run{&kKeyboardWithIds, 72}}) {
    for (std::size_t length = run.from; length < run.full->size(); ++length) {
      const Bytes cut(run.full->begin(), run.full->begin() + static_cast<std::ptrdiff_t>(length));
      auto result = ParseReportDescriptor(cut);
      EXPECT_FALSE(result.summary) << "prefix of " << length << " bytes";
      EXPECT_FALSE(result.error.empty());
    }
  }
}

TEST(ReportDescriptor, NonsenseIsRefused) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"item data beyond the end", {0xA1, 0x01, 0x26, 0xFF}},
      {"long item beyond the end", {0xA1, 0x01, 0xFE, 0x08, 0x00, 0x01}},
      {"no collection", {0x75, 0x08, 0x95, 0x40, 0x81, 0x02}},
      {"end collection first", {0xC0, 0xA1, 0x01, 0xC0}},
      {"report ID 0", {0xA1, 0x01, 0x85, 0x00, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0}},
      {"report ID above 255", {0xA1, 0x01, 0x86, 0x00, 0x01, 0xC0}},
      {"unnumbered then numbered",
       {0xA1, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0x85, 0x01, 0x81, 0x02, 0xC0}},
      {"report count far too large",
       {0xA1, 0x01, 0x75, 0x08, 0x97, 0xFF, 0xFF, 0xFF, 0x7F, 0x81, 0x02, 0xC0}},
      {"report size far too large", {0xA1, 0x01, 0x77, 0x00, 0x00, 0x01, 0x00, 0xC0}},
      {"pop without push", {0xA1, 0x01, 0xB4, 0xC0}},
      {"push overflow", {0xA1, 0x01, 0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0xC0}},
  };
  for (const Case& c : cases) {
    auto result = ParseReportDescriptor(c.bytes);
    EXPECT_FALSE(result.summary) << c.what;
  }

  // A report that adds up beyond the largest buffer a HID device may use.
  Bytes huge = {0xA1, 0x01, 0x76, 0x00, 0x01, 0x96, 0x00, 0x30};  // 256 bits x 12288
  huge.insert(huge.end(), {0x81, 0x02, 0xC0});
  EXPECT_FALSE(ParseReportDescriptor(huge).summary);
  EXPECT_FALSE(ParseReportDescriptor(Bytes(kMaxReportDescriptorSize + 1, 0x00)).summary);
}

}  // namespace
}  // namespace orv
