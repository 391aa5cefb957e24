#include "hub/panel/PageUpload.h"

#include "hub/panel/PanelReports.h"

namespace orv {

void SendPageSequence(HidCtrl& link, std::span<const PanelPage> pages,
                      std::atomic<std::int32_t>* busyFlag, Clock& clock) {
  if (busyFlag) busyFlag->store(1, std::memory_order_relaxed);
  link.Send(panel::FillAnimationBegin);
  // A page's begin report and its data reports go out as one group: a level
  // report of the capture thread between them would be taken as page data.
  for (const PanelPage& page : pages) {
    link.SendGroup(1 + kPageDataReports, [&](std::size_t i, std::span<std::uint8_t> report) {
      if (i == 0) {
        panel::FillPageBegin(report);
      } else {
        panel::FillPageData(report, page, static_cast<int>(i - 1));
      }
    });
  }
  if (busyFlag) {
    clock.Sleep(kFlaggedUploadPause);
    busyFlag->store(0, std::memory_order_relaxed);
  }
}

}  // namespace orv
