#pragma once
// The protocol between the hid facility and a simulated HID device that
// listens on a socket in the simulator folder ($XDG_RUNTIME_DIR/OrvKeyCenter/vhid).
// The socket is a Unix SOCK_SEQPACKET socket, so every message arrives whole:
// byte 0 is the message type, the rest its payload.
//
//   client -> device  'Q' query            (no payload)
//   device -> client  'I' info             u16 LE descriptor length, report descriptor,
//                                          hardware IDs as NUL-terminated strings, then an
//                                          empty string
//   client -> device  'S' subscribe        (no payload) send me input reports
//   client -> device  'O' output report    whole report, report ID first
//   device -> client  'R' input report     the report as the device sends it: without a
//                                          report ID byte when the device has no report IDs
//
// A client that opens a device for reading queries and subscribes; one that
// opens it for writing queries and then sends output reports. The device
// closing the connection is its removal. Every message is outside input to
// its receiver and is checked here.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/hid/ReportDescriptor.h"

namespace orv::vhid {

enum class MessageType : std::uint8_t {
  Query = 'Q',
  Info = 'I',
  Subscribe = 'S',
  Output = 'O',
  Input = 'R',
};

inline constexpr std::size_t kMaxHardwareIds = 16;
inline constexpr std::size_t kMaxHardwareIdLength = 200;
// The largest message: a report of the largest size, or an info message with
// the largest descriptor and IDs.
inline constexpr std::size_t kMaxInfoSize =
    1 + 2 + kMaxReportDescriptorSize + kMaxHardwareIds * (kMaxHardwareIdLength + 1) + 1;
inline constexpr std::size_t kMaxMessageSize =
    kMaxInfoSize > 1 + kMaxReportBytes ? kMaxInfoSize : 1 + kMaxReportBytes;

struct DeviceInfo {
  std::vector<std::uint8_t> descriptor;
  std::vector<std::string> hardwareIds;
};

struct Message {
  MessageType type;
  std::span<const std::uint8_t> payload;
};

std::vector<std::uint8_t> Encode(MessageType type, std::span<const std::uint8_t> payload = {});
// nullopt when the info does not fit the limits.
std::optional<std::vector<std::uint8_t>> EncodeInfo(const DeviceInfo& info);

// nullopt for an unknown type, a payload where none belongs or a message
// that is too large.
std::optional<Message> Decode(std::span<const std::uint8_t> message);
// nullopt unless the payload holds one descriptor and 1..16 printable IDs.
std::optional<DeviceInfo> DecodeInfo(std::span<const std::uint8_t> payload);

}  // namespace orv::vhid
