#pragma once
// The simulator folder and the socket calls of the vhid protocol
// (platform/hid/VhidProtocol.h), shared by the hid facility and simulators.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "platform/hid/VhidProtocol.h"
#include "platform/hid/linux/UniqueFd.h"

namespace orv::vhid {

// The "vhid" folder in the suite's runtime folder ($XDG_RUNTIME_DIR/OrvKeyCenter);
// nullopt when there is no private runtime folder (then no simulated devices).
std::optional<std::filesystem::path> Folder();
// Creates the folder private to the user; false when it is not the user's.
bool EnsureFolder(const std::filesystem::path& folder);

// A connected SOCK_SEQPACKET socket, invalid on failure.
UniqueFd Connect(const std::filesystem::path& socketPath);
// A listening socket bound to the path; a stale socket file left by a dead
// simulator is replaced, a live one is not.
UniqueFd Listen(const std::filesystem::path& socketPath);

bool Send(int fd, std::span<const std::uint8_t> message);
// Sends the message of `type` and `payload` as one message, gathered by the
// kernel from both parts: the output report path runs every poll period and
// builds no copy of the report.
bool Send(int fd, MessageType type, std::span<const std::uint8_t> payload = {});

enum class ReceiveStatus { Ok, Closed, Timeout, Error };
struct Received {
  ReceiveStatus status = ReceiveStatus::Error;
  std::size_t length = 0;
};
// Receives one whole message into `buffer` (at least kMaxMessageSize bytes),
// waiting up to `timeout`.
Received Receive(int fd, std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout);

// Connects, queries and returns the device's info; nullopt when the device
// does not answer properly within `timeout`.
std::optional<DeviceInfo> Query(int fd, std::chrono::milliseconds timeout);

}  // namespace orv::vhid
