/*
 * Loads a profile's ramps into the screen over GNOME's D-Bus display interface. LoadThroughMutter
 * reads the screen layout, and LoadOnce then asks each active CRTC for its ramp size, builds ramps
 * of that size and sets them. The serial that came with the layout goes along with these calls;
 * when one is refused and a fresh layout has another serial, the whole pass is run once more.
 * Failures are split in two: a service that is gone ends as NoDisplay, a refusal as Refused.
 */
#include "tools/displayprofiles/MutterGamma.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv::display {
namespace {

constexpr const char* kService = "org.gnome.Mutter.DisplayConfig";
constexpr const char* kPath = "/org/gnome/Mutter/DisplayConfig";
constexpr const char* kInterface = "org.gnome.Mutter.DisplayConfig";
// In microseconds, as sd-bus counts: five seconds for a call.
constexpr std::uint64_t kCallTimeoutUs = 5'000'000;

struct BusCloser {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// Owns the strings sd-bus puts into the error. A copy would free them a second time, so copying is
// ruled out.
class BusError {
 public:
  BusError() = default;
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;
  ~BusError() { sd_bus_error_free(&error_); }
  sd_bus_error* get() { return &error_; }
  // The code is a negative errno, as sd-bus returns it, and is used only when the error has
  // neither message nor name.
  std::string Text(int code) const {
    if (error_.message) return error_.message;
    if (error_.name) return error_.name;
    return std::strerror(-code);
  }
  // The service or the bus is gone, as opposed to a refusal.
  bool ServiceGone(int code) const {
    // An error that is set is judged by its name alone; the errno counts only when there is none.
    if (sd_bus_error_is_set(&error_)) {
      for (const char* name :
           {SD_BUS_ERROR_SERVICE_UNKNOWN, SD_BUS_ERROR_NAME_HAS_NO_OWNER, SD_BUS_ERROR_NO_REPLY,
            SD_BUS_ERROR_DISCONNECTED, SD_BUS_ERROR_TIMEOUT, SD_BUS_ERROR_UNKNOWN_OBJECT,
            SD_BUS_ERROR_UNKNOWN_METHOD, SD_BUS_ERROR_UNKNOWN_INTERFACE}) {
        if (sd_bus_error_has_name(&error_, name)) return true;
      }
      return false;
    }
    return code == -ECONNRESET || code == -ENOTCONN || code == -ETIMEDOUT || code == -EPIPE;
  }

