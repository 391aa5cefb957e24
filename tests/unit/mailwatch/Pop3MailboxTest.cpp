/*
 * Plays scripted POP3 sessions against CPop3Mailbox through a fake network. Client queues the
 * server's replies and returns a mailbox that is set up but not yet opened. Replies are used up in
 * the order of the dialogue: greeting, USER, PASS, STAT and QUIT, with CAPA and STLS after the
 * greeting when useStls is set. Tests call Open, CountMessages and Close, then compare LastError
 * and the lines that were sent. Failures are plain results, not exceptions: false from Open and
 * Close, -1 from CountMessages.
 */
#include <gtest/gtest.h>

#include "mailwatch/Pop3Mailbox.h"
#include "platform/debug/Debug.h"
#include "platform/net/fake/FakeNetwork.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using Replies = std::deque<ReceiveResult>;

ReceiveResult R(std::string_view text) { return FakeNetwork::Data(text); }

struct Pop3Test : ::testing::Test {
  FakeNetwork net;
  // Connect time-out, receive time-out and useStls. The two times differ so that mixing them up
  // would show. The STLS tests switch the last one on before they create a client.
  Pop3Options options{std::chrono::milliseconds(1500), std::chrono::milliseconds(2500), false};

  // Each call puts a new script on the same address. Connections of earlier clients stay in the
  // fake network's list, so their index goes on counting within a test.
  std::unique_ptr<CPop3Mailbox> Client(Replies replies, std::string user = "bob",
                                       std::string password = "s3cret") {
    net.SetServer("mail.example", 110, {std::move(replies)});
    auto client = std::make_unique<CPop3Mailbox>(net, options);
    client->SetServer("mail.example", 110);
    client->SetAccount(user, password);
    return client;
  }
  // What was sent on the given connection, by default the latest one.
  std::vector<std::string> Sent(std::size_t connection = SIZE_MAX) {
    const auto all = net.Connections();
    // Without any connection, size() - 1 wraps round to SIZE_MAX and at() throws, which fails the
    // test instead of reading past the end.
    return all.at(connection == SIZE_MAX ? all.size() - 1 : connection).sent;
  }
  bool LatestClosed() { return net.Connections().back().closed; }
};

TEST_F(Pop3Test, FullDialogueCountsAndQuits) {
  auto client = Client(
      {R("+OK ready\r\n"), R("+OK\r\n"), R("+OK\r\n"), R("+OK 2 320\r\n"), R("+OK bye\r\n")});
  ASSERT_TRUE(client->Open());
  EXPECT_TRUE(client->Connected());
  EXPECT_TRUE(client->Open()) << "a second Open while connected exchanges nothing";
  EXPECT_EQ(client->CountMessages(), 2);
  EXPECT_TRUE(client->Close());
  EXPECT_FALSE(client->Connected());
  EXPECT_EQ(client->LastError(), "OK");
  ASSERT_EQ(net.Connections().size(), 1u);
  EXPECT_EQ(Sent(),
            (std::vector<std::string>{"USER bob\r\n", "PASS s3cret\r\n", "STAT\r\n", "QUIT\r\n"}));
  EXPECT_TRUE(net.Connections()[0].closed);
  EXPECT_EQ(net.ConnectTimeouts(), std::vector{std::chrono::milliseconds(1500)});
  const auto connections = net.Connections();
  // One receive each for the greeting, USER, PASS, STAT and QUIT; the second Open added none.
  EXPECT_EQ(connections[0].receiveTimeouts.size(), 5u);
  for (auto timeout : connections[0].receiveTimeouts) EXPECT_EQ(timeout, 2500ms);
}

