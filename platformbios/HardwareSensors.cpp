/*
 * Reads CPU temperature, fan speed and CPU clock from sysfs, with /proc/cpuinfo as the last source
 * for the clock. The constructor only parses the user's sensor choices; the files are searched and
 * read afresh on each query, so devices may come and go between calls. A query takes the named
 * sensor if there is one and otherwise tries candidates in a fixed order. Readings pass through a
 * converter that checks their range, and a value that is absent or out of range ends as nullopt,
 * which is different from a reading of zero.
 */
#include "platformbios/HardwareSensors.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

#include "platformbios/SysfsValue.h"

namespace orv {
namespace fs = std::filesystem;
namespace {

constexpr std::int64_t kMaxMillidegrees = 255'499;  // rounds to 255, the most dx can carry
// Bounds /proc/cpuinfo, about 1.5 KiB per CPU.
constexpr std::size_t kMaxCpuinfoBytes = 4 * 1024 * 1024;

fs::path PathFromEnvironment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  // A variable that is set but empty counts as unset; an empty root would turn the paths below it
  // into relative ones.
  return value != nullptr && *value != '\0' ? fs::path(value) : fs::path(fallback);
}

// Refuses negative readings as well as those above the limit, since the result is unsigned. A
// reading of 47600 gives 48.
std::optional<std::uint32_t> CelsiusFromMillidegrees(std::optional<std::int64_t> milli) {
  if (!milli || *milli < 0 || *milli > kMaxMillidegrees) return std::nullopt;
  return static_cast<std::uint32_t>(sysfs::DivideRounded(*milli, 1000));
}

// The hwmon devices in numeric order: (name, folder).
std::vector<std::pair<std::string, fs::path>> HwmonDevices(const fs::path& sysfsRoot) {
  std::vector<std::pair<std::string, fs::path>> devices;
  for (const auto& [number, folder] : sysfs::NumberedEntries(sysfsRoot / "class/hwmon", "hwmon")) {
    // A device whose name cannot be read is left out, as it could not be matched to a family or to
    // the user's choice.
    if (auto name = sysfs::ReadText(folder / "name"))
      devices.emplace_back(std::move(*name), folder);
  }
  return devices;
}

// The inputs "<prefix>N_input" of one hwmon folder, in numeric order: (N, file).
std::vector<std::pair<std::uint64_t, fs::path>> HwmonInputs(const fs::path& folder,
                                                            std::string_view prefix) {
  std::vector<std::pair<std::uint64_t, fs::path>> inputs;
  // The error code overloads keep a folder that is absent or vanishes during the scan from
  // throwing; the inputs found so far are returned.
  std::error_code error;
  fs::directory_iterator it(folder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    constexpr std::string_view kSuffix = "_input";
    if (!name.ends_with(kSuffix)) continue;
    // For "fan2_input" the stem is "fan2", and the prefix "fan" leaves the number 2.
    const std::string_view stem = std::string_view(name).substr(0, name.size() - kSuffix.size());
    if (const auto number = sysfs::NumberAfter(stem, prefix)) {
      inputs.emplace_back(*number, it->path());
    }
  }
  // Directory order is arbitrary. Sorting the pairs compares the numbers first, so input 10
  // follows input 2, which sorting by file name would not give.
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

// The package sensor of a CPU hwmon device: the input whose label starts
// with one of `labels` (tried in order), else temp1.
fs::path CpuTemperatureInput(const fs::path& folder, std::span<const std::string_view> labels) {
  const auto inputs = HwmonInputs(folder, "temp");
  // The labels form the outer loop, so their order outweighs the input numbers: with "Tctl" on
  // temp1 and "Tdie" on temp2, the search for "Tdie" first returns temp2.
  for (const std::string_view wanted : labels) {
    for (const auto& [number, input] : inputs) {
      const auto label = sysfs::ReadText(folder / ("temp" + std::to_string(number) + "_label"));
      if (label && label->starts_with(wanted)) return input;
    }
  }
  // Returned without a check that the file exists; the caller finds that out when it reads the
  // value.
  return folder / "temp1_input";
}

// The thermal zones of type `type`, in numeric order.
std::vector<fs::path> ThermalZones(const fs::path& sysfsRoot, std::string_view type) {
  std::vector<fs::path> zones;
  for (const auto& [number, zone] :
       sysfs::NumberedEntries(sysfsRoot / "class/thermal", "thermal_zone")) {
    // A type that cannot be read is an empty optional, which never equals the wanted text, so such
    // a zone is skipped.
    if (sysfs::ReadText(zone / "type") == type) zones.push_back(zone);
  }
  return zones;
}

std::optional<std::uint32_t> AutomaticTemperature(const fs::path& sysfsRoot) {
  struct Family {
    std::string_view name;
    std::array<std::string_view, 2> labels;
    std::size_t labelCount;
  };
  // The order is the order of preference. The label array has two places but "coretemp" fills one;
  // labelCount keeps the empty second one out of the search, where it would match any label as a
  // prefix.
  static constexpr std::array<Family, 3> kFamilies = {{
      {"coretemp", {"Package id"}, 1},
      {"k10temp", {"Tdie", "Tctl"}, 2},
      {"zenpower", {"Tdie", "Tctl"}, 2},
  }};
  const auto devices = HwmonDevices(sysfsRoot);
  // A family earlier in the table wins over a lower hwmon number.
  for (const Family& family : kFamilies) {
    for (const auto& [name, folder] : devices) {
      if (name != family.name) continue;
      const fs::path input =
          CpuTemperatureInput(folder, std::span(family.labels.data(), family.labelCount));
      // An unusable reading does not end the search; the next device, the next family and finally
      // the thermal zones get their turn.
      if (const auto celsius = CelsiusFromMillidegrees(sysfs::ReadInteger(input))) return celsius;
    }
  }
  // Thermal zones are tried only after no CPU hwmon device gave a value, the package zone before
  // the more general ACPI one.
  for (const std::string_view type : {"x86_pkg_temp", "acpitz"}) {
    for (const fs::path& zone : ThermalZones(sysfsRoot, type)) {
      if (const auto celsius = CelsiusFromMillidegrees(sysfs::ReadInteger(zone / "temp"))) {
        return celsius;
      }
    }
  }
  return std::nullopt;
}

// The input file of a named hwmon sensor: the first device of that name
// that has the input.
std::optional<fs::path> NamedHwmonInput(const fs::path& sysfsRoot, const SensorChoice& choice) {
  for (const auto& [name, folder] : HwmonDevices(sysfsRoot)) {
    if (name != choice.device) continue;
    // An input of "fan2" looks for "fan2_input". Several devices may share a name, so the search
    // goes on until one has the file.
    const fs::path input = folder / (choice.input + "_input");
    std::error_code error;
    // A failed check counts as an absent file, and the error itself is not reported.
    if (fs::exists(input, error)) return input;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> NamedTemperature(const fs::path& sysfsRoot,
                                              const SensorChoice& choice) {
  if (choice.kind == SensorChoice::Kind::ThermalZone) {
    const auto zones = ThermalZones(sysfsRoot, choice.device);
    if (zones.empty()) return std::nullopt;
    // Only the first zone of the type is read. If its value is unusable the result is nullopt,
    // even when another zone has the same type.
    return CelsiusFromMillidegrees(sysfs::ReadInteger(zones.front() / "temp"));
  }
  const auto input = NamedHwmonInput(sysfsRoot, choice);
  if (!input) return std::nullopt;
  return CelsiusFromMillidegrees(sysfs::ReadInteger(*input));
}

std::optional<std::uint32_t> RpmFrom(std::optional<std::int64_t> value) {
  // Zero passes, because a stopped fan is a valid reading that FanRpm must tell from no reading at
  // all.
  if (!value || *value < 0 || *value > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(*value);
}

// "0-3,6" -> the ranges; nullopt for any other form.
std::optional<std::vector<std::pair<std::uint64_t, std::uint64_t>>> ParseCpuList(
    std::string_view text) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  const auto number = [](std::string_view digits) -> std::optional<std::uint64_t> {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The end check refuses trailing characters: from_chars alone would read "3x" as 3.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
      return std::nullopt;
    }
    return value;
  };
  while (!text.empty()) {
    // Without a further comma find returns npos, which min turns into the rest of the text.
    // "0-3,6" is cut into "0-3", giving (0, 3), and then "6", giving (6, 6).
    const auto comma = std::min(text.find(','), text.size());
    const std::string_view item = text.substr(0, comma);
    const auto dash = item.find('-');
    const auto first = number(item.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : number(item.substr(dash + 1));
    // A single bad item voids the whole list: "0,,2" fails on its empty item and "3-1" on its
    // reversed range.
    if (!first || !last || *last < *first) return std::nullopt;
    ranges.emplace_back(*first, *last);
    // Drops the item together with its comma; min keeps the last item, which has none, from
    // running past the end.
    text.remove_prefix(std::min(comma + 1, text.size()));
  }
  if (ranges.empty()) return std::nullopt;
  return ranges;
}

std::optional<std::uint32_t> MhzFromKhz(std::optional<std::int64_t> khz) {
  if (!khz || *khz < 0) return std::nullopt;
  // The range is checked after the division, since a kHz value above 32 bits may still fit as MHz.
  // 3599999 kHz gives 3600.
  const std::int64_t mhz = sysfs::DivideRounded(*khz, 1000);
  if (mhz > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(mhz);
}

// "2400.000" -> 2400, rounded; nullopt for anything but digits with an
// optional fraction.
std::optional<std::uint32_t> ParseCpuinfoMhz(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // Asking for a leading digit shuts out "-1", "inf" and "nan", which from_chars would accept for
  // a double.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  double mhz = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), mhz, std::chars_format::fixed);
  // The upper limit is one below the largest value so that adding 0.5 for rounding cannot overflow
  // the conversion: 2399.6 becomes 2400.
  if (error != std::errc() || end != text.data() + text.size() || !(mhz >= 0) ||
      mhz > std::numeric_limits<std::uint32_t>::max() - 1) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(mhz + 0.5);
}

// Goes through the text line by line and keeps the highest "cpu MHz" value. Lines that do not
// parse are passed over, and the result is nullopt if none does.
std::optional<std::uint32_t> CpuinfoMhz(const fs::path& procRoot) {
  const auto text = sysfs::ReadText(procRoot / "cpuinfo", kMaxCpuinfoBytes);
  if (!text) return std::nullopt;
  std::optional<std::uint32_t> highest;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    // The extra one skips the line break; min covers a last line that ends without it.
    rest.remove_prefix(std::min(end + 1, rest.size()));
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view key = line.substr(0, colon);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
    // The key is padded with tabs before its colon, so it compares equal only after the trimming
    // above.
    if (key != "cpu MHz") continue;
    if (const auto mhz = ParseCpuinfoMhz(line.substr(colon + 1))) {
      highest = std::max(highest.value_or(0), *mhz);
    }
  }
  return highest;
}

}  // namespace

PlatformRoots PlatformRootsFromEnvironment() {
  return {PathFromEnvironment("ORV_SYSFS_ROOT", "/sys"),
          PathFromEnvironment("ORV_PROC_ROOT", "/proc")};
}

// Whether a sensor was named is stored apart from the parsed choice. A name that does not parse
// thus stays distinct from no name and gives no reading instead of starting the automatic search.
HardwareSensors::HardwareSensors(PlatformRoots roots, const PlatformBiosSettings& settings)
    : roots_(std::move(roots)),
      temperatureChoice_(ParseSensorChoice(settings.temperatureSensor, "temp")),
      fanChoice_(ParseSensorChoice(settings.fanInput, "fan")),
      temperatureNamed_(!settings.temperatureSensor.empty()),
      fanNamed_(!settings.fanInput.empty()) {}

std::optional<std::uint32_t> HardwareSensors::CpuTemperatureCelsius() const {
  // A named sensor is read alone: a fallback would show another sensor's
  // value under the user's choice.
  if (temperatureNamed_) {
    if (!temperatureChoice_) return std::nullopt;
    return NamedTemperature(roots_.sysfs, *temperatureChoice_);
  }
  return AutomaticTemperature(roots_.sysfs);
}

// Checks that an input file exists, not that it can be read or that the fan turns. HasFan can
// therefore be true while FanRpm gives nullopt.
bool HardwareSensors::HasFan() const {
  if (fanNamed_) return fanChoice_ && NamedHwmonInput(roots_.sysfs, *fanChoice_).has_value();
  for (const auto& [name, folder] : HwmonDevices(roots_.sysfs)) {
    if (!HwmonInputs(folder, "fan").empty()) return true;
  }
  return false;
}

std::optional<std::uint32_t> HardwareSensors::FanRpm() const {
  if (fanNamed_) {
    if (!fanChoice_) return std::nullopt;
    const auto input = NamedHwmonInput(roots_.sysfs, *fanChoice_);
    if (!input) return std::nullopt;
    return RpmFrom(sysfs::ReadInteger(*input));
  }
  // Remembers that some fan gave a valid zero. With fan1 at 0 and fan2 at 1200 the result is 1200;
  // if all readable fans stand still it is 0, and with no readable fan it is nullopt.
  std::optional<std::uint32_t> stopped;
  for (const auto& [name, folder] : HwmonDevices(roots_.sysfs)) {
    for (const auto& [number, input] : HwmonInputs(folder, "fan")) {
      const auto rpm = RpmFrom(sysfs::ReadInteger(input));
      if (rpm && *rpm > 0) return rpm;
      if (rpm) stopped = 0;
    }
  }
  return stopped;
}

std::optional<std::uint32_t> HardwareSensors::CpuMhz() const {
  const fs::path cpus = roots_.sysfs / "devices/system/cpu";
  const auto onlineText = sysfs::ReadText(cpus / "online");
  // If the list cannot be read or parsed, every CPU counts as online, so a failure here does not
  // hide the clock.
  const auto online = onlineText ? ParseCpuList(*onlineText) : std::nullopt;
  const auto isOnline = [&](std::uint64_t cpu) {
    return !online || std::any_of(online->begin(), online->end(), [cpu](const auto& range) {
      // Both ends of a range belong to it, as ParseCpuList stores "6" as (6, 6).
      return cpu >= range.first && cpu <= range.second;
    });
  };
  std::optional<std::uint32_t> highest;
  for (const auto& [number, folder] : sysfs::NumberedEntries(cpus, "cpu")) {
    if (!isOnline(number)) continue;
    if (const auto mhz = MhzFromKhz(sysfs::ReadInteger(folder / "cpufreq/scaling_cur_freq"))) {
      // The fastest online CPU stands for the whole machine; value_or(0) lets the first reading
      // win.
      highest = std::max(highest.value_or(0), *mhz);
    }
  }
  // cpuinfo is consulted only if no online CPU gave a cpufreq value, so the two sources are never
  // mixed.
  if (highest) return highest;
  return CpuinfoMhz(roots_.proc);
}

}  // namespace orv
