#pragma once
// Who may make BIOS calls through the service: root; a user who is logged in
// at one of the machine's seats with that session in front (not a remote
// login, not a session switched away); and, on a machine whose login manager
// does not track seats, the members of the suite's group, which the package
// creates and an administrator fills.
#include <sys/types.h>

#include <string_view>

namespace orv {

inline constexpr std::string_view kBiosCallersGroup = "orvkeycenter";

// What the machine knows about a caller.
class CallerFacts {
 public:
  virtual ~CallerFacts() = default;
  // Whether a login manager (logind, elogind) keeps track of seats here.
  virtual bool SeatsTracked() const = 0;
  // Whether the user has a session that is active on a seat and not remote.
  virtual bool HasActiveLocalSession(uid_t uid) const = 0;
  virtual bool IsGroupMember(uid_t uid, std::string_view group) const = 0;
};

bool MayMakeBiosCalls(uid_t uid, const CallerFacts& facts);

}  // namespace orv
