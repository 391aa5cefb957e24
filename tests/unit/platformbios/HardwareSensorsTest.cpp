/*
 * Runs the hardware readings for CPU temperature, fan speed and CPU clock against small made-up
 * sysfs and proc trees. Temperature and fan cases are table rows: for each row a new tree is
 * filled, a sensor is named in the settings or left empty for the automatic choice, and the
 * reading is compared. An empty optional stands for no usable reading, which is kept apart from a
 * true zero. The clock tests build their trees step by step and change files between readings.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "platformbios/HardwareSensors.h"
#include "tests/unit/platformbios/KernelTree.h"

namespace orv {
namespace {

using test::kCoretempHwmon;
using test::KernelTree;
using test::kK10tempHwmon;

// One temperature row: build fills an empty tree, and celsius is the expected whole number of
// degrees, or empty when nothing usable may be reported.
struct TemperatureCase {
  const char* what;
  std::function<void(const KernelTree&)> build;
  std::optional<std::uint32_t> celsius;
  std::string sensor = {};  // the named sensor, empty for automatic
};

void Debian6Acpitz(const KernelTree& tree) {
  // A thermal zone and the hwmon device the kernel registers for it.
  tree.AddThermalZone(0, "acpitz", "55000");
  tree.AddHwmon(7, "devices/virtual/thermal/thermal_zone0", "acpitz",
                {{"temp1_input", "55000"}, {"temp1_crit", "100000"}});
}

// Inputs are in thousandths of a degree and are rounded to the nearest degree: 61400 gives 61,
// 47600 gives 48 and 52499 gives 52. A row without a fourth value uses the automatic choice.
const TemperatureCase kTemperatureCases[] = {
    {"coretemp: the package sensor by its label",
     [](const KernelTree& t) {
       // The wanted input has the higher number and would also sort first as text, so only its
       // label can be the reason for choosing it.
       t.AddHwmon(1, kCoretempHwmon, "coretemp",
                  {{"temp2_input", "40000"},
                   {"temp2_label", "Core 0"},
                   {"temp10_input", "61400"},
                   {"temp10_label", "Package id 0"}});
     },
     61},
    {"coretemp without labels: temp1",
     [](const KernelTree& t) {
       t.AddHwmon(1, kCoretempHwmon, "coretemp", {{"temp1_input", "47600"}, {"temp2_input", "1"}});
     },
     48},
    {"k10temp: Tdie before Tctl",
     [](const KernelTree& t) {
       t.AddHwmon(2, kK10tempHwmon, "k10temp",
                  {{"temp1_input", "70000"},
                   {"temp1_label", "Tctl"},
                   {"temp2_input", "60000"},
                   {"temp2_label", "Tdie"}});
     },
     60},
    {"k10temp: Tctl alone",
     [](const KernelTree& t) {
       // The unlabelled temp3 is hotter but must not be taken, so the choice is not simply the
       // highest value.
       t.AddHwmon(2, kK10tempHwmon, "k10temp",
                  {{"temp1_input", "52499"}, {"temp1_label", "Tctl"}, {"temp3_input", "90000"}});
     },
     52},
    {"zenpower: Tdie",
     [](const KernelTree& t) {
       // 58500 lies exactly halfway and is rounded up to 59.
       t.AddHwmon(0, kK10tempHwmon, "zenpower",
                  {{"temp1_input", "58500"}, {"temp1_label", "Tdie"}});
     },
     59},
    {"coretemp before k10temp whatever their numbers",
     [](const KernelTree& t) {
       // The device with the higher number wins here, because the driver's name ranks before the
       // hwmon number.
       t.AddHwmon(0, kK10tempHwmon, "k10temp", {{"temp1_input", "70000"}});
       t.AddHwmon(3, kCoretempHwmon, "coretemp", {{"temp1_input", "41000"}});
     },
     41},
    {"k10temp before zenpower",
     [](const KernelTree& t) {
       t.AddHwmon(0, "devices/platform/zenpower.0/hwmon", "zenpower", {{"temp1_input", "80000"}});
       t.AddHwmon(1, kK10tempHwmon, "k10temp", {{"temp1_input", "50000"}});
     },
     50},
    {"x86_pkg_temp zone before acpitz, hwmon before zones",
     [](const KernelTree& t) {
       // The helper also adds a hwmon device called acpitz at 55 degrees. It must not win over the
       // package zone, so being a hwmon device is not enough to come first.
       Debian6Acpitz(t);
       t.AddThermalZone(1, "x86_pkg_temp", "62000");
     },
     62},
    {"the ACPI zone of the lowest number",
     [](const KernelTree& t) {
       // Zone numbers are compared as numbers: 2 comes before 10, though as text "10" sorts first.
       // Zone 0 is lower still, but its type is not an ACPI one.
       t.AddThermalZone(10, "acpitz", "30000");
       t.AddThermalZone(2, "acpitz", "33000");
       t.AddThermalZone(0, "pch_skylake", "70000");
     },
     33},
    {"Debian's kernel under QEMU: one ACPI zone", Debian6Acpitz, 55},
    {"no sensor at all", [](const KernelTree&) {}, std::nullopt},
    {"garbage", [](const KernelTree& t) { t.AddThermalZone(0, "acpitz", "12x"); }, std::nullopt},
    {"empty", [](const KernelTree& t) { t.AddThermalZone(0, "acpitz", ""); }, std::nullopt},
    {"huge", [](const KernelTree& t) { t.AddThermalZone(0, "acpitz", "99999999999"); },
     std::nullopt},
    {"beyond 64 bits",
     [](const KernelTree& t) { t.AddThermalZone(0, "acpitz", "99999999999999999999"); },
     std::nullopt},
    {"above 255 degrees", [](const KernelTree& t) { t.AddThermalZone(0, "acpitz", "255500"); },
     std::nullopt},
    {"negative", [](const KernelTree& t) { t.AddThermalZone(0, "acpitz", "-5000"); }, std::nullopt},
    {"an unreadable package sensor falls through to the next source",
     [](const KernelTree& t) {
       t.AddHwmon(0, kCoretempHwmon, "coretemp", {{"temp1_input", "abc"}});
       t.AddThermalZone(0, "acpitz", "44000");
     },
     44},
    {"a device gone between listing and reading",
     [](const KernelTree& t) {
       // Only the class links are made, and the device folders they point to do not exist, so
       // listing finds entries that cannot be read.
       t.Link("class/hwmon/hwmon0", "../../devices/platform/coretemp.0/hwmon/hwmon0");
       t.Link("class/thermal/thermal_zone0", "../../devices/virtual/thermal/thermal_zone0");
     },
     std::nullopt},
    {"an input gone between listing and reading",
     [](const KernelTree& t) {
       const auto folder = t.AddHwmon(0, kCoretempHwmon, "coretemp", {});
       // The link's target temp9_input does not exist, so temp1_input shows up in the folder but
       // cannot be opened.
       std::filesystem::create_symlink("temp9_input", folder / "temp1_input");
     },
     std::nullopt},
    {"a named hwmon input",
     [](const KernelTree& t) {
       // The automatic choice would be the package sensor at 61, so a result of 39 shows that the
       // name decided.
       t.AddHwmon(
           0, kCoretempHwmon, "coretemp",
           {{"temp1_input", "61000"}, {"temp1_label", "Package id 0"}, {"temp2_input", "39000"}});
     },
     39, "coretemp:temp2"},
    {"a named thermal zone",
     [](const KernelTree& t) {
       // Coretemp would win the automatic choice with 61. The prefix "thermal" selects a zone by
       // its type instead.
       t.AddHwmon(0, kCoretempHwmon, "coretemp", {{"temp1_input", "61000"}});
       Debian6Acpitz(t);
     },
     55, "thermal:acpitz"},
    {"a named sensor that is missing is not replaced by another",
     [](const KernelTree& t) {
       t.AddHwmon(0, kCoretempHwmon, "coretemp", {{"temp1_input", "61000"}});
     },
     std::nullopt, "coretemp:temp7"},
    {"a malformed name reads nothing",
     [](const KernelTree& t) {
       // The name has a device but no colon and input, and it must not fall back to temp1, which
       // is readable.
       t.AddHwmon(0, kCoretempHwmon, "coretemp", {{"temp1_input", "61000"}});
     },
     std::nullopt, "coretemp"},
};

TEST(HardwareSensorsTest, CpuTemperature) {
  for (const TemperatureCase& c : kTemperatureCases) {
    SCOPED_TRACE(c.what);
    // A new tree for each row keeps the devices of one case from being found by the next.
    KernelTree tree;
    c.build(tree);
    PlatformBiosSettings settings = DefaultPlatformBiosSettings();
    settings.temperatureSensor = c.sensor;
    EXPECT_EQ(HardwareSensors(tree.Roots(), settings).CpuTemperatureCelsius(), c.celsius);
  }
}

// One fan row. hasFan and rpm are separate because a fan input can exist while its value cannot be
// read.
struct FanCase {
  const char* what;
  std::map<unsigned, std::map<std::string, std::string>> hwmons;  // number -> files
  bool hasFan;
  std::optional<std::uint32_t> rpm;
  std::string fan = {};
};

// A stopped fan reads 0, while an unreadable input alone gives a fan without a speed. Among
// several inputs the first one above zero wins, in numeric order, so fan2 with 3840 comes before
// fan10 with 5000. A named fan is reported as it is: fan2 gives 0 although fan1 turns at 3000.
const FanCase kFanCases[] = {
    {"no fan input", {{0, {{"temp1_input", "40000"}}}}, false, std::nullopt},
    {"a fan that stands", {{0, {{"fan1_input", "0"}}}}, true, 0},
    {"the first fan that turns",
     {{0, {{"fan1_input", "0"}, {"fan2_input", "3840"}, {"fan10_input", "5000"}}}},
     true,
     3840},
    {"devices in numeric order",
     {{10, {{"fan1_input", "5000"}}}, {2, {{"fan1_input", "2000"}}}, {0, {{"fan1_input", "0"}}}},
     true,
     2000},
    {"garbage beside a stopped fan", {{0, {{"fan1_input", "fast"}, {"fan2_input", "0"}}}}, true, 0},
    {"garbage alone", {{0, {{"fan1_input", "12x"}}}}, true, std::nullopt},
    {"huge", {{0, {{"fan1_input", "99999999999"}}}}, true, std::nullopt},
    {"negative", {{0, {{"fan1_input", "-1"}}}}, true, std::nullopt},
    {"a named fan", {{0, {{"fan1_input", "3000"}, {"fan2_input", "0"}}}}, true, 0, "thinkpad:fan2"},
    {"a named fan that is missing",
     {{0, {{"fan1_input", "3000"}}}},
     false,
     std::nullopt,
     "thinkpad:fan3"},
};

TEST(HardwareSensorsTest, Fan) {
  for (const FanCase& c : kFanCases) {
    SCOPED_TRACE(c.what);
    KernelTree tree;
    for (const auto& [number, files] : c.hwmons) {
      // Every device in a row carries the same name, so only the hwmon number can order them.
      tree.AddHwmon(number, "devices/platform/thinkpad_hwmon/hwmon", "thinkpad", files);
    }
    PlatformBiosSettings settings = DefaultPlatformBiosSettings();
    settings.fanInput = c.fan;
    const HardwareSensors sensors(tree.Roots(), settings);
    EXPECT_EQ(sensors.HasFan(), c.hasFan);
    EXPECT_EQ(sensors.FanRpm(), c.rpm);
  }
}

TEST(HardwareSensorsTest, CpuMhzFromCpufreqOfOnlineCpus) {
  KernelTree tree;
  // The list means CPUs 0, 1 and 3. The highest readable clock among them counts, so 3100499 kHz
  // gives 3100 MHz and the garbage of CPU 3 is passed over.
  tree.Write("devices/system/cpu/online", "0-1,3\n");
  tree.AddCpu(0, "2400000");
  tree.AddCpu(1, "3100499");
  tree.AddCpu(2, "4500000");  // offline
  tree.AddCpu(3, "garbage");
  // This policy folder has the highest value of all, yet neither reading below reports 9000, so it
  // does not count as a CPU.
  tree.Write("devices/system/cpu/cpufreq/policy9/scaling_cur_freq", "9000000\n");
  EXPECT_EQ(HardwareSensors(tree.Roots(), {}).CpuMhz(), 3100u);

  // The range has no end. With the list ignored, CPU 2 joins in and its 4500000 kHz becomes the
  // result.
  tree.Write("devices/system/cpu/online", "0-\n");  // unreadable: every CPU counts
  EXPECT_EQ(HardwareSensors(tree.Roots(), {}).CpuMhz(), 4500u);
}

TEST(HardwareSensorsTest, CpuMhzFromCpuinfoWithoutCpufreq) {
  KernelTree tree;
  tree.Write("devices/system/cpu/online", "0-1\n");
  // Added without a frequency, so there is no cpufreq value and the reading has to come from
  // cpuinfo.
  tree.AddCpu(0);
  tree.AddCpu(1);
  const auto cpuinfo = tree.Proc() / "cpuinfo";
  // Here the values are already in MHz. The highest, 3599.501, is rounded to 3600, and neither the
  // 2.40GHz in the model name nor the "nan" may affect the result.
  test::WriteFile(cpuinfo,
                  "processor\t: 0\nmodel name\t: Some CPU @ 2.40GHz\ncpu MHz\t\t: 2400.000\n\n"
                  "processor\t: 1\ncpu MHz\t\t: 3599.501\n\nprocessor\t: 2\ncpu MHz\t\t: nan\n");
  EXPECT_EQ(HardwareSensors(tree.Roots(), {}).CpuMhz(), 3600u);

  // Both values parse as numbers but are no plausible clock, one being negative and the other a
  // billion MHz, so nothing is reported.
  test::WriteFile(cpuinfo, "processor\t: 0\ncpu MHz\t\t: -1\ncpu MHz\t\t: 1e9\n");
  EXPECT_EQ(HardwareSensors(tree.Roots(), {}).CpuMhz(), std::nullopt);
  std::filesystem::remove(cpuinfo);
  EXPECT_EQ(HardwareSensors(tree.Roots(), {}).CpuMhz(), std::nullopt);
}

}  // namespace
}  // namespace orv
