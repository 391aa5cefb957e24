#pragma once
// The registry as one text file per hive (HKEY_CURRENT_USER.reg and so on).
// Every access sees the file as it is now, so programs see each other's
// writes at once: a read compares the file's identity (device, inode, size,
// modification time in nanoseconds) with the one it last parsed and parses
// again on any difference; an unchanged file costs one stat. Every change holds an flock on
// "<file>.lock" while it reads, changes and atomically replaces the file (temporary file, fsync,
// rename), so programs writing at the same time lose nothing. A file that does not parse completely
// is read as far as it can be, reported on the debug channel
// ("orv.registry"), and copied to "<file>.damaged-<UTC time>" before a change
// replaces it.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/registry/Registry.h"
#include "platform/registry/linux/HiveFile.h"

namespace orv {

struct HiveFolders {
  std::filesystem::path currentUser;
  std::filesystem::path localMachine;
  std::filesystem::path classesRoot;
};

// $ORV_REGISTRY_DIR for all three hives when set; otherwise
// $XDG_CONFIG_HOME/OrvKeyCenter for HKEY_CURRENT_USER and /etc/OrvKeyCenter
// for the machine hives.
HiveFolders DefaultHiveFolders();

class FileRegistry final : public Registry {
 public:
  explicit FileRegistry(HiveFolders folders);

  bool KeyExists(Hive hive, std::string_view key) override;
  bool CreateKey(Hive hive, std::string_view key) override;
  bool DeleteKey(Hive hive, std::string_view key) override;
  std::vector<std::string> SubKeys(Hive hive, std::string_view key) override;
  std::vector<std::string> ValueNames(Hive hive, std::string_view key) override;
  std::optional<RegValue> QueryValue(Hive hive, std::string_view key,
                                     std::string_view name) override;
  bool SetValue(Hive hive, std::string_view key, std::string_view name,
                const RegValue& value) override;
  bool DeleteValue(Hive hive, std::string_view key, std::string_view name) override;

  std::filesystem::path HivePath(Hive hive) const;

 private:
  // What a change does to the document.
  enum class Change { Changed, Unchanged, Failed };

  // What identifies one version of a hive file on disk.
  struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileIdentity&) const = default;
  };
  struct ParsedHive {
    FileIdentity identity;
    std::shared_ptr<const HiveDocument> document;
  };

  static FileIdentity IdentityOf(const struct stat& info);
  std::shared_ptr<const HiveDocument> Read(Hive hive);
  bool Modify(Hive hive, const std::function<Change(HiveDocument&)>& change);
  void ReportDamage(Hive hive, const std::string& text, const HiveParseResult& parsed);

  HiveFolders folders_;
  std::mutex reportMutex_;
  std::map<Hive, std::size_t> reported_;  // hash of the damaged text last reported
  std::mutex parsedMutex_;
  std::map<Hive, ParsedHive> parsed_;  // the last parse of each hive that may be reused
};

std::unique_ptr<Registry> MakeLinuxRegistry();

}  // namespace orv
