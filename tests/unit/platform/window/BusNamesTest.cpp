/*
 * Checks how window classes and window handles are turned into D-Bus names, and handles back out
 * of them. Both kinds of name are held against a validity check written here, so a mistake in the
 * mapping cannot hide behind the same mistake in the test. Class names must come out equal exactly
 * when the classes differ in case alone, while handle names must give back the same handle.
 */
#include <gtest/gtest.h>

#include "platform/window/linux/BusNames.h"

namespace orv {
namespace {

// The bus's own rules for a well-known name, written out independently.
bool IsValidBusName(const std::string& name) {
  // A leading colon marks the unique names that the bus hands out itself, so a well-known name may
  // not begin with one.
  if (name.empty() || name.size() > 255 || name[0] == '.' || name[0] == ':') return false;
  int elements = 0;
  std::size_t start = 0;
  // The bound includes the size so that a trailing dot is caught: for "a.b." start reaches 4, the
  // size, and the empty element there is refused.
  while (start <= name.size()) {
    std::size_t end = name.find('.', start);
    if (end == std::string::npos) end = name.size();
    if (end == start) return false;
    if (name[start] >= '0' && name[start] <= '9') return false;
    for (std::size_t i = start; i < end; ++i) {
      const char c = name[i];
      // The cast matters because isalnum is undefined for negative values, which bytes above 0x7F
      // are where char is signed.
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
    }
    ++elements;
    start = end + 1;
  }
  return elements >= 2;
}

TEST(BusNames, ClassesMapToValidNamesEqualWithoutCase) {
  struct Case {
    std::string a, b;
    bool same;
  };
  const std::string longA(1000, 'x'), longB = longA + "y";
  // A space becomes _20, its hex code, so a literal underscore has to be escaped too, or "a_20b"
  // and "a b" would meet in one name. The long pair differs in the last character only, so cutting
  // names to 255 bytes would not keep it apart.
  const Case cases[] = {
      {"OrvAvCtrl", "orvavctrl", true},
      {"ORVRETKCTRL", "OrvRetkCtrl", true},
      {"Mail Checking Class", "MAIL CHECKING CLASS", true},
      {"\xC3\x84rger", "\xC3\xA4rger", true},  // Ärger / ärger
      {"a b", "a_b", false},
      {"a_20b", "a b", false},
      {"3D", "_33d", false},
      {"", "_", false},
      {longA, longB, false},
  };
  for (const auto& c : cases) {
    const std::string a = WindowBusName(c.a), b = WindowBusName(c.b);
    EXPECT_TRUE(IsValidBusName(a)) << a;
    EXPECT_TRUE(IsValidBusName(b)) << b;
    EXPECT_EQ(a == b, c.same) << "'" << c.a << "' vs '" << c.b << "'";
  }
  EXPECT_EQ(WindowBusName("OrvAvCtrl"), "org.orvkeycenter.Window.orvavctrl");
  EXPECT_EQ(WindowBusName("Mail Checking Class"),
            "org.orvkeycenter.Window.mail_20checking_20class");
}

TEST(BusNames, HandleNamesRoundTripAndRejectOthers) {
  for (HWND hwnd : {HWND{0x10001}, HWND{0x3FFFFF0000FFFF}, ~HWND{0}}) {
    const std::string name = HandleBusName(hwnd);
    EXPECT_TRUE(IsValidBusName(name)) << name;
    EXPECT_EQ(HandleFromBusName(name), hwnd);
  }
  // Among these are a missing number, zero, a sign, a further element, the class prefix, and 17
  // hex digits, one more than 64 bits can hold.
  for (const char* other :
       {"org.orvkeycenter.Hwnd.h", "org.orvkeycenter.Hwnd.h0", "org.orvkeycenter.Hwnd.hzz",
        "org.orvkeycenter.Hwnd.h12.x", "org.orvkeycenter.Hwnd.h-1", "org.orvkeycenter.Window.h12",
        ":1.42", "org.orvkeycenter.Hwnd.h11112222333344445"}) {
    EXPECT_EQ(HandleFromBusName(other), std::nullopt) << other;
  }
}

}  // namespace
}  // namespace orv
