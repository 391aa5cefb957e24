// The mail checker against a real dovecot POP3 server on loopback.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <cstdio>
#include <cstdlib>

#include "DovecotServer.h"
#include "common/Messages.h"
#include "common/RegistryNames.h"
#include "mailwatch/MailWatchApp.h"
#include "platform/clock/fake/FakeClock.h"
#include "platform/crypto/fake/FakeDataProtection.h"
#include "platform/net/linux/LinuxNetwork.h"
#include "platform/registry/fake/FakeRegistry.h"
#include "platform/ui/fake/FakeMessageBoxes.h"
#include "platform/window/fake/FakeWindowSystem.h"
#include "tests/support/RequireServer.h"
#include "tests/support/TestApplication.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::DovecotServer;

// Tests that share one plain-text dovecot, started once for the suite because they only read from
// it. The TLS tests stand outside this fixture and start servers of their own.
class DovecotMailTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without dovecot the pointer stays null, and SetUp skips each test before using it.
    if (!DovecotServer::Available()) return;
    // Each account is paired with the number of messages in its maildrop; the final false leaves
    // STLS out.
    server_ = new DovecotServer({{{"alice", 3}, {"empty", 0}}, false});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ORV_SKIP_UNLESS_INSTALLED(DovecotServer::Program());
    ASSERT_TRUE(server_ && server_->Running()) << "dovecot is installed but did not start:\n"
                                               << (server_ ? server_->Log() : "");
    test::App();
  }

  static inline DovecotServer* server_ = nullptr;
  LinuxNetwork network;
};

// The dialog of the mail checker on fakes for everything but the network.
struct Checker {
  FakeClock clock;
  // Takes the clock above by reference, so the clock must be declared first.
  FakeWindowSystem windows{clock};
  FakeRegistry registry;
  FakeMessageBoxes boxes;
  FakeDataProtection crypto;
  HWND hub;
  // Declared last and so destroyed first, while the fakes it works on still exist.
  std::unique_ptr<CMailWatchDlg> dlg;

  Checker(Network& network, const std::string& user, const std::string& password,
          std::uint16_t port, Pop3Options pop3 = {}) {
    const Hive hkcu = Hive::CurrentUser;
    // The settings must be in the registry before InitInstance and CreateMainDialog run below,
    // since the dialog gets its account and port from there.
    registry.CreateKey(hkcu, reg::kSuiteKey);
    WriteDword(registry, hkcu, reg::kSuiteKey, reg::kMailWatchOption, 1);
    WriteDword(registry, hkcu, reg::kSuiteKey, reg::kMailPortNumber, port);
    WriteString(registry, hkcu, reg::kSuiteKey, reg::kMailUserId, user);
    WriteString(registry, hkcu, reg::kSuiteKey, reg::kMailServer, "127.0.0.1");
    WriteString(registry, hkcu, reg::kSuiteKey, reg::kMailPassword, password);
    // Stands in for the hub's window; Reports() reads back what was sent to it.
    hub = windows.AddForeignWindow(kClassHub);
    MailWatchServices services{registry, windows, boxes, network, &crypto, "/nonexistent/autostart",
                               pop3};
    CMailWatchApp app(services);
    // EXPECT and not ASSERT, because gtest's fatal assertions return from the function and cannot
    // be used in a constructor.
    EXPECT_TRUE(app.InitInstance());
    dlg = app.CreateMainDialog();
  }
  // The lParam of each report so far, in order. The list is never cleared, so tests compare the
  // whole history: {1} after one check that found mail, {1, 1} after a second.
  std::vector<LPARAM> Reports() {
    const UINT msg = windows.RegisterWindowMessage(kMsgOrvMailWatch);
    std::vector<LPARAM> out;
    for (const auto& r : windows.MessagesTo(hub)) {
      if (r.msg == msg) out.push_back(r.lParam);
    }
    return out;
  }
  // An empty result equals neither 0 nor 1, so a comparison with either also fails when there is
  // no value to read.
  std::optional<DWORD> Valid() {
    return ReadDword(registry, Hive::CurrentUser, reg::kSuiteKey, reg::kMailValidAccount);
  }
};

