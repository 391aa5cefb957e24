#pragma once
// Animation uploads: a run of full-screen pages sent as one burst of reports.
#include <atomic>
#include <cstdint>
#include <span>

#include "common/PanelPage.h"
#include "hub/panel/HidCtrl.h"
#include "platform/clock/Clock.h"

namespace orv {

// Reports of an upload of `pages` pages: the animation start, then per page
// the page start and its 16 data reports.
constexpr std::size_t UploadReportCount(std::size_t pages) {
  return 1 + pages * (1 + kPageDataReports);
}

// How long a flagged upload keeps audio level reports away after its last
// report, so the panel has taken the animation before the levels resume.
inline constexpr Clock::Duration kFlaggedUploadPause{300};

// Sends the pages in order. With `busyFlag` (a flagged upload) the flag is 1
// from before the first report until kFlaggedUploadPause after the last.
void SendPageSequence(HidCtrl& link, std::span<const PanelPage> pages,
                      std::atomic<std::int32_t>* busyFlag, Clock& clock);

}  // namespace orv
