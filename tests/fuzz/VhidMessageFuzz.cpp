// Fuzz target of the vhid message decoder: any message from a simulated
// device or a client is decoded without a crash, and accepted info re-encodes
// to the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/hid/VhidProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto message = orv::vhid::Decode(std::span<const std::uint8_t>(data, size));
  if (!message || message->type != orv::vhid::MessageType::Info) return 0;
  auto info = orv::vhid::DecodeInfo(message->payload);
  if (!info) return 0;
  auto again = orv::vhid::EncodeInfo(*info);
  if (!again || again->size() != size || !std::equal(again->begin(), again->end(), data)) {
    std::abort();
  }
  return 0;
}
