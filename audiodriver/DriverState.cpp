/*
 * Keeps the effect and preset of each device in a small text file, one line per device. Loading
 * opens the folder, checks it, opens the file relative to that descriptor and hands the text to
 * ParseDriverStates. Saving takes the same folder check, writes a temporary beside the file and
 * renames it into place. A load that fails yields an empty map and a failed save leaves the old
 * file standing, so callers can carry on without stored state.
 */
#include "audiodriver/DriverState.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/debug/Debug.h"
#include "platform/hid/linux/UniqueFd.h"

namespace orv {
namespace {

constexpr std::string_view kCategory = "orv.audiodriver";

// Accepts a word only when all of it is a decimal number within 32 bits: "12" gives 12, while
// "12x" and "3000000000" are refused. The empty word needs its own test, since strtol stops at its
// terminator and would pass it as 0. On failure value is left unchanged.
bool ParseInt(const std::string& word, std::int32_t& value) {
  char* end = nullptr;
  const long number = std::strtol(word.c_str(), &end, 10);
  if (word.empty() || *end != '\0' || number < INT32_MIN || number > INT32_MAX) return false;
  value = static_cast<std::int32_t>(number);
  return true;
}

// The value of an environment variable when it is an absolute path; the XDG
// rules ignore relative ones.
std::filesystem::path AbsolutePathFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return {};
  return value;
}

void Refuse(const std::filesystem::path& path, const std::string& why) {
  DebugLine(kCategory, "driver state " + path.string() + " not used: " + why);
}

// Makes the missing folders of PATH, each closed to others (0700).
bool MakeFolders(const std::filesystem::path& path) {
  std::filesystem::path partial;
  for (const auto& part : path) {
    partial /= part;
    // EEXIST is the normal case for the leading parts, starting with the root. It is also what a
    // plain file of that name gives, which the O_DIRECTORY open afterwards turns down. Folders
    // that already exist keep their mode.
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Opens the folder of the state file, never through a link, and only when it
// belongs to this user and others may not write into it: a folder that
// someone else made or planted there is not trusted with the file.
UniqueFd OpenStateFolder(const std::filesystem::path& folder, bool create) {
  if (create && !MakeFolders(folder)) {
    Refuse(folder, std::string("cannot create it: ") + std::strerror(errno));
    return {};
  }
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    // A missing folder is normal before the first save, so it draws no diagnostic line.
    if (errno != ENOENT) Refuse(folder, std::strerror(errno));
    return {};
  }
  struct stat info {};
  // Checks the opened descriptor rather than the path, so the folder examined is the very one the
  // later openat, unlinkat and renameat calls work in.
  if (::fstat(fd.Get(), &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & S_IWOTH)) {
    Refuse(folder, "the folder is not this user's own or others may write into it");
    return {};
  }
  return fd;
}

// An "off" line has three words and an "on" line six, such as "1 0 12" against "1 1 12 master
// eqsink previous". The reader splits at spaces, so an empty previous is written as "-" to hold
// its place.
std::string StatesText(const DriverStates& states) {
  std::ostringstream out;
  out << "# device effect preset master eqsink previous\n";
  for (const auto& [index, state] : states) {
    out << index << ' ' << state.effect << ' ' << state.preset;
    if (state.effect == 1) {
      out << ' ' << state.master << ' ' << state.eqSink << ' '
          << (state.previous.empty() ? "-" : state.previous);
    }
    out << '\n';
  }
  return out.str();
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    // write may take only part of the text: if 60 of 100 bytes go out, the remaining 40 are
    // offered again. A result of 0 counts as failure, since retrying it could loop forever.
    const ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

}  // namespace

std::filesystem::path DriverStateFile() {
  std::filesystem::path base = AbsolutePathFromEnvironment("XDG_STATE_HOME");
  // HOME is consulted only when XDG_STATE_HOME gave nothing, and the runtime folder only when both
  // failed.
  if (const auto home = AbsolutePathFromEnvironment("HOME"); base.empty() && !home.empty()) {
    base = home / ".local/state";
  }
  if (base.empty()) base = AbsolutePathFromEnvironment("XDG_RUNTIME_DIR");
  if (base.empty()) {
    DebugLine(kCategory,
              "no state folder (XDG_STATE_HOME, HOME, XDG_RUNTIME_DIR): the driver's state is "
              "not kept");
    return {};
  }
  return base / "OrvKeyCenter" / "audio-driver.state";
}

std::filesystem::path DriverStateTemporary(const std::filesystem::path& file) {
  // Stays in the folder of the file itself, because a rename cannot cross file systems. The PID
  // keeps two processes from writing to the same temporary.
  return file.string() + ".new-" + std::to_string(::getpid());
}

DriverStates ParseDriverStates(std::string_view text) {
  DriverStates states;
  std::istringstream lines{std::string(text)};
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string device, effect, preset;
    DeviceState state;
    std::int32_t index = 0;
    // Words that are missing leave their strings empty, and the test below sorts out which ones
    // matter. "1 0 12" is complete, "1 1 12" is refused for want of a master and an equaliser
    // sink, and a line without the sixth word is accepted with previous empty.
    words >> device >> effect >> preset >> state.master >> state.eqSink >> state.previous;
    if (!ParseInt(device, index) || !ParseInt(effect, state.effect) ||
        !ParseInt(preset, state.preset) || (state.effect != 0 && state.effect != 1) ||
        (state.effect == 1 && (state.master.empty() || state.eqSink.empty()))) {
      DebugLine(kCategory, "driver state line " + std::to_string(number) +
                               " cannot be read; that device starts with the effect off");
      continue;
    }
    if (state.previous == "-") state.previous.clear();
    // A device that is off keeps its preset alone; any sink names on its line are dropped.
    if (state.effect == 0) state = DeviceState{0, state.preset, {}, {}, {}};
    // When a device appears twice, the later line replaces the earlier one.
    states[index] = state;
  }
  return states;
}

DriverStates LoadDriverStates(const std::filesystem::path& file) {
  if (file.empty()) return {};
  const UniqueFd folder = OpenStateFolder(file.parent_path(), false);
  if (!folder) return {};
  const UniqueFd in(
      ::openat(folder.Get(), file.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in) {
    if (errno != ENOENT) Refuse(file, std::strerror(errno));
    return {};
  }
  struct stat info {};
  if (::fstat(in.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    Refuse(file, "not a file of this user");
    return {};
  }
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(in.Get(), buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    // A read error discards what has been read so far, so a truncated text is never parsed as the
    // whole state.
    if (got < 0) {
      Refuse(file, std::strerror(errno));
      return {};
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return ParseDriverStates(text);
}

bool SaveDriverStates(const std::filesystem::path& file, const DriverStates& states) {
  if (file.empty()) return false;
  const UniqueFd folder = OpenStateFolder(file.parent_path(), true);
  if (!folder) return false;
  // Only the last component is wanted, since the calls below resolve it against the folder's
  // descriptor.
  const std::string temporary = DriverStateTemporary(file).filename();
  // A leftover of an earlier process with this PID, or anything planted
  // there, goes; the new file is then made afresh, never opened through it.
  ::unlinkat(folder.Get(), temporary.c_str(), 0);
  bool written = false;
  {
    const UniqueFd out(::openat(folder.Get(), temporary.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // The data is flushed to disk before the rename, so that after a crash the final name should
    // not stand for a file whose contents were never written. The enclosing block closes the
    // descriptor first.
    written = out && WriteAll(out.Get(), StatesText(states)) && ::fsync(out.Get()) == 0;
  }
  if (!written) {
    DebugLine(kCategory,
              "cannot write " + DriverStateTemporary(file).string() + ": " + std::strerror(errno));
    ::unlinkat(folder.Get(), temporary.c_str(), 0);
    return false;
  }
  // The rename replaces the old file in one step: a reader opens either the complete old state or
  // the complete new one.
  if (::renameat(folder.Get(), temporary.c_str(), folder.Get(), file.filename().c_str()) != 0) {
    DebugLine(kCategory, "cannot replace " + file.string() + ": " + std::strerror(errno));
    ::unlinkat(folder.Get(), temporary.c_str(), 0);
    return false;
  }
  return true;
}

}  // namespace orv
