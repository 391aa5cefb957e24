// The running hub with its BIOS: the simulator's logic answers the calls that
// the frame's buttons and commands make.
#include <gtest/gtest.h>

#include "common/ButtonIds.h"
#include "common/RegistryNames.h"
#include "platform/hid/fake/FakeHidSystem.h"
#include "tests/unit/hub/HubFixture.h"
#include "tests/unit/hub/bios/SimulatedBios.h"

namespace orv::test {
namespace {

// Puts the simulated BIOS and a fake panel under the hub fixture, so a button message can be
// followed from the frame to the BIOS registers.
class BiosHubTest : public HubTest, protected SimulatedBios {
 protected:
  void SetUp() override {
    HubTest::SetUp();
    // The fakes must be in place before StartHub, which each test calls itself after this set-up.
    fakes.platform.com = &com;
    fakes.platform.wmi = &wmi;
    fakes.platform.hid = &hid;
    fakes.registry.CreateKey(Hive::CurrentUser, reg::kSuiteKey);
    hid.AddPanel();
  }

  FakeHidSystem hid;
};

TEST_F(BiosHubTest, CpuModeButtonsSetTheirModeThroughTheBios) {
  StartHub();
  ASSERT_EQ(app->MainFrame()->bios.biosAvailable, 1);
  // The modes run 2, 1, 0, so every press has to change the value left by the one before. A button
  // that did nothing would fail the mode check.
  const struct {
    DWORD button;
    const char* call;
    DWORD mode;
  } cases[] = {
      {button::kCpuMode2, "OrvButtonMethodDW ax=00009611 bx=00000235 cx=00000002 dx=00000000", 2},
      {button::kCpuMode1, "OrvButtonMethodDW ax=00009611 bx=00000235 cx=00000001 dx=00000000", 1},
      {button::kCpuMode0, "OrvButtonMethodDW ax=00009611 bx=00000235 cx=00000000 dx=00000000", 0},
  };
  for (const auto& c : cases) {
    // The call log keeps growing, so its length before the press marks where the new calls begin.
    const std::size_t before = sim.Calls().size();
    Post(WM_PANEL_BUTTON, 0, c.button);
    const auto calls = sim.Calls();
    const std::vector<std::string> made(calls.begin() + static_cast<std::ptrdiff_t>(before),
                                        calls.end());
    // The press must make its own call exactly once; other BIOS calls in the same stretch are
    // allowed.
    EXPECT_EQ(std::count(made.begin(), made.end(), c.call), 1) << std::hex << c.button;
    EXPECT_EQ(sim.Current().cpuMode, c.mode) << std::hex << c.button;
  }
}

}  // namespace
}  // namespace orv::test
