#pragma once
// Net facility: a blocking TCP client whose every wait has a time limit, so a
// peer that stops answering can never hold the caller for ever.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace orv {

enum class ReceiveStatus {
  Data,      // at least one byte arrived
  Closed,    // the peer ended the stream (no bytes)
  TimedOut,  // nothing arrived within the time limit
  Error,     // the connection failed (reset, TLS failure ...)
};

struct ReceiveResult {
  ReceiveStatus status = ReceiveStatus::Error;
  std::vector<std::uint8_t> bytes;
};

// One connected stream. Destroying it closes it.
class TcpConnection {
 public:
  virtual ~TcpConnection() = default;
  // Sends every byte or fails; false when the connection failed or the time
  // limit ran out before all bytes were handed to the system.
  virtual bool SendAll(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) = 0;
  // One receive of at most maxBytes: returns as soon as any data, the end of
  // the stream or an error arrives, or when the time limit runs out.
  virtual ReceiveResult Receive(std::size_t maxBytes, std::chrono::milliseconds timeout) = 0;
  // Turns the stream into a TLS session and verifies the server's certificate
  // for `host` against the system's trusted authorities. On false the
  // connection is unusable and must be closed: it never goes on in the clear.
  virtual bool StartTls(std::string_view host, std::chrono::milliseconds timeout) = 0;
  virtual void Close() = 0;
};

enum class ConnectFailure {
  None,
  CreateSocket,  // no socket could be created for any address
  Connect,       // name not resolved, refused, unreachable or out of time
};

struct ConnectResult {
  std::unique_ptr<TcpConnection> connection;  // null on failure
  ConnectFailure failure = ConnectFailure::None;
};

class Network {
 public:
  virtual ~Network() = default;
  // Resolves host (name, dotted IPv4 or IPv6 text) and tries each address in
  // turn until one connects; the whole attempt ends after `timeout`.
  virtual ConnectResult Connect(std::string_view host, std::uint16_t port,
                                std::chrono::milliseconds timeout) = 0;
};

}  // namespace orv
