#pragma once
// POP3 mailbox client: log in, count the messages of the maildrop, log out.
// Each reply is exactly one receive of at most 1024 bytes; replies are only
// tested for a leading "-ERR".
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/Network.h"

namespace orv {

struct Pop3Options {
  std::chrono::milliseconds connectTimeout{15000};
  std::chrono::milliseconds replyTimeout{30000};
  // Ask the server's capabilities after the greeting and switch to TLS when
  // it offers STLS. Once chosen, TLS is never given up for plain text.
  bool useStls = true;
};

class CPop3Mailbox {
 public:
  static constexpr std::size_t kReceiveBufferSize = 1024;

  enum class Step { Greeting, User, Pass, Stat, Quit, Stls };

  explicit CPop3Mailbox(Network& network, Pop3Options options = {});
  ~CPop3Mailbox();
  CPop3Mailbox(const CPop3Mailbox&) = delete;
  CPop3Mailbox& operator=(const CPop3Mailbox&) = delete;

  // Stores host and port when a host is given; otherwise changes nothing.
  void SetServer(std::optional<std::string_view> host, unsigned port);
  // Stores both when both are given; otherwise changes nothing.
  void SetAccount(std::optional<std::string_view> user, std::optional<std::string_view> password);

  bool Open();
  int CountMessages();
  bool Close();
  bool ReadReply(Step step);

  // The SHA-256 (hex pairs) of a server certificate the user chose to trust
  // although the system does not; empty for none.
  void SetTrustedCertificate(std::string_view sha256) { trustedCertificate_ = std::string(sha256); }
  // The SHA-256 of the certificate that made the last Open fail because
  // nothing vouches for it; empty when Open failed otherwise or succeeded.
  const std::string& UntrustedCertificate() const { return untrustedCertificate_; }

  const std::string& LastError() const { return lastError_; }
  const std::string& LastReply() const { return lastReply_; }
  bool Connected() const { return connected_; }
  // True when the current (or last) session runs over TLS.
  bool Secure() const { return secure_; }

 private:
  void Send(std::string_view line);
  void Fail(std::string_view text);
  void Disconnect();
  // CAPA and, when offered, STLS; false when the connection must be given up.
  bool NegotiateTls();
  // Whether the capability list offers STLS; nullopt when the answer did not
  // arrive whole and alone (the dialogue can then no longer be trusted).
  std::optional<bool> ServerOffersStls();

  Network& network_;
  Pop3Options options_;
  std::string lastError_ = "OK";
  std::string lastReply_;
  bool connected_ = false;
  bool secure_ = false;
  unsigned port_ = 110;
  std::string server_;
  std::string user_;
  std::string password_;
  std::string trustedCertificate_;
  std::string untrustedCertificate_;
  std::unique_ptr<TcpConnection> socket_;
};

// Failure texts, one per failing step.
namespace pop3 {
inline constexpr const char* kNoSocket = "Unable to create the socket.";
inline constexpr const char* kNoConnection = "Unable to connect to server";
inline constexpr const char* kSocketError = "Socket Error";
inline constexpr const char* kGreetingError = "Server didn't connect";
inline constexpr const char* kUserError = "Bad user name";
inline constexpr const char* kPassError = "Invalid username/password combination";
inline constexpr const char* kStatError = "STATus couldn't be retrieved";
inline constexpr const char* kQuitError = "Error while QUITting";
}  // namespace pop3

}  // namespace orv
