#include "keytrap/linux/SeatPolicy.h"

#include <fcntl.h>
#include <libudev.h>
#include <sys/stat.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/debug/Debug.h"

namespace orv::keytrap {
namespace {

constexpr std::string_view kCategory = "orv.keytrap";

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using CString = std::unique_ptr<char, FreeDeleter>;

class NodeAccessPolicy final : public SeatPolicy {
 public:
  // access(2) checks the real uid and gid: what the user could open without
  // any privilege of this process.
  bool MayHold(const std::string& node, const std::string&) override {
    return ::access(node.c_str(), R_OK) == 0;
  }
  int ChangeFd() const override { return -1; }
  void Acknowledge() override {}
};

class LogindPolicy final : public SeatPolicy {
 public:
  explicit LogindPolicy(sd_login_monitor* monitor) : monitor_(monitor) {}
  ~LogindPolicy() override { sd_login_monitor_unref(monitor_); }
  LogindPolicy(const LogindPolicy&) = delete;
  LogindPolicy& operator=(const LogindPolicy&) = delete;

  bool MayHold(const std::string&, const std::string& seat) override {
    // Asked again each time: a program started outside a session follows
    // the user's graphical session, which may change.
    const std::string session = HookingSession();
    if (session.empty() || sd_session_is_active(session.c_str()) <= 0) return false;
    char* raw = nullptr;
    if (sd_session_get_seat(session.c_str(), &raw) < 0) return false;
    const CString sessionSeat(raw);
    return seat == sessionSeat.get();
  }
  int ChangeFd() const override { return monitor_ ? sd_login_monitor_get_fd(monitor_) : -1; }
  void Acknowledge() override {
    if (monitor_) sd_login_monitor_flush(monitor_);
  }

 private:
  static std::string HookingSession() {
    char* raw = nullptr;
    if (sd_pid_get_session(0, &raw) < 0 && sd_uid_get_display(::getuid(), &raw) < 0) return {};
    const CString session(raw);
    return session ? std::string(session.get()) : std::string();
  }

  sd_login_monitor* monitor_;
};

}  // namespace

bool LogindRunning() {
  char** seats = nullptr;
  const int count = sd_get_seats(&seats);
  if (count > 0) {
    for (int i = 0; i < count; ++i) std::free(seats[i]);
  }
  std::free(seats);
  return count > 0;
}

std::unique_ptr<SeatPolicy> MakeNodeAccessPolicy() { return std::make_unique<NodeAccessPolicy>(); }

std::unique_ptr<SeatPolicy> MakeSeatPolicy() {
  if (!LogindRunning()) {
    DebugLine(kCategory,
              "keyboard hook: no logind here; only keyboards the user may open are held");
    return MakeNodeAccessPolicy();
  }
  sd_login_monitor* monitor = nullptr;
  if (sd_login_monitor_new(nullptr, &monitor) < 0) {
    // Without change notices a session switch would go unseen: hold nothing.
    DebugLine(kCategory, "keyboard hook: cannot watch the logind sessions; no keyboard is held");
    monitor = nullptr;
  }
  if (!monitor) {
    struct Nothing final : SeatPolicy {
      bool MayHold(const std::string&, const std::string&) override { return false; }
      int ChangeFd() const override { return -1; }
      void Acknowledge() override {}
    };
    return std::make_unique<Nothing>();
  }
  return std::make_unique<LogindPolicy>(monitor);
}

std::string SeatOfNode(const std::string& node) {
  struct stat info {};
  if (::stat(node.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return "seat0";
  udev* context = udev_new();
  if (!context) return "seat0";
  std::string seat;
  if (udev_device* device = udev_device_new_from_devnum(context, 'c', info.st_rdev)) {
    for (udev_device* d = device; d && seat.empty(); d = udev_device_get_parent(d)) {
      if (const char* value = udev_device_get_property_value(d, "ID_SEAT"); value && *value)
        seat = value;
    }
    udev_device_unref(device);
  }
  udev_unref(context);
  return seat.empty() ? "seat0" : seat;
}

}  // namespace orv::keytrap
