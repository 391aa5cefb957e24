/*
 * Carries vhid messages over local sockets, for the simulators that listen and the programs that
 * connect. The sockets are of type SOCK_SEQPACKET, which keeps message boundaries, so one send
 * matches one receive and no length framing is needed. Send and Receive repeat calls interrupted
 * by a signal and report other failures to the caller. Query builds on both to ask a connected
 * device for its description.
 */
#include "platform/hid/linux/VhidSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/debug/Debug.h"
#include "platform/paths/linux/XdgPaths.h"

namespace orv::vhid {
namespace {

std::optional<sockaddr_un> Address(const std::filesystem::path& socketPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = socketPath.native();
  // The path must leave room for its terminating zero, which the copy below includes. With the
  // 108-byte sun_path of Linux, 107 characters fit and 108 are refused.
  if (text.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

}  // namespace

std::optional<std::filesystem::path> Folder() {
  auto runtime = SuiteRuntimeFolder();
  if (!runtime) return std::nullopt;
  return *runtime / "vhid";
}

bool EnsureFolder(const std::filesystem::path& folder) {
  // An existing entry is accepted for now and judged by the check below. That uses lstat, which
  // does not follow links, so a symbolic link in this place is refused, as is a folder of another
  // user.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

UniqueFd Connect(const std::filesystem::path& socketPath) {
  auto address = Address(socketPath);
  if (!address) return {};
  UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return {};
  }
  return fd;
}

UniqueFd Listen(const std::filesystem::path& socketPath) {
  auto address = Address(socketPath);
  if (!address) return {};
  // A socket file nobody listens on is a leftover; one that answers belongs
  // to a running simulator and stays.
  if (std::filesystem::is_socket(socketPath)) {
    if (Connect(socketPath)) return {};
    ::unlink(socketPath.c_str());
  }
  // Non-blocking, so an accept with no client waiting returns at once.
  UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return {};
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(fd.Get(), 16) != 0) {
    return {};
  }
  return fd;
}

bool Send(int fd, std::span<const std::uint8_t> message) {
  while (true) {
    // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE would by default
    // end the process.
    ssize_t sent = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(message.size())) return true;
    if (sent < 0 && errno == EINTR) continue;
    return false;
  }
}

bool Send(int fd, MessageType type, std::span<const std::uint8_t> payload) {
  auto typeByte = static_cast<std::uint8_t>(type);
  // The cast is needed because iovec has no const form; sendmsg only reads from the buffer.
  iovec parts[2] = {{&typeByte, 1}, {const_cast<std::uint8_t*>(payload.data()), payload.size()}};
  msghdr message{};
  message.msg_iov = parts;
  // A message without payload, such as Query, is the type byte alone. An 8-byte report makes one
  // message of 9 bytes.
  message.msg_iovlen = payload.empty() ? 1 : 2;
  const auto whole = static_cast<ssize_t>(1 + payload.size());
  while (true) {
    ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (sent == whole) return true;
    if (sent < 0 && errno == EINTR) continue;
    return false;
  }
}

Received Receive(int fd, std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) {
  pollfd entry{fd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return {ReceiveStatus::Error, 0};
  if (ready == 0) return {ReceiveStatus::Timeout, 0};
  while (true) {
    // MSG_TRUNC makes an oversized message visible instead of silently cut.
    ssize_t got = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
    if (got < 0 && errno == EINTR) continue;
    // Poll can announce data that is no longer there. MSG_DONTWAIT keeps recv from blocking in
    // that case, and it is reported like a timeout.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {ReceiveStatus::Timeout, 0};
    if (got < 0) return {ReceiveStatus::Error, 0};
    if (got == 0) return {ReceiveStatus::Closed, 0};
    // With MSG_TRUNC, `got` is the message's real length: 5000 bytes arriving in a 4096-byte
    // buffer return 5000 and are refused here.
    if (static_cast<std::size_t>(got) > buffer.size()) return {ReceiveStatus::Error, 0};
    return {ReceiveStatus::Ok, static_cast<std::size_t>(got)};
  }
}

std::optional<DeviceInfo> Query(int fd, std::chrono::milliseconds timeout) {
  if (!Send(fd, MessageType::Query)) return std::nullopt;
  std::vector<std::uint8_t> buffer(kMaxMessageSize);
  // One deadline covers the whole exchange, so a stream of skipped messages cannot extend the
  // wait: after 300 of 1000 ms the next Receive gets at most 700.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) return std::nullopt;
    Received received = Receive(fd, buffer, left);
    if (received.status != ReceiveStatus::Ok) return std::nullopt;
    auto message = Decode(std::span(buffer).first(received.length));
    if (!message) {
      DebugLine("orv.hid", "vhid: malformed message skipped\n");
      continue;
    }
    // The first Info message settles the query, even if its payload does not decode.
    if (message->type == MessageType::Info) return DecodeInfo(message->payload);
    // Input reports that arrive before the answer are not for a query.
  }
}

}  // namespace orv::vhid
