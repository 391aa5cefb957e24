#include "hub/panel/PageUpload.h"

#include "hub/panel/PanelReports.h"

namespace orv {

void SendPageSequence(HidCtrl& link, std::span<const PanelPage> pages,
                      std::atomic<std::int32_t>* busyFlag, Clock& clock) {
  if (busyFlag) busyFlag->store(1, std::memory_order_relaxed);
  link.Send(panel::FillAnimationBegin);
  for (const PanelPage& page : pages) {
    link.Send(panel::FillPageBegin);
    for (int k = 0; k < kPageDataReports; ++k) {
      link.Send([&](std::span<std::uint8_t> report) { panel::FillPageData(report, page, k); });
    }
  }
  if (busyFlag) {
    clock.Sleep(kFlaggedUploadPause);
    busyFlag->store(0, std::memory_order_relaxed);
  }
}

}  // namespace orv
