#pragma once
// A sysfs and procfs tree in a temporary folder, laid out as the kernel lays
// it out: class entries are relative symbolic links into devices/.
#include <filesystem>
#include <map>
#include <string>

#include "platformbios/HardwareSensors.h"
#include "tests/support/TempFolder.h"

namespace orv::test {

class KernelTree {
 public:
  KernelTree() {
    std::filesystem::create_directories(Sysfs());
    std::filesystem::create_directories(Proc());
  }

  std::filesystem::path Sysfs() const { return folder_ / "sys"; }
  std::filesystem::path Proc() const { return folder_ / "proc"; }
  PlatformRoots Roots() const { return {Sysfs(), Proc()}; }

  // A file under the sysfs root, folders made as needed.
  void Write(const std::string& relative, const std::string& text) const {
    const auto file = Sysfs() / relative;
    std::filesystem::create_directories(file.parent_path());
    WriteFile(file, text);
  }

  // class/hwmon/hwmonN -> ../../<parent>/hwmonN with "name" and `files`
  // ("temp1_input" -> "45000"). The parent is the device's "hwmon" folder,
  // or the thermal zone itself for a zone's hwmon device.
  std::filesystem::path AddHwmon(unsigned number, const std::string& parent,
                                 const std::string& name,
                                 const std::map<std::string, std::string>& files) const {
    const std::string hwmon = "hwmon" + std::to_string(number);
    const std::string folder = parent + "/" + hwmon;
    Write(folder + "/name", name + "\n");
    for (const auto& [file, text] : files) Write(folder + "/" + file, text + "\n");
    Link("class/hwmon/" + hwmon, "../../" + folder);
    return Sysfs() / folder;
  }

  // class/thermal/thermal_zoneN -> ../../devices/virtual/thermal/thermal_zoneN
  void AddThermalZone(unsigned number, const std::string& type, const std::string& temp) const {
    const std::string zone = "thermal_zone" + std::to_string(number);
    const std::string folder = "devices/virtual/thermal/" + zone;
    Write(folder + "/type", type + "\n");
    Write(folder + "/temp", temp + "\n");
    Link("class/thermal/" + zone, "../../" + folder);
  }

  // cpuN, with cpuN/cpufreq -> ../cpufreq/policyN when `curFreqKhz` is given.
  void AddCpu(unsigned number, const std::string& curFreqKhz = {}) const {
    const std::string cpu = "devices/system/cpu/cpu" + std::to_string(number);
    std::filesystem::create_directories(Sysfs() / cpu);
    if (curFreqKhz.empty()) return;
    const std::string policy = "devices/system/cpu/cpufreq/policy" + std::to_string(number);
    Write(policy + "/scaling_cur_freq", curFreqKhz + "\n");
    Link(cpu + "/cpufreq", "../cpufreq/policy" + std::to_string(number));
  }

  void SetProfile(const std::string& current, const std::string& choices) const {
    Write("firmware/acpi/platform_profile", current + "\n");
    Write("firmware/acpi/platform_profile_choices", choices + "\n");
  }
  std::string Profile() const { return ReadFile(Sysfs() / "firmware/acpi/platform_profile"); }

  void Link(const std::string& relative, const std::filesystem::path& target) const {
    const auto link = Sysfs() / relative;
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(target, link);
  }

 private:
  TempFolder folder_;
};

// The hwmon folder of an Intel CPU's coretemp device.
inline constexpr const char* kCoretempHwmon = "devices/platform/coretemp.0/hwmon";
// The hwmon folder of an AMD CPU's k10temp device: function 3 of the northbridge.
inline constexpr const char* kK10tempHwmon = "devices/pci0000:00/0000:00:18.3/hwmon";

}  // namespace orv::test
