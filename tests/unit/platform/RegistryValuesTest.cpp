/*
 * Values go into an in-memory FakeRegistry and come back through the typed helpers, which report a
 * value they cannot use as missing. A key has to be created before a write to it can succeed.
 */
#include <gtest/gtest.h>

#include "platform/registry/fake/FakeRegistry.h"

namespace orv {
namespace {

constexpr const char* kKey = "Software\\OrvKeyCenter";

TEST(RegistryValues, DwordReadTakesFourBytesWhateverTheType) {
  FakeRegistry registry;
  registry.CreateKey(Hive::CurrentUser, kKey);
  registry.SetValue(Hive::CurrentUser, kKey, "a", RegValue{RegType::Binary, {1, 2}});
  registry.SetValue(Hive::CurrentUser, kKey, "b", RegValue{RegType::Sz, {1, 0, 0, 0, 0, 0}});
  registry.SetValue(Hive::CurrentUser, kKey, "c", MakeStringValue("ab"));
  // Two bytes are enough: 01 02 is read low byte first and filled up with zeros. Six bytes are too
  // many, even though the first four would make a valid number.
  EXPECT_EQ(ReadDword(registry, Hive::CurrentUser, kKey, "a"), 0x0201u);
  EXPECT_EQ(ReadDword(registry, Hive::CurrentUser, kKey, "b"), std::nullopt);
  EXPECT_EQ(ReadDword(registry, Hive::CurrentUser, kKey, "c"), std::nullopt);
}

TEST(RegistryValues, StringsRoundTripAndLongOnesCountAsMissing) {
  FakeRegistry registry;
  registry.CreateKey(Hive::CurrentUser, kKey);
  WriteString(registry, Hive::CurrentUser, kKey, "s", "Grüße \xF0\x9F\x8E\xB5");
  // Key and value names match in another case.
  EXPECT_EQ(ReadString(registry, Hive::CurrentUser, "software\\orvkeycenter", "S"),
            "Grüße \xF0\x9F\x8E\xB5");
  WriteString(registry, Hive::CurrentUser, kKey, "long", std::string(260, 'x'));
  EXPECT_EQ(ReadString(registry, Hive::CurrentUser, kKey, "long"), std::nullopt);
  // 259 characters is the longest string shown to survive; one more reads as missing.
  WriteString(registry, Hive::CurrentUser, kKey, "fits", std::string(259, 'x'));
  EXPECT_EQ(ReadString(registry, Hive::CurrentUser, kKey, "fits")->size(), 259u);
}

TEST(RegistryValues, WritesNeedAnExistingKey) {
  FakeRegistry registry;
  EXPECT_FALSE(WriteDword(registry, Hive::CurrentUser, kKey, "SynMPTime", 5));
  // The failed write must not have created the key on the way.
  EXPECT_FALSE(registry.KeyExists(Hive::CurrentUser, kKey));
}

}  // namespace
}  // namespace orv
