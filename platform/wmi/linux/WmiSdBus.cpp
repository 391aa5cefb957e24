/*
 * Writes and reads the protocol's property dictionaries directly on sd-bus messages, opens
 * connections and maps failed calls to HRESULTs. Both directions walk the message in sequence, so
 * each container that is entered or opened must be left or closed before the next step. The wire
 * types match those of ToDbus and ParametersFromDbus, which lets either implementation talk to the
 * other.
 */
#include "platform/wmi/linux/WmiSdBus.h"

#include <cerrno>
#include <string>
#include <type_traits>
#include <variant>

namespace orv::wmisdbus {

BusPtr Open(wmidbus::Bus bus) {
  sd_bus* raw = nullptr;
  // These calls make a private connection, unlike sd_bus_default_system and its kin, which share
  // one per thread. The returned pointer can therefore close it.
  const int r = bus == wmidbus::Bus::System ? sd_bus_open_system(&raw) : sd_bus_open_user(&raw);
  if (r < 0) return nullptr;
  return BusPtr(raw);
}

namespace {

// Appends one dictionary entry; the array around it must already be open.
int AppendProperty(sd_bus_message* message, const WmiObject::Property& property) {
  return std::visit(
      [&](const auto& value) -> int {
        using T = std::decay_t<decltype(value)>;
        const char* name = property.name.c_str();
        if constexpr (std::is_same_v<T, std::int32_t>) {
          return sd_bus_message_append(message, "{sv}", name, "i", value);
        } else if constexpr (std::is_same_v<T, std::uint32_t>) {
          return sd_bus_message_append(message, "{sv}", name, "u", value);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return sd_bus_message_append(message, "{sv}", name, "s", value.c_str());
        } else if constexpr (std::is_same_v<T, bool>) {
          // sd-bus takes a boolean as an int in its variable arguments.
          return sd_bus_message_append(message, "{sv}", name, "b", static_cast<int>(value));
        } else {
          // Zero counts as success, so AppendProperties goes on with the next property.
          return 0;  // an empty value is not carried
        }
      },
      property.value);
}

// Reads the variant the message stands at into `property`.
bool ReadValue(sd_bus_message* message, WmiObject::Property& property) {
  char type = 0;
  const char* contents = nullptr;
  // Entering a variant needs the type it contains, so that is peeked first.
  if (sd_bus_message_peek_type(message, &type, &contents) < 0 || type != 'v' || !contents ||
      sd_bus_message_enter_container(message, 'v', contents) < 0) {
    return false;
  }
  const std::string_view kind = contents;
  int r = 0;
  if (kind == "u") {
    std::uint32_t value = 0;
    r = sd_bus_message_read_basic(message, 'u', &value);
    property.type = CimType::Uint32;
    property.value = value;
  } else if (kind == "i") {
    std::int32_t value = 0;
    r = sd_bus_message_read_basic(message, 'i', &value);
    property.type = CimType::Sint32;
    property.value = value;
  } else if (kind == "b") {
    int value = 0;
    // sd-bus stores a boolean as an int; reading into a bool would write past it.
    r = sd_bus_message_read_basic(message, 'b', &value);
    property.type = CimType::Boolean;
    property.value = value != 0;
  } else if (kind == "s") {
    const char* value = nullptr;
    r = sd_bus_message_read_basic(message, 's', &value);
    property.type = CimType::String;
    // The text read belongs to the message, so it is copied to outlive it.
    property.value = std::string(value ? value : "");
  } else {
    // The value must be consumed even though it is not used, because a container cannot be left
    // before its end.
    r = sd_bus_message_skip(message, contents);
    property.type = CimType::String;
    property.value = std::string();
  }
  return r >= 0 && sd_bus_message_exit_container(message) >= 0;
}

}  // namespace

// Stops at the first failure and returns its negative code. The array is then still open, so the
// message must not be sent.
int AppendProperties(sd_bus_message* message, const WmiObject& object) {
  int r = sd_bus_message_open_container(message, 'a', "{sv}");
  for (const auto& property : object.Properties()) {
    if (r < 0) return r;
    r = AppendProperty(message, property);
  }
  return r < 0 ? r : sd_bus_message_close_container(message);
}

std::optional<std::vector<WmiObject::Property>> ReadProperties(sd_bus_message* message) {
  if (sd_bus_message_enter_container(message, 'a', "{sv}") <= 0) return std::nullopt;
  std::vector<WmiObject::Property> properties;
  int r = 0;
  // Gives 0 at the end of the array and a negative code on a malformed entry, which the check
  // after the loop tells apart. An empty dictionary yields an empty vector, not nullopt.
  while ((r = sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
    const char* key = nullptr;
    WmiObject::Property property;
    if (sd_bus_message_read_basic(message, 's', &key) < 0 || !ReadValue(message, property) ||
        sd_bus_message_exit_container(message) < 0) {
      return std::nullopt;
    }
    property.name = key ? key : "";
    properties.push_back(std::move(property));
  }
  if (r < 0 || sd_bus_message_exit_container(message) < 0) return std::nullopt;
  return properties;
}

HRESULT HResultOf(const sd_bus_error& error, int result) {
  // A named error says more than the result code, so it wins. Of the bare codes only -ENOMEM has
  // its own HRESULT.
  if (sd_bus_error_is_set(&error)) {
    return wmidbus::HResultOfError(error.name, error.message ? error.message : "");
  }
  return result == -ENOMEM ? WBEM_E_OUT_OF_MEMORY : WBEM_E_PROVIDER_FAILURE;
}

}  // namespace orv::wmisdbus
