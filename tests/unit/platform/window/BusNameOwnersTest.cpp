// The owners of the windows' bus names as the bus reports them: the list
// taken once at start, the changes that arrive before and after it, and the
// class owner followed to its window handle.
#include <gtest/gtest.h>

#include "platform/window/linux/BusNameOwners.h"
#include "platform/window/linux/BusNames.h"

namespace orv {
namespace {

using Presence = BusNameOwners::Presence;

QString Name(const std::string& name) { return QString::fromStdString(name); }

class BusNameOwnersTest : public ::testing::Test {
 protected:
  // Never started: the test plays the bus.
  BusNameOwners owners{QDBusConnection(QStringLiteral("orv.test.unconnected"))};
  const std::string hubClass = WindowBusName("OrvAvCtrl");
};

TEST_F(BusNameOwnersTest, NothingIsKnownBeforeTheBusListedItsNames) {
  EXPECT_EQ(owners.HandlePresence(0x10), Presence::Unknown);
  EXPECT_EQ(owners.Handles(), std::nullopt);
  EXPECT_EQ(owners.WindowOfClass(hubClass), std::nullopt);

  owners.Listed({Name(HandleBusName(0x10)), Name(hubClass), QStringLiteral(":1.4"),
                 QStringLiteral("org.other.Service")});
  EXPECT_EQ(owners.HandlePresence(0x10), Presence::Present);
  EXPECT_EQ(owners.HandlePresence(0x11), Presence::Absent);
  EXPECT_EQ(owners.Handles(), (std::vector<HWND>{0x10}));
  // Listed, but whose window it is only the window can say.
  EXPECT_EQ(owners.WindowOfClass(hubClass), std::nullopt);
  EXPECT_EQ(owners.WindowOfClass(WindowBusName("Other")), kNoWindow);
}

TEST_F(BusNameOwnersTest, AChangeThatArrivedBeforeTheListIsNotUndoneByIt) {
  // Window 0x20 ended and window 0x30 started while the list was on its way;
  // the list, taken a moment earlier, still shows 0x20 and not 0x30.
  owners.OwnerChanged(Name(HandleBusName(0x20)), ":1.2", "");
  owners.OwnerChanged(Name(HandleBusName(0x30)), "", ":1.3");
  owners.Listed({Name(HandleBusName(0x20))});
  EXPECT_EQ(owners.HandlePresence(0x20), Presence::Absent);
  EXPECT_EQ(owners.HandlePresence(0x30), Presence::Present);
  // Changes after the list apply as they come.
  owners.OwnerChanged(Name(HandleBusName(0x30)), ":1.3", "");
  EXPECT_EQ(owners.HandlePresence(0x30), Presence::Absent);
}

TEST_F(BusNameOwnersTest, TheClassOwnerIsFollowedToItsWindowThroughRestarts) {
  owners.Listed({});
  // A window connection claims its handle name first, then its class name.
  owners.OwnerChanged(Name(HandleBusName(0x10)), "", ":1.5");
  owners.OwnerChanged(Name(hubClass), "", ":1.5");
  EXPECT_EQ(owners.WindowOfClass(hubClass), 0x10u);
  // The hub ends: its names go; nobody owns the class.
  owners.OwnerChanged(Name(hubClass), ":1.5", "");
  owners.OwnerChanged(Name(HandleBusName(0x10)), ":1.5", "");
  EXPECT_EQ(owners.WindowOfClass(hubClass), kNoWindow);
  // A new hub comes.
  owners.OwnerChanged(Name(HandleBusName(0x20)), "", ":1.9");
  owners.OwnerChanged(Name(hubClass), "", ":1.9");
  EXPECT_EQ(owners.WindowOfClass(hubClass), 0x20u);
  // A second window of the class queued behind it takes over when it ends.
  owners.OwnerChanged(Name(HandleBusName(0x30)), "", ":1.12");
  owners.OwnerChanged(Name(hubClass), ":1.9", ":1.12");
  EXPECT_EQ(owners.WindowOfClass(hubClass), 0x30u);
}

TEST_F(BusNameOwnersTest, AnAnswerFromTheWindowIsKeptOnlyWhenNothingChangedMeanwhile) {
  owners.Listed({Name(hubClass)});
  const auto asked = owners.Generation();
  owners.OwnerChanged(Name(hubClass), ":1.5", ":1.6");  // while the answer was on its way
  owners.LearnClassOwner(hubClass, ":1.5", 0x10, asked);
  EXPECT_EQ(owners.WindowOfClass(hubClass), std::nullopt);

  owners.LearnClassOwner(hubClass, ":1.6", 0x20, owners.Generation());
  EXPECT_EQ(owners.WindowOfClass(hubClass), 0x20u);
}

}  // namespace
}  // namespace orv
