#pragma once
#include <netdb.h>

#include <functional>
#include <memory>

#include "platform/net/Network.h"

namespace orv {

// POSIX sockets with poll() time limits; TLS through OpenSSL with the
// system's trusted authorities (SSL_CERT_FILE / SSL_CERT_DIR are honoured).
class LinuxNetwork final : public Network {
 public:
  // Resolves a host name as getaddrinfo does (same arguments and result);
  // tests put a name server that never answers in its place.
  using HostResolver = std::function<int(const char* host, const char* service,
                                         const addrinfo* hints, addrinfo** result)>;

  LinuxNetwork();
  explicit LinuxNetwork(HostResolver resolver) : resolver_(std::move(resolver)) {}

  ConnectResult Connect(std::string_view host, std::uint16_t port,
                        std::chrono::milliseconds timeout) override;

 private:
  HostResolver resolver_;
};

std::unique_ptr<Network> MakeLinuxNetwork();

}  // namespace orv
