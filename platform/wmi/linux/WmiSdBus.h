#pragma once
// The WMI provider protocol (see WmiDbusProtocol.h) spoken through sd-bus,
// on a connection the calling thread reads itself: a call or an event costs
// no hand-over to a bus thread.
#include <systemd/sd-bus.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/wmi/Wmi.h"
#include "platform/wmi/linux/WmiDbusProtocol.h"

namespace orv::wmisdbus {

struct BusUnref {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using BusPtr = std::unique_ptr<sd_bus, BusUnref>;

struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;

// A new connection of this process to `bus`; null when it cannot be reached.
BusPtr Open(wmidbus::Bus bus);

// Appends "a{sv}": each property whose value is a 32-bit number, a boolean or
// text, as the provider protocol carries them.
int AppendProperties(sd_bus_message* message, const WmiObject& object);

// Reads "a{sv}" into properties typed by their values; values of other kinds
// are skipped and kept as empty text. Nothing on a malformed message.
std::optional<std::vector<WmiObject::Property>> ReadProperties(sd_bus_message* message);

// The HRESULT for a failed call: the provider's own error carries it in its
// text; the bus's errors and local failures (`result` < 0 without a name)
// map as a WMI client reports them.
HRESULT HResultOf(const sd_bus_error& error, int result);

}  // namespace orv::wmisdbus
