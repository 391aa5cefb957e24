#include "keytrap/linux/X11WindowMonitor.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "keytrap/HookProcedures.h"
#include "platform/debug/Debug.h"
#include "platform/window/X11Windows.h"

namespace orv::keytrap {
namespace {

constexpr std::string_view kCategory = "orv.keytrap";
constexpr int kInstalledCheckMs = 250;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> Own(T* reply) {
  return Reply<T>(reply, &std::free);
}

struct ConnectionCloser {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

}  // namespace

class X11WindowMonitor::Session {
 public:
  Session(Connection connection, xcb_window_t root, WindowMonitorSource::ShellHandler onEvent)
      : connection_(std::move(connection)), root_(root), onEvent_(std::move(onEvent)) {}

  bool Prepare() {
    clientList_ = Atom("_NET_CLIENT_LIST");
    activeWindow_ = Atom("_NET_ACTIVE_WINDOW");
    wmCheck_ = Atom("_NET_SUPPORTING_WM_CHECK");
    wmState_ = Atom("_NET_WM_STATE");
    fullscreen_ = Atom("_NET_WM_STATE_FULLSCREEN");
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    auto error = Own(xcb_request_check(
        c(), xcb_change_window_attributes_checked(c(), root_, XCB_CW_EVENT_MASK, &mask)));
    if (error) return false;
    // Windows that exist already are known, not reported.
    for (xcb_window_t window : ClientList()) known_.insert(window);
    for (xcb_window_t window : MappedRootChildren()) {
      if (HasClass(window)) Know(window);
    }
    lastActive_ = ActiveWindow();
    xcb_flush(c());
    return true;
  }

  int Fd() { return xcb_get_file_descriptor(c()); }
  bool Broken() { return xcb_connection_has_error(c()) != 0; }

  void DrainEvents() {
    while (auto event = Own(xcb_poll_for_event(c()))) Handle(*event);
    xcb_flush(c());
  }

 private:
  xcb_connection_t* c() { return connection_.get(); }