 private:
  sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

struct Resources {
  std::uint32_t serial = 0;
  // An entry is made only when an output name is added to it, so no list in here is empty.
  // LoadOnce relies on this when it takes names.front().
  std::map<std::uint32_t, std::vector<std::string>> outputsByCrtc;  // active CRTCs only
};

// A failed call: whether Mutter went away, and its words.
struct CallFailure {
  bool gone = false;
  std::string text;
};

// The failure means something only while value is empty.
template <typename T>
struct Outcome {
  std::optional<T> value;
  CallFailure failure;
};

Bus OpenSessionBus() {
  sd_bus* raw = nullptr;
  if (sd_bus_open_user(&raw) < 0) return nullptr;
  Bus bus(raw);
  sd_bus_set_method_call_timeout(bus.get(), kCallTimeoutUs);
  return bus;
}

// Reads the CRTC list (only which CRTCs drive a mode) and the outputs
// (their names and CRTC) from a GetResources reply.
int ReadResources(sd_bus_message* reply, Resources& resources) {
  // A message is read strictly in sequence, so the reads and skips below must follow the reply's
  // signature field by field.
  int r = sd_bus_message_read(reply, "u", &resources.serial);
  if (r < 0) return r;
  std::map<std::uint32_t, bool> active;
  if ((r = sd_bus_message_enter_container(reply, 'a', "(uxiiiiiuaua{sv})")) < 0) return r;
  // Entering gives a positive number for another element, 0 at the end of the array and a negative
  // one on error, so r is checked again after the loop.
  while ((r = sd_bus_message_enter_container(reply, 'r', "uxiiiiiuaua{sv}")) > 0) {
    std::uint32_t id = 0, transform = 0;
    std::int64_t winsys = 0;
    std::int32_t x = 0, y = 0, width = 0, height = 0, mode = -1;
    // The fields not needed are skipped rather than left, because sd-bus refuses to leave a
    // container that has unread content.
    if ((r = sd_bus_message_read(reply, "uxiiiiiu", &id, &winsys, &x, &y, &width, &height, &mode,
                                 &transform)) < 0 ||
        (r = sd_bus_message_skip(reply, "aua{sv}")) < 0 ||
        (r = sd_bus_message_exit_container(reply)) < 0) {
      return r;
    }
    active[id] = mode >= 0;
  }
  if (r < 0 || (r = sd_bus_message_exit_container(reply)) < 0) return r;
  if ((r = sd_bus_message_enter_container(reply, 'a', "(uxiausauaua{sv})")) < 0) return r;
  while ((r = sd_bus_message_enter_container(reply, 'r', "uxiausauaua{sv}")) > 0) {
    std::uint32_t id = 0;
    std::int64_t winsys = 0;
    std::int32_t crtc = -1;
    const char* name = nullptr;
    if ((r = sd_bus_message_read(reply, "uxi", &id, &winsys, &crtc)) < 0 ||
        (r = sd_bus_message_skip(reply, "au")) < 0 ||
        (r = sd_bus_message_read(reply, "s", &name)) < 0 ||
        (r = sd_bus_message_skip(reply, "auaua{sv}")) < 0 ||
        (r = sd_bus_message_exit_container(reply)) < 0) {
      return r;
    }
    // An output without a CRTC. This must come before the cast, which would turn -1 into
    // 4294967295.
    if (crtc < 0) continue;
    const auto crtcId = static_cast<std::uint32_t>(crtc);
    if (const auto it = active.find(crtcId); it != active.end() && it->second) {
      // The name points into the reply, so it is copied to outlive it.
      resources.outputsByCrtc[crtcId].emplace_back(name ? name : "");
    }
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(reply);
}

Outcome<Resources> GetResources(sd_bus* bus) {
  BusError error;
  sd_bus_message* raw = nullptr;
  int r =
      sd_bus_call_method(bus, kService, kPath, kInterface, "GetResources", error.get(), &raw, "");
  // Taken over before the result is checked, so the reply is released on each way out.
  Message reply(raw);
  if (r < 0) return {std::nullopt, {error.ServiceGone(r), error.Text(r)}};
  Resources resources;
  if ((r = ReadResources(reply.get(), resources)) < 0) {
    // An answer that cannot be read is no sign that the service left, so it is not marked as gone.
    return {std::nullopt, {false, "GetResources answered in an unknown form"}};
  }
  return {resources, {}};
}

Outcome<std::size_t> GammaSize(sd_bus* bus, std::uint32_t serial, std::uint32_t crtc) {
  BusError error;
  sd_bus_message* raw = nullptr;
  int r = sd_bus_call_method(bus, kService, kPath, kInterface, "GetCrtcGamma", error.get(), &raw,
                             "uu", serial, crtc);
  Message reply(raw);
  if (r < 0) return {std::nullopt, {error.ServiceGone(r), error.Text(r)}};
  const void* data = nullptr;
  std::size_t bytes = 0;
  // The first array is enough to learn the size. It comes back in bytes: 512 bytes are 256
  // entries.
  if ((r = sd_bus_message_read_array(reply.get(), 'q', &data, &bytes)) < 0) {
    return {std::nullopt, {false, "GetCrtcGamma answered in an unknown form"}};
  }
  return {bytes / sizeof(std::uint16_t), {}};
}

std::optional<CallFailure> SetGamma(sd_bus* bus, std::uint32_t serial, std::uint32_t crtc,
                                    const GammaTable& table) {
  sd_bus_message* raw = nullptr;
  int r = sd_bus_message_new_method_call(bus, &raw, kService, kPath, kInterface, "SetCrtcGamma");
  Message call(raw);
  if (r >= 0) r = sd_bus_message_append(call.get(), "uu", serial, crtc);
  // The call takes three arrays of the same type, so only this order tells the channels apart.
  // Once r is negative, the remaining steps are passed over and the first error is reported below.
  for (const auto* ramp : {&table.red, &table.green, &table.blue}) {
    if (r >= 0) {
      r = sd_bus_message_append_array(call.get(), 'q', ramp->data(),
                                      ramp->size() * sizeof(std::uint16_t));
    }
  }
  if (r < 0) return CallFailure{false, std::strerror(-r)};
  BusError error;
  sd_bus_message* rawReply = nullptr;
  r = sd_bus_call(bus, call.get(), kCallTimeoutUs, error.get(), &rawReply);
  Message reply(rawReply);
  if (r < 0) return CallFailure{error.ServiceGone(r), error.Text(r)};
  return std::nullopt;
}

// One pass over the layout of `resources`; a failure is left in `failure`.
LoadResult LoadOnce(sd_bus* bus, const Resources& resources, const DisplayProfile& profile,
                    CallFailure& failure) {
  // The pass ends at the first failure. CRTCs set before that are not put back; a second pass sets
  // them anew.
  LoadResult result;
  for (const auto& [crtc, names] : resources.outputsByCrtc) {
    const auto size = GammaSize(bus, resources.serial, crtc);
    if (!size.value) {
      failure = size.failure;
      return LoadResult::Failed(LoadStatus::Refused, failure.text);
    }
    // A CRTC passed over here is not listed as set. If this holds for all of them, the result is
    // NoDisplay.
    if (*size.value < 2) continue;  // this CRTC has no gamma
    // Outputs that share a CRTC (a mirror) share its ramp: the first one's
    // setting wins.
    const GammaTable table =
        BuildGammaTable(profile.For(names.front()), static_cast<int>(*size.value));
    if (const auto refused = SetGamma(bus, resources.serial, crtc, table)) {
      failure = *refused;
      return LoadResult::Failed(LoadStatus::Refused, failure.text);
    }
    // Mirrored outputs are all reported, since the ramp just set shows on each of them.
    result.outputs.insert(result.outputs.end(), names.begin(), names.end());
  }
  if (result.outputs.empty()) {
    return LoadResult::Failed(LoadStatus::NoDisplay,
                              "GNOME lists no screen whose gamma can be set");
  }
  result.status = LoadStatus::Loaded;
  return result;
}

LoadResult Gone(const std::string& why) {
  return LoadResult::Failed(LoadStatus::NoDisplay,
                            "GNOME's display service went away (" + why + ")");
}

}  // namespace

bool MutterDisplayConfigOnBus() {
  // The question goes to the bus itself, not to GNOME. NameHasOwner only looks the name up and
  // does not start a service.
  const Bus bus = OpenSessionBus();
  if (!bus) return false;
  BusError error;
  sd_bus_message* raw = nullptr;
  const int r =
      sd_bus_call_method(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "NameHasOwner", error.get(), &raw, "s", kService);
  Message reply(raw);
  // sd-bus stores a "b" value as an int; a C++ bool would be too small for it.
  int owned = 0;
  return r >= 0 && sd_bus_message_read(reply.get(), "b", &owned) >= 0 && owned;
}

LoadResult LoadThroughMutter(const DisplayProfile& profile) {
  const Bus bus = OpenSessionBus();
  if (!bus) return LoadResult::Failed(LoadStatus::NoDisplay, "no session bus to reach GNOME on");
  auto resources = GetResources(bus.get());
  constexpr int kAttempts = 2;
  // Only the returns end this loop, after two passes at the latest.
  for (int attempt = 1;; ++attempt) {
    if (!resources.value) {
      if (resources.failure.gone) return Gone(resources.failure.text);
      return LoadResult::Failed(LoadStatus::Refused,
                                "GNOME did not list its screens: " + resources.failure.text);
    }
    CallFailure failure;
    LoadResult result = LoadOnce(bus.get(), *resources.value, profile, failure);
    if (result.status != LoadStatus::Refused) return result;
    if (failure.gone) return Gone(failure.text);
    // A refusal because the layout changed since GetResources: read it again
    // and start over, once.
    const std::uint32_t used = resources.value->serial;
    resources = GetResources(bus.get());
    const bool layoutChanged = resources.value && resources.value->serial != used;
    if (!layoutChanged || attempt == kAttempts) {
      // If the second reading failed for another reason, the refusal that led here is reported
      // instead.
      if (!resources.value && resources.failure.gone) return Gone(resources.failure.text);
      result.message = "GNOME refused the gamma ramp: " + result.message;
      return result;
    }
  }
}

}  // namespace orv::display
