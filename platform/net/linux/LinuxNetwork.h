#pragma once
#include <memory>

#include "platform/net/Network.h"

namespace orv {

// POSIX sockets with poll() time limits; TLS through OpenSSL with the
// system's trusted authorities (SSL_CERT_FILE / SSL_CERT_DIR are honoured).
class LinuxNetwork final : public Network {
 public:
  ConnectResult Connect(std::string_view host, std::uint16_t port,
                        std::chrono::milliseconds timeout) override;
};

std::unique_ptr<Network> MakeLinuxNetwork();

}  // namespace orv
