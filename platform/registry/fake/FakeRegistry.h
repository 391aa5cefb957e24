#pragma once
#include <map>
#include <mutex>
#include <string>

#include "platform/registry/Registry.h"

namespace orv {

// In-memory registry with the same key rules as the real one (names compared
// without case, writes only into existing keys). Counts writes for tests.
class FakeRegistry final : public Registry {
 public:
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

  int WriteCount() const { return writes_; }

 private:
  struct Key {
    std::string name;  // as first written
    std::map<std::string, std::pair<std::string, RegValue>> values;  // lower name -> (name, value)
  };
  static std::string Normalize(std::string_view key);
  std::map<std::pair<Hive, std::string>, Key> keys_;  // (hive, lower path)
  mutable std::recursive_mutex mutex_;
  int writes_ = 0;
};

}  // namespace orv