TEST_F(DovecotMailTest, CountsTheMaildrop) {
  // The empty account shows that a count of 0 comes from a successful login, not from a failure.
  for (const auto& [user, count] : {std::pair<std::string, int>{"alice", 3}, {"empty", 0}}) {
    CPop3Mailbox client(network);
    client.SetServer("127.0.0.1", server_->Port());
    client.SetAccount(user, "secret");
    ASSERT_TRUE(client.Open()) << client.LastError();
    EXPECT_EQ(client.CountMessages(), count) << user;
    EXPECT_TRUE(client.Close());
    EXPECT_FALSE(client.Secure()) << "this server offers no STLS";
  }
}

TEST_F(DovecotMailTest, OkReportsMailToTheHubAndPolls) {
  struct Case {
    std::string user;
    LPARAM report;
  };
  // The report says whether there is mail, not how much: alice has 3 messages and still gives 1.
  for (const Case& c : {Case{"alice", 1}, Case{"empty", 0}}) {
    Checker checker(network, c.user, "secret", server_->Port());
    // Confirms that the port written to the registry reached the dialog's field before OK is
    // pressed.
    ASSERT_EQ(qobject_cast<QLineEdit*>(checker.dlg->Control(idc::kPort))->text().toUInt(),
              server_->Port());
    checker.dlg->OnOK();
    EXPECT_TRUE(checker.boxes.Boxes().empty()) << checker.dlg->Pop3().LastError();
    EXPECT_EQ(checker.Reports(), std::vector<LPARAM>{c.report}) << c.user;
    EXPECT_EQ(checker.dlg->PollingTimer(), kTimerPop3);
    EXPECT_EQ(checker.Valid(), 1u);
    EXPECT_FALSE(checker.dlg->isVisible());
    // The next tick checks again.
    checker.clock.Advance(5min);
    // The fake clock replaces five real minutes of waiting; pumping then lets the due timer
    // message reach the dialog.
    checker.windows.Pump();
    EXPECT_EQ(checker.Reports(), (std::vector<LPARAM>{c.report, c.report}));
  }
}

// Runs last: a failed login makes dovecot hold back the next login from the
// same address for a few seconds.
TEST_F(DovecotMailTest, ZzWrongPasswordShowsTheFailureAndDoesNotPoll) {
  Checker checker(network, "alice", "wrong", server_->Port());
  checker.dlg->OnOK();
  EXPECT_EQ(checker.dlg->Pop3().LastError(), "Invalid username/password combination");
  ASSERT_EQ(checker.boxes.Boxes().size(), 1u);
  EXPECT_EQ(checker.boxes.Boxes()[0].caption, "Mail Checking Message");
  // A failed check reports 0, the same as an empty maildrop. The two differ in the stored valid
  // flag and in the polling timer, both 0 here.
  EXPECT_EQ(checker.Reports(), std::vector<LPARAM>{0});
  EXPECT_EQ(checker.dlg->PollingTimer(), 0u);
  EXPECT_EQ(checker.Valid(), 0u);
  // The password that was typed must not appear in the server's log. The search is for the bare
  // word, so any log line containing "wrong" would fail it too.
  EXPECT_EQ(server_->Log().find("wrong"), std::string::npos);
}

