#pragma once
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/Network.h"

namespace orv {

// Scripted peers for unit tests. A server is a list of replies: each Receive
// takes the next one (or its first maxBytes, the rest staying queued).
// Everything sent is recorded per connection.
class FakeNetwork final : public Network {
 public:
  struct Server {
    std::deque<ReceiveResult> replies;  // an empty queue answers Closed
    ConnectFailure failure = ConnectFailure::None;
    bool tlsWorks = true;
    // The certificate shown by STLS; one that is not trusted is accepted only
    // when the caller names its fingerprint.
    std::string certificateSha256 = "00:11:22:33";
    bool certificateTrusted = true;
  };
  struct ConnectionLog {
    std::string host;
    std::uint16_t port = 0;
    std::vector<std::string> sent;  // one entry per SendAll
    bool tls = false;
    bool closed = false;
    std::vector<std::chrono::milliseconds> receiveTimeouts;
  };

  ConnectResult Connect(std::string_view host, std::uint16_t port,
                        std::chrono::milliseconds timeout) override;

  void SetServer(const std::string& host, std::uint16_t port, Server server);
  static ReceiveResult Data(std::string_view text);
  static ReceiveResult Status(ReceiveStatus status) { return {status, {}}; }

  // Called at every Connect, before it answers (tests look at the screen then).
  void OnConnect(std::function<void()> hook) { onConnect_ = std::move(hook); }
  std::vector<ConnectionLog> Connections() const;
  std::vector<std::chrono::milliseconds> ConnectTimeouts() const;

 private:
  class Connection;
  struct Shared {
    std::mutex mutex;
    std::map<std::pair<std::string, std::uint16_t>, Server> servers;
    std::vector<ConnectionLog> log;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::function<void()> onConnect_;
  std::vector<std::chrono::milliseconds> connectTimeouts_;
};

}  // namespace orv
