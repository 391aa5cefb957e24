/*
 * Answers three questions about the machine and a user: whether the login manager tracks seats,
 * whether the user has an active session at a local seat, and whether the user belongs to a group.
 * Lookups that fail count as a no, so an error never yields true. The methods keep no state and
 * ask the system afresh on each call.
 */
#include "wmisvc/linux/SystemCallerFacts.h"

#include <grp.h>
#include <pwd.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace orv {
namespace {

// Frees a NULL-terminated list of strings that sd-login handed out.
struct StringListFree {
  void operator()(char** list) const {
    if (!list) return;
    for (char** item = list; *item; ++item) std::free(*item);
    std::free(list);
  }
};
using StringList = std::unique_ptr<char*, StringListFree>;

struct StringFree {
  void operator()(char* text) const { std::free(text); }
};

bool SessionIsAtASeat(const char* session) {
  char* seat = nullptr;
  if (sd_session_get_seat(session, &seat) < 0) return false;  // no seat: a remote or text login
  std::unique_ptr<char, StringFree> owned(seat);
  // The session calls return negative numbers on error, which pass neither test, so an unreadable
  // session does not count as local.
  return seat && *seat && sd_session_is_remote(session) == 0 && sd_session_is_active(session) > 0;
}

}  // namespace

bool SystemCallerFacts::SeatsTracked() const {
  // A running logind or elogind always keeps a record of seat0; an empty
  // record folder is what a stopped one leaves behind.
  return sd_get_seats(nullptr) > 0;
}

bool SystemCallerFacts::HasActiveLocalSession(uid_t uid) const {
  char** raw = nullptr;
  const int count = sd_uid_get_sessions(uid, /*require_active=*/1, &raw);
  // Takes ownership before the first return, so the list is freed on every path.
  StringList sessions(raw);
  if (count <= 0 || !raw) return false;
  for (char** session = raw; *session; ++session) {
    if (SessionIsAtASeat(*session)) return true;
  }
  return false;
}

bool SystemCallerFacts::IsGroupMember(uid_t uid, std::string_view group) const {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* user = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &user) != 0 || !user) return false;
  std::vector<char> groupBuffer(16384);
  struct group groupEntry {};
  struct group* found = nullptr;
  const std::string name(group);
  if (getgrnam_r(name.c_str(), &groupEntry, groupBuffer.data(), groupBuffer.size(), &found) != 0 ||
      !found) {
    return false;
  }
  const gid_t wanted = found->gr_gid;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  // On a short buffer getgrouplist fails and sets count to the number needed: for 100 groups it
  // turns 64 into 100 and the second call fits.
  if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) return false;
  }
  // Cuts the unused tail, whose zeros would otherwise match a wanted group id of 0.
  groups.resize(static_cast<std::size_t>(count));
  for (gid_t gid : groups) {
    if (gid == wanted) return true;
  }
  return false;
}

}  // namespace orv
