/*
 * Plays the part of remote servers from scripts held in memory. Connect finds the Server stored
 * for a host and port, appends a log entry and returns a Connection that knows its entry by index.
 * That connection takes its answers from the Server's reply queue and writes what the caller did
 * into the log. Servers, log and mutex sit in one shared block, so a connection may outlive the
 * FakeNetwork that made it.
 */
#include "platform/net/fake/FakeNetwork.h"

#include <algorithm>

namespace orv {

class FakeNetwork::Connection final : public TcpConnection {
 public:
  Connection(std::shared_ptr<Shared> shared, std::size_t index, Server* server)
      : shared_(std::move(shared)), index_(index), server_(server) {}
  ~Connection() override { Close(); }

  bool SendAll(std::span<const std::uint8_t> bytes, std::chrono::milliseconds) override {
    std::lock_guard lock(shared_->mutex);
    if (Log().closed) return false;
    Log().sent.emplace_back(bytes.begin(), bytes.end());
    return true;
  }

  ReceiveResult Receive(std::size_t maxBytes, std::chrono::milliseconds timeout) override {
    std::lock_guard lock(shared_->mutex);
    // Recorded before the closed check, so a Receive on a closed connection still shows up in the
    // log.
    Log().receiveTimeouts.push_back(timeout);
    if (Log().closed) return {ReceiveStatus::Error, {}};
    auto& replies = server_->replies;
    if (replies.empty()) return {ReceiveStatus::Closed, {}};
    ReceiveResult& next = replies.front();
    if (next.status != ReceiveStatus::Data || next.bytes.size() <= maxBytes) {
      ReceiveResult result = std::move(next);
      replies.pop_front();
      return result;
    }
    // A reply longer than maxBytes is handed out in pieces: 10 bytes read with maxBytes 4 arrive
    // as 4, 4 and 2.
    ReceiveResult part{ReceiveStatus::Data, {next.bytes.begin(), next.bytes.begin() + maxBytes}};
    next.bytes.erase(next.bytes.begin(), next.bytes.begin() + maxBytes);
    return part;
  }

  TlsResult StartTls(std::string_view, std::string_view trustedSha256,
                     std::chrono::milliseconds) override {
    std::lock_guard lock(shared_->mutex);
    if (Log().closed || !server_->tlsWorks) {
      Log().closed = true;
      return {};
    }
    const std::string& certificate = server_->certificateSha256;
    if (!server_->certificateTrusted && !SameFingerprint(certificate, trustedSha256)) {
      Log().closed = true;
      return {false, true, certificate};
    }
    Log().tls = true;
    return {true, false, certificate};
  }

  void Close() override {
    std::lock_guard lock(shared_->mutex);
    Log().closed = true;
  }

 private:
  // Looked up afresh by index, because a later Connect can grow the vector and move its entries.
  ConnectionLog& Log() { return shared_->log[index_]; }
  std::shared_ptr<Shared> shared_;
  std::size_t index_;
  Server* server_;  // owned by shared_->servers, which never erases
};

ConnectResult FakeNetwork::Connect(std::string_view host, std::uint16_t port,
                                   std::chrono::milliseconds timeout) {
  connectTimeouts_.push_back(timeout);
  // Runs before the mutex is taken, so the hook may call Connections() or SetServer() without
  // locking itself out.
  if (onConnect_) onConnect_();
  std::lock_guard lock(shared_->mutex);
  auto it = shared_->servers.find({std::string(host), port});
  if (it == shared_->servers.end()) return {nullptr, ConnectFailure::Connect};
  if (it->second.failure != ConnectFailure::None) return {nullptr, it->second.failure};
  shared_->log.push_back(ConnectionLog{std::string(host), port, {}, false, false, {}});
  return {std::make_unique<Connection>(shared_, shared_->log.size() - 1, &it->second),
          ConnectFailure::None};
}

void FakeNetwork::SetServer(const std::string& host, std::uint16_t port, Server server) {
  std::lock_guard lock(shared_->mutex);
  // Assigning over an existing entry keeps its address, so connections already open go on with the
  // new script.
  shared_->servers[{host, port}] = std::move(server);
}

ReceiveResult FakeNetwork::Data(std::string_view text) {
  return {ReceiveStatus::Data, {text.begin(), text.end()}};
}

std::vector<FakeNetwork::ConnectionLog> FakeNetwork::Connections() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->log;
}

std::vector<std::chrono::milliseconds> FakeNetwork::ConnectTimeouts() const {
  return connectTimeouts_;
}

}  // namespace orv