TEST(DovecotStls, TlsWhenOfferedVerifiedAgainstTrustedAuthorities) {
  ORV_SKIP_UNLESS_INSTALLED(DovecotServer::Program());
  DovecotServer server({{{"alice", 3}}, true});
  ASSERT_TRUE(server.Running()) << "dovecot is installed but did not start:\n" << server.Log();
  LinuxNetwork network;

  // The self-signed certificate is not trusted by the system: no login, and
  // no fallback to plain text.
  ::setenv("SSL_CERT_FILE", "/nonexistent.pem", 1);
  ::setenv("SSL_CERT_DIR", "/nonexistent", 1);
  // OpenSSL's certificate variables now point at paths that do not exist, so no authority can
  // vouch for the server.
  CPop3Mailbox untrusted(network);
  untrusted.SetServer("127.0.0.1", server.Port());
  untrusted.SetAccount("alice", "secret");
  EXPECT_FALSE(untrusted.Open());
  EXPECT_EQ(untrusted.LastError(), "Unable to connect to server");

  ::setenv("SSL_CERT_FILE", server.Certificate().c_str(), 1);
  // The certificate file now serves as its own authority. Both spellings of the host must match a
  // name in the certificate, the address as well as "localhost".
  for (const char* host : {"127.0.0.1", "localhost"}) {
    CPop3Mailbox trusted(network);
    trusted.SetServer(host, server.Port());
    trusted.SetAccount("alice", "secret");
    ASSERT_TRUE(trusted.Open()) << host << ": " << trusted.LastError();
    EXPECT_TRUE(trusted.Secure());
    EXPECT_EQ(trusted.CountMessages(), 3);
    EXPECT_TRUE(trusted.Close());
  }

  // A trusted certificate for another name is not trusted for this one.
  LinuxNetwork misnamed(
      [](const char*, const char* service, const addrinfo* hints, addrinfo** result) {
        // Resolves every name to loopback, so "mail.example" reaches the same server. Its
        // certificate is still trusted through SSL_CERT_FILE, which leaves the name as the only
        // reason to refuse it.
        return ::getaddrinfo("127.0.0.1", service, hints, result);
      });
  CPop3Mailbox other(misnamed);
  other.SetServer("mail.example", server.Port());
  other.SetAccount("alice", "secret");
  EXPECT_FALSE(other.Open());
  // Shows that the certificate was the cause, and not a connection that never came about.
  EXPECT_FALSE(other.UntrustedCertificate().empty());
  ::unsetenv("SSL_CERT_FILE");
  ::unsetenv("SSL_CERT_DIR");
}

