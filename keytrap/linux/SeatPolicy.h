#pragma once
// Whether the hooking user may hold a keyboard now. With logind: while the
// user's session is the active session of the keyboard's seat, so that a
// second seat, a switched-away session or the greeter never pass through
// the hook. Without logind: only keyboards whose node the user could open
// anyway, without the hook's own privileges.
#include <memory>
#include <string>

namespace orv::keytrap {

class SeatPolicy {
 public:
  virtual ~SeatPolicy() = default;
  virtual bool MayHold(const std::string& node, const std::string& seat) = 0;
  // Turns readable when an answer may have changed; -1 when none ever does.
  virtual int ChangeFd() const = 0;
  // Clears the descriptor after it turned readable.
  virtual void Acknowledge() = 0;
};

// The user's logind session when logind runs on this machine, else the
// access of the real uid to the node.
std::unique_ptr<SeatPolicy> MakeSeatPolicy();
std::unique_ptr<SeatPolicy> MakeNodeAccessPolicy();
// True when logind keeps seats here (it always makes seat0).
bool LogindRunning();

// The seat of an input node: udev's ID_SEAT on the device or a parent;
// "seat0" when none names one.
std::string SeatOfNode(const std::string& node);

}  // namespace orv::keytrap
