/*
 * Gives message names numbers that programs sharing the file agree on. Register lower-cases the
 * name and tries the map in memory; on a miss RegisterInFile locks the file, scans its lines and,
 * if the name is absent, appends it with the next number. The lock is held from the scan through
 * the append, so a second program cannot pick the same number in between. A failure returns 0 and
 * is not cached, so a later call tries again.
 */
#include "platform/window/linux/AtomTable.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <charconv>
#include <string>

#include "platform/debug/Debug.h"

namespace orv {
namespace {

constexpr std::string_view kCategory = "orv.window";

// Closes the descriptor (and with it the flock) on every path.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& file)
      : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    // Waits for the current holder; if locking fails, fd() reports -1, so the table is not touched
    // without the lock.
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

bool WriteAll(int fd, std::string_view text) {
  ::lseek(fd, 0, SEEK_END);
  // write may take only part of the text, so the written bytes are cut off the front and the rest
  // is tried again.
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Names are stored percent-encoded so that any byte (a line break too) fits
// on one line.
std::string Encode(const std::string& key) {
  return QByteArray::fromStdString(key).toPercentEncoding().toStdString();
}

}  // namespace

AtomTable::AtomTable(std::filesystem::path file) : file_(std::move(file)) {}

UINT AtomTable::Register(std::string_view name) {
  if (name.empty()) return 0;
  if (name.size() > kMaxAtomName) {
    DebugLine(kCategory, "RegisterWindowMessage: name longer than 255 characters refused");
    return 0;
  }
  const std::string key =
      QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toLower().toStdString();
  // Held during the file access too: a second thread asking for the same new name waits, then
  // finds it in known_.
  std::lock_guard lock(mutex_);
  if (auto it = known_.find(key); it != known_.end()) return it->second;
  const UINT atom = RegisterInFile(key);
  if (atom != 0) known_[key] = atom;
  return atom;
}

UINT AtomTable::RegisterInFile(const std::string& key) {
  FileLock file(file_);
  if (file.fd() < 0) {
    DebugLine(kCategory, "atom table " + file_.string() + " cannot be opened");
    return 0;
  }
  const std::string encoded = Encode(key);
  const std::string text = ReadAll(file.fd());
  // One below the range, so an empty file gives the first name 0xC000.
  UINT highest = kFirstAtom - 1;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + start, end - start);
    start = end + 1;
    UINT number = 0;
    const auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), number, 16);
    // "c000 foo" parses to 0xC000 with rest at the space. The end is checked before *rest is read,
    // because a line of digits alone leaves nothing to read there.
    if (error != std::errc() || rest == line.data() + line.size() || *rest != ' ' ||
        number < kFirstAtom || number > kLastAtom) {
      DebugLine(kCategory, "atom table: skipped a damaged line");
      continue;
    }
    if (std::string_view(rest + 1, line.data() + line.size() - rest - 1) == encoded) return number;
    // New numbers follow the highest one seen, not the line count, so gaps are not refilled.
    highest = std::max(highest, number);
  }
  if (highest >= kLastAtom) {
    DebugLine(kCategory, "atom table is full");
    return 0;
  }
  const UINT atom = highest + 1;
  char digits[8];
  const auto end = std::to_chars(digits, digits + sizeof digits, atom, 16).ptr;
  // A previous writer may have died mid-line: start on a fresh line then.
  std::string line = (!text.empty() && text.back() != '\n') ? "\n" : "";
  line += std::string(digits, end) + " " + encoded + "\n";
  if (!WriteAll(file.fd(), line)) {
    DebugLine(kCategory, "atom table " + file_.string() + " cannot be written");
    return 0;
  }
  return atom;
}

}  // namespace orv
