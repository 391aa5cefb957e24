// The mail checker against a real dovecot POP3 server on loopback.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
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

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::DovecotServer;

QApplication& App() {
  static int argc = 1;
  static char name[] = "mailwatch_dovecot_test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

class DovecotMailTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!DovecotServer::Available()) return;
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
    App();
  }

  static inline DovecotServer* server_ = nullptr;
  LinuxNetwork network;
};

// The dialog of the mail checker on fakes for everything but the network.
struct Checker {
  FakeClock clock;
  FakeWindowSystem windows{clock};
  FakeRegistry registry;
  FakeMessageBoxes boxes;
  FakeDataProtection crypto;
  HWND hub;
  std::unique_ptr<CMailWatchDlg> dlg;

  Checker(Network& network, const std::string& user, const std::string& password,
          std::uint16_t port) {
    const Hive hkcu = Hive::CurrentUser;
    registry.CreateKey(hkcu, reg::kSuiteKey);
    WriteDword(registry, hkcu, reg::kSuiteKey, reg::kMailWatchOption, 1);
    WriteDword(registry, hkcu, reg::kSuiteKey, reg::kMailPortNumber, port);
    WriteString(registry, hkcu, reg::kSuiteKey, reg::kMailUserId, user);
    WriteString(registry, hkcu, reg::kSuiteKey, reg::kMailServer, "127.0.0.1");
    WriteString(registry, hkcu, reg::kSuiteKey, reg::kMailPassword, password);
    hub = windows.AddForeignWindow(kClassHub);
    MailWatchServices services{
        registry, windows, boxes, network, &crypto, "/nonexistent/autostart", Pop3Options{}};
    CMailWatchApp app(services);
    EXPECT_TRUE(app.InitInstance());
    dlg = app.CreateMainDialog();
  }
  std::vector<LPARAM> Reports() {
    const UINT msg = windows.RegisterWindowMessage(kMsgOrvMailWatch);
    std::vector<LPARAM> out;
    for (const auto& r : windows.MessagesTo(hub)) {
      if (r.msg == msg) out.push_back(r.lParam);
    }
    return out;
  }
  std::optional<DWORD> Valid() {
    return ReadDword(registry, Hive::CurrentUser, reg::kSuiteKey, reg::kMailValidAccount);
  }
};

TEST_F(DovecotMailTest, CountsTheMaildrop) {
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
  for (const Case& c : {Case{"alice", 1}, Case{"empty", 0}}) {
    Checker checker(network, c.user, "secret", server_->Port());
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
  EXPECT_EQ(checker.Reports(), std::vector<LPARAM>{0});
  EXPECT_EQ(checker.dlg->PollingTimer(), 0u);
  EXPECT_EQ(checker.Valid(), 0u);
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
  CPop3Mailbox untrusted(network);
  untrusted.SetServer("127.0.0.1", server.Port());
  untrusted.SetAccount("alice", "secret");
  EXPECT_FALSE(untrusted.Open());
  EXPECT_EQ(untrusted.LastError(), "Unable to connect to server");

  ::setenv("SSL_CERT_FILE", server.Certificate().c_str(), 1);
  for (const char* host : {"127.0.0.1", "localhost"}) {
    CPop3Mailbox trusted(network);
    trusted.SetServer(host, server.Port());
    trusted.SetAccount("alice", "secret");
    ASSERT_TRUE(trusted.Open()) << host << ": " << trusted.LastError();
    EXPECT_TRUE(trusted.Secure());
    EXPECT_EQ(trusted.CountMessages(), 3);
    EXPECT_TRUE(trusted.Close());
  }
  ::unsetenv("SSL_CERT_FILE");
  ::unsetenv("SSL_CERT_DIR");
}

}  // namespace
}  // namespace orv
