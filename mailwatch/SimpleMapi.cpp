#include "mailwatch/SimpleMapi.h"

#include "platform/debug/Debug.h"

namespace orv {

bool CSimpleMapi::HasUnreadMail() {
  if (!mapiAvailable_) return false;
  // No Simple MAPI provider exists on this platform, so even a caller that
  // set the flag gets the answer of an inbox without unread mail.
  DebugLine("orv.mail", "Simple MAPI is not available on this platform");
  return false;
}

bool InitialiseMapi() { return false; }

}  // namespace orv
