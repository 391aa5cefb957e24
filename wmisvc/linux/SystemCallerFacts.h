#pragma once
// Caller facts from the machine itself: the login manager's session records
// (sd-login, which logind and elogind keep under /run/systemd) and the group
// database.
#include "wmisvc/BiosCallers.h"

namespace orv {

class SystemCallerFacts final : public CallerFacts {
 public:
  bool SeatsTracked() const override;
  bool HasActiveLocalSession(uid_t uid) const override;
  bool IsGroupMember(uid_t uid, std::string_view group) const override;
};

}  // namespace orv
