#pragma once
// The hub's one link to the front panel: the device opened once for reading
// and once for writing, the report lengths, the reader thread that turns the
// panel's input reports into window messages, and the serialised writing of
// output reports.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/Win32Types.h"
#include "platform/hid/HidSystem.h"
#include "platform/window/WindowSystem.h"

namespace orv {

// The device path of the first present HID interface whose hardware-ID list
// holds `hardwareId` (whole string, any letter case); nullopt when none does.
std::optional<std::string> FindPanelInterface(HidSystem& hid, std::string_view hardwareId);

// Fills an output report in place. The span is the whole report (byte 0 the
// report ID), already cleared to zero.
using ReportFiller = std::function<void(std::span<std::uint8_t> report)>;

class HidCtrl {
 public:
  // The panel's reports are 65 bytes; a device with a shorter output report
  // cannot take a page data report and is not the panel.
  static constexpr std::size_t kMinimumOutputLength = 65;
  // How long Close waits for the reader each time it wakes it.
  static constexpr std::chrono::milliseconds kStopWait{400};
  static constexpr int kStopAttempts = 3;
  // Pause of the reader after a failed read, so that a device that has gone
  // away (every read fails at once) does not keep a core busy until the
  // reconnection closes the link.
  static constexpr std::chrono::milliseconds kReadErrorPause{100};

  HidCtrl(HidSystem& hid, WindowSystem& windows);
  ~HidCtrl();
  HidCtrl(const HidCtrl&) = delete;
  HidCtrl& operator=(const HidCtrl&) = delete;

  // Closes whatever is open, opens the path for reading and for writing,
  // reads the report lengths and starts the reader, which posts to
  // `notifyWindow`. Returns 1 on success, 0 on failure (link closed).
  int Open(HWND notifyWindow, std::string_view devicePath);
  // Stops the reader and closes both handles; nothing happens when closed.
  void Close();
  bool IsOpen() const;

  // Clears the output buffer, lets `fill` set the payload and writes the
  // buffer as one report; the three steps run under the link's lock, so
  // reports of the window thread and the audio level thread never mix.
  // Returns 1 when the whole report was written, 0 otherwise (also when the
  // link is closed).
  int Send(const ReportFiller& fill);
  // Fills and writes `count` reports back to back under one hold of the
  // lock, so no report of another thread falls between them; the panel takes
  // a page's data by its position after the page's begin report. A failed
  // report is skipped as with Send. Returns the number written whole.
  using GroupFiller = std::function<void(std::size_t index, std::span<std::uint8_t> report)>;
  std::size_t SendGroup(std::size_t count, const GroupFiller& fill);
  // Writes the output buffer as it stands.
  int Write();
  // Output report length (report ID included); 0 while closed.
  std::size_t OutputLength() const;
  std::size_t InputLength() const;

 private:
  // What the reader thread works on. It is shared with the thread so that a
  // reader that ignores the stop request can be abandoned safely: it keeps
  // its device and buffer alive and, seeing the stop flag, never posts.
  struct ReaderContext {
    std::unique_ptr<HidDevice> device;
    std::vector<std::uint8_t> input;
    std::shared_ptr<HidReadEvent> readEvent;
    std::atomic<int32_t> stop{0};
    std::mutex mutex;
    std::condition_variable stopSignal;  // cuts short the pause after a failed read
    std::condition_variable endSignal;
    bool ended = false;
  };

  static void ReaderLoop(std::shared_ptr<ReaderContext> context, WindowSystem& windows,
                         HWND notifyWindow, WPARAM link);
  static void HandleInputReport(std::span<const std::uint8_t> report, WindowSystem& windows,
                                HWND notifyWindow, WPARAM link);
  bool ReadCaps(HidDevice& device);
  // Send's steps; the caller holds writeMutex_.
  int FillAndWriteLocked(const ReportFiller& fill);
  void StopReader();

  HidSystem& hid_;
  WindowSystem& windows_;
  std::shared_ptr<HidReadEvent> readEvent_;
  std::shared_ptr<ReaderContext> reader_;
  std::thread readerThread_;
  std::optional<HidCaps> caps_;
  HWND notifyWindow_ = kNoWindow;

  mutable std::mutex writeMutex_;  // guards writeDevice_ and output_
  std::unique_ptr<HidDevice> writeDevice_;
  std::vector<std::uint8_t> output_;
  std::size_t inputLength_ = 0;
};

}  // namespace orv
