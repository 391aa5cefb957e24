/*
 * Checks who may make BIOS calls, with the facts about sessions and groups supplied by a table
 * instead of the system. Root is admitted in both root rows. Where seats are tracked an active
 * local session decides, and group membership counts only where they are not.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "wmisvc/BiosCallers.h"

namespace orv {
namespace {

struct Facts final : CallerFacts {
  bool seats = true;
  std::set<uid_t> atSeat;   // users with an active local session
  std::set<uid_t> members;  // members of the suite's group
  bool SeatsTracked() const override { return seats; }
  bool HasActiveLocalSession(uid_t uid) const override { return atSeat.count(uid) != 0; }
  bool IsGroupMember(uid_t uid, std::string_view group) const override {
    // The group name is compared too, so a rule that asked about a different group would find no
    // members.
    return group == kBiosCallersGroup && members.count(uid) != 0;
  }
};

TEST(BiosCallers, WhoMayCall) {
  // The last row sets a local session although seats are not tracked: that session must not count,
  // and the user is refused.
  struct Case {
    const char* who;
    bool seatsTracked;
    bool atSeat;
    bool member;
    uid_t uid;
    bool admitted;
  } cases[] = {
      {"root, always", true, false, false, 0, true},
      {"root without a login manager", false, false, false, 0, true},
      {"a user in front of a seat", true, true, false, 1000, true},
      {"a user logged in elsewhere or switched away", true, false, false, 1000, false},
      {"a group member not at a seat, where seats are tracked", true, false, true, 1000, false},
      {"a group member without a login manager", false, false, true, 1000, true},
      {"anyone else without a login manager", false, true, false, 1000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.who);
    // Fresh facts for each row, so no user carries over to the next.
    Facts facts;
    facts.seats = c.seatsTracked;
    if (c.atSeat) facts.atSeat.insert(c.uid);
    if (c.member) facts.members.insert(c.uid);
    EXPECT_EQ(MayMakeBiosCalls(c.uid, facts), c.admitted);
  }
}

}  // namespace
}  // namespace orv
