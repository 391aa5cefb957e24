// The hub's BIOS access on fakes: the service object is a real COrvWmi over
// the in-memory WMI, answered by the BIOS simulator's logic.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/Messages.h"
#include "hub/bios/BiosLink.h"
#include "platform/window/fake/FakeWindowSystem.h"
#include "tests/unit/hub/bios/SimulatedBios.h"

namespace orv {
namespace {

// The base is built first, so link can take the addresses of com and wmi. Among the members, clock
// must stay before windows and windows before link, as each is handed to the next. Destruction
// runs the other way: link goes first, while the fakes that its listener uses still exist.
struct Hub : SimulatedBios {
  explicit Hub(bool dw = true, bool dwsi = false) : SimulatedBios(dw, dwsi), windows(clock) {
    frame = windows.AddForeignWindow("OrvAvCtrl");
  }
  // The registers of each ExecINT call, as the BIOS received them.
  std::vector<std::string> Calls() { return sim.Calls(); }

  FakeClock clock;
  FakeWindowSystem windows;
  HWND frame = kNoWindow;
  BiosLink link{&com, &wmi, windows};
};

// Each row breaks or removes one part of the chain from COM security to the method classes. The
// failures are set before Start, because Start does the probing.
TEST(BiosLinkStart, ProbeOutcomes) {
  struct Case {
    const char* what;
    bool dw, dwsi;
    HRESULT security, connect, creation;
    int32_t available, int15, newInt15;
  };
  // The six-register class on its own sets both flags, so int15Available does not mean that the
  // four-register class exists.
  const Case cases[] = {
      {"four-register class", true, false, S_OK, S_OK, S_OK, 1, 1, 0},
      {"six-register class", false, true, S_OK, S_OK, S_OK, 1, 1, 1},
      {"both classes", true, true, S_OK, S_OK, S_OK, 1, 1, 1},
      {"no class", false, false, S_OK, S_OK, S_OK, 0, 0, 0},
      {"no service object", true, true, S_OK, S_OK, CO_E_SERVER_EXEC_FAILURE, 0, 0, 0},
      {"no WMI", true, true, S_OK, WBEM_E_TRANSPORT_FAILURE, S_OK, 0, 0, 0},
      {"no COM security", true, true, E_ACCESSDENIED, S_OK, S_OK, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Hub hub(c.dw, c.dwsi);
    hub.com.SetSecurityResult(c.security);
    hub.wmi.SetConnectResult(c.connect);
    hub.com.FailCreation(orvwmi::kClsid, c.creation);
    hub.link.Start(hub.frame);
    EXPECT_EQ(hub.link.biosAvailable, c.available);
    EXPECT_EQ(hub.link.int15Available, c.int15);
    EXPECT_EQ(hub.link.newInt15Available, c.newInt15);
    if (c.available == 0) {
      // Starting from 9 shows that ReadCpuSpeed writes a 0 to mode even when there is no BIOS to
      // ask.
      int32_t mode = 9;
      EXPECT_EQ(hub.link.ReadTemperature(), 0);
      EXPECT_EQ(hub.link.ReadFanSpeed(), 0);
      EXPECT_EQ(hub.link.ReadCpuSpeed(mode), 0u);
      EXPECT_EQ(mode, 0);
      // Here 0 means that the mode was not set; with a BIOS present SetCpuMode answers 1 for a
      // mode it accepts.
      EXPECT_EQ(hub.link.SetCpuMode(1), 0);
    }
  }
}

TEST(BiosLinkCalls, RegisterLayoutsOfEachQuery) {
  Hub hub;
  hub.link.Start(hub.frame);
  // Calls made during Start are counted here and cut off below, so only those of the four methods
  // are compared.
  const std::size_t probes = hub.Calls().size();
  int32_t mode = 0;
  hub.link.ReadTemperature();
  hub.link.ReadFanSpeed();
  hub.link.ReadCpuSpeed(mode);
  hub.link.SetCpuMode(2);
  const std::vector<std::string> all = hub.Calls();
  const std::vector<std::string> calls(all.begin() + static_cast<std::ptrdiff_t>(probes),
                                       all.end());
  // The order is part of the check. ReadCpuSpeed makes two calls, bx 0x335 for the speed and then
  // 0x135 for the mode. SetCpuMode makes one with bx 0x235 and the mode number in cx.
  const std::vector<std::string> expected = {
      "OrvButtonMethodDW ax=00009611 bx=0000002B cx=00000010 dx=00000000",
      "OrvButtonMethodDW ax=00009611 bx=0000002B cx=00000020 dx=00000000",
      "OrvButtonMethodDW ax=00009611 bx=0000002B cx=00000011 dx=00000000",
      "OrvButtonMethodDW ax=00009611 bx=0000002B cx=00000021 dx=00000000",
      "OrvButtonMethodDW ax=00009611 bx=00000335 cx=00000000 dx=00000000",
      "OrvButtonMethodDW ax=00009611 bx=00000135 cx=00000000 dx=00000000",
      "OrvButtonMethodDW ax=00009611 bx=00000235 cx=00000002 dx=00000000",
  };
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(hub.sim.Current().cpuMode, 2u);
}

TEST(BiosLinkCalls, SixRegisterVariantCarriesZeroSiDi) {
  // Both classes exist here, and the six-register one is preferred: the last call goes to
  // OrvButtonMethodDWSi although four registers would do.
  Hub hub(true, true);
  hub.link.Start(hub.frame);
  ASSERT_EQ(hub.link.newInt15Available, 1);
  hub.link.SetCpuMode(0);
  EXPECT_EQ(hub.Calls().back(),
            "OrvButtonMethodDWSi ax=00009611 bx=00000235 cx=00000000 dx=00000000 si=00000000 "
            "di=00000000");
  // With only Int15 a call that needs si or di is not made.
  Hub four;
  four.link.Start(four.frame);
  // An si of 1 has no place in the four-register call. BiosCall answers 1 for this refusal,
  // whereas 1 from SetCpuMode means accepted.
  BiosRegisters r{.ax = bios::kFunction, .si = 1};
  EXPECT_EQ(four.link.BiosCall(r), 1);
}

TEST(BiosLinkCalls, DecodingOfTheAnswers) {
  struct Case {
    const char* what;
    const char* name;
    DWORD value;
    int32_t temperature, fan;
  };
  // Each row changes one simulator value and leaves the other at its default, a temperature of 45
  // or a fan count of 0x80. The low byte of 0x1237 is 0x37, which is 55. The fan speed is 491520
  // divided by the count: 491520 / 128 = 3840, and a count of 1 gives 491520. A count of 0xFF
  // reads as 0 instead of being divided, and 0x100 has a low byte of 0, which fails the check.
  const Case cases[] = {
      {"temperature from the low byte", "temperature", 0x1237, 55, 3840},
      {"fan count 0x80", "fan-count", 0x80, 45, 3840},
      {"fan count 1", "fan-count", 0x01, 45, 491520},
      {"fan count 0xFF", "fan-count", 0xFF, 45, 0},
      {"fan check fails", "fan-count", 0x100, 45, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Hub hub;
    hub.sim.Set(c.name, c.value);
    hub.link.Start(hub.frame);
    EXPECT_EQ(hub.link.ReadTemperature(), c.temperature);
    // Taken after ReadTemperature, so the difference below counts the calls of ReadFanSpeed alone.
    const std::size_t before = hub.Calls().size();
    EXPECT_EQ(hub.link.ReadFanSpeed(), c.fan);
    // A failed fan check makes no second call.
    EXPECT_EQ(hub.Calls().size() - before, (c.value & 0xFF) == 0 ? 1u : 2u);
  }
}

TEST(BiosLinkCalls, CpuSpeedAndMode) {
  Hub hub;
  // A value that needs more than 16 bits shows that the speed comes back whole.
  hub.sim.Set("cpu-mhz", 0x12345678);
  hub.sim.Set("cpu-mode", 3);
  hub.link.Start(hub.frame);
  // 7 is neither a valid mode nor the expected 0, so the check below proves that mode was
  // overwritten.
  int32_t mode = 7;
  EXPECT_EQ(hub.link.ReadCpuSpeed(mode), 0x12345678u);
  EXPECT_EQ(mode, 0);  // 3 is not a mode
  hub.sim.Set("cpu-mode", 2);
  EXPECT_EQ(hub.link.ReadCpuSpeed(mode), 0x12345678u);
  EXPECT_EQ(mode, 2);
  // Modes above 2 are accepted without a call.
  const std::size_t before = hub.Calls().size();
  EXPECT_EQ(hub.link.SetCpuMode(3), 1);
  EXPECT_EQ(hub.Calls().size(), before);
}

TEST(BiosLinkCalls, FailedSpeedCallStillReadsTheMode) {
  Hub hub;
  hub.link.Start(hub.frame);
  // This is set after Start, and so is the handler below, which replaces the one installed by
  // SimulatedBios. The probe has therefore already succeeded with the simulator's normal answers.
  hub.sim.Set("cpu-mode", 1);
  // The speed call fails at the WMI level; the mode call goes through.
  hub.wmi.Services().SetMethodHandler(
      [&](const WmiObjectPath& path, std::string_view method, const WmiObject& in, WmiObject& out) {
        WmiValue bx;
        in.Get("InEBX", bx);
        // Only the speed query, bx 0x335, fails; other calls still reach the simulator.
        if (WmiValueAsInt32(bx) == 0x335) return WBEM_E_PROVIDER_FAILURE;
        return hub.sim.ExecMethod(path, method, in, out);
      });
  int32_t mode = 0;
  EXPECT_EQ(hub.link.ReadCpuSpeed(mode), 0u);
  // The two results are independent: a speed of 0 does not stop the mode from being filled in.
  EXPECT_EQ(mode, 1);
}

TEST(BiosLinkListener, EventsBecomeBiosButtonMessages) {
  Hub hub(false, false);  // no method class: the listener runs all the same
  hub.link.Start(hub.frame);
  ASSERT_EQ(hub.link.biosAvailable, 0);
  // The listener subscribes on a thread of its own, so the test waits for it, for about a second
  // at most. An event raised earlier would find no subscriber.
  for (int i = 0; i < 200 && hub.wmi.Services().Subscriptions() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The foreign event goes first. If it were let through, it would be among the first messages to
  // arrive and the checks on lParam or on the count would fail.
  hub.wmi.Services().RaiseEvent(
      WmiObject("OtherEvent", {{"Param", CimType::Uint32, 1u}}, {}, true));
  hub.wmi.Services().RaiseEvent(biosclasses::ButtonEvent(0x7B));
  hub.wmi.Services().RaiseEvent(biosclasses::ButtonEvent(0x8C));
  std::vector<FakeWindowSystem::Record> posted;
  // Delivery also happens on the listener's thread. The loop gives up after about a second, and
  // the size check below then reports the failure.
  for (int i = 0; i < 200 && posted.size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    posted = hub.windows.MessagesTo(hub.frame);
  }
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].msg, WM_BIOS_BUTTON);
  EXPECT_EQ(posted[0].wParam, 0u);
  EXPECT_EQ(posted[0].lParam, 0x7B);
  EXPECT_EQ(posted[1].lParam, 0x8C);
}

// A connection that is lost fails every Next at once: the listener must wait
// out its period instead of spinning, and subscribe anew until it can.
TEST(BiosLinkListener, LostConnectionIsSubscribedAgainWithoutSpinning) {
  using namespace std::chrono_literals;
  Hub hub(false, false);
  FakeWmiServices& services = hub.wmi.Services();
  // Polls for about two seconds in real time, then returns the state of the condition at the end,
  // so a timeout shows as false.
  const auto waitUntil = [](auto done) {
    for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(5ms);
    return done();
  };
  hub.link.Start(hub.frame);
  ASSERT_TRUE(waitUntil([&] { return services.Subscriptions() == 1; }));

  // The failure is set before the subscriptions are broken; otherwise the listener could subscribe
  // again at once and the lost state would never be seen.
  services.SetNotificationQueryResult(WBEM_E_TRANSPORT_FAILURE);
  services.BreakSubscriptions();
  // 1200 ms holds two full periods of 500 ms, so about three queries are expected and the limit of
  // 5 leaves room for timing. Exactly one broken Next means that the dead subscription was dropped
  // at the first failure.
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(services.BrokenNextCalls(), 1);
  // The first query plus about one per 500 ms period.
  EXPECT_LE(services.NotificationQueries(), 5);

  // Nothing restarts the listener here: its own next retry has to find that queries work again.
  services.SetNotificationQueryResult(WBEM_S_NO_ERROR);
  ASSERT_TRUE(waitUntil([&] { return services.Subscriptions() == 1; }));
  services.RaiseEvent(biosclasses::ButtonEvent(0x7C));
  ASSERT_TRUE(waitUntil([&] { return hub.windows.MessagesTo(hub.frame).size() == 1; }));
  EXPECT_EQ(hub.windows.MessagesTo(hub.frame)[0].lParam, 0x7C);
}

}  // namespace
}  // namespace orv
