#pragma once
// Net facility: a blocking TCP client whose every wait has a time limit, so a
// peer that stops answering can never hold the caller for ever.
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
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

struct TlsResult {
  bool secure = false;     // the session is up with a trusted server
  bool untrusted = false;  // the handshake worked, but nothing vouches for the certificate
  // The server certificate's SHA-256 in upper-case hex pairs ("AB:CD:..."),
  // when one arrived.
  std::string certificateSha256;
};

// Whether two SHA-256 fingerprints name the same certificate, whatever their
// case or separators; an empty one matches nothing.
inline bool SameFingerprint(std::string_view a, std::string_view b) {
  auto digits = [](std::string_view text) {
    std::string out;
    for (const char c : text) {
      if (std::isxdigit(static_cast<unsigned char>(c))) {
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
    }
    return out;
  };
  const std::string left = digits(a);
  return !left.empty() && left == digits(b);
}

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
  // Turns the stream into a TLS session. The server's certificate must be
  // valid for `host` under the system's trusted authorities, or be the one
  // whose SHA-256 is `trustedSha256` (a certificate the user chose to trust;
  // empty for none). Unless the result is secure the connection is unusable
  // and must be closed: it never goes on in the clear.
  virtual TlsResult StartTls(std::string_view host, std::string_view trustedSha256,
                             std::chrono::milliseconds timeout) = 0;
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
