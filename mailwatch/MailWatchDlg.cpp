/*
 * Runs the mail checker from a settings dialog and a platform window that receives its messages.
 * OnInitDialog loads the settings and either shows the dialog or posts an OK command to itself.
 * OnOK validates and saves, then StartChecking makes the first check, starts the polling timer and
 * hides the dialog. Later ticks arrive through WindowProc and OnTimer, and their results leave
 * through Report to the hub window. Two flags guard this flow: checking_ drops ticks during a POP3
 * check, and ended_ turns late OK and show requests into no-ops.
 */
#include "mailwatch/MailWatchDlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QVBoxLayout>

#include "common/Messages.h"
#include "mailwatch/ConnectingDlg.h"
#include "mailwatch/DialogUnits.h"
#include "mailwatch/MailIcons.h"
#include "platform/debug/Debug.h"
#include "platform/ui/MessageBoxes.h"

namespace orv {
namespace {

constexpr std::string_view kCategory = "orv.mail";
constexpr DWORD kMinMinutes = 1;
constexpr DWORD kMaxMinutes = 600;
constexpr UINT kMsPerMinute = 60000;

// Positions a control in dialog units and names it after its identifier. Control() finds widgets
// by that name, so id 1008 must become "idc1008" in both places.
template <typename T>
T* Place(T* widget, const DialogUnits& du, int id, int left, int top, int width, int height) {
  widget->setGeometry(du.Rect(left, top, width, height));
  widget->setProperty("controlId", id);
  widget->setObjectName(QStringLiteral("idc%1").arg(id));
  return widget;
}

QLabel* Static(QWidget* parent, const DialogUnits& du, int id, const char* text, int left, int top,
               int width, int height) {
  auto* label =
      Place(new QLabel(QString::fromLatin1(text), parent), du, id, left, top, width, height);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

// The pattern also accepts an empty field, so readers of these fields must cope with no digits.
// The parent owns the validator.
QRegularExpressionValidator* DigitsOnly(QObject* parent) {
  return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), parent);
}

}  // namespace

DWORD LeadingNumber(std::string_view text) {
  text = text.substr(0, 259);
  unsigned long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    // Capping at every digit keeps the 64-bit value from overflowing, however long the text is.
    // "12ab" gives 12, and "99999999999" gives 4294967295.
    value =
        std::min<unsigned long long>(value * 10 + static_cast<unsigned>(c - '0'), 0xFFFFFFFFull);
  }
  return static_cast<DWORD>(value);
}

CMailWatchDlg::CMailWatchDlg(MailWatchServices services, std::string installDir,
                             const bool& mapiAvailable)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      services_(std::move(services)),
      installDir_(std::move(installDir)),
      store_(services_.registry, services_.crypto),
      pop3_(services_.network, services_.pop3),
      mapi_(mapiAvailable) {
  setObjectName(QStringLiteral("mailWatchDialog"));
  setWindowTitle(QString::fromLatin1(kCaption));
  setWindowIcon(MailWatchIcon());
  setFont(DialogFont());
  BuildControls();
  window_ = services_.windows.CreateWindow(kClassMailWatch, kCaption, *this);
  if (window_) {
    // Lets a show request made on the platform window reach the Qt dialog, such as the one a later
    // program instance makes to bring this one forward.
    window_->SetPresenter([this](bool visible, bool foreground) { Present(visible, foreground); });
  }
  instanceMessage_ = services_.windows.RegisterWindowMessage(kMsgMailMsgTarvex);
}

CMailWatchDlg::~CMailWatchDlg() {
  // Set first so that a show or OK request arriving during the teardown is ignored.
  ended_ = true;
  window_.reset();  // WM_DESTROY stops polling while the members still live
}

HWND CMailWatchDlg::Hwnd() const { return window_ ? window_->Handle() : kNoWindow; }

QWidget* CMailWatchDlg::Control(int id) const {
  return findChild<QWidget*>(QStringLiteral("idc%1").arg(id));
}

