#include "wmisvc/BiosCallers.h"

namespace orv {

bool MayMakeBiosCalls(uid_t uid, const CallerFacts& facts) {
  if (uid == 0) return true;
  // Where seats are tracked the group grants nothing: sitting at the machine
  // is what counts, so a member logged in from elsewhere is refused.
  if (facts.SeatsTracked()) return facts.HasActiveLocalSession(uid);
  return facts.IsGroupMember(uid, kBiosCallersGroup);
}

}  // namespace orv
