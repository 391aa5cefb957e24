/*
 * Asks the X server for a window's WM_CLASS property over a connection opened for this one call,
 * and cuts the class part out of the answer. Each failed step ends in nullopt, and the smart
 * pointers release the connection and reply on every path.
 */
#include "platform/window/linux/X11WindowClass.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace orv {
namespace {

struct ConnectionCloser {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

}  // namespace

std::optional<std::string> X11WindowClass(std::uint32_t xid) {
  if (!std::getenv("DISPLAY")) return std::nullopt;
  // xcb_connect returns an object even on failure, so the error check comes after it is owned and
  // it is still disconnected.
  std::unique_ptr<xcb_connection_t, ConnectionCloser> connection(xcb_connect(nullptr, nullptr));
  if (xcb_connection_has_error(connection.get())) return std::nullopt;
  // The length counts 32-bit units, so at most 1024 bytes are read.
  const auto cookie =
      xcb_get_property(connection.get(), 0, xid, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
      xcb_get_property_reply(connection.get(), cookie, nullptr), &std::free);
  if (!reply || reply->format != 8) return std::nullopt;
  // "instance\0class\0": the class follows the first terminator.
  const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
  const std::string value(bytes,
                          static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
  const auto split = value.find('\0');
  if (split == std::string::npos) return std::nullopt;
  // For "xterm\0XTerm\0" the split is at 5, the rest is "XTerm\0", and the resize drops its
  // terminator.
  std::string windowClass = value.substr(split + 1);
  if (const auto end = windowClass.find('\0'); end != std::string::npos) windowClass.resize(end);
  return windowClass;
}

}  // namespace orv
