/*
 * Checks the byte format of the HID messages, both building and parsing. A message is one type
 * byte followed by its payload: Decode splits the two and checks that they go together, and
 * DecodeInfo then parses an Info payload into a descriptor and hardware IDs. Malformed input gives
 * no result rather than a partial one, and EncodeInfo likewise refuses IDs that it could not
 * validly send.
 */
#include <gtest/gtest.h>

#include "platform/hid/VhidProtocol.h"

namespace orv::vhid {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(VhidProtocol, InfoRoundTrip) {
  DeviceInfo info{{0x06, 0x00, 0xFF, 0xA1, 0x01, 0xC0},
                  {"HID\\VID_04B4&PID_8000&MI_01", "HID\\VID_04B4&PID_8000"}};
  auto encoded = EncodeInfo(info);
  ASSERT_TRUE(encoded);
  auto message = Decode(*encoded);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->type, MessageType::Info);
  auto decoded = DecodeInfo(message->payload);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->descriptor, info.descriptor);
  EXPECT_EQ(decoded->hardwareIds, info.hardwareIds);
}

TEST(VhidProtocol, BadInfoIsRefused) {
  struct Case {
    const char* what;
    Bytes payload;
  };
  // A payload starts with two bytes for the descriptor's length, then the descriptor, then the
  // IDs, each ended by a zero byte, with one more zero closing the list. So 'A', 0 lacks the
  // closing zero, and 'A', 0, 0, 'B' has a byte too many.
  const Case cases[] = {
      {"empty", {}},
      {"descriptor longer than the message", {0x05, 0x00, 0xA1}},
      {"no IDs", {0x00, 0x00, 0x00}},
      {"list not ended", {0x00, 0x00, 'A', 0x00}},
      {"string not ended", {0x00, 0x00, 'A'}},
      {"bytes after the list", {0x00, 0x00, 'A', 0x00, 0x00, 'B'}},
      {"control character in an ID", {0x00, 0x00, 'A', '\n', 0x00, 0x00}},
  };
  for (const Case& c : cases) EXPECT_FALSE(DecodeInfo(c.payload)) << c.what;

  EXPECT_FALSE(EncodeInfo({{}, {}})) << "no hardware ID";
  EXPECT_FALSE(EncodeInfo({{}, {"HID\\A B"}})) << "space in an ID";
}

TEST(VhidProtocol, MessageTypesAndPayloads) {
  const Bytes report(65, 0x42);
  auto output = Encode(MessageType::Output, report);
  ASSERT_EQ(output.size(), 66u);
  auto message = Decode(output);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->type, MessageType::Output);
  EXPECT_EQ(Bytes(message->payload.begin(), message->payload.end()), report);

  EXPECT_TRUE(Decode(Bytes{'Q'}));
  EXPECT_TRUE(Decode(Bytes{'S'}));
  EXPECT_FALSE(Decode(Bytes{})) << "empty";
  EXPECT_FALSE(Decode(Bytes{'Q', 0})) << "query with payload";
  EXPECT_FALSE(Decode(Bytes{'O'})) << "empty report";
  EXPECT_FALSE(Decode(Bytes{'x', 1, 2})) << "unknown type";
  // One type byte plus a payload exactly one byte over the limit, so the size alone is at fault.
  Bytes huge(1 + kMaxReportBytes + 1, 0);
  huge[0] = 'R';
  EXPECT_FALSE(Decode(huge)) << "report beyond the largest";
}

}  // namespace
}  // namespace orv::vhid
