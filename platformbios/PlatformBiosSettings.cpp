/*
 * Reads the settings file and turns its text into a PlatformBiosSettings, collecting problems as
 * diagnostics instead of failing. LoadPlatformBiosSettings reads the file under a size limit and
 * hands the text to a SettingsParser, which starts from the built-in defaults and lets accepted
 * lines override them. ParseLine tracks the current section and sends each setting to the parser
 * for sensors, modes or keys. A rejected setting is reported and parsing goes on, while a file
 * that is unreadable, oversized or not regular gives the built-in settings as a whole.
 */
#include "platformbios/PlatformBiosSettings.h"

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <linux/input-event-codes.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/hid/linux/UniqueFd.h"

namespace orv {
namespace {

// The carriage return is included so that lines ending in CR LF parse like those ending in LF.
constexpr std::string_view kBlanks = " \t\r";

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// Splits at runs of blanks, so no word is ever empty. The views point into `text` and are valid
// only as long as its characters are.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  while (true) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) break;
    text.remove_prefix(first);
    // The last word has no blank after it; find_first_of then gives npos, which min turns into the
    // end of the text.
    const auto end = std::min(text.find_first_of(kBlanks), text.size());
    words.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return words;
}

// Text of the file echoed in a diagnostic: printable and short.
std::string Shown(std::string_view text) {
  constexpr std::size_t kMaxShown = 80;
  std::string shown;
  // Bytes above 0x7E fail this test whether char is signed or not, so each byte of a UTF-8
  // sequence shows as one question mark.
  for (const char c : text.substr(0, kMaxShown)) shown += (c >= 0x20 && c < 0x7F) ? c : '?';
  if (text.size() > kMaxShown) shown += "...";
  return shown;
}

// Decimal, or hexadecimal after "0x"; the whole text must be the number.
std::optional<std::uint64_t> ParseNumber(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  // Emptiness is tested before front(), which needs at least one character; this also refuses a
  // bare "0x".
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars stops at the first character that is no digit, so "12ab" is refused because `end`
  // is not at the end of the text. A value beyond 64 bits comes back as an error.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A key as libevdev names it (KEY_... or BTN_...) or its code.
std::optional<unsigned> ParseKeyCode(std::string_view text) {
  if (text.starts_with("KEY_") || text.starts_with("BTN_")) {
    const int code = libevdev_event_code_from_name_n(EV_KEY, text.data(), text.size());
    // libevdev answers -1 for a name it does not know, and code 0 is KEY_RESERVED, which the
    // numeric form below refuses too.
    if (code <= 0) return std::nullopt;
    return static_cast<unsigned>(code);
  }
  const auto number = ParseNumber(text);
  if (!number || *number == KEY_RESERVED || *number > KEY_MAX) return std::nullopt;
  return static_cast<unsigned>(*number);
}

std::optional<std::uint32_t> ParseButtonId(std::string_view text) {
  const auto number = ParseNumber(text);
  // The range is checked on the 64-bit value, before the cast could cut off high bits.
  if (!number || *number == 0 || *number > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(*number);
}

// Profile names as the kernel spells them: "low-power", "balanced-performance".
bool ValidProfileName(std::string_view name) {
  return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

// None holds until the first header. Unknown follows a header that was refused, and settings under
// it are skipped.
enum class Section { None, Sensors, Modes, Keys, Unknown };

// Parses one text: Parse moves the collected settings out, so an object is good for a single call.
// Diagnostics go to the caller's vector, which must outlive the parser.
class SettingsParser {
 public:
  SettingsParser(std::vector<std::string>& diagnostics) : diagnostics_(diagnostics) {}

  PlatformBiosSettings Parse(std::string_view text) {
    std::size_t lineNumber = 0;
    while (!text.empty()) {
      ++lineNumber;
      const auto end = std::min(text.find('\n'), text.size());
      ParseLine(lineNumber, text.substr(0, end));
      // Steps past the newline too; min covers a last line without one, where end + 1 would lie
      // beyond the text.
      text.remove_prefix(std::min(end + 1, text.size()));
    }
    // A [keys] section replaces the built-in key map, so that removing a
    // line from the file unbinds that key.
    if (keysSectionSeen_) settings_.keys = std::move(keys_);
    return std::move(settings_);
  }

 private:
  void Report(std::size_t line, const std::string& message) {
    diagnostics_.push_back("line " + std::to_string(line) + ": " + message);
  }

  void ParseLine(std::size_t line, std::string_view text) {
    // A '#' starts a comment anywhere in the line, even inside a value, and is cut off before
    // trimming.
    text = Trim(text.substr(0, std::min(text.find('#'), text.size())));
    if (text.empty()) return;
    if (text.front() == '[') {
      ParseSectionHeader(line, text);
      return;
    }
    if (section_ == Section::Unknown) return;  // reported once at its header
    // Only the first '=' separates; later ones stay in the value.
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) {
      Report(line, "expected 'name = value': " + Shown(text));
      return;
    }
    const std::string_view name = Trim(text.substr(0, equals));
    const std::string_view value = Trim(text.substr(equals + 1));
    switch (section_) {
      case Section::None:
        Report(line, "setting outside a section: " + Shown(name));
        break;
      case Section::Sensors:
        ParseSensor(line, name, value);
        break;
      case Section::Modes:
        ParseMode(line, name, value);
        break;
      case Section::Keys:
        ParseKey(line, name, value);
        break;
      case Section::Unknown:
        break;
    }
  }

  void ParseSectionHeader(std::size_t line, std::string_view text) {
    // A lone "[" ends up here as well, so below this test the text has both brackets and size() -
    // 2 cannot wrap around.
    if (text.back() != ']') {
      Report(line, "malformed section header: " + Shown(text));
      // Leaving the old section matters: otherwise the lines below the broken header would be
      // taken as settings of the section before it.
      section_ = Section::Unknown;
      return;
    }
    const std::string_view name = Trim(text.substr(1, text.size() - 2));
    if (name == "sensors") {
      section_ = Section::Sensors;
    } else if (name == "modes") {
      section_ = Section::Modes;
    } else if (name == "keys") {
      section_ = Section::Keys;
      // Set by the header alone, so an empty [keys] section unbinds all the built-in keys.
      keysSectionSeen_ = true;
    } else {
      Report(line, "unknown section [" + Shown(name) + "]");
      section_ = Section::Unknown;
    }
  }

  // Reports a second setting of the same thing; true when `name` is new.
  bool FirstSetting(std::size_t line, const std::string& name) {
    // emplace leaves an existing entry as it is, so `it` still holds the line of the first setting
    // for the message.
    const auto [it, inserted] = settingLines_.emplace(name, line);
    if (!inserted) {
      Report(line, name + " is already set on line " + std::to_string(it->second) +
                       "; the first setting is kept");
    }
    return inserted;
  }

  void ParseSensor(std::size_t line, std::string_view name, std::string_view value) {
    std::string* target = nullptr;
    std::string_view prefix;
    if (name == "temperature") {
      target = &settings_.temperatureSensor;
      prefix = "temp";
    } else if (name == "fan") {
      target = &settings_.fanInput;
      prefix = "fan";
    } else {
      Report(line, "unknown sensor setting: " + Shown(name));
      return;
    }
    // The name is claimed before the value is checked, so a malformed first line still makes a
    // later one a duplicate.
    if (!FirstSetting(line, std::string(name))) return;
    if (!value.empty() && !ParseSensorChoice(value, prefix)) {
      Report(line, "malformed " + Shown(name) + " sensor '" + Shown(value) +
                       "' (expected device:" + std::string(prefix) + "N" +
                       (prefix == "temp" ? " or thermal:zone-type" : "") +
                       "); the automatic choice is used");
      return;
    }
    *target = std::string(value);
  }

  void ParseMode(std::size_t line, std::string_view name, std::string_view value) {
    const auto mode = ParseNumber(name);
    // The upper bound matters for more than the message: *mode is the index into modeProfiles
    // below.
    if (!mode || *mode >= kCpuModeCount || name.starts_with("0x")) {
      Report(line, "unknown CPU mode '" + Shown(name) + "' (the modes are 0, 1 and 2)");
      return;
    }
    if (!FirstSetting(line, "mode " + std::string(name))) return;
    std::vector<std::string> profiles;
    for (const std::string_view word : Words(value)) {
      if (!ValidProfileName(word)) {
        Report(line, "malformed platform profile name '" + Shown(word) + "'");
        // One bad word discards the whole line, and the mode keeps its built-in profiles; the list
        // is stored only once each word has passed.
        return;
      }
      profiles.emplace_back(word);
    }
    if (profiles.empty()) {
      Report(line, "mode " + Shown(name) + " names no platform profile");
      return;
    }
    settings_.modeProfiles[*mode] = std::move(profiles);
  }

  void ParseKey(std::size_t line, std::string_view name, std::string_view value) {
    const auto code = ParseKeyCode(name);
    if (!code) {
      Report(line, "unknown key name " + Shown(name));
      return;
    }
    const auto button = ParseButtonId(value);
    if (!button) {
      Report(line, "bad button ID '" + Shown(value) + "' for " + Shown(name) +
                       " (a number 1..0xFFFFFFFF)");
      return;
    }
    // Recorded by code, so KEY_PROG1 and 148 count as the same key. This comes after both sides
    // have parsed, so a line with a bad button ID does not block a later binding of the key.
    const auto [it, inserted] = keyLines_.emplace(*code, line);
    if (!inserted) {
      Report(line, Shown(name) + " is already bound on line " + std::to_string(it->second) +
                       "; the first binding is kept");
      return;
    }
    // Collected apart from settings_.keys, which still holds the built-in map until Parse decides
    // whether to replace it.
    keys_[*code] = *button;
  }

  std::vector<std::string>& diagnostics_;
  PlatformBiosSettings settings_ = DefaultPlatformBiosSettings();
  Section section_ = Section::None;
  bool keysSectionSeen_ = false;
  std::map<unsigned, std::uint32_t> keys_;
  std::map<unsigned, std::size_t> keyLines_;
  std::map<std::string, std::size_t> settingLines_;
};

}  // namespace

// Splits at the first colon: "coretemp:temp1" with prefix "temp" gives device "coretemp" and input
// "temp1". A second colon would fall into the input, where `plain` refuses it. The device name
// "thermal" is reserved for thermal zones, whose type may be any plain word.
std::optional<SensorChoice> ParseSensorChoice(std::string_view text, std::string_view inputPrefix) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view device = text.substr(0, colon);
  const std::string_view input = text.substr(colon + 1);
  const auto plain = [](std::string_view word) {
    return !word.empty() && word.size() <= 64 && std::all_of(word.begin(), word.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             c == '-' || c == '_' || c == '.';
    });
  };
  if (!plain(device) || !plain(input)) return std::nullopt;
  if (device == "thermal") {
    if (inputPrefix != "temp") return std::nullopt;
    return SensorChoice{SensorChoice::Kind::ThermalZone, std::string(input), {}};
  }
  // min keeps substr from throwing when the input is shorter than the prefix, as "te" is for
  // "temp"; starts_with then refuses it. For "temp12" the digits are "12".
  const std::string_view digits = input.substr(std::min(inputPrefix.size(), input.size()));
  if (!input.starts_with(inputPrefix) || digits.empty() || digits.size() > 4 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return SensorChoice{SensorChoice::Kind::Hwmon, std::string(device), std::string(input)};
}

PlatformBiosSettings DefaultPlatformBiosSettings() {
  PlatformBiosSettings settings;
  // The position is the mode number: mode 0 has "balanced", mode 1 "performance" and
  // "balanced-performance", mode 2 the three quiet ones.
  settings.modeProfiles = {
      {{"balanced"}, {"performance", "balanced-performance"}, {"low-power", "quiet", "cool"}}};
  settings.keys = {
      {KEY_PROG1, 0x7A},          // Dolby
      {KEY_PROG2, 0x8C},          // cinema / display mode
      {KEY_KBD_LCD_MENU1, 0x7B},  // jazz
      {KEY_KBD_LCD_MENU2, 0x7C},  // pop
      {KEY_KBD_LCD_MENU3, 0x7D},  // dance
      {KEY_KBD_LCD_MENU4, 0x7E},  // classical
      {KEY_KBD_LCD_MENU5, 0x7F},  // normal
  };
  return settings;
}

PlatformBiosSettings ParsePlatformBiosSettings(std::string_view text,
                                               std::vector<std::string>& diagnostics) {
  return SettingsParser(diagnostics).Parse(text);
}

PlatformBiosSettings LoadPlatformBiosSettings(const std::filesystem::path& file,
                                              std::vector<std::string>& diagnostics) {
  const std::string where = file.string() + ": ";
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, which the fstat check below
  // then turns away. O_NOCTTY keeps a terminal from becoming the controlling one.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) {
    // A missing file is the normal case of an unconfigured machine and is not reported.
    if (errno != ENOENT) {
      diagnostics.push_back(where + "cannot be read (" + std::strerror(errno) +
                            "); the built-in settings are used");
    }
    return DefaultPlatformBiosSettings();
  }
  struct stat info {};
  // Asked of the open descriptor, not the path, so the answer is about the very file that is read.
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    diagnostics.push_back(where + "is not a regular file; the built-in settings are used");
    return DefaultPlatformBiosSettings();
  }
  // One byte more than allowed tells an oversized file from one that fits.
  std::string text(kMaxPlatformBiosSettingsBytes + 1, '\0');
  std::size_t used = 0;
  // A read may return less than asked for, so it goes on until end of file or a full buffer.
  while (used < text.size()) {
    const ssize_t got = ::read(fd.Get(), text.data() + used, text.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      diagnostics.push_back(where + "cannot be read (" + std::strerror(errno) +
                            "); the built-in settings are used");
      return DefaultPlatformBiosSettings();
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  if (used > kMaxPlatformBiosSettingsBytes) {
    diagnostics.push_back(where + "is larger than " +
                          std::to_string(kMaxPlatformBiosSettingsBytes / 1024) +
                          " KiB; the built-in settings are used");
    return DefaultPlatformBiosSettings();
  }
  // Cuts off the unused rest of the buffer, whose zero bytes would otherwise be parsed as text.
  text.resize(used);
  std::vector<std::string> lines;
  PlatformBiosSettings settings = ParsePlatformBiosSettings(text, lines);
  // The parser knows only line numbers; the file name is put in front here.
  for (const std::string& line : lines) diagnostics.push_back(where + line);
  return settings;
}

std::filesystem::path DefaultPlatformBiosSettingsFile() {
  // A variable that is set but empty counts as not set.
  if (const char* file = std::getenv("ORV_PLATFORM_BIOS_CONF"); file != nullptr && *file != '\0') {
    return file;
  }
  return std::filesystem::path(ORV_MACHINE_HIVE_DIR) / "OrvPlatformBios.conf";
}

}  // namespace orv
