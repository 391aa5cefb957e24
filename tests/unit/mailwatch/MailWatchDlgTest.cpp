/*
 * Drives the mail checking dialog through whole sessions, with fakes for the registry, windows,
 * clock, network, message boxes and data protection. Start creates the application object and its
 * dialog; a test then sets controls, calls OnOK, advances the clock and calls Pump so that posted
 * messages and due timers are handled. The outcome is read from outside the dialog: stored values,
 * the autostart file, the lines sent to the mail server, the message boxes and the reports posted
 * to the hub window. The dialog itself is a real Qt window, so its controls behave as they do for
 * a user.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <fstream>

#include "common/Messages.h"
#include "common/RegistryNames.h"
#include "mailwatch/MailWatchApp.h"
#include "platform/clock/fake/FakeClock.h"
#include "platform/crypto/fake/FakeDataProtection.h"
#include "platform/net/fake/FakeNetwork.h"
#include "platform/registry/fake/FakeRegistry.h"
#include "platform/ui/fake/FakeMessageBoxes.h"
#include "platform/window/fake/FakeWindowSystem.h"
#include "tests/support/TestApplication.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
constexpr Hive kHkcu = Hive::CurrentUser;
const char* const kKey = reg::kSuiteKey;

ReceiveResult R(std::string_view text) { return FakeNetwork::Data(text); }

// Queues the replies in the order of the dialogue: greeting, USER, PASS, STAT, QUIT. Mailbox(3)
// answers STAT with "+OK 3 1200". With a refused password the list ends after three replies,
// because the client does not go on to STAT.
FakeNetwork::Server Mailbox(int messages, bool passwordOk = true) {
  FakeNetwork::Server server;
  server.replies = {R("+OK ready\r\n"), R("+OK\r\n"),
                    R(passwordOk ? "+OK logged in\r\n" : "-ERR [AUTH] failed\r\n")};
  if (passwordOk) {
    server.replies.push_back(R("+OK " + std::to_string(messages) + " 1200\r\n"));
    server.replies.push_back(R("+OK bye\r\n"));
  }
  return server;
}

struct MailWatchDlgTest : ::testing::Test {
  FakeClock clock;
  // Takes the clock above, so the clock must be declared first. Advancing that clock is what makes
  // the dialog's timers due.
  FakeWindowSystem windows{clock};
  FakeRegistry registry;
  FakeMessageBoxes boxes;
  FakeNetwork net;
  FakeDataProtection crypto;
  // Holds the autostart folder and is deleted with the fixture, so the user's own autostart folder
  // is not touched.
  QTemporaryDir home;
  HWND hub = kNoWindow;

  void SetUp() override {
    // Qt needs its application object before the first widget is created.
    test::App();
    registry.CreateKey(kHkcu, kKey);
    registry.CreateKey(Hive::LocalMachine, kKey);
    WriteString(registry, Hive::LocalMachine, kKey, reg::kInstallDir, "/opt/orv");
    hub = windows.AddForeignWindow(kClassHub);
  }

  MailWatchServices Services() {
    Pop3Options pop3;
    // With STLS on, the client would send CAPA after the greeting and take the reply meant for
    // USER as its answer, which would shift the whole list made by Mailbox.
    pop3.useStls = false;
    return MailWatchServices{registry, windows, boxes, net, &crypto, AutostartFolder(), pop3};
  }
  std::filesystem::path AutostartFolder() const {
    return std::filesystem::path(home.path().toStdString()) / "autostart";
  }
  std::filesystem::path AutostartFile() const { return AutostartFolder() / "OrvMailWatch.desktop"; }

  // Goes through the steps of a program start. Null means that InitInstance refused, as it does
  // when another instance is already running. The application object is local, so the dialog
  // outlives it and has to work without it.
  std::unique_ptr<CMailWatchDlg> Start() {
    CMailWatchApp app(Services());
    if (!app.InitInstance()) return nullptr;
    return app.CreateMainDialog();
  }

  // The valid flag decides how the dialog starts: visible and waiting, or hidden with an OK
  // already posted. No port is written, so the default 110 applies. The password goes in as a
  // plain string, which Read accepts; the next OK turns it into a protected binary value.
  void StorePop3Account(bool valid, const char* password = "pw") {
    WriteDword(registry, kHkcu, kKey, reg::kMailRunStartupFlag, 1);
    WriteDword(registry, kHkcu, kKey, reg::kMailPollingTime, 7);
    WriteDword(registry, kHkcu, kKey, reg::kMailWatchOption, 1);
    WriteDword(registry, kHkcu, kKey, reg::kMailValidAccount, valid ? 1 : 0);
    WriteString(registry, kHkcu, kKey, reg::kMailUserId, "bob");
    WriteString(registry, kHkcu, kKey, reg::kMailServer, "pop.example");
    WriteString(registry, kHkcu, kKey, reg::kMailPassword, password);
  }

  template <typename T>
  static T* Ctl(CMailWatchDlg& dlg, int id) {
    return qobject_cast<T*>(dlg.Control(id));
  }
  // Gives the lParam of every report since the start of the test, so the expected lists grow by
  // one entry with each check: 1 when there is mail, 0 when there is none or the check failed.
  // Registering the message name again yields the same number that the dialog posts with.
  std::vector<LPARAM> Reports() {
    const UINT msg = windows.RegisterWindowMessage(kMsgOrvMailWatch);
    std::vector<LPARAM> out;
    for (const auto& r : windows.MessagesTo(hub)) {
      if (r.msg == msg) {
        EXPECT_EQ(r.wParam, 0u);
        out.push_back(r.lParam);
      }
    }
    return out;
  }
  std::optional<DWORD> Stored(const char* name) { return ReadDword(registry, kHkcu, kKey, name); }
};

TEST_F(MailWatchDlgTest, FirstRunShowsTheDefaults) {
  auto dlg = Start();
  ASSERT_TRUE(dlg);
  EXPECT_EQ(windows.FindWindow("mail checking class"), dlg->Hwnd());
  EXPECT_TRUE(windows.IsVisible(dlg->Hwnd()));
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(dlg->windowTitle(), "Mail Checking");
  EXPECT_TRUE(dlg->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(Ctl<QCheckBox>(*dlg, idc::kStartup)->isChecked());
  EXPECT_EQ(Ctl<QLineEdit>(*dlg, idc::kPolling)->text(), "5");
  EXPECT_TRUE(Ctl<QRadioButton>(*dlg, idc::kOutlook)->isChecked());
  EXPECT_FALSE(Ctl<QRadioButton>(*dlg, idc::kPop3)->isChecked());
  for (int id : {idc::kUser, idc::kServer, idc::kPassword, idc::kPort}) {
    EXPECT_FALSE(Ctl<QLineEdit>(*dlg, id)->isEnabled()) << id;
  }
  EXPECT_EQ(Ctl<QLineEdit>(*dlg, idc::kPort)->text(), "110");
  EXPECT_EQ(Ctl<QLineEdit>(*dlg, idc::kPassword)->echoMode(), QLineEdit::Password);
  // With a valid stored account an OK would be waiting here.
  EXPECT_EQ(windows.Pump(), 0) << "no check before OK";

  // Clicking POP3 enables the account edits; Outlook disables them again.
  Ctl<QRadioButton>(*dlg, idc::kPop3)->click();
  EXPECT_TRUE(Ctl<QLineEdit>(*dlg, idc::kUser)->isEnabled());
  // The stored port is used but cannot be edited, so it stays disabled with either method.
  EXPECT_FALSE(Ctl<QLineEdit>(*dlg, idc::kPort)->isEnabled()) << "the port edit stays disabled";
  Ctl<QRadioButton>(*dlg, idc::kOutlook)->click();
  EXPECT_FALSE(Ctl<QLineEdit>(*dlg, idc::kServer)->isEnabled());

  // A picture of the window for people to look at.
  const QString folder = QStringLiteral(ORV_ARTIFACTS_DIR);
  QDir().mkpath(folder);
  Ctl<QRadioButton>(*dlg, idc::kPop3)->click();
  Ctl<QLineEdit>(*dlg, idc::kUser)->setText("bob");
  Ctl<QLineEdit>(*dlg, idc::kServer)->setText("pop.example.org");
  Ctl<QLineEdit>(*dlg, idc::kPassword)->setText("secret");
  EXPECT_TRUE(dlg->grab().save(folder + "/MailWatch-settings.png"));
}

TEST_F(MailWatchDlgTest, PollingTimeOutOfRangeIsCorrectedAndNothingSaved) {
  struct Case {
    const char* typed;
    const char* corrected;
  };
  auto dlg = Start();
  // Taken after Start, so writes made during start-up do not count.
  const int writesBefore = registry.WriteCount();
  // Each value is moved to the nearer end of the range. Empty text counts as too low and becomes
  // 1; 99999999999 does not fit in 32 bits and still has to become 600 instead of wrapping round
  // to something that looks valid.
  for (const Case& c : {Case{"0", "1"}, Case{"", "1"}, Case{"601", "600"}, Case{"1000", "600"},
                        Case{"99999999999", "600"}}) {
    Ctl<QLineEdit>(*dlg, idc::kPolling)->setText(c.typed);
    dlg->OnOK();
    EXPECT_EQ(Ctl<QLineEdit>(*dlg, idc::kPolling)->text(), c.corrected) << c.typed;
    ASSERT_FALSE(boxes.Boxes().empty());
    EXPECT_EQ(boxes.Boxes().back().text, "The timer range must between 1 and 600.");
    EXPECT_EQ(boxes.Boxes().back().caption, "ERROR");
    // This box has no owner window, unlike the login and password boxes in the tests below, which
    // belong to the dialog.
    EXPECT_EQ(boxes.Boxes().back().owner, kNoWindow);
  }
  EXPECT_EQ(boxes.Boxes().size(), 5u);
  EXPECT_EQ(registry.WriteCount(), writesBefore);
  EXPECT_FALSE(std::filesystem::exists(AutostartFile()));
  EXPECT_TRUE(dlg->isVisible());
  // 0 means that no polling timer runs.
  EXPECT_EQ(dlg->PollingTimer(), 0u);

  // The upper end itself is valid, so no sixth box appears. Timer periods are in milliseconds: 600
  // minutes are 36,000,000.
  Ctl<QLineEdit>(*dlg, idc::kPolling)->setText("600");
  dlg->OnOK();
  EXPECT_EQ(boxes.Boxes().size(), 5u);
  EXPECT_EQ(Stored(reg::kMailPollingTime), 600u);
  EXPECT_EQ(windows.TimerPeriod(dlg->Hwnd(), kTimerOutlook), 600u * 60000u);
}

TEST_F(MailWatchDlgTest, OkWithStartupUntickedSavesAndEnds) {
  std::filesystem::create_directories(AutostartFolder());
  // Stands for the entry left by an earlier run with start-up ticked, which OK has to remove.
  std::ofstream(AutostartFile()) << "[Desktop Entry]\n";
  auto dlg = Start();
  bool finished = false;
  QObject::connect(dlg.get(), &QDialog::finished, [&] { finished = true; });
  Ctl<QCheckBox>(*dlg, idc::kStartup)->setChecked(false);
  Ctl<QLineEdit>(*dlg, idc::kPolling)->setText("12");
  // click() emits the clicked signal as a user's click does; setChecked() would not.
  Ctl<QRadioButton>(*dlg, idc::kPop3)->click();
  Ctl<QLineEdit>(*dlg, idc::kUser)->setText("alice");
  Ctl<QLineEdit>(*dlg, idc::kServer)->setText("pop.example");
  Ctl<QLineEdit>(*dlg, idc::kPassword)->setText("pw");
  dlg->OnOK();
  EXPECT_EQ(Stored(reg::kMailRunStartupFlag), 0u);
  EXPECT_EQ(Stored(reg::kMailPollingTime), 12u);
  EXPECT_EQ(Stored(reg::kMailPortNumber), 110u);
  // No check ran, so nothing has shown that the account works.
  EXPECT_EQ(Stored(reg::kMailValidAccount), 0u);
  EXPECT_EQ(Stored(reg::kMailWatchOption), 1u);
  EXPECT_EQ(ReadString(registry, kHkcu, kKey, reg::kMailUserId), "alice");
  EXPECT_EQ(ReadString(registry, kHkcu, kKey, reg::kMailServer), "pop.example");
  EXPECT_EQ(registry.QueryValue(kHkcu, kKey, reg::kMailPassword)->type, RegType::Binary);
  EXPECT_FALSE(std::filesystem::exists(AutostartFile()));
  EXPECT_TRUE(net.Connections().empty()) << "no check when start-up is off";
  // Lets posted messages run before the end of the dialog and the quit code are looked at.
  windows.Pump();
  EXPECT_TRUE(finished);
  EXPECT_EQ(windows.QuitCode(), 0);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(MailWatchDlgTest, StoredPop3MethodOpensWithPop3Selected) {
  StorePop3Account(false);
  auto dlg = Start();
  EXPECT_TRUE(dlg->isVisible()) << "stored but not valid: waits for the user";
  EXPECT_TRUE(Ctl<QRadioButton>(*dlg, idc::kPop3)->isChecked());
  EXPECT_FALSE(Ctl<QRadioButton>(*dlg, idc::kOutlook)->isChecked());
  for (int id : {idc::kUser, idc::kServer, idc::kPassword}) {
    EXPECT_TRUE(Ctl<QLineEdit>(*dlg, id)->isEnabled()) << id;
  }
  EXPECT_EQ(Ctl<QLineEdit>(*dlg, idc::kUser)->text(), "bob");
  EXPECT_EQ(Ctl<QLineEdit>(*dlg, idc::kPolling)->text(), "7");
  // Would run an OK posted at start-up; with an account that is not valid there must be none, and
  // so no connection.
  windows.Pump();
  EXPECT_TRUE(net.Connections().empty());
}

TEST_F(MailWatchDlgTest, Pop3OkChecksReportsAndPolls) {
  StorePop3Account(false, "plain-pw");
  net.SetServer("pop.example", 110, Mailbox(3));
  auto dlg = Start();
  bool connectingShown = false;
  // OnOK returns only after the check is over, so the connecting dialog can be seen only from
  // inside the connect call. It is found by its object name among all top-level windows, because
  // the main dialog gives no access to it.
  net.OnConnect([&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() == "connectingDialog" && w->isVisible()) connectingShown = true;
    }
  });
  dlg->OnOK();
  EXPECT_TRUE(connectingShown);
  for (QWidget* w : QApplication::topLevelWidgets()) {
    EXPECT_FALSE(w->objectName() == "connectingDialog" && w->isVisible());
  }
  EXPECT_EQ(
      net.Connections().at(0).sent,
      (std::vector<std::string>{"USER bob\r\n", "PASS plain-pw\r\n", "STAT\r\n", "QUIT\r\n"}));
  // Three waiting messages are reported as 1: the hub learns that there is mail, not how much.
  EXPECT_EQ(Reports(), std::vector<LPARAM>{1});
  EXPECT_EQ(dlg->PollingTimer(), kTimerPop3);
  // 7 is the polling time written by StorePop3Account.
  EXPECT_EQ(windows.TimerPeriod(dlg->Hwnd(), kTimerPop3), 7u * 60000u);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_FALSE(windows.IsVisible(dlg->Hwnd()));
  // Was 0 before OK. The successful check sets it, and with it the next start is hidden and checks
  // at once.
  EXPECT_EQ(Stored(reg::kMailValidAccount), 1u);
  EXPECT_EQ(registry.QueryValue(kHkcu, kKey, reg::kMailPassword)->type, RegType::Binary)
      << "the plain password is stored protected after OK";
  EXPECT_TRUE(std::filesystem::exists(AutostartFile()));

  // Each tick checks once and reports; an empty maildrop reports 0, a failing
  // server reports 0 silently and polling goes on.
  net.SetServer("pop.example", 110, Mailbox(0));
  // Exactly one period, so one check runs.
  clock.Advance(7min);
  windows.Pump();
  EXPECT_EQ(Reports(), (std::vector<LPARAM>{1, 0}));
  // The same refusal that brings up a message box after OK, as the next test shows, must stay
  // silent on a timer tick.
  net.SetServer("pop.example", 110, Mailbox(2, false));
  clock.Advance(7min);
  windows.Pump();
  EXPECT_EQ(Reports(), (std::vector<LPARAM>{1, 0, 0}));
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_EQ(dlg->PollingTimer(), kTimerPop3);
  // One connection for OK and one for each of the two ticks.
  EXPECT_EQ(net.Connections().size(), 3u);

  // Without a hub window checks go on and nothing is posted.
  windows.RemoveForeignWindow(hub);
  net.SetServer("pop.example", 110, Mailbox(5));
  clock.Advance(7min);
  windows.Pump();
  // The fourth connection shows that the tick still checks although nobody receives the report.
  EXPECT_EQ(net.Connections().size(), 4u);
}

TEST_F(MailWatchDlgTest, Pop3OkWithWrongPasswordShowsTheFailure) {
  StorePop3Account(false);
  net.SetServer("pop.example", 110, Mailbox(3, false));
  auto dlg = Start();
  dlg->OnOK();
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  const FakeMessageBoxes::Box box = boxes.Boxes()[0];
  EXPECT_EQ(box.caption, "Mail Checking Message");
  EXPECT_EQ(box.text,
            "Connect to mail server failed !\n\nPlease connect to network and check\n your Mail "
            "Properties settings !");
  EXPECT_EQ(box.icon, BoxIcon::Warning);
  EXPECT_EQ(box.owner, dlg->Hwnd());
  EXPECT_EQ(dlg->Pop3().LastError(), "Invalid username/password combination");
  EXPECT_EQ(Reports(), std::vector<LPARAM>{0});
  // A failed POP3 login on OK leaves no timer and no valid account, whereas a failed tick keeps
  // the timer going. The window is hidden in spite of the failure.
  EXPECT_EQ(dlg->PollingTimer(), 0u);
  EXPECT_EQ(Stored(reg::kMailValidAccount), 0u);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(net.Connections().at(0).sent.size(), 2u) << "no STAT after a failed first login";
}

TEST_F(MailWatchDlgTest, PasswordThatCannotBeProtectedIsDroppedAndTheUserTold) {
  // The plain string can be read without data protection, so the dialog starts with a password
  // that OK then fails to protect.
  StorePop3Account(false, "old-plain");
  net.SetServer("pop.example", 110, Mailbox(1));
  crypto.SetAvailable(false);
  auto dlg = Start();
  dlg->OnOK();
  ASSERT_FALSE(boxes.Boxes().empty());
  const FakeMessageBoxes::Box box = boxes.Boxes()[0];
  EXPECT_EQ(box.caption, "Mail Checking Message");
  EXPECT_EQ(box.text, "The password could not be stored safely and was not saved.");
  EXPECT_EQ(box.owner, dlg->Hwnd());
  EXPECT_EQ(boxes.Boxes().size(), 1u) << "the check itself still runs with the typed password";
  // The old plain value is gone as well, so a later start finds no password at all.
  EXPECT_FALSE(registry.QueryValue(kHkcu, kKey, reg::kMailPassword).has_value());
  EXPECT_EQ(Reports(), std::vector<LPARAM>{1});

  // Timer checks never show it; with no password to keep there is nothing to say.
  clock.Advance(7min);
  windows.Pump();
  EXPECT_EQ(boxes.Boxes().size(), 1u);
  // An empty password needs no protection, so saving succeeds although protection is still
  // unavailable, and the box count stays at 1.
  Ctl<QLineEdit>(*dlg, idc::kPassword)->clear();
  Ctl<QRadioButton>(*dlg, idc::kOutlook)->click();
  dlg->OnOK();
  EXPECT_EQ(boxes.Boxes().size(), 1u);
}

TEST_F(MailWatchDlgTest, OutlookWithoutMapiStillPolls) {
  auto dlg = Start();
  dlg->OnOK();
  EXPECT_EQ(Stored(reg::kMailValidAccount), 1u);
  // Differs from a failed POP3 login: the check reports 0, yet the account is marked valid and the
  // timer starts.
  EXPECT_EQ(dlg->PollingTimer(), kTimerOutlook);
  EXPECT_EQ(windows.TimerPeriod(dlg->Hwnd(), kTimerOutlook), 5u * 60000u);
  EXPECT_EQ(Reports(), std::vector<LPARAM>{0});
  clock.Advance(5min);
  windows.Pump();
  EXPECT_EQ(Reports(), (std::vector<LPARAM>{0, 0}));
  EXPECT_TRUE(net.Connections().empty());
}

TEST_F(MailWatchDlgTest, ValidAccountStartsHiddenAndASecondInstanceBringsItBack) {
  StorePop3Account(true);
  net.SetServer("pop.example", 110, Mailbox(1));
  auto first = Start();
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->isVisible());
  // Pump stands for the message loop. Until it runs, the posted OK has not been handled and
  // nothing has been checked.
  windows.Pump();  // the posted OK runs with the stored settings
  EXPECT_FALSE(first->isVisible()) << "never waits for the user";
  EXPECT_EQ(Reports(), std::vector<LPARAM>{1});
  EXPECT_EQ(first->PollingTimer(), kTimerPop3);

  // The local result is null because InitInstance found the first window, which it shows and
  // brings to the front instead of creating another dialog.
  EXPECT_EQ(Start(), nullptr) << "a later instance ends at once";
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(windows.Foreground(), first->Hwnd());
  windows.Pump();
  // Polling rests while the settings are open for editing, and both the dialog's own record and
  // the window system's timer have to be gone.
  EXPECT_EQ(first->PollingTimer(), 0u);
  EXPECT_EQ(windows.TimerPeriod(first->Hwnd(), kTimerPop3), std::nullopt);
  EXPECT_TRUE(boxes.Boxes().empty());

  // OK restarts polling with the values then entered.
  Ctl<QRadioButton>(*first, idc::kOutlook)->click();
  Ctl<QLineEdit>(*first, idc::kPolling)->setText("3");
  first->OnOK();
  // The new period and the new method take effect together: the Outlook timer now runs with 3
  // minutes, although the stored account used POP3 with 7.
  EXPECT_EQ(windows.TimerPeriod(first->Hwnd(), kTimerOutlook), 3u * 60000u);
}

TEST_F(MailWatchDlgTest, StartupEntryNamesTheInstalledProgram) {
  auto dlg = Start();
  dlg->OnOK();
  std::ifstream in(AutostartFile());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The folder comes from the install directory that SetUp wrote to the registry, not from the
  // place where the test program runs.
  EXPECT_NE(text.find("\nExec=\"/opt/orv/OrvMailWatch\"\n"), std::string::npos) << text;
}

TEST_F(MailWatchDlgTest, CancelAndCloseRequestEndTheProgram) {
  auto dlg = Start();
  // Posted, not sent, so the dialog reacts only when Pump delivers it.
  windows.PostMessage(dlg->Hwnd(), WM_CLOSE, 0, 0);
  windows.Pump();
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(windows.QuitCode(), 0);
  // SetUp creates two keys and writes one value; closing the dialog without OK must add nothing.
  EXPECT_EQ(registry.WriteCount(), 3) << "only the fixture's writes";
}

}  // namespace
}  // namespace orv