  xcb_atom_t Atom(const char* name) {
    auto reply = Own(xcb_intern_atom_reply(
        c(), xcb_intern_atom(c(), 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  std::vector<xcb_window_t> WindowProperty(xcb_window_t window, xcb_atom_t property) {
    auto reply = Own(xcb_get_property_reply(
        c(), xcb_get_property(c(), 0, window, property, XCB_ATOM_WINDOW, 0, 4096), nullptr));
    if (!reply || reply->format != 32) return {};
    const auto* values = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
  }

  bool WindowManagerRunning() { return !WindowProperty(root_, wmCheck_).empty(); }
  std::vector<xcb_window_t> ClientList() { return WindowProperty(root_, clientList_); }
  xcb_window_t ActiveWindow() {
    auto values = WindowProperty(root_, activeWindow_);
    return values.empty() ? xcb_window_t{XCB_WINDOW_NONE} : values.front();
  }

  std::vector<xcb_window_t> MappedRootChildren() {
    std::vector<xcb_window_t> mapped;
    auto tree = Own(xcb_query_tree_reply(c(), xcb_query_tree(c(), root_), nullptr));
    if (!tree) return mapped;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      auto attributes = Own(xcb_get_window_attributes_reply(
          c(), xcb_get_window_attributes(c(), children[i]), nullptr));
      if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
          !attributes->override_redirect) {
        mapped.push_back(children[i]);
      }
    }
    return mapped;
  }

  bool HasClass(xcb_window_t window) {
    auto reply = Own(xcb_get_property_reply(
        c(), xcb_get_property(c(), 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 1), nullptr));
    return reply && reply->type == XCB_ATOM_STRING;
  }

  bool FullScreen(xcb_window_t window) {
    auto reply = Own(xcb_get_property_reply(
        c(), xcb_get_property(c(), 0, window, wmState_, XCB_ATOM_ATOM, 0, 64), nullptr));
    if (reply && reply->format == 32) {
      const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
      const auto count = xcb_get_property_value_length(reply.get()) / 4;
      if (std::find(atoms, atoms + count, fullscreen_) != atoms + count) return true;
    }
    // Without the state, a window that covers the whole screen is full-screen.
    auto window_geometry = Own(xcb_get_geometry_reply(c(), xcb_get_geometry(c(), window), nullptr));
    auto root_geometry = Own(xcb_get_geometry_reply(c(), xcb_get_geometry(c(), root_), nullptr));
    if (!window_geometry || !root_geometry) return false;
    auto position = Own(xcb_translate_coordinates_reply(
        c(), xcb_translate_coordinates(c(), window, root_, 0, 0), nullptr));
    return position && position->dst_x <= 0 && position->dst_y <= 0 &&
           position->dst_x + window_geometry->width >= root_geometry->width &&
           position->dst_y + window_geometry->height >= root_geometry->height;
  }

  void Know(xcb_window_t window) {
    known_.insert(window);
    // The focus tells the activation when no window manager does. The
    // server has taken the mask before the window is reported: whoever acts
    // on the report (a new window usually gets the focus at once) cannot
    // change the focus before the monitor hears of it.
    const uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    Own(xcb_request_check(
        c(), xcb_change_window_attributes_checked(c(), window, XCB_CW_EVENT_MASK, &mask)));
  }

  void Report(int code, xcb_window_t window, LPARAM lParam = 0) {
    onEvent_(code, X11WindowHandle(window), lParam);
  }

  void Created(xcb_window_t window) {
    if (known_.contains(window)) return;
    Know(window);
    Report(HSHELL_WINDOWCREATED, window);
  }

  void Destroyed(xcb_window_t window) {
    if (known_.erase(window) == 0) return;
    if (lastActive_ == window) lastActive_ = XCB_WINDOW_NONE;
    Report(HSHELL_WINDOWDESTROYED, window);
  }

  void Activated(xcb_window_t window) {
    if (window == XCB_WINDOW_NONE || window == lastActive_) return;
    lastActive_ = window;
    Report(HSHELL_WINDOWACTIVATED, window, FullScreen(window) ? 1 : 0);
  }

  void ClientListChanged() {
    const auto clients = ClientList();
    const std::set<xcb_window_t> now(clients.begin(), clients.end());
    std::vector<xcb_window_t> gone;
    for (xcb_window_t window : known_) {
      if (!now.contains(window)) gone.push_back(window);
    }
    for (xcb_window_t window : clients) Created(window);
    for (xcb_window_t window : gone) Destroyed(window);
  }

  void Handle(const xcb_generic_event_t& event) {
    switch (event.response_type & 0x7F) {
      case XCB_MAP_NOTIFY: {
        const auto& map = reinterpret_cast<const xcb_map_notify_event_t&>(event);
        if (map.event == root_ && !map.override_redirect && !WindowManagerRunning() &&
            HasClass(map.window)) {
          Created(map.window);
        }
        break;
      }
      case XCB_DESTROY_NOTIFY: {
        const auto& destroy = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
        // Menus and tooltips go too: the server is asked only about windows known here.
        if (known_.contains(destroy.window) &&
            (destroy.event == destroy.window || !WindowManagerRunning())) {
          Destroyed(destroy.window);
        }
        break;
      }
      case XCB_FOCUS_IN: {
        const auto& focus = reinterpret_cast<const xcb_focus_in_event_t&>(event);
        if (focus.detail != XCB_NOTIFY_DETAIL_INFERIOR &&
            focus.detail != XCB_NOTIFY_DETAIL_POINTER && known_.contains(focus.event) &&
            !WindowManagerRunning()) {
          Activated(focus.event);
        }
        break;
      }
      case XCB_PROPERTY_NOTIFY: {
        const auto& property = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        if (property.window != root_) break;
        if (property.atom == clientList_) ClientListChanged();
        if (property.atom == activeWindow_) Activated(ActiveWindow());
        break;
      }
      default:
        break;
    }
  }

  Connection connection_;
  xcb_window_t root_;
  WindowMonitorSource::ShellHandler onEvent_;
  xcb_atom_t clientList_ = XCB_ATOM_NONE;
  xcb_atom_t activeWindow_ = XCB_ATOM_NONE;
  xcb_atom_t wmCheck_ = XCB_ATOM_NONE;
  xcb_atom_t wmState_ = XCB_ATOM_NONE;
  xcb_atom_t fullscreen_ = XCB_ATOM_NONE;
  std::set<xcb_window_t> known_;
  xcb_window_t lastActive_ = XCB_WINDOW_NONE;
};

bool X11WindowMonitor::Start(ShellHandler onEvent, std::function<bool()> installed) {
  Stop();
  if (!std::getenv("DISPLAY")) {
    DebugLine(kCategory, "window monitor: no X display");
    return false;
  }
  int screenNumber = 0;
  Connection connection(xcb_connect(nullptr, &screenNumber));
  if (xcb_connection_has_error(connection.get())) {
    DebugLine(kCategory, "window monitor: cannot reach the X display");
    return false;
  }
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
  for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) return false;
  auto session =
      std::make_unique<Session>(std::move(connection), screens.data->root, std::move(onEvent));
  if (!session->Prepare()) {
    DebugLine(kCategory, "window monitor: cannot watch the root window");
    return false;
  }
  return thread_.Start(
      [session = std::move(session), installed = std::move(installed)](int wakeFd) {
        pollfd fds[2] = {{session->Fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        while (installed() && !session->Broken()) {
          session->DrainEvents();
          if (::poll(fds, 2, kInstalledCheckMs) < 0 && errno != EINTR) break;
          if (fds[1].revents & POLLIN) break;
        }
      });
}

void X11WindowMonitor::Stop() { thread_.Stop(); }

}  // namespace orv::keytrap
