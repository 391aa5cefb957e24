/*
 * Connects to the BIOS through WMI, forwards its button events to a window and decodes
 * temperature, fan and CPU readings from BIOS calls. Start sets things up in order: the
 * connection, the listener thread, the service object, then a probe of the two call variants. The
 * three flags it leaves decide whether BiosCall runs at all and which variant it uses. The
 * readings and the mode setter go through Call, which also demands a clear carry flag. The
 * listener works apart from these calls and shares only the WMI connection.
 */
#include "hub/bios/BiosLink.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "common/Messages.h"
#include "platform/debug/Debug.h"

namespace orv {
namespace {

constexpr std::chrono::milliseconds kEventWait{500};

std::unique_ptr<WmiEventEnumerator> SubscribeToButtonEvents(WmiServices& services) {
  char query[128];
  std::snprintf(query, sizeof query, "SELECT * FROM %s", orvwmi::kEventClass);
  std::unique_ptr<WmiEventEnumerator> events;
  const HRESULT hr = services.ExecNotificationQuery(
      "WQL", query, WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY, events);
  // A null enumerator is the one sign of failure the listener tests for.
  if (Failed(hr)) events.reset();
  return events;
}

// Waits one event period, or less when the hub stops the listener.
void PauseOnePeriod(std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // The predicate is always false, so a stray wake-up cannot end the pause early; only a stop
  // request or the timeout does.
  wake.wait_for(lock, stop, kEventWait, [] { return false; });
}

// Holds its own share of the WMI services, so the connection outlives every use here. A failed
// first subscription ends the thread, while one lost later is retried each period.
void ButtonEventListener(std::stop_token stop, std::shared_ptr<WmiServices> services,
                         WindowSystem& windows, HWND frame) {
  std::unique_ptr<WmiEventEnumerator> events = SubscribeToButtonEvents(*services);
  if (!events) {
    DebugLine("orv.bios", "no BIOS event enumerator; BIOS buttons stay silent");
    return;
  }
  while (!stop.stop_requested()) {
    if (!events) {
      events = SubscribeToButtonEvents(*services);
      if (!events) {
        PauseOnePeriod(stop);
        continue;
      }
      DebugLine("orv.bios", "BIOS event subscription restored");
    }
    std::unique_ptr<WmiObject> event;
    std::uint32_t returned = 0;
    // The bounded wait lets the loop look at the stop token at least once per period even when no
    // button is pressed.
    if (Failed(events->Next(kEventWait, event, returned))) {
      // A lost connection fails at once and for good: wait out the period
      // instead of spinning, then subscribe anew.
      DebugLine("orv.bios", "BIOS event connection lost; subscribing again");
      events.reset();
      PauseOnePeriod(stop);
      continue;
    }
    // A wait that times out without an event is no failure; it just goes round again.
    if (returned != 1 || !event) continue;
    WmiValue param;
    if (Succeeded(event->Get(orvwmi::kEventParam, param))) {
      const auto id = WmiValueAsInt32(param);
      if (id) {
        windows.PostMessage(frame, WM_BIOS_BUTTON, 0, static_cast<LPARAM>(*id));
      } else {
        DebugLine("orv.bios", "BIOS event without a 32-bit Param ignored");
      }
    }
  }
}

}  // namespace

BiosLink::BiosLink(ComRuntime* com, WmiLocator* wmi, WindowSystem& windows)
    : com_(com), wmi_(wmi), windows_(windows) {}

BiosLink::~BiosLink() {
  listener_ = {};  // asks the listener to stop and waits for it
  ReleaseService();
}

void BiosLink::Start(HWND frame) {
  biosAvailable = ConnectWmi();
  if (biosAvailable == 1) {
    // Runs before the service object is created, so button events still arrive when that step
    // fails and clears biosAvailable.
    StartButtonListener(frame);
    CreateBiosService();
  }
  if (biosAvailable == 1) ProbeBiosService();
}

int BiosLink::ConnectWmi() {
  // Process-wide COM security is set before the connection is made; without it no connection is
  // tried.
  if (!com_ || Failed(com_->InitializeSecurity())) return 0;
  if (!wmi_) return 0;
  const HRESULT hr = wmi_->ConnectServer(orvwmi::kNamespace, services_);
  return Succeeded(hr) && services_ ? 1 : 0;
}

void BiosLink::StartButtonListener(HWND frame) {
  // A second start is ignored, since a thread not yet joined counts as joinable even after its
  // function has returned.
  if (!services_ || listener_.joinable()) return;
  listener_ = std::jthread(ButtonEventListener, services_, std::ref(windows_), frame);
}

void BiosLink::CreateBiosService() {
  const HRESULT hr =
      com_ ? CreateInstanceAs(*com_, orvwmi::kClsid, CLSCTX_ALL, service_) : REGDB_E_CLASSNOTREG;
  if (Failed(hr) || !service_) {
    DebugLine("orv.bios", "BIOS-call service object not created");
    service_.Reset();
    biosAvailable = 0;
  }
}

// Only the Int15 result decides biosAvailable. If NewInt15 works but Int15 fails,
// newInt15Available is 1 and BiosCall still refuses.
void BiosLink::ProbeBiosService() {
  if (!service_) {
    biosAvailable = 0;
    return;
  }
  BiosRegisters r;
  if (service_->NewInt15(&r.ax, &r.bx, &r.cx, &r.dx, &r.si, &r.di, &r.cflag) == S_OK) {
    newInt15Available = 1;
  }
  // The first probe may have written to the registers, so the second starts from zeros again.
  r = {};
  if (service_->Int15(&r.ax, &r.bx, &r.cx, &r.dx, &r.cflag) != S_OK) {
    biosAvailable = 0;
  } else {
    int15Available = 1;
  }
}

HRESULT BiosLink::BiosCall(BiosRegisters& r) {
  // The value 1 would pass an HRESULT success test, so callers must compare with 0 as Call does.
  if (biosAvailable != 1 || !service_) return 1;
  if (newInt15Available == 1) {
    return service_->NewInt15(&r.ax, &r.bx, &r.cx, &r.dx, &r.si, &r.di, &r.cflag);
  }
  // Int15 has no si or di parameter; a call that needs them is refused rather than sent without
  // them.
  if (r.si == 0 && r.di == 0) return service_->Int15(&r.ax, &r.bx, &r.cx, &r.dx, &r.cflag);
  return 1;
}

bool BiosLink::Call(BiosRegisters& registers) {
  return BiosCall(registers) == 0 && registers.cflag == 0;
}

int32_t BiosLink::ReadTemperature() {
  BiosRegisters r{.ax = bios::kFunction, .bx = bios::kSensors, .cx = bios::kTemperatureCheck};
  // The check call must give a nonzero low byte in dx before the value is read. For the reading
  // itself, dx = 0x0134 gives 0x34, that is 52.
  if (!Call(r) || (r.dx & 0xFF) == 0) return 0;
  r = {.ax = bios::kFunction, .bx = bios::kSensors, .cx = bios::kTemperature};
  if (!Call(r)) return 0;
  return static_cast<int32_t>(r.dx & 0xFF);
}

int32_t BiosLink::ReadFanSpeed() {
  BiosRegisters r{.ax = bios::kFunction, .bx = bios::kSensors, .cx = bios::kFanCheck};
  if (!Call(r) || (r.dx & 0xFF) == 0) return 0;
  r = {.ax = bios::kFunction, .bx = bios::kSensors, .cx = bios::kFanCount};
  if (!Call(r)) return 0;
  const DWORD count = r.dx & 0xFF;
  // Zero would divide by zero, and 0xFF is taken as no reading. A count of 120 gives 491520 / 120
  // = 4096 RPM.
  if (count == 0 || count == 0xFF) return 0;
  return static_cast<int32_t>(bios::kFanFactor / count);
}

DWORD BiosLink::ReadCpuSpeed(int32_t& mode) {
  mode = 0;
  BiosRegisters r{.ax = bios::kFunction, .bx = bios::kCpuSpeed};
  const DWORD speed = Call(r) ? r.cx : 0;
  r = {.ax = bios::kFunction, .bx = bios::kGetCpuMode};
  // Speed and mode are read independently, so either may be known without the other. A low byte of
  // 5 is out of range and leaves mode at 0.
  if (Call(r) && (r.cx & 0xFF) <= 2) mode = static_cast<int32_t>(r.cx & 0xFF);
  return speed;
}

int BiosLink::SetCpuMode(DWORD mode) {
  if (mode > 2) return 1;
  BiosRegisters r{.ax = bios::kFunction, .bx = bios::kSetCpuMode, .cx = mode};
  return Call(r) ? 1 : 0;
}

void BiosLink::CloseListener() {
  // The thread keeps running until the hub ends, as a closed handle would.
}

void BiosLink::ReleaseService() { service_.Reset(); }

}  // namespace orv
