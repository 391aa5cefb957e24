/*
 * Serves registry calls from one text file per hive and writes changes back to it. Reading calls
 * bring the path into form with NormalizeKeyPath and search an immutable document that Read
 * returns, parsed anew only when the file may have changed. Changing calls pass Modify a function
 * that edits a fresh parse under the hive's lock and says whether there is anything to save. The
 * state that threads share and change, parsed_ and reported_, has a mutex each.
 */
#include "platform/registry/linux/FileRegistry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <utility>

#include "platform/debug/Debug.h"
#include "platform/paths/linux/XdgPaths.h"

namespace orv {
namespace {

constexpr std::string_view kCategory = "orv.registry";
// A hive is a few kilobytes; anything far larger is not one of ours and is
// left alone rather than read into memory.
constexpr off_t kMaxHiveBytes = 64 << 20;

// Names the hive's file and also the root that each key line in that file must start with.
std::string_view RootName(Hive hive) {
  switch (hive) {
    case Hive::LocalMachine:
      return "HKEY_LOCAL_MACHINE";
    case Hive::CurrentUser:
      return "HKEY_CURRENT_USER";
    case Hive::ClassesRoot:
      return "HKEY_CLASSES_ROOT";
  }
  return "HKEY_CURRENT_USER";
}

std::string ErrnoText() { return std::strerror(errno); }

// Closes the descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  // The caller must close what it gets; the destructor then sees -1 and closes nothing.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

struct FileText {
  enum class State { Missing, Read, Unreadable } state = State::Missing;
  std::string text;
  mode_t mode = 0;
  struct stat info {};  // of the file that was read
};

// A file whose last change is this recent may change again within the same
// timestamp tick (the kernel stamps files with a coarse clock), so its
// identity cannot yet tell a later change apart; it is parsed again.
constexpr std::int64_t kSettledNs = 1'000'000'000;

std::int64_t Nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// A file stamped 0.4 s ago gives 400,000,000, below the limit, and counts as recent; one stamped 2
// s ago does not. A time in the future gives a negative difference and counts as recent too.
bool ChangedJustNow(const struct stat& info) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now) - Nanoseconds(info.st_mtim) < kSettledNs;
}

FileText ReadWhole(const std::filesystem::path& path) {
  FileText result;
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // Only an absent file is Missing. Other failures, such as a refused permission, are kept
    // apart, because Modify starts a new hive for Missing but leaves an Unreadable one alone.
    result.state = errno == ENOENT ? FileText::State::Missing : FileText::State::Unreadable;
    return result;
  }
  // Asked of the open descriptor, not the path, so it describes the very file that is read, even
  // if a rename replaces it meanwhile.
  struct stat& info = result.info;
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxHiveBytes) {
    result.state = FileText::State::Unreadable;
    return result;
  }
  result.mode = info.st_mode & 07777;
  result.text.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  // Reading goes on until read returns 0, so there must be room left each time: a 100-byte file
  // fills its 100 bytes, gets 4096 more, reads 0 and is cut back to 100.
  while (true) {
    if (done == result.text.size()) result.text.resize(done + 4096);  // the file grew
    const ssize_t n = read(fd.get(), result.text.data() + done, result.text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.state = FileText::State::Unreadable;
      return result;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  result.text.resize(done);
  result.state = FileText::State::Read;
  return result;
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Makes the rename itself last through a crash, since the folder holds the name. A failure is
// ignored, as the new file is already in place.
void SyncFolder(const std::filesystem::path& folder) {
  Fd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) fsync(fd.get());
}

// Writes text to a new file beside path and renames it over path, so a
// reader sees either the old or the new file, never a part of one.
bool ReplaceAtomically(const std::filesystem::path& path, std::string_view text, mode_t mode) {
  // The temporary file is in the same folder because rename works only within one file system.
  // mkostemp writes the chosen name over the X characters in temp.
  std::string temp = path.string() + ".tmp-XXXXXX";
  Fd fd(mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) {
    DebugLine(kCategory,
              "cannot create a temporary file beside " + path.string() + ": " + ErrnoText());
    return false;
  }
  // Bytes and mode are flushed before the rename makes them visible, so that a crash does not
  // leave the real name on half-written data. mkostemp gives access to the owner only, hence the
  // fchmod. close is checked because it can report a late write error, and release() keeps the
  // destructor from closing again.
  const bool written = WriteAll(fd.get(), text) && fchmod(fd.get(), mode) == 0 &&
                       fsync(fd.get()) == 0 && close(fd.release()) == 0;
  if (!written || rename(temp.c_str(), path.c_str()) != 0) {
    DebugLine(kCategory, "cannot write " + path.string() + ": " + ErrnoText());
    unlink(temp.c_str());
    return false;
  }
  SyncFolder(path.parent_path());
  return true;
}

std::string UtcStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &parts);
  return buffer;
}

