#pragma once
// Program start of the mail checker: one instance per user desktop. A later
// instance brings the first one's window forward, tells it to stop polling
// and ends.
#include <memory>
#include <string>

#include "mailwatch/MailWatchDlg.h"

namespace orv {

class CMailWatchApp {
 public:
  explicit CMailWatchApp(MailWatchServices services) : services_(std::move(services)) {}

  // False when another instance was found (this one must end at once).
  bool InitInstance();
  // The settings dialog, initialised (shown, or hidden and about to check).
  std::unique_ptr<CMailWatchDlg> CreateMainDialog();

  const std::string& InstallDir() const { return installDir_; }
  bool MapiAvailable() const { return mapiAvailable_; }

 private:
  MailWatchServices services_;
  std::string className_;
  std::string installDir_;
  bool mapiAvailable_ = false;
  UINT instanceMessage_ = 0;
};

}  // namespace orv