// The server certificate's SHA-256 as openssl prints it: hex pairs.
std::string Fingerprint(const std::filesystem::path& certificate) {
  // Asks the openssl program, so the expected value does not come from the code under test.
  const std::string command =
      "openssl x509 -noout -fingerprint -sha256 -in '" + certificate.string() + "'";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  std::string text = read ? line : "";
  // The output has the form "sha256 Fingerprint=AB:CD:..."; only the part after the equals sign is
  // kept. Failed or unexpected output gives an empty string, which the length check in the test
  // catches.
  const auto equals = text.find('=');
  if (equals == std::string::npos) return {};
  text.erase(0, equals + 1);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The exact text of the question box, compared as a whole, so a change of wording in the dialog
// must be repeated here.
std::string TrustQuestion(const std::string& fingerprint) {
  return "The mail server's certificate is not trusted.\nSHA-256: " + fingerprint +
         "\nTrust this certificate for this mail server?";
}

// A self-signed certificate: the OK processing asks whether to trust it; Yes
// stores its fingerprint and checks again over TLS; timer checks never ask;
// once the server's certificate changes, checks fail again.
TEST(DovecotStls, UntrustedCertificateTrustedOnlyWhenTheUserSaysSo) {
  ORV_SKIP_UNLESS_INSTALLED(DovecotServer::Program());
  test::App();
  ::setenv("SSL_CERT_FILE", "/nonexistent.pem", 1);
  ::setenv("SSL_CERT_DIR", "/nonexistent", 1);
  auto server = std::make_unique<DovecotServer>(DovecotServer::Options{{{"alice", 3}}, true});
  ASSERT_TRUE(server->Running()) << "dovecot is installed but did not start:\n" << server->Log();
  // Kept because the replacement server must listen on the same port: the dialog's settings are
  // not changed.
  const std::uint16_t port = server->Port();
  const std::string first = Fingerprint(server->Certificate());
  // SHA-256 has 32 bytes: 64 hex digits plus 31 colons make 95 characters.
  ASSERT_EQ(first.size(), 95u) << first;
  LinuxNetwork network;
  Checker checker(network, "alice", "secret", port);
  // Reads the registry on each call, so it shows the value at that moment.
  auto storedPin = [&] {
    return ReadString(checker.registry, Hive::CurrentUser, reg::kSuiteKey, "MailTrustedCertSha256");
  };

  // The answer has to be set beforehand, because the box is shown and answered inside OnOK().
  checker.boxes.SetAnswer(IDYES);
  checker.dlg->OnOK();
  ASSERT_FALSE(checker.boxes.Boxes().empty());
  const FakeMessageBoxes::Box question = checker.boxes.Boxes()[0];
  EXPECT_EQ(question.caption, "Mail Checking Message");
  EXPECT_EQ(question.text, TrustQuestion(first));
  EXPECT_EQ(question.buttons, BoxButtons::YesNo);
  EXPECT_EQ(question.owner, checker.dlg->Hwnd());
  // The question is the only box: a failed second check would have added a failure box.
  EXPECT_EQ(checker.boxes.Boxes().size(), 1u) << "the repeated check succeeded";
  EXPECT_EQ(storedPin(), first);
  const auto pinValue =
      checker.registry.QueryValue(Hive::CurrentUser, reg::kSuiteKey, "MailTrustedCertSha256");
  ASSERT_TRUE(pinValue.has_value());
  EXPECT_EQ(pinValue->type, RegType::Sz);
  EXPECT_TRUE(checker.dlg->Pop3().Secure());
  EXPECT_EQ(checker.Reports(), std::vector<LPARAM>{1});
  EXPECT_EQ(checker.Valid(), 1u);
  EXPECT_EQ(checker.dlg->PollingTimer(), kTimerPop3);

  checker.clock.Advance(5min);
  checker.windows.Pump();
  EXPECT_EQ(checker.Reports(), (std::vector<LPARAM>{1, 1})) << "the stored certificate is trusted";

  // The same server with a new certificate.
  server.reset();
  // The old server is gone by now, which frees the port for this one.
  server = std::make_unique<DovecotServer>(DovecotServer::Options{{{"alice", 3}}, true, port});
  ASSERT_TRUE(server->Running()) << server->Log();
  const std::string second = Fingerprint(server->Certificate());
  // Without a different certificate the checks below would prove nothing.
  ASSERT_NE(second, first);
  checker.clock.Advance(5min);
  checker.windows.Pump();
  // The stored fingerprint no longer matches, so the third check reports 0 even though alice still
  // has mail.
  EXPECT_EQ(checker.Reports(), (std::vector<LPARAM>{1, 1, 0})) << "a changed certificate fails";
  EXPECT_EQ(checker.boxes.Boxes().size(), 1u) << "timer checks never ask";

  checker.boxes.SetAnswer(IDNO);
  checker.dlg->OnOK();
  // One box from the first OK, then two from this one: the question about the new certificate and,
  // after No, the failure text.
  ASSERT_EQ(checker.boxes.Boxes().size(), 3u);
  EXPECT_EQ(checker.boxes.Boxes()[1].text, TrustQuestion(second));
  EXPECT_EQ(checker.boxes.Boxes()[2].text, CMailWatchDlg::kFailureText);
  EXPECT_EQ(storedPin(), first) << "No keeps what was trusted before";
  EXPECT_EQ(checker.Reports(), (std::vector<LPARAM>{1, 1, 0, 0}));
  EXPECT_EQ(checker.Valid(), 0u);
  // The login has succeeded over TLS before, but this server refused certificate never led to one,
  // so the password must not be in its log.
  EXPECT_EQ(server->Log().find("secret"), std::string::npos);
  ::unsetenv("SSL_CERT_FILE");
  ::unsetenv("SSL_CERT_DIR");
}

}  // namespace
}  // namespace orv