void CMailWatchDlg::BuildControls() {
  const DialogUnits du(font());
  setFixedSize(du.X(295), du.Y(200));

  Place(new QGroupBox(QStringLiteral("Option"), this), du, 1012, 7, 7, 281, 60);
  startup_ = Place(new QCheckBox(QStringLiteral("Launch program at system startup"), this), du,
                   idc::kStartup, 20, 20, 182, 16);
  Static(this, du, 1014, "Polling time : ", 20, 45, 71, 16);
  polling_ = Place(new QLineEdit(this), du, idc::kPolling, 93, 43, 36, 15);
  polling_->setValidator(DigitsOnly(polling_));
  polling_->setAlignment(Qt::AlignCenter);
  Static(this, du, 1015, "minutes  (Range: 1-600)", 132, 45, 91, 14);

  Place(new QGroupBox(QStringLiteral("Mail Properties"), this), du, 1013, 7, 73, 281, 100);
  outlook_ =
      Place(new QRadioButton(QStringLiteral("Outlook"), this), du, idc::kOutlook, 17, 85, 79, 10);
  pop3Radio_ =
      Place(new QRadioButton(QStringLiteral("POP3"), this), du, idc::kPop3, 17, 105, 79, 10);
  Static(this, du, 1016, "User ID :", 27, 123, 56, 19);
  user_ = Place(new QLineEdit(this), du, idc::kUser, 84, 121, 48, 13);
  Static(this, du, 1018, "Mail Server : ", 136, 123, 73, 22);
  server_ = Place(new QLineEdit(this), du, idc::kServer, 210, 121, 68, 13);
  Static(this, du, 1017, "Password : ", 27, 149, 52, 13);
  password_ = Place(new QLineEdit(this), du, idc::kPassword, 84, 149, 48, 13);
  password_->setEchoMode(QLineEdit::Password);
  Static(this, du, 1019, "Port Number : ", 149, 150, 58, 13);
  port_ = Place(new QLineEdit(this), du, idc::kPort, 210, 150, 37, 13);
  port_->setValidator(DigitsOnly(port_));
  port_->setAlignment(Qt::AlignCenter);
  // The port is displayed only: SetMethodControls leaves this field disabled for POP3 as well.
  port_->setEnabled(false);

  ok_ = Place(new QPushButton(QStringLiteral("&OK"), this), du, idc::kOk, 70, 179, 50, 14);
  ok_->setDefault(true);
  ok_->setAutoDefault(true);
  cancel_ =
      Place(new QPushButton(QStringLiteral("&Cancel"), this), du, idc::kCancel, 170, 179, 50, 14);
  cancel_->setAutoDefault(false);

  // The frame lays its widgets out in stacking order; group boxes go below.
  for (auto* box : findChildren<QGroupBox*>()) box->lower();

  // The clicked signal comes from user action and not from setChecked, so SetMethodControls can
  // set the buttons without calling itself again.
  connect(outlook_, &QRadioButton::clicked, this, [this] { SetMethodControls(kMethodOutlook); });
  connect(pop3Radio_, &QRadioButton::clicked, this, [this] { SetMethodControls(kMethodPop3); });
  connect(ok_, &QPushButton::clicked, this, &CMailWatchDlg::OnOK);
  connect(cancel_, &QPushButton::clicked, this, &CMailWatchDlg::OnCancel);

  // A Qt window has no system menu to extend: the About item sits in the
  // context menu of the dialog's background (right click).
  auto* about = new QAction(QStringLiteral("&About MailWatch..."), this);
  about->setObjectName(QStringLiteral("aboutAction"));
  connect(about, &QAction::triggered, this, &CMailWatchDlg::ShowAbout);
  addAction(about);
  setContextMenuPolicy(Qt::ActionsContextMenu);

  if (const QScreen* screen = QApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

// Call once after construction. The text fields are filled before the start-up decision because
// the posted OK command reads its values back from the controls, even when the dialog stays
// hidden.
void CMailWatchDlg::OnInitDialog() {
  hubMessage_ = services_.windows.RegisterWindowMessage(kMsgOrvMailWatch);
  settings_ = store_.Read();
  polling_->setText(QString::number(settings_.pollingMinutes));
  SetMethodControls(settings_.method);
  DataToControls();
  if (!settings_.startupFlagStored) {
    SetShown(true);  // first run for this user
  } else if (settings_.accountValid) {
    // Check in the background with the stored settings as soon as the
    // message loop runs; the window is never shown.
    services_.windows.PostMessage(Hwnd(), WM_COMMAND, idc::kOk, 0);
    SetShown(false);
  } else {
    SetShown(true);
  }
}

void CMailWatchDlg::SetMethodControls(int method) {
  const bool pop3 = method == kMethodPop3;
  // Both buttons share a parent and are therefore exclusive. Qt ignores unchecking the currently
  // checked one, and it is checking the other that makes the switch.
  outlook_->setChecked(!pop3);
  pop3Radio_->setChecked(pop3);
  user_->setEnabled(pop3);
  server_->setEnabled(pop3);
  password_->setEnabled(pop3);
}

void CMailWatchDlg::DataToControls() {
  startup_->setChecked(settings_.startWithSystem);
  // The length limits cut stored values too: a user ID of 300 characters appears as its first 255.
  user_->setMaxLength(255);
  user_->setText(QString::fromStdString(settings_.user));
  port_->setText(QString::number(settings_.port));
  password_->setMaxLength(50);
  password_->setText(QString::fromStdString(settings_.password));
  server_->setMaxLength(255);
  server_->setText(QString::fromStdString(settings_.server));
}

void CMailWatchDlg::ControlsToData() {
  settings_.startWithSystem = startup_->isChecked();
  settings_.user = user_->text().toStdString();
  bool ok = false;
  const uint port = port_->text().toUInt(&ok);
  // An empty field or a number such as 70000 leaves the previous port in place.
  if (ok && port <= 65535) settings_.port = port;
  settings_.password = password_->text().toStdString();
  settings_.server = server_->text().toStdString();
}

// Runs for the button and for the command posted at start-up. Everything is validated and saved
// before the first check, so the check works with exactly the settings on record.
void CMailWatchDlg::OnOK() {
  if (ended_) return;
  ControlsToData();
  const DWORD minutes = LeadingNumber(polling_->text().left(259).toStdString());
  if (minutes > kMaxMinutes || minutes < kMinMinutes) {
    // The field is corrected to the nearest limit, 0 to 1 and 700 to 600, and the user must press
    // OK again. Nothing has been saved at this point.
    settings_.pollingMinutes = minutes > kMaxMinutes ? kMaxMinutes : kMinMinutes;
    polling_->setText(QString::number(settings_.pollingMinutes));
    services_.boxes.Show(kNoWindow, kRangeText, "ERROR", BoxIcon::None, BoxButtons::Ok);
    return;
  }
  settings_.pollingMinutes = minutes;
  settings_.method = outlook_->isChecked() ? kMethodOutlook : kMethodPop3;
  settings_.accountValid = false;
  SaveStartupEntry();
  if (!store_.Save(settings_)) {
    services_.boxes.Show(Hwnd(), kPasswordNotSavedText, kFailureCaption, BoxIcon::Warning,
                         BoxButtons::Ok);
  }
  // Without start at log-on the program saves the settings and closes instead of polling.
  if (!settings_.startWithSystem) {
    services_.windows.PostMessage(Hwnd(), WM_CLOSE, 0, 0);
    return;
  }
  StartChecking();
}

void CMailWatchDlg::SaveStartupEntry() {
  AutostartEntry entry(services_.autostartFolder);
  if (!settings_.startWithSystem) {
    entry.Remove();
    return;
  }
  // Without a recorded install folder the entry names this very program, so
  // that it still starts at the next log-on.
  const std::string folder =
      installDir_.empty() ? QCoreApplication::applicationDirPath().toStdString() : installDir_;
  entry.Write(MailWatchStartupCommand(folder));
}

// Makes the first check after OK. Outlook needs no login, so its account counts as valid at once;
// for POP3, CheckPop3 decides that after logging in.
void CMailWatchDlg::StartChecking() {
  bool mailPresent = false;
  if (settings_.method == kMethodOutlook) {
    settings_.accountValid = true;
    store_.WriteValidAccount(true);
    // A timer that is already running is kept. When a later instance brings the dialog back, its
    // message has stopped polling, so the next OK starts a timer with the new interval.
    if (pollingTimer_ == 0) StartPolling(kTimerOutlook);
    SetShown(false);
    mailPresent = mapi_.HasUnreadMail();
  } else {
    mailPresent = CheckPop3(true);
    SetShown(false);
  }
  Report(mailPresent);
}

// Serves both the first check and the timer ticks. The interactive form shows the connecting
// window, records a successful login, starts the timer and reports a failed login in a message
// box; the timer form does none of this.
bool CMailWatchDlg::CheckPop3(bool interactive) {
  // The connecting window and the message boxes can process events while this runs, so a timer
  // tick could otherwise start a second check on the same mailbox.
  checking_ = true;
  std::unique_ptr<CConnectingDlg> connecting;
  if (interactive) {
    connecting = std::make_unique<CConnectingDlg>(this);
    connecting->ShowNow();
  }
  const bool opened = OpenPop3(interactive, connecting.get());
  if (interactive && opened) {
    settings_.accountValid = true;
    store_.WriteValidAccount(true);
  }
  // Closes the connecting window before the failure box can appear.
  connecting.reset();
  bool mailPresent = false;
  if (!interactive || opened) {
    const int count = pop3_.CountMessages();
    // A count of zero or below is reported as no mail.
    mailPresent = count > 0;
    pop3_.Close();
    DebugLine(kCategory, "POP3 check: " + std::to_string(count) + " message(s); " +
                             (pop3_.Secure() ? "TLS" : "plain text"));
    if (interactive && pollingTimer_ == 0) StartPolling(kTimerPop3);
  } else {
    DebugLine(kCategory, "first POP3 login failed: " + pop3_.LastError());
    services_.boxes.Show(Hwnd(), kFailureText, kFailureCaption, BoxIcon::Warning, BoxButtons::Ok);
  }
  checking_ = false;
  return mailPresent;
}

bool CMailWatchDlg::OpenPop3(bool interactive, CConnectingDlg* connecting) {
  // The settings are handed over on each login, so a timer check uses the current account and the
  // certificate accepted earlier.
  pop3_.SetServer(settings_.server, settings_.port);
  pop3_.SetAccount(settings_.user, settings_.password);
  pop3_.SetTrustedCertificate(settings_.trustedCertSha256);
  if (pop3_.Open()) return true;
  const std::string certificate = pop3_.UntrustedCertificate();
  // An empty certificate means the login failed for another reason, and a timer check must not put
  // a question to the user. Both end the attempt here.
  if (!interactive || certificate.empty()) return false;
  if (connecting) connecting->hide();
  if (!UserTrustsCertificate(certificate)) return false;
  settings_.trustedCertSha256 = certificate;
  // Save does not write the certificate, so it is stored here, right after the user agrees; later
  // starts then log in without asking. The login is repeated just once.
  store_.WriteTrustedCertificate(certificate);
  if (connecting) connecting->ShowNow();
  pop3_.SetTrustedCertificate(certificate);
  return pop3_.Open();
}

bool CMailWatchDlg::UserTrustsCertificate(const std::string& sha256) {
  const std::string text =
      std::string(kUntrustedText) + "\nSHA-256: " + sha256 + "\n" + kTrustQuestion;
  // Any answer other than Yes counts as a refusal.
  return services_.boxes.Show(Hwnd(), text, kFailureCaption, BoxIcon::Warning, BoxButtons::YesNo) ==
         IDYES;
}

void CMailWatchDlg::OnTimer(UINT_PTR id) {
  if (checking_) return;  // a tick due during a check is not repeated
  bool mailPresent = false;
  if (id == kTimerOutlook) {
    mailPresent = mapi_.HasUnreadMail();
  } else if (id == kTimerPop3) {
    mailPresent = CheckPop3(false);
  } else {
    return;
  }
  Report(mailPresent);
}

// Posts the result after each check, including "no mail", so that the hub can also clear its
// state. The hub window is looked up anew each time, as it may start or end while this program
// polls.
void CMailWatchDlg::Report(bool mailPresent) {
  const HWND hub = services_.windows.FindWindow(kClassHub);
  DebugLine(kCategory, std::string("report ") + (mailPresent ? "1" : "0") +
                           (hub == kNoWindow ? " (no hub window)" : ""));
  if (hub == kNoWindow) return;
  services_.windows.PostMessage(hub, hubMessage_, 0, mailPresent ? 1 : 0);
}

void CMailWatchDlg::StartPolling(UINT_PTR id) {
  // OnOK has limited the minutes to 1-600, so the product fits in 32 bits: 5 minutes give 300000
  // ms, 600 give 36000000.
  pollingTimer_ = services_.windows.SetTimer(Hwnd(), id, settings_.pollingMinutes * kMsPerMinute);
  DebugLine(kCategory, "polling every " + std::to_string(settings_.pollingMinutes) +
                           " minute(s) with timer " + std::to_string(pollingTimer_));
}

void CMailWatchDlg::StopPolling() {
  // Makes repeated calls harmless: EndProgram stops polling, and WM_DESTROY does so again later.
  if (pollingTimer_ == 0) return;
  services_.windows.KillTimer(Hwnd(), pollingTimer_);
  pollingTimer_ = 0;
  DebugLine(kCategory, "polling stopped");
}

LRESULT CMailWatchDlg::WindowProc(HWND, UINT msg, WPARAM wParam, LPARAM) {
  // Registered messages get their number at run time and cannot be a case label. The test for 0
  // keeps an unset number from matching message 0.
  if (msg == instanceMessage_ && instanceMessage_ != 0) {
    StopPolling();
    return 0;
  }
  switch (msg) {
    case WM_COMMAND:
      // The control identifier is in the low 16 bits of wParam; the rest is masked off.
      if ((wParam & 0xFFFF) == static_cast<WPARAM>(idc::kOk)) OnOK();
      if ((wParam & 0xFFFF) == static_cast<WPARAM>(idc::kCancel)) OnCancel();
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == IDM_ABOUTBOX) ShowAbout();
      return 0;
    case WM_TIMER:
      OnTimer(wParam);
      return 0;
    case WM_CLOSE:
      EndProgram();
      return 0;
    case WM_DESTROY:
      StopPolling();
      return 0;
    default:
      return 0;
  }
}

void CMailWatchDlg::OnCancel() { EndProgram(); }

// Qt calls this for the Escape key and the window's close button, so these end the whole program
// too, not just the dialog.
void CMailWatchDlg::reject() { EndProgram(); }

void CMailWatchDlg::EndProgram() {
  if (ended_) return;
  ended_ = true;
  StopPolling();
  // Calls the base class's done directly, because reject is overridden here and would lead back
  // into this method.
  QDialog::done(QDialog::Rejected);
  services_.windows.PostQuitMessage(0);
}

// Applies visibility to the Qt dialog, whether asked by SetShown or by the platform window's
// presenter. Only a foreground request raises and activates it.
void CMailWatchDlg::Present(bool visible, bool foreground) {
  if (ended_) return;
  if (visible) {
    if (isMinimized()) showNormal();
    show();
    if (foreground) {
      raise();
      activateWindow();
    }
  } else {
    hide();
  }
}

void CMailWatchDlg::SetShown(bool shown) {
  // The platform window and the Qt dialog are separate, so both are switched to keep them in step.
  if (window_) services_.windows.ShowWindow(Hwnd(), shown ? SW_SHOW : SW_HIDE);
  Present(shown, false);
}

void CMailWatchDlg::ShowAbout() {
  QDialog about(this);
  about.setWindowTitle(QStringLiteral("About MailWatch"));
  about.setFont(font());
  auto* icon = new QLabel(&about);
  icon->setPixmap(MailWatchIcon().pixmap(32, 32));
  auto* text = new QLabel(QStringLiteral("MailWatch Version 1.0"), &about);
  auto* ok = new QPushButton(QStringLiteral("OK"), &about);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, &about, &QDialog::accept);
  auto* row = new QHBoxLayout;
  row->addWidget(icon);
  row->addWidget(text, 1);
  row->addWidget(ok);
  about.setLayout(row);
  // Blocks until the box is closed. It lives on the stack and owns its labels, button and layout,
  // which go with it on return.
  about.exec();
}

}  // namespace orv