TEST_F(Pop3Test, OpenFailuresSetTheirTextAndStopTheDialogue) {
  struct Case {
    const char* name;
    Replies replies;
    std::string error;
    std::vector<std::string> sent;
  };
  // When a step is refused, the lines sent end with that step, and no QUIT follows.
  const std::vector<Case> cases = {
      {"greeting -ERR", {R("-ERR busy\r\n")}, "Server didn't connect", {}},
      {"USER -ERR", {R("+OK\r\n"), R("-ERR who?\r\n")}, "Bad user name", {"USER bob\r\n"}},
      {"PASS -ERR",
       {R("+OK\r\n"), R("+OK\r\n"), R("-ERR [AUTH] nope\r\n")},
       "Invalid username/password combination",
       {"USER bob\r\n", "PASS s3cret\r\n"}},
      {"receive error", {FakeNetwork::Status(ReceiveStatus::Error)}, "Socket Error", {}},
      {"no answer in time",
       {R("+OK\r\n"), FakeNetwork::Status(ReceiveStatus::TimedOut)},
       "Socket Error",
       {"USER bob\r\n"}},
      {"-ERR is case-sensitive: -err passes",
       {R("-err odd\r\n"), R("+OK\r\n"), R("+OK\r\n")},
       "OK",
       {"USER bob\r\n", "PASS s3cret\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = Client(c.replies);
    // The error text "OK" also marks the case in which Open has to succeed.
    EXPECT_EQ(client->Open(), c.error == "OK");
    EXPECT_EQ(client->LastError(), c.error);
    EXPECT_EQ(Sent(), c.sent);
    // The successful client is still connected here and logs out in its destructor at the end of
    // the round.
    if (c.error != "OK") {
      EXPECT_TRUE(LatestClosed());
      EXPECT_FALSE(client->Connected());
    }
  }
}

TEST_F(Pop3Test, ConnectionFailures) {
  CPop3Mailbox client(net, options);
  client.SetServer("nowhere.example", 110);
  client.SetAccount("bob", "pw");
  EXPECT_FALSE(client.Open());
  EXPECT_EQ(client.LastError(), "Unable to connect to server");
  // No replies are needed: creating the socket already fails. The client is the one that failed
  // above, so a failed Open must leave it ready for another try.
  net.SetServer("nosocket.example", 110, {{}, ConnectFailure::CreateSocket});
  client.SetServer("nosocket.example", 110);
  EXPECT_FALSE(client.Open());
  EXPECT_EQ(client.LastError(), "Unable to create the socket.");
}

TEST_F(Pop3Test, StatReplies) {
  struct Case {
    ReceiveResult reply;
    int count;
    std::string error;
  };
  // Only the first number counts, so "+OK 3 4512" gives 3. A count of -1 comes with an error text
  // only if the server refused STAT; a reply without a number, or an empty one after the server
  // closed, leaves "OK". The 5 in the refused reply is not taken as a count. A number too large
  // for int stops at 0x7FFFFFFF.
  const std::vector<Case> cases = {
      {R("+OK 3 4512\r\n"), 3, "OK"},
      {R("+OK 0 0\r\n"), 0, "OK"},
      {R("+OK mailbox\r\n"), -1, "OK"},
      {R("-ERR 5 locked\r\n"), -1, "STATus couldn't be retrieved"},
      {FakeNetwork::Status(ReceiveStatus::Closed), -1, "OK"},
      {R("+OK 99999999999999 1\r\n"), 0x7FFFFFFF, "OK"},
  };
  for (const Case& c : cases) {
    auto client = Client({R("+OK\r\n"), R("+OK\r\n"), R("+OK\r\n"), c.reply});
    ASSERT_TRUE(client->Open());
    EXPECT_EQ(client->CountMessages(), c.count);
    EXPECT_EQ(client->LastError(), c.error);
  }
}

TEST_F(Pop3Test, RepliesAreOneReceiveEach) {
  // 1024 bytes of greeting; the rest of it is read as the reply to USER.
  const std::string greeting = "+OK " + std::string(1020, 'x') + "-ERR tail\r\n";
  auto client = Client({R(greeting)});
  EXPECT_FALSE(client->Open());
  EXPECT_EQ(client->LastError(), "Bad user name");
  EXPECT_EQ(client->LastReply(), "-ERR tail\r\n");

  // An empty reply (the server closed) passes; the count then finds no digit.
  auto closing = Client({R("+OK\r\n"), R("+OK\r\n")});
  // Only two replies are queued, so the one to PASS comes back empty.
  EXPECT_TRUE(closing->Open());
  EXPECT_EQ(closing->LastReply(), "");
  EXPECT_EQ(closing->CountMessages(), -1);
}

TEST_F(Pop3Test, CloseAndDestructor) {
  {
    CPop3Mailbox idle(net, options);
    // Closing without a connection counts as success and contacts nobody.
    EXPECT_TRUE(idle.Close());
    EXPECT_EQ(idle.CountMessages(), -1) << "STAT without a connection fails as a receive";
    EXPECT_EQ(idle.LastError(), "Socket Error");
  }
  EXPECT_TRUE(net.Connections().empty());

  auto client = Client({R("+OK\r\n"), R("+OK\r\n"), R("+OK\r\n"), R("-ERR no\r\n")});
  ASSERT_TRUE(client->Open());
  // A refused QUIT makes Close return false, but the connection is closed all the same.
  EXPECT_FALSE(client->Close());
  EXPECT_EQ(client->LastError(), "Error while QUITting");
  EXPECT_FALSE(client->Connected());
  EXPECT_TRUE(net.Connections()[0].closed);

  auto dropped = Client({R("+OK\r\n"), R("+OK\r\n"), R("+OK\r\n"), R("+OK\r\n")});
  ASSERT_TRUE(dropped->Open());
  dropped.reset();
  // Index 1, because the idle client never connected and the refused one was connection 0.
  EXPECT_EQ(Sent(1).back(), "QUIT\r\n") << "destroying a connected client logs out";
  EXPECT_TRUE(net.Connections()[1].closed);
}

TEST_F(Pop3Test, SettersIgnoreMissingArguments) {
  auto client = Client({R("+OK\r\n"), R("+OK\r\n"), R("+OK\r\n")});
  // One missing argument voids the whole call: port 25 is dropped together with the missing
  // server, and "eve" together with the missing password.
  client->SetServer(std::nullopt, 25);
  client->SetAccount("eve", std::nullopt);
  client->SetAccount(std::nullopt, "x");
  ASSERT_TRUE(client->Open());
  EXPECT_EQ(net.Connections()[0].port, 110);
  EXPECT_EQ(Sent()[0], "USER bob\r\n");
}

TEST_F(Pop3Test, LineBreaksInTheAccountNeverReachTheServer) {
  struct Case {
    std::string user, password, error;
  };
  // POP3 commands end at a line break, so the first user name would put a second command, DELE 1,
  // into the session. A bare LF, a lone CR and a NUL are refused too. The explicit length 5 keeps
  // the NUL and the x, which a plain C string would lose.
  const std::vector<Case> cases = {
      {"bob\r\nDELE 1", "pw", "Bad user name"},
      {"bob\nDELE 1", "pw", "Bad user name"},
      {std::string("bob\0x", 5), "pw", "Bad user name"},
      {"bob", "pw\r\nDELE 1", "Invalid username/password combination"},
      {"bob", "pw\r", "Invalid username/password combination"},
  };
  for (const Case& c : cases) {
    auto client = Client({R("+OK\r\n"), R("+OK\r\n"), R("+OK\r\n")}, c.user, c.password);
    EXPECT_FALSE(client->Open());
    EXPECT_EQ(client->LastError(), c.error);
  }
  EXPECT_TRUE(net.Connections().empty()) << "refused before any contact";
}

TEST_F(Pop3Test, PasswordStaysOutOfDebugLinesAndErrors) {
  std::vector<std::string> lines;
  SetDebugSink([&](std::string_view, std::string_view text) { lines.emplace_back(text); });
  auto client = Client({R("+OK\r\n"), R("+OK\r\n"), R("-ERR bad\r\n")}, "bob", "Pa55word!");
  EXPECT_FALSE(client->Open());
  // Runs without a connection, so whatever it logs is searched as well.
  client->CountMessages();
  // The sink holds a reference to lines and must be gone before lines is destroyed.
  SetDebugSink({});
  // With no lines at all, the loop below would pass without checking anything.
  EXPECT_FALSE(lines.empty());
  for (const auto& line : lines) EXPECT_EQ(line.find("Pa55word!"), std::string::npos) << line;
  EXPECT_EQ(client->LastError().find("Pa55word!"), std::string::npos);
  EXPECT_EQ(client->LastReply().find("Pa55word!"), std::string::npos);
}

TEST_F(Pop3Test, StlsIsUsedWhenOfferedAndNeverGivenUp) {
  options.useStls = true;
  // Offered (capability list split over two receives): TLS, then the login.
  auto secure = Client({R("+OK\r\n"), R("+OK\r\nTOP\r\nST"), R("LS\r\nUSER\r\n.\r\n"),
                        R("+OK go\r\n"), R("+OK\r\n"), R("+OK\r\n")});
  ASSERT_TRUE(secure->Open());
  EXPECT_TRUE(secure->Secure());
  EXPECT_TRUE(net.Connections()[0].tls);
  // CAPA and STLS go out before encryption starts; the account follows only after the switch to
  // TLS.
  EXPECT_EQ(Sent(0),
            (std::vector<std::string>{"CAPA\r\n", "STLS\r\n", "USER bob\r\n", "PASS s3cret\r\n"}));

  // Not offered, or no CAPA at all: the dialogue goes on in plain text.
  auto plain = Client({R("+OK\r\n"), R("-ERR unknown\r\n"), R("+OK\r\n"), R("+OK\r\n")});
  ASSERT_TRUE(plain->Open());
  EXPECT_FALSE(plain->Secure());

  // Offered but the handshake fails (say, an untrusted certificate): the
  // check fails and the password is never sent.
  FakeNetwork::Server broken{{R("+OK\r\n"), R("+OK\r\nSTLS\r\n.\r\n"), R("+OK\r\n")}};
  broken.tlsWorks = false;
  // The server accepts STLS with its third reply, so it is the handshake itself that fails.
  net.SetServer("mail.example", 110, broken);
  CPop3Mailbox refused(net, options);
  refused.SetServer("mail.example", 110);
  refused.SetAccount("bob", "s3cret");
  EXPECT_FALSE(refused.Open());
  EXPECT_EQ(refused.LastError(), "Unable to connect to server");
  // Connection 2 follows the secure and the plain one.
  EXPECT_EQ(Sent(2), (std::vector<std::string>{"CAPA\r\n", "STLS\r\n"}));

  // STLS refused after being offered: no fallback either.
  auto denied = Client({R("+OK\r\n"), R("+OK\r\nSTLS\r\n.\r\n"), R("-ERR not now\r\n")});
  EXPECT_FALSE(denied->Open());
  EXPECT_EQ(denied->LastError(), "Unable to connect to server");
  // CAPA and STLS only, so the account stayed back.
  EXPECT_EQ(Sent(3).size(), 2u);
}

TEST_F(Pop3Test, UntrustedCertificateFailsUnlessItIsTheTrustedOne) {
  options.useStls = true;
  // Builds a fresh script for each of the three connections.
  auto server = [] {
    FakeNetwork::Server s{
        {R("+OK\r\n"), R("+OK\r\nSTLS\r\n.\r\n"), R("+OK\r\n"), R("+OK\r\n"), R("+OK\r\n")}};
    s.certificateSha256 = "AB:CD:EF";
    s.certificateTrusted = false;
    return s;
  };
  net.SetServer("mail.example", 110, server());
  CPop3Mailbox client(net, options);
  client.SetServer("mail.example", 110);
  client.SetAccount("bob", "s3cret");
  EXPECT_FALSE(client.Open());
  EXPECT_EQ(client.LastError(), "Unable to connect to server");
  // The fingerprint of the refused certificate is kept, so a caller can learn which one was turned
  // down.
  EXPECT_EQ(client.UntrustedCertificate(), "AB:CD:EF");
  EXPECT_EQ(Sent(0), (std::vector<std::string>{"CAPA\r\n", "STLS\r\n"}));

  // Letter case does not matter: "ab:cd:ef" matches "AB:CD:EF". The wrong pin fails just as no pin
  // did. The matching one comes last, so the success also has to clear the fingerprint kept from
  // the failure before it.
  for (const char* pin : {"00:11:22", "ab:cd:ef"}) {
    net.SetServer("mail.example", 110, server());
    client.SetTrustedCertificate(pin);
    const bool trusted = std::string_view(pin) == "ab:cd:ef";
    EXPECT_EQ(client.Open(), trusted) << pin;
    EXPECT_EQ(client.Secure(), trusted);
    EXPECT_EQ(client.UntrustedCertificate(), trusted ? "" : "AB:CD:EF");
  }
  EXPECT_EQ(Sent().back(), "PASS s3cret\r\n");
  EXPECT_TRUE(net.Connections().back().tls);
}

TEST_F(Pop3Test, AnIncompleteCapabilityAnswerEndsTheCheck) {
  // Whatever is left of a broken capability answer would be read as the
  // reply to USER: the check fails instead, before the account is sent.
  options.useStls = true;
  std::string oversized = "+OK\r\n";
  while (oversized.size() < 9000) oversized += "X-CAPABILITY-PADDING\r\n";
  // The answer ends properly with its dot line, so its length alone makes it fail.
  oversized += ".\r\n";
  struct Case {
    const char* name;
    Replies replies;
  };
  // Except where the server closes, good replies follow the broken answer. A client that carried
  // on would send more than CAPA and be caught by the check below.
  const std::vector<Case> cases = {
      {"time-out mid-answer",
       {R("+OK\r\n"), R("+OK\r\nTOP\r\n"), FakeNetwork::Status(ReceiveStatus::TimedOut),
        R("USER\r\n.\r\n"), R("+OK\r\n"), R("+OK\r\n")}},
      {"receive error",
       {R("+OK\r\n"), R("+OK\r\n"), FakeNetwork::Status(ReceiveStatus::Error), R("+OK\r\n")}},
      {"closed mid-answer", {R("+OK\r\n"), R("+OK\r\nTOP\r\n")}},
      {"longer than any capability list", {R("+OK\r\n"), R(oversized), R("+OK\r\n"), R("+OK\r\n")}},
      {"unasked bytes after the end",
       {R("+OK\r\n"), R("+OK\r\nUSER\r\n.\r\n+OK\r\n"), R("+OK\r\n"), R("+OK\r\n")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = Client(c.replies);
    EXPECT_FALSE(client->Open());
    EXPECT_EQ(client->LastError(), "Socket Error");
    EXPECT_EQ(Sent(), std::vector<std::string>{"CAPA\r\n"});
    EXPECT_TRUE(LatestClosed());
  }

  // Complete answers: a -ERR line, or lines ended by a bare LF.
  auto noCapa = Client({R("+OK\r\n"), R("-ERR what?\r\n"), R("+OK\r\n"), R("+OK\r\n")});
  EXPECT_TRUE(noCapa->Open());
  auto bareLf =
      Client({R("+OK\r\n"), R("+OK\nSTLS\n.\n"), R("+OK\r\n"), R("+OK\r\n"), R("+OK\r\n")});
  EXPECT_TRUE(bareLf->Open());
  // Shows that STLS was recognised between bare LFs, not merely that the login worked.
  EXPECT_TRUE(bareLf->Secure());
}

}  // namespace
}  // namespace orv