// Keeps the bytes of a file that did not parse completely, under a name no
// other copy has; returns the copy's path, empty on failure.
std::string KeepDamagedCopy(const std::filesystem::path& path, std::string_view text) {
  const std::string base = path.string() + ".damaged-" + UtcStamp();
  // O_EXCL makes open fail when a name is taken, so no earlier copy is overwritten; the names
  // tried are base, base-2, base-3 and on to base-999.
  for (int attempt = 1; attempt < 1000; ++attempt) {
    const std::string name = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    Fd fd(open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0 && errno == EEXIST) continue;
    if (fd.get() < 0) return {};
    if (!WriteAll(fd.get(), text) || fsync(fd.get()) != 0) {
      unlink(name.c_str());
      return {};
    }
    return name;
  }
  return {};
}

// mode applies to the last folder only, less what the umask removes; missing parents get default
// permissions. A folder that is already there keeps its mode and counts as success.
bool EnsureFolder(const std::filesystem::path& folder, mode_t mode) {
  std::error_code error;
  std::filesystem::create_directories(folder.parent_path(), error);
  if (mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) {
    DebugLine(kCategory, "cannot create " + folder.string() + ": " + ErrnoText());
    return false;
  }
  return true;
}

// Holds an exclusive flock on the hive's lock file. The lock is on a separate
// file because the hive file itself is replaced by each write.
class HiveLock {
 public:
  explicit HiveLock(const std::filesystem::path& hivePath) {
    const std::string name = hivePath.string() + ".lock";
    fd_ = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // flock needs no write access, so a lock file that may only be read still serves.
    if (fd_ < 0) fd_ = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      DebugLine(kCategory, "cannot open the lock file " + name + ": " + ErrnoText());
      return;
    }
    // Waits until the lock is free. flock belongs to the open file description and each HiveLock
    // opens its own, so threads of one process exclude each other too. A function passed to Modify
    // must therefore not change the same hive through Modify again, or it would wait forever.
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      DebugLine(kCategory, "cannot lock " + name + ": " + ErrnoText());
      close(std::exchange(fd_, -1));
      return;
    }
  }
  HiveLock(const HiveLock&) = delete;
  HiveLock& operator=(const HiveLock&) = delete;
  ~HiveLock() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A name is written on one line, and AppendEscaped escapes only backslashes and quotes, so a line
// break would split the entry on reading.
bool ValidValueName(std::string_view name) {
  return name.find_first_of("\r\n") == std::string_view::npos;
}

}  // namespace

HiveFolders DefaultHiveFolders() {
  // A variable that is set but empty counts as not set. One folder can hold all three hives
  // because each file is named after its root.
  if (const char* dir = std::getenv("ORV_REGISTRY_DIR"); dir != nullptr && dir[0] != '\0') {
    return {dir, dir, dir};
  }
  const std::filesystem::path machine = ORV_MACHINE_HIVE_DIR;
  return {ConfigHome() / "OrvKeyCenter", machine, machine};
}

FileRegistry::FileRegistry(HiveFolders folders) : folders_(std::move(folders)) {}

