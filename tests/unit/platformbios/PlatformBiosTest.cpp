/*
 * Drives PlatformBios with register sets and compares the complete register set it returns, with
 * its readings coming from a temporary kernel tree. A successful call changes at most one register
 * of its input, and a call that can't be answered returns FailureRegisters of that input. Setting
 * a mode writes the tree's profile file, so later calls on the same tree see it. The last test
 * sends the same temperature call through the WMI method classes, which carry the registers as
 * named properties.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platformbios/PlatformBios.h"
#include "tests/unit/platformbios/KernelTree.h"

namespace orv {
namespace {

using biosclasses::BiosRegisters;
using test::KernelTree;

// A notebook with every reading: 45.6 degrees, a fan at 3840 RPM, two CPUs
// at up to 2800 MHz, the balanced profile.
void BuildNotebook(const KernelTree& tree) {
  // Temperatures are in thousandths of a degree: 45600 is 45.6, which the temperature call rounds
  // to 46.
  tree.AddHwmon(3, test::kCoretempHwmon, "coretemp",
                {{"temp1_input", "45600"}, {"temp1_label", "Package id 0"}});
  // The first fan stands still, so the expected count of 0x80 can come only from fan2: 491520 /
  // 3840 = 128.
  tree.AddHwmon(5, "devices/platform/thinkpad_hwmon/hwmon", "thinkpad",
                {{"fan1_input", "0"}, {"fan2_input", "3840"}});
  tree.Write("devices/system/cpu/online", "0-1\n");
  // Frequencies are in kHz. The CPU speed call reports the faster CPU, 2800000 / 1000 = 2800, and
  // not the other one's 1200.
  tree.AddCpu(0, "2800000");
  tree.AddCpu(1, "1200000");
  tree.SetProfile("balanced", "low-power balanced performance");
}

// The registers not given here are zero, so a 1 in dx after a check is the answer and not
// something left from the input.
BiosRegisters Call(std::uint32_t bx, std::uint32_t cx) { return {0x9611, bx, cx, 0, 0, 0, 0}; }

// Takes a copy of the input and changes the one register that carries the answer. Comparing with
// the result also proves that the other registers come back as they went in.
BiosRegisters Answered(BiosRegisters in, std::uint32_t BiosRegisters::*reg, std::uint32_t value) {
  in.*reg = value;
  return in;
}

TEST(PlatformBiosTest, AnswersEachFunctionFromTheKernel) {
  KernelTree tree;
  BuildNotebook(tree);
  PlatformBios bios(tree.Roots(), DefaultPlatformBiosSettings());
  const struct {
    const char* what;
    BiosRegisters in;
    BiosRegisters out;
  } cases[] = {
      {"temperature check", Call(0x2B, 0x10), Answered(Call(0x2B, 0x10), &BiosRegisters::dx, 1)},
      {"temperature", Call(0x2B, 0x20), Answered(Call(0x2B, 0x20), &BiosRegisters::dx, 46)},
      {"fan check", Call(0x2B, 0x11), Answered(Call(0x2B, 0x11), &BiosRegisters::dx, 1)},
      {"fan count", Call(0x2B, 0x21), Answered(Call(0x2B, 0x21), &BiosRegisters::dx, 0x80)},
      {"CPU speed", Call(0x335, 0), Answered(Call(0x335, 0), &BiosRegisters::cx, 2800)},
      {"CPU mode", Call(0x135, 0), Answered(Call(0x135, 0), &BiosRegisters::cx, 0)},
      {"set CPU mode", Call(0x235, 2), Call(0x235, 2)},
      {"CPU mode after the set", Call(0x135, 0), Answered(Call(0x135, 0), &BiosRegisters::cx, 2)},
  };
  // The order of the cases matters: the mode is read as 0, set to 2 and then read back as 2
  // through the same object.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(bios.Answer(c.in), c.out);
  }
  // The set writes the bare word, while KernelTree ends its own text with a newline. The missing
  // newline shows that the file was rewritten.
  EXPECT_EQ(tree.Profile(), "low-power");
}

TEST(PlatformBiosTest, UnknownOrUnanswerableCallsGiveTheFailureRegisters) {
  KernelTree tree;
  BuildNotebook(tree);
  PlatformBios bios(tree.Roots(), DefaultPlatformBiosSettings());
  // The 7, 8 and 9 put nonzero values in the later registers, so the comparison covers more than
  // zeros.
  const BiosRegisters unknown[] = {
      {0x9612, 0x2B, 0x20, 7, 8, 9, 0},  // another function
      {0x9611, 0x2C, 0x20, 7, 8, 9, 0},  // another bx
      {0x9611, 0x2B, 0x30, 7, 8, 9, 0},  // another sensor
      {0x9611, 0x235, 3, 7, 8, 9, 0},    // no such mode
  };
  for (const BiosRegisters& in : unknown) {
    EXPECT_EQ(bios.Answer(in), biosclasses::FailureRegisters(in))
        << std::hex << in.ax << " " << in.bx << " " << in.cx;
  }
  // The newline from SetProfile is still there, so the refused mode 3 wrote nothing.
  EXPECT_EQ(tree.Profile(), "balanced\n");

  // A bare machine: the checks answer "none", the readings fail.
  KernelTree bare;
  PlatformBios none(bare.Roots(), DefaultPlatformBiosSettings());
  // With no sensor a check succeeds and leaves dx at 0, so the input comes back unchanged.
  EXPECT_EQ(none.Answer(Call(0x2B, 0x10)), Call(0x2B, 0x10));
  EXPECT_EQ(none.Answer(Call(0x2B, 0x11)), Call(0x2B, 0x11));
  for (const BiosRegisters& in :
       {Call(0x2B, 0x20), Call(0x2B, 0x21), Call(0x335, 0), Call(0x135, 0), Call(0x235, 1)}) {
    EXPECT_EQ(none.Answer(in), biosclasses::FailureRegisters(in)) << std::hex << in.bx;
  }
}

// The expected counts follow 491520 / rpm, rounded and held between 1 and 0xFE, with 0 kept for a
// fan at rest. 2000 gives 245.76 and so 0xF6; 1930 gives 254.7, which would round to 255 and is
// capped at 0xFE; 1000000 gives 0.49 and is raised to 1.
TEST(PlatformBiosTest, FanCountFromRpm) {
  const struct {
    std::uint32_t rpm, count;
  } cases[] = {{0, 0},    {3840, 0x80}, {2000, 0xF6}, {1930, 0xFE},
               {1, 0xFE}, {491520, 1},  {1000000, 1}, {0xFFFFFFFF, 1}};
  for (const auto& c : cases) EXPECT_EQ(FanCountFromRpm(c.rpm), c.count) << c.rpm;
}

TEST(PlatformBiosTest, ExecMethodThroughBothMethodClasses) {
  KernelTree tree;
  BuildNotebook(tree);
  PlatformBios bios(tree.Roots(), DefaultPlatformBiosSettings());
  const auto classes = bios.Classes();
  // The count must hold before classes[2] is read. The two method classes come first and the event
  // class last, an order that the loop below relies on.
  ASSERT_EQ(classes.size(), 3u);
  EXPECT_TRUE(classes[2].IsEventClass());

  for (const WmiObject& methodClass : {classes[0], classes[1]}) {
    SCOPED_TRACE(methodClass.ClassName());
    std::unique_ptr<WmiObject> in;
    std::unique_ptr<WmiObject> out;
    // GetMethod hands over new parameter objects, which are dereferenced below, hence the ASSERT.
    ASSERT_EQ(methodClass.GetMethod("ExecINT", &in, &out), WBEM_S_NO_ERROR);
    in->Put("InEAX", 0x9611u);
    in->Put("InEBX", 0x2Bu);
    in->Put("InECX", 0x20u);
    const WmiObjectPath path{methodClass.ClassName(), "InstanceName",
                             std::string(biosclasses::kInstanceName)};
    ASSERT_EQ(bios.ExecMethod(path, "ExecINT", *in, *out), WBEM_S_NO_ERROR);
    WmiValue value;
    ASSERT_EQ(out->Get("OutEDX", value), WBEM_S_NO_ERROR);
    EXPECT_EQ(value, WmiValue(std::uint32_t{46}));
    ASSERT_EQ(out->Get("CFlag", value), WBEM_S_NO_ERROR);
    EXPECT_EQ(value, WmiValue(std::uint32_t{0}));

    EXPECT_EQ(bios.ExecMethod(path, "Other", *in, *out), WBEM_E_INVALID_METHOD);
    // The class and method are right here and only the instance key differs, so the result is "not
    // found" and not "invalid method".
    WmiObjectPath otherInstance = path;
    otherInstance.keyValue = "ACPI\\pnp0c14\\0_1";
    EXPECT_EQ(bios.ExecMethod(otherInstance, "ExecINT", *in, *out), WBEM_E_NOT_FOUND);
  }
  std::unique_ptr<WmiObject> in;
  std::unique_ptr<WmiObject> out;
  ASSERT_EQ(classes[0].GetMethod("ExecINT", &in, &out), WBEM_S_NO_ERROR);
  // The event class has a valid instance name but takes no methods, so its path is refused as not
  // found.
  EXPECT_EQ(
      bios.ExecMethod({"OrvButtonEvent", "InstanceName", std::string(biosclasses::kInstanceName)},
                      "ExecINT", *in, *out),
      WBEM_E_NOT_FOUND);
}

}  // namespace
}  // namespace orv
