// Fuzz target of the POP3 client's handling of server replies: any sequence of
// replies (split anywhere, with errors, time-outs and hang-ups between them)
// runs the whole check without a crash, and the client keeps its promises:
// the password never goes out in the clear once STLS was asked for, a failed
// login leaves nothing open, and a count is -1 or more.
//
// Input: byte 0 holds flags (bit 0 use STLS, bit 1 the TLS handshake works,
// bit 2 the certificate is trusted by the system, bit 3 the user trusts it);
// then records of a 2-byte big-endian length and that many reply bytes. The
// lengths 0xFFFF, 0xFFFE and 0xFFFD stand for a receive error, a time-out and
// the server closing the connection.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mailwatch/Pop3Mailbox.h"
#include "platform/debug/Debug.h"
#include "platform/net/fake/FakeNetwork.h"

namespace {

constexpr std::string_view kFingerprint = "0A:0B:0C";

orv::FakeNetwork::Server ServerFrom(const std::uint8_t* data, std::size_t size) {
  orv::FakeNetwork::Server server;
  const std::uint8_t flags = size > 0 ? data[0] : 0;
  server.tlsWorks = (flags & 2) != 0;
  server.certificateTrusted = (flags & 4) != 0;
  server.certificateSha256 = std::string(kFingerprint);
  for (std::size_t at = 1; at + 2 <= size;) {
    const unsigned length = (data[at] << 8) | data[at + 1];
    at += 2;
    if (length >= 0xFFFD) {
      const orv::ReceiveStatus status = length == 0xFFFF   ? orv::ReceiveStatus::Error
                                        : length == 0xFFFE ? orv::ReceiveStatus::TimedOut
                                                           : orv::ReceiveStatus::Closed;
      server.replies.push_back(orv::FakeNetwork::Status(status));
      continue;
    }
    const std::size_t take = std::min<std::size_t>(length, size - at);
    server.replies.push_back(
        orv::FakeNetwork::Data(std::string_view(reinterpret_cast<const char*>(data + at), take)));
    at += take;
  }
  return server;
}

bool Sent(const orv::FakeNetwork::ConnectionLog& log, std::string_view command) {
  for (const std::string& line : log.sent) {
    if (line.rfind(command, 0) == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orv::SetDebugSink([](std::string_view, std::string_view) {});
  const std::uint8_t flags = size > 0 ? data[0] : 0;
  orv::FakeNetwork network;
  network.SetServer("pop.example", 110, ServerFrom(data, size));
  orv::Pop3Options options;
  options.useStls = (flags & 1) != 0;
  {
    orv::CPop3Mailbox client(network, options);
    client.SetServer("pop.example", 110);
    client.SetAccount("user", "password");
    if ((flags & 8) != 0) client.SetTrustedCertificate(kFingerprint);
    const bool opened = client.Open();
    const auto log = network.Connections().at(0);
    if (opened != client.Connected()) std::abort();
    if (!opened && !log.closed) std::abort();
    if (Sent(log, "STLS") && Sent(log, "PASS") && !log.tls) std::abort();
    if (!client.UntrustedCertificate().empty() && Sent(log, "PASS")) std::abort();
    if (client.CountMessages() < -1) std::abort();
    client.Close();
    if (client.Connected() || !network.Connections().at(0).closed) std::abort();
  }
  orv::SetDebugSink({});
  return 0;
}
