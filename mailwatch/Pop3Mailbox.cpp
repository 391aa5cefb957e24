#include "mailwatch/Pop3Mailbox.h"

#include <algorithm>
#include <vector>

#include "platform/debug/Debug.h"

namespace orv {
namespace {

constexpr std::string_view kCategory = "orv.mail";
// Upper bound of a capability list; a longer answer ends the check.
constexpr std::size_t kMaxCapabilityBytes = 8192;

const char* FailureText(CPop3Mailbox::Step step) {
  switch (step) {
    case CPop3Mailbox::Step::Greeting:
      return pop3::kGreetingError;
    case CPop3Mailbox::Step::User:
      return pop3::kUserError;
    case CPop3Mailbox::Step::Pass:
      return pop3::kPassError;
    case CPop3Mailbox::Step::Stat:
      return pop3::kStatError;
    case CPop3Mailbox::Step::Quit:
      return pop3::kQuitError;
    case CPop3Mailbox::Step::Stls:
      return pop3::kNoConnection;
  }
  return pop3::kSocketError;
}

// A CR or LF would end the command early and let the rest of the text be
// read by the server as a command of its own; a NUL is never part of a name.
bool SafeInCommand(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool StartsWithErr(std::string_view reply) { return reply.substr(0, 4) == "-ERR"; }

// Where a capability answer stands after the bytes read so far.
enum class CapabilityAnswer { Incomplete, Complete, Overrun };

// A "-ERR" first line (no CAPA command) or the line "." ends the answer; a
// line may end in CR LF or a bare LF. Bytes after the end were never asked
// for and would be read as the next reply, so they make the answer unusable.
CapabilityAnswer ParseCapabilities(std::string_view text, bool& offersStls) {
  offersStls = false;
  bool first = true;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos;
       start = end + 1, first = false) {
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if ((first && StartsWithErr(line)) || (!first && line == ".")) {
      return end + 1 == text.size() ? CapabilityAnswer::Complete : CapabilityAnswer::Overrun;
    }
    std::string upper(line.substr(0, 5));
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (!first && (upper == "STLS" || upper == "STLS ")) offersStls = true;
  }
  return CapabilityAnswer::Incomplete;
}

}  // namespace

CPop3Mailbox::CPop3Mailbox(Network& network, Pop3Options options)
    : network_(network), options_(options) {}

CPop3Mailbox::~CPop3Mailbox() {
  if (connected_) Close();
}

void CPop3Mailbox::SetServer(std::optional<std::string_view> host, unsigned port) {
  if (!host) return;
  server_ = std::string(*host);
  port_ = port;
}

void CPop3Mailbox::SetAccount(std::optional<std::string_view> user,
                              std::optional<std::string_view> password) {
  if (!user || !password) return;
  user_ = std::string(*user);
  password_ = std::string(*password);
}

void CPop3Mailbox::Fail(std::string_view text) {
  lastError_ = std::string(text);
  DebugLine(kCategory, "POP3 " + server_ + ": " + lastError_);
}

void CPop3Mailbox::Send(std::string_view line) {
  if (!socket_) return;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
  // A failed send shows in the read that follows.
  socket_->SendAll({bytes, line.size()}, options_.replyTimeout);
}

void CPop3Mailbox::Disconnect() {
  if (socket_) socket_->Close();
  socket_.reset();
}

bool CPop3Mailbox::ReadReply(Step step) {
  if (!socket_) {
    Fail(pop3::kSocketError);
    return false;
  }
  const ReceiveResult result = socket_->Receive(kReceiveBufferSize, options_.replyTimeout);
  if (result.status == ReceiveStatus::Error || result.status == ReceiveStatus::TimedOut) {
    if (result.status == ReceiveStatus::TimedOut) DebugLine(kCategory, "POP3 reply timed out");
    Fail(pop3::kSocketError);
    return false;
  }
  lastReply_.assign(result.bytes.begin(), result.bytes.end());
  if (StartsWithErr(lastReply_)) {
    Fail(FailureText(step));
    return false;
  }
  return true;
}

std::optional<bool> CPop3Mailbox::ServerOffersStls() {
  Send("CAPA\r\n");
  std::string answer;
  bool offersStls = false;
  for (;;) {
    const ReceiveResult result = socket_->Receive(kReceiveBufferSize, options_.replyTimeout);
    if (result.status != ReceiveStatus::Data) {
      DebugLine(kCategory, "POP3 capability answer ended early");
      return std::nullopt;
    }
    answer.append(result.bytes.begin(), result.bytes.end());
    const CapabilityAnswer state = answer.size() > kMaxCapabilityBytes
                                       ? CapabilityAnswer::Overrun
                                       : ParseCapabilities(answer, offersStls);
    if (state == CapabilityAnswer::Complete) break;
    if (state == CapabilityAnswer::Overrun) {
      DebugLine(kCategory, "POP3 capability answer is too long or followed by unasked bytes");
      return std::nullopt;
    }
  }
  lastReply_ = answer;
  return offersStls;
}

bool CPop3Mailbox::NegotiateTls() {
  if (!options_.useStls) return true;
  // After a broken capability answer nobody knows which reply comes next:
  // the check ends rather than read the rest as the answer to USER.
  const std::optional<bool> offersStls = ServerOffersStls();
  if (!offersStls) {
    Fail(pop3::kSocketError);
    return false;
  }
  if (!*offersStls) return true;
  Send("STLS\r\n");
  if (!ReadReply(Step::Stls)) {
    Fail(pop3::kNoConnection);
    return false;
  }
  const TlsResult tls = socket_->StartTls(server_, trustedCertificate_, options_.connectTimeout);
  if (!tls.secure) {
    if (tls.untrusted) untrustedCertificate_ = tls.certificateSha256;
    Fail(pop3::kNoConnection);
    return false;
  }
  secure_ = true;
  return true;
}

bool CPop3Mailbox::Open() {
  if (connected_) return true;
  secure_ = false;
  untrustedCertificate_.clear();
  // Refuse settings that would smuggle a second command, before any contact.
  if (!SafeInCommand(user_)) {
    Fail(pop3::kUserError);
    return false;
  }
  if (!SafeInCommand(password_)) {
    Fail(pop3::kPassError);
    return false;
  }
  ConnectResult connection =
      network_.Connect(server_, static_cast<std::uint16_t>(port_), options_.connectTimeout);
  if (!connection.connection) {
    Fail(connection.failure == ConnectFailure::CreateSocket ? pop3::kNoSocket
                                                            : pop3::kNoConnection);
    return false;
  }
  socket_ = std::move(connection.connection);
  if (!ReadReply(Step::Greeting) || !NegotiateTls()) {
    Disconnect();
    return false;
  }
  Send("USER " + user_ + "\r\n");
  if (!ReadReply(Step::User)) {
    Disconnect();
    return false;
  }
  std::string pass = "PASS " + password_ + "\r\n";
  Send(pass);
  std::fill(pass.begin(), pass.end(), '\0');
  if (!ReadReply(Step::Pass)) {
    Disconnect();
    return false;
  }
  connected_ = true;
  return true;
}

int CPop3Mailbox::CountMessages() {
  Send("STAT\r\n");
  if (!ReadReply(Step::Stat)) return -1;
  const std::size_t first = lastReply_.find_first_of("0123456789");
  if (first == std::string::npos) return -1;
  // Digits beyond what an int holds saturate rather than wrap.
  long long count = 0;
  for (std::size_t i = first; i < lastReply_.size() && lastReply_[i] >= '0' && lastReply_[i] <= '9';
       ++i) {
    count = std::min<long long>(count * 10 + (lastReply_[i] - '0'), 0x7FFFFFFF);
  }
  return static_cast<int>(count);
}

bool CPop3Mailbox::Close() {
  if (!connected_) return true;
  Send("QUIT\r\n");
  const bool ok = ReadReply(Step::Quit);
  Disconnect();
  connected_ = false;
  return ok;
}

}  // namespace orv
