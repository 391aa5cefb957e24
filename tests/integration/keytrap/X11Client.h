#pragma once
// Another X client for the tests: top-level windows with a WM_CLASS,
// created, mapped, focused and destroyed on a connection of its own.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace orv::test {

class X11Client {
 public:
  X11Client() : connection_(xcb_connect(nullptr, nullptr)) {
    if (Connected()) screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  }
  ~X11Client() { xcb_disconnect(connection_); }
  X11Client(const X11Client&) = delete;
  X11Client& operator=(const X11Client&) = delete;

  bool Connected() const { return xcb_connection_has_error(connection_) == 0; }

  // A mapped top-level window; `fullScreen` makes it cover the screen.
  std::uint32_t Create(const std::string& windowClass, bool fullScreen = false) {
    const xcb_window_t window = xcb_generate_id(connection_);
    const std::uint16_t width = fullScreen ? screen_->width_in_pixels : 200;
    const std::uint16_t height = fullScreen ? screen_->height_in_pixels : 100;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen_->root, 0, 0, width, height,
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, 0, nullptr);
    const std::string value = "instance" + std::string(1, '\0') + windowClass + '\0';
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(value.size()), value.data());
    xcb_map_window(connection_, window);
    Sync();
    return window;
  }

  void Focus(std::uint32_t window) {
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    Sync();
  }

  // Window-manager side: sets a window-list property of the root window.
  void SetRootWindows(const char* property, const std::vector<std::uint32_t>& windows) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, screen_->root, Atom(property),
                        XCB_ATOM_WINDOW, 32, static_cast<std::uint32_t>(windows.size()),
                        windows.data());
    Sync();
  }
  void SetFullScreenState(std::uint32_t window) {
    const xcb_atom_t state = Atom("_NET_WM_STATE_FULLSCREEN");
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, Atom("_NET_WM_STATE"),
                        XCB_ATOM_ATOM, 32, 1, &state);
    Sync();
  }
  // An unmapped window, as a window manager's check window.
  std::uint32_t CreateHidden() {
    const xcb_window_t window = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen_->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, 0, nullptr);
    Sync();
    return window;
  }

  void Destroy(std::uint32_t window) {
    xcb_destroy_window(connection_, window);
    Sync();
  }

 private:
  xcb_atom_t Atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
  }

  // Waits until the server has handled every request sent so far.
  void Sync() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }

  xcb_connection_t* connection_;
  xcb_screen_t* screen_ = nullptr;
};

}  // namespace orv::test
