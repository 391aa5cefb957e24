/*
 * Turns typed messages into the bytes exchanged with a simulated HID device, and back. EncodeInfo
 * builds an info message and Encode frames a ready payload of the other types. A receiver gives
 * the whole message to Decode, which checks type and size, and passes an info payload on to
 * DecodeInfo, which checks its contents. Both info functions apply the same ID rule and limits, so
 * what EncodeInfo accepts DecodeInfo accepts too.
 */
#include "platform/hid/VhidProtocol.h"

#include <algorithm>

namespace orv::vhid {
namespace {

// Refusing control characters also refuses NUL, so an ID can't contain its own terminator on the
// wire; a space (0x20) is refused as well.
bool IsPrintableId(std::string_view id) {
  return !id.empty() && id.size() <= kMaxHardwareIdLength &&
         std::all_of(id.begin(), id.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

}  // namespace

std::vector<std::uint8_t> Encode(MessageType type, std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> message;
  message.reserve(1 + payload.size());
  message.push_back(static_cast<std::uint8_t>(type));
  message.insert(message.end(), payload.begin(), payload.end());
  return message;
}

std::optional<std::vector<std::uint8_t>> EncodeInfo(const DeviceInfo& info) {
  if (info.descriptor.size() > kMaxReportDescriptorSize || info.hardwareIds.empty() ||
      info.hardwareIds.size() > kMaxHardwareIds) {
    return std::nullopt;
  }
  // The length goes low byte first: 300 bytes (0x012C) become 0x2C, 0x01. The size limit above
  // keeps it within 16 bits.
  std::vector<std::uint8_t> message = {static_cast<std::uint8_t>(MessageType::Info),
                                       static_cast<std::uint8_t>(info.descriptor.size() & 0xFF),
                                       static_cast<std::uint8_t>(info.descriptor.size() >> 8)};
  message.insert(message.end(), info.descriptor.begin(), info.descriptor.end());
  for (const std::string& id : info.hardwareIds) {
    if (!IsPrintableId(id)) return std::nullopt;
    message.insert(message.end(), id.begin(), id.end());
    message.push_back(0);
  }
  message.push_back(0);
  return message;
}

// The returned payload is a view into the caller's buffer, which must outlive the Message.
std::optional<Message> Decode(std::span<const std::uint8_t> message) {
  if (message.empty() || message.size() > kMaxMessageSize) return std::nullopt;
  const auto type = static_cast<MessageType>(message[0]);
  const auto payload = message.subspan(1);
  switch (type) {
    case MessageType::Query:
    case MessageType::Subscribe:
      if (!payload.empty()) return std::nullopt;
      break;
    case MessageType::Output:
    case MessageType::Input:
      if (payload.empty() || payload.size() > kMaxReportBytes) return std::nullopt;
      break;
    case MessageType::Info:
      break;
    default:
      return std::nullopt;
  }
  return Message{type, payload};
}

std::optional<DeviceInfo> DecodeInfo(std::span<const std::uint8_t> payload) {
  if (payload.size() < 2) return std::nullopt;
  const std::size_t descriptorSize = payload[0] | (std::size_t{payload[1]} << 8);
  // At least two bytes are present by now, so the subtraction cannot wrap around.
  if (descriptorSize > kMaxReportDescriptorSize || payload.size() - 2 < descriptorSize) {
    return std::nullopt;
  }
  DeviceInfo info;
  info.descriptor.assign(payload.begin() + 2, payload.begin() + 2 + descriptorSize);
  auto rest = payload.subspan(2 + descriptorSize);
  // NUL-terminated strings up to an empty one, which must end the message.
  while (true) {
    auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
    if (end == rest.end()) return std::nullopt;
    std::string id(rest.begin(), end);
    rest = rest.subspan(static_cast<std::size_t>(end - rest.begin()) + 1);
    if (id.empty()) break;
    // The count is tested only for a non-empty string, so 16 IDs and the closing empty string
    // pass, while a 17th ID is refused.
    if (!IsPrintableId(id) || info.hardwareIds.size() == kMaxHardwareIds) return std::nullopt;
    info.hardwareIds.push_back(std::move(id));
  }
  if (!rest.empty() || info.hardwareIds.empty()) return std::nullopt;
  return info;
}

}  // namespace orv::vhid
