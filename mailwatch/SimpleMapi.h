#pragma once
// Inbox check through the platform's Simple MAPI service. Linux has no Simple
// MAPI, so the availability flag is always false there and the check answers
// "no unread mail" without loading anything.
namespace orv {

class CSimpleMapi {
 public:
  explicit CSimpleMapi(const bool& mapiAvailable) : mapiAvailable_(mapiAvailable) {}
  bool HasUnreadMail();

 private:
  const bool& mapiAvailable_;  // owned by the application object
};

// The MAPI library's initialisation entry; there is none on this platform.
bool InitialiseMapi();

}  // namespace orv