std::filesystem::path FileRegistry::HivePath(Hive hive) const {
  const std::string file = std::string(RootName(hive)) + ".reg";
  switch (hive) {
    case Hive::LocalMachine:
      return folders_.localMachine / file;
    case Hive::CurrentUser:
      return folders_.currentUser / file;
    case Hive::ClassesRoot:
      return folders_.classesRoot / file;
  }
  return folders_.currentUser / file;
}

void FileRegistry::ReportDamage(Hive hive, const std::string& text, const HiveParseResult& parsed) {
  // Every access re-reads the file; the same damage is reported once.
  const std::size_t fingerprint = std::hash<std::string>{}(text);
  {
    std::lock_guard lock(reportMutex_);
    // Only the last fingerprint of each hive is kept: damage A seen twice gives one report, but A,
    // B, A gives three.
    auto [it, inserted] = reported_.try_emplace(hive, fingerprint);
    if (!inserted && it->second == fingerprint) return;
    it->second = fingerprint;
  }
  DebugLine(kCategory, HivePath(hive).string() + " is damaged: line " +
                           std::to_string(parsed.firstBadLine) + ": " + parsed.firstProblem + " (" +
                           std::to_string(parsed.badLines) +
                           " unreadable line(s) skipped; the rest is used)");
}

FileRegistry::FileIdentity FileRegistry::IdentityOf(const struct stat& info) {
  return {info.st_dev, info.st_ino, info.st_size, Nanoseconds(info.st_mtim)};
}

std::shared_ptr<const HiveDocument> FileRegistry::Read(Hive hive) {
  const std::filesystem::path path = HivePath(hive);
  struct stat current {};
  if (stat(path.c_str(), &current) == 0) {
    std::lock_guard lock(parsedMutex_);
    if (auto it = parsed_.find(hive);
        it != parsed_.end() && it->second.identity == IdentityOf(current)) {
      // The caller shares ownership, so the document stays alive for it even when another thread
      // replaces the entry in parsed_.
      return it->second.document;
    }
  }
  FileText file = ReadWhole(path);
  if (file.state != FileText::State::Read) {
    if (file.state == FileText::State::Unreadable) {
      DebugLine(kCategory, "cannot read " + path.string() + ": " + ErrnoText());
    }
    // The old parse no longer matches the disk and is dropped. Callers get an empty document,
    // never null, so the hive reads as having no keys.
    std::lock_guard lock(parsedMutex_);
    parsed_.erase(hive);
    return std::make_shared<const HiveDocument>();
  }
  HiveParseResult parsed = ParseHive(file.text, RootName(hive));
  if (!parsed.complete) ReportDamage(hive, file.text, parsed);
  auto document = std::make_shared<const HiveDocument>(std::move(parsed.document));
  // Parsing ran without the mutex, so two threads may parse the same hive and the last one stores
  // its result. If that is the older version, its identity will not match and the next Read parses
  // again.
  std::lock_guard lock(parsedMutex_);
  if (ChangedJustNow(file.info)) {
    parsed_.erase(hive);
  } else {
    parsed_[hive] = {IdentityOf(file.info), document};
  }
  return document;
}

// Hive files are written through here. True means the hive is as asked, which includes Unchanged;
// Failed and file errors give false. The folder and the lock file are made before change runs, so
// they can appear even when no hive is written.
bool FileRegistry::Modify(Hive hive, const std::function<Change(HiveDocument&)>& change) {
  const std::filesystem::path path = HivePath(hive);
  const bool personal = hive == Hive::CurrentUser;
  if (!EnsureFolder(path.parent_path(), personal ? 0700 : 0755)) return false;
  HiveLock lock(path);
  if (!lock.Held()) return false;

  FileText file = ReadWhole(path);
  if (file.state == FileText::State::Unreadable) {
    // Replacing a file we cannot read would lose whatever it holds.
    DebugLine(kCategory, "cannot read " + path.string() + "; not changed: " + ErrnoText());
    return false;
  }
  // Parsed again under the lock, not taken from parsed_, so the change builds on what other
  // programs wrote last. A missing file has empty text and gives an empty document.
  HiveParseResult parsed = ParseHive(file.text, RootName(hive));
  const Change outcome = change(parsed.document);
  if (outcome != Change::Changed) return outcome == Change::Unchanged;

  // FormatHive writes only what was parsed, so the skipped lines would be lost; without a copy of
  // them the write is refused.
  if (!parsed.complete && file.state == FileText::State::Read) {
    ReportDamage(hive, file.text, parsed);
    const std::string copy = KeepDamagedCopy(path, file.text);
    if (copy.empty()) {
      DebugLine(kCategory, "cannot keep a copy of the damaged " + path.string() +
                               "; not changed: " + ErrnoText());
      return false;
    }
    DebugLine(kCategory,
              "kept the damaged " + path.string() + " as " + copy + " before writing it anew");
  }
  // An existing file keeps its permissions. A new one is private for the personal hive and
  // readable by everyone for the others.
  const mode_t mode = file.state == FileText::State::Read ? file.mode : (personal ? 0600 : 0644);
  return ReplaceAtomically(path, FormatHive(parsed.document, RootName(hive)), mode);
}

