#pragma once
// The settings dialog "Mail Checking": the program's only window. It owns the
// hidden platform window of class "Mail Checking Class" through which a later
// instance finds it, its polling timers run and its OK command is posted.
#include <QDialog>
#include <filesystem>
#include <memory>
#include <string>

#include "mailwatch/AutostartEntry.h"
#include "mailwatch/MailSettings.h"
#include "mailwatch/Pop3Mailbox.h"
#include "mailwatch/SimpleMapi.h"
#include "platform/window/WindowSystem.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QPushButton;
class QAction;

namespace orv {

class CConnectingDlg;
class Registry;
class MessageBoxes;
class Network;
class DataProtection;

struct MailWatchServices {
  Registry& registry;
  WindowSystem& windows;
  MessageBoxes& boxes;
  Network& network;
  DataProtection* crypto = nullptr;
  std::filesystem::path autostartFolder;
  Pop3Options pop3;
};

// Control identifiers of the dialog.
namespace idc {
inline constexpr int kStartup = 1000;
inline constexpr int kPolling = 1006;
inline constexpr int kUser = 1008;
inline constexpr int kPassword = 1009;
inline constexpr int kServer = 1010;
inline constexpr int kPort = 1011;
inline constexpr int kOutlook = 1021;
inline constexpr int kPop3 = 1022;
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
}  // namespace idc

inline constexpr UINT_PTR kTimerOutlook = 1;
inline constexpr UINT_PTR kTimerPop3 = 2;
inline constexpr UINT IDM_ABOUTBOX = 0x0010;

class CMailWatchDlg final : public QDialog, public MessageHandler {
  Q_OBJECT
 public:
  static constexpr const char* kCaption = "Mail Checking";
  static constexpr const char* kRangeText = "The timer range must between 1 and 600.";
  static constexpr const char* kFailureText =
      "Connect to mail server failed !\n\nPlease connect to network and check\n your Mail "
      "Properties settings !";
  static constexpr const char* kFailureCaption = "Mail Checking Message";
  static constexpr const char* kUntrustedText = "The mail server's certificate is not trusted.";
  static constexpr const char* kTrustQuestion = "Trust this certificate for this mail server?";
  static constexpr const char* kPasswordNotSavedText =
      "The password could not be stored safely and was not saved.";

  CMailWatchDlg(MailWatchServices services, std::string installDir, const bool& mapiAvailable);
  ~CMailWatchDlg() override;

  // Settings window initialisation; ends with the start-up decision (shown,
  // or hidden with the OK command posted to itself).
  void OnInitDialog();

  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;

  HWND Hwnd() const;
  UINT_PTR PollingTimer() const { return pollingTimer_; }
  const MailSettings& Settings() const { return settings_; }
  CPop3Mailbox& Pop3() { return pop3_; }
  QWidget* Control(int id) const;

 public slots:
  void OnOK();
  void OnCancel();
  void ShowAbout();

 protected:
  void reject() override;

 private:
  void BuildControls();
  void SetMethodControls(int method);
  void DataToControls();
  void ControlsToData();
  void SaveStartupEntry();
  // Second half of the OK processing: first check, timer, report.
  void StartChecking();
  bool CheckPop3(bool interactive);
  // Logs in; during the OK processing a server certificate that nothing
  // vouches for may be trusted by the user, and the login is then repeated.
  bool OpenPop3(bool interactive, CConnectingDlg* connecting);
  bool UserTrustsCertificate(const std::string& sha256);
  void OnTimer(UINT_PTR id);
  void Report(bool mailPresent);
  void StopPolling();
  void StartPolling(UINT_PTR id);
  void Present(bool visible, bool foreground);
  void SetShown(bool shown);
  void EndProgram();

  MailWatchServices services_;
  std::string installDir_;
  MailSettingsStore store_;
  MailSettings settings_;
  CPop3Mailbox pop3_;
  CSimpleMapi mapi_;
  std::unique_ptr<Window> window_;
  UINT hubMessage_ = 0;
  UINT instanceMessage_ = 0;
  UINT_PTR pollingTimer_ = 0;
  bool checking_ = false;
  bool ended_ = false;

  QCheckBox* startup_ = nullptr;
  QLineEdit* polling_ = nullptr;
  QLineEdit* user_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* server_ = nullptr;
  QLineEdit* port_ = nullptr;
  QRadioButton* outlook_ = nullptr;
  QRadioButton* pop3Radio_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// Leading decimal digits of `text` (at most 259 characters) as an unsigned
// number; no digits gives 0 and too many saturate.
DWORD LeadingNumber(std::string_view text);

}  // namespace orv
