/*
 * Finds the panel's HID interface, writes output reports to it and turns its input reports into
 * window messages. Open uses two device handles: the write handle stays in the link under
 * writeMutex_, while the read handle moves into a context shared with the reader thread. That
 * sharing lets the thread finish by itself if it cannot be stopped in time. Close stops the reader
 * first and then drops the write handle; Open begins with Close, so a link can be reopened.
 */
#include "hub/panel/HidCtrl.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "common/Messages.h"
#include "platform/debug/Debug.h"

namespace orv {
namespace {

constexpr std::string_view kCategory = "orv.hid";

bool EqualNoCase(std::string_view a, std::string_view b) {
  // Views of different length compare unequal. The unsigned char parameters matter because tolower
  // is undefined for negative values other than EOF.
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

void DebugPrintf(const char* format, auto... args) {
  char line[512];
  // Text beyond 511 characters is cut off, not written past the buffer.
  std::snprintf(line, sizeof line, format, args...);
  DebugLine(kCategory, line);
}

}  // namespace

// Returns the first interface with a matching id, ignoring case. A failed enumeration and no match
// both give nullopt.
std::optional<std::string> FindPanelInterface(HidSystem& hid, std::string_view hardwareId) {
  auto interfaces = hid.EnumerateInterfaces();
  if (!interfaces) {
    DebugLine(kCategory, "SetupDiGetClassDevs() fail.\n");
    return std::nullopt;
  }
  for (const HidInterfaceInfo& info : *interfaces) {
    DebugPrintf("%s \n", info.devicePath.c_str());
    for (const std::string& id : info.hardwareIds) {
      if (id.empty()) break;  // the list ends with an empty string
      DebugPrintf("%s \n", id.c_str());
      if (EqualNoCase(id, hardwareId)) return info.devicePath;
    }
  }
  return std::nullopt;
}

HidCtrl::HidCtrl(HidSystem& hid, WindowSystem& windows)
    : hid_(hid), windows_(windows), readEvent_(hid.CreateReadEvent()) {}

HidCtrl::~HidCtrl() {
  Close();
  DebugPrintf("DELETE HidCtrl %p \n", static_cast<void*>(this));
}

int HidCtrl::Open(HWND notifyWindow, std::string_view devicePath) {
  Close();
  notifyWindow_ = notifyWindow;
  if (!readEvent_) return 0;

  auto readDevice = hid_.Open(devicePath, HidAccess::Read);
  if (!readDevice) return 0;
  auto writeDevice = hid_.Open(devicePath, HidAccess::Write);
  if (!writeDevice) return 0;  // the read device closes as it goes out of scope

  // Must come before the context is built, because it sets inputLength_, which sizes the read
  // buffer.
  if (!ReadCaps(*readDevice)) {
    Close();
    return 0;
  }

  auto context = std::make_shared<ReaderContext>();
  context->device = std::move(readDevice);
  context->input.assign(inputLength_, 0);
  context->readEvent = readEvent_;
  {
    std::lock_guard lock(writeMutex_);
    writeDevice_ = std::move(writeDevice);
  }
  try {
    readerThread_ = std::thread(ReaderLoop, context, std::ref(windows_), notifyWindow,
                                reinterpret_cast<WPARAM>(this));
  } catch (const std::system_error&) {
    // reader_ is not set yet and the thread is not joinable, so Close here only clears the
    // capabilities and the write device.
    Close();
    return 0;
  }
  reader_ = std::move(context);
  // A string_view need not end in a null character, hence the explicit length.
  DebugPrintf("CreateFile(%.*s) ok \n", static_cast<int>(devicePath.size()), devicePath.data());
  return 1;
}

bool HidCtrl::ReadCaps(HidDevice& device) {
  caps_.reset();
  const std::optional<HidCaps> caps = device.GetCaps();
  if (!caps) {
    DebugLine(kCategory, "HidD_GetPreparsedData fail \n");
    return false;
  }
  if (caps->inputReportLength == 0 || caps->outputReportLength == 0) {
    DebugLine(kCategory, "HidP_GetCaps fail \n");
    return false;
  }
  if (caps->outputReportLength < kMinimumOutputLength) {
    DebugPrintf("output report of %u bytes is too short for the panel \n",
                static_cast<unsigned>(caps->outputReportLength));
    return false;
  }
  caps_ = caps;
  inputLength_ = caps->inputReportLength;
  // Senders use output_ under this mutex, so it must not be resized while one of them is writing.
  std::lock_guard lock(writeMutex_);
  output_.assign(caps->outputReportLength, 0);
  return true;
}

void HidCtrl::Close() {
  StopReader();
  caps_.reset();
  std::lock_guard lock(writeMutex_);
  writeDevice_.reset();
}

void HidCtrl::StopReader() {
  if (!readerThread_.joinable()) return;
  std::shared_ptr<ReaderContext> context = std::move(reader_);
  {
    // Setting the flag under the mutex keeps the reader from checking it, missing the notification
    // and then sleeping out its whole error pause.
    std::lock_guard lock(context->mutex);
    context->stop.store(1);
  }
  context->stopSignal.notify_all();
  bool ended = false;
  for (int attempt = 0; attempt < kStopAttempts && !ended; ++attempt) {
    // Wakes a read that is waiting on the event. The signal is repeated on each attempt, and the
    // total wait is bounded by kStopAttempts times kStopWait.
    readEvent_->Set();
    std::unique_lock lock(context->mutex);
    ended = context->endSignal.wait_for(lock, kStopWait, [&] { return context->ended; });
  }
  if (ended) {
    readerThread_.join();
  } else {
    // The reader did not come back from its read. It owns its device and
    // buffer through the shared context and, with the stop flag set, never
    // posts again; it is left to end when its read returns.
    DebugLine(kCategory, "HID reader did not stop; abandoned \n");
    readerThread_.detach();
  }
}

bool HidCtrl::IsOpen() const {
  std::lock_guard lock(writeMutex_);
  return writeDevice_ != nullptr;
}

int HidCtrl::Send(const ReportFiller& fill) {
  std::lock_guard lock(writeMutex_);
  return FillAndWriteLocked(fill);
}

// Holds the lock for the whole group, so no other report from this link gets in between. A failed
// report does not stop the rest: with three reports and the second failing, the result is 2.
std::size_t HidCtrl::SendGroup(std::size_t count, const GroupFiller& fill) {
  std::lock_guard lock(writeMutex_);
  std::size_t whole = 0;
  for (std::size_t i = 0; i < count; ++i) {
    whole += FillAndWriteLocked([&](std::span<std::uint8_t> report) { fill(i, report); });
  }
  return whole;
}

// The caller must hold writeMutex_. The buffer is cleared first so no bytes of the previous report
// leak into this one, and the filler is not called when the link is closed. A short write counts
// as failure.
int HidCtrl::FillAndWriteLocked(const ReportFiller& fill) {
  if (!writeDevice_) return 0;
  std::ranges::fill(output_, std::uint8_t{0});
  fill(output_);
  const auto written = writeDevice_->Write(output_);
  return written && *written == output_.size() ? 1 : 0;
}

// Sends the buffer as it stands, without clearing or filling it, so after a Send it repeats that
// report.
int HidCtrl::Write() {
  std::lock_guard lock(writeMutex_);
  if (!writeDevice_) return 0;
  const auto written = writeDevice_->Write(output_);
  return written && *written == output_.size() ? 1 : 0;
}

std::size_t HidCtrl::OutputLength() const {
  std::lock_guard lock(writeMutex_);
  return output_.size();
}

std::size_t HidCtrl::InputLength() const { return inputLength_; }

void HidCtrl::ReaderLoop(std::shared_ptr<ReaderContext> context, WindowSystem& windows,
                         HWND notifyWindow, WPARAM link) {
  for (;;) {
    context->readEvent->Reset();
    // A stop request made before the reset above must not be lost with it.
    if (context->stop.load() == 1) break;
    const HidReadResult result = context->device->Read(context->input, *context->readEvent);
    // The read may have been woken by StopReader, so its result is dropped once a stop is
    // requested.
    if (context->stop.load() == 1) break;
    if (result.status == HidReadStatus::Ok && result.length == context->input.size()) {
      HandleInputReport(context->input, windows, notifyWindow, link);
    } else if (result.status == HidReadStatus::Error) {
      // Pauses after a failed read so a persistent error does not spin the thread; a stop request
      // cuts the pause short.
      std::unique_lock lock(context->mutex);
      context->stopSignal.wait_for(lock, kReadErrorPause,
                                   [&] { return context->stop.load() == 1; });
    }
  }
  // StopReader waits for this flag before it joins. The thread's own share of the context keeps
  // the mutex and signal alive even if the link has let go.
  std::lock_guard lock(context->mutex);
  context->ended = true;
  context->endSignal.notify_all();
}

// Byte 1 selects the kind of report, and reports too short for their kind are dropped.
void HidCtrl::HandleInputReport(std::span<const std::uint8_t> report, WindowSystem& windows,
                                HWND notifyWindow, WPARAM link) {
  if (report.size() < 2) return;
  switch (report[1]) {
    case 'a':
      // A code of 0 posts nothing; other codes go out in lParam, with the link's address in
      // wParam.
      if (report.size() >= 3 && report[2] != 0) {
        windows.PostMessage(notifyWindow, WM_PANEL_BUTTON, link, report[2]);
      }
      break;
    case 'b':
      if (report.size() >= 6) {
        // Two 16-bit values, high byte first: bytes 2 to 5 of 01 02 00 10 (hex) give wParam 258
        // and lParam 16.
        windows.PostMessage(notifyWindow, WM_PANEL_FIRMWARE,
                            static_cast<WPARAM>(report[2] * 256 + report[3]),
                            static_cast<LPARAM>(report[4] * 256 + report[5]));
      }
      break;
    default:
      break;
  }
}

}  // namespace orv