bool FileRegistry::KeyExists(Hive hive, std::string_view key) {
  std::string path;
  if (!NormalizeKeyPath(key, path)) return false;
  // The root exists even without a file, so nothing is read for it.
  return path.empty() || Read(hive)->Find(path) != nullptr;
}

bool FileRegistry::CreateKey(Hive hive, std::string_view key) {
  std::string path;
  if (!NormalizeKeyPath(key, path)) return false;
  return Modify(hive, [&](HiveDocument& document) {
    if (document.Find(path)) return Change::Unchanged;
    document.Create(path);
    return Change::Changed;
  });
}

bool FileRegistry::DeleteKey(Hive hive, std::string_view key) {
  std::string path;
  if (!NormalizeKeyPath(key, path) || path.empty()) return false;  // the root stays
  return Modify(hive, [&](HiveDocument& document) {
    return document.Erase(path) ? Change::Changed : Change::Failed;
  });
}

std::vector<std::string> FileRegistry::SubKeys(Hive hive, std::string_view key) {
  std::string path;
  if (!NormalizeKeyPath(key, path)) return {};
  return Read(hive)->SubKeyNames(path);
}

std::vector<std::string> FileRegistry::ValueNames(Hive hive, std::string_view key) {
  std::string path;
  if (!NormalizeKeyPath(key, path)) return {};
  const auto document = Read(hive);
  std::vector<std::string> names;
  if (const HiveKey* found = document->Find(path)) {
    for (const auto& value : found->values) names.push_back(value.name);
  }
  return names;
}

std::optional<RegValue> FileRegistry::QueryValue(Hive hive, std::string_view key,
                                                 std::string_view name) {
  std::string path;
  if (!NormalizeKeyPath(key, path)) return std::nullopt;
  // found and value point into this document, so it is held until the value has been copied out.
  const auto document = Read(hive);
  const HiveKey* found = document->Find(path);
  if (!found) return std::nullopt;
  const HiveValue* value = found->Find(name);
  if (!value) return std::nullopt;
  return value->value;
}

bool FileRegistry::SetValue(Hive hive, std::string_view key, std::string_view name,
                            const RegValue& value) {
  std::string path;
  if (!NormalizeKeyPath(key, path) || !ValidValueName(name)) return false;
  return Modify(hive, [&](HiveDocument& document) {
    // The root may have no entry yet and is made on demand; any other key must have been created
    // first.
    HiveKey* found = path.empty() ? &document.Create(path) : document.Find(path);
    if (!found) return Change::Failed;
    found->Set(name, value);
    return Change::Changed;
  });
}

bool FileRegistry::DeleteValue(Hive hive, std::string_view key, std::string_view name) {
  std::string path;
  if (!NormalizeKeyPath(key, path)) return false;
  return Modify(hive, [&](HiveDocument& document) {
    HiveKey* found = document.Find(path);
    return found && found->Erase(name) ? Change::Changed : Change::Failed;
  });
}

std::unique_ptr<Registry> MakeLinuxRegistry() {
  return std::make_unique<FileRegistry>(DefaultHiveFolders());
}

}  // namespace orv
