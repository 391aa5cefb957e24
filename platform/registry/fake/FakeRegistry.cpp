/*
 * Keeps a registry in one ordered map, where a hive and lower-case path lead to the key's first
 * spelling and its values. Each operation locks mutex_, brings the caller's path into the map's
 * form with Normalize and then works on the map. Values can be set only on a key that is already
 * there, so CreateKey comes first. A change that goes through adds one to writes_.
 */
#include "platform/registry/fake/FakeRegistry.h"

#include <algorithm>
#include <cctype>

namespace orv {
namespace {
std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}
}  // namespace

// Gives the lookup form of a path: lower case and no backslash at either end, so "\Software\Orv\"
// and "software\orv" name the same entry.
std::string FakeRegistry::Normalize(std::string_view key) {
  std::string out = Lower(key);
  while (!out.empty() && out.back() == '\\') out.pop_back();
  while (!out.empty() && out.front() == '\\') out.erase(out.begin());
  return out;
}

bool FakeRegistry::KeyExists(Hive hive, std::string_view key) {
  std::lock_guard lock(mutex_);
  return keys_.contains({hive, Normalize(key)});
}

bool FakeRegistry::CreateKey(Hive hive, std::string_view key) {
  std::lock_guard lock(mutex_);
  std::string path(key);
  while (!path.empty() && path.back() == '\\') path.pop_back();
  std::size_t pos = 0;
  // Makes the ancestors as well as the key: "Software\Orv" adds "Software", then the full path. At
  // npos, substr gives the whole path and the loop ends.
  while (true) {
    pos = path.find('\\', pos);
    const std::string prefix = path.substr(0, pos);
    auto& entry = keys_[{hive, Normalize(prefix)}];
    // A key that is already there keeps its first spelling.
    if (entry.name.empty()) entry.name = prefix;
    if (pos == std::string::npos) break;
    ++pos;
  }
  ++writes_;
  return true;
}

bool FakeRegistry::DeleteKey(Hive hive, std::string_view key) {
  std::lock_guard lock(mutex_);
  const std::string norm = Normalize(key);
  if (!keys_.contains({hive, norm})) return false;
  // The added backslash keeps siblings apart: deleting "a" takes "a\b" but leaves "ab".
  std::erase_if(keys_, [&](const auto& entry) {
    return entry.first.first == hive &&
           (entry.first.second == norm || entry.first.second.starts_with(norm + "\\"));
  });
  ++writes_;
  return true;
}

std::vector<std::string> FakeRegistry::SubKeys(Hive hive, std::string_view key) {
  std::lock_guard lock(mutex_);
  const std::string norm = Normalize(key);
  std::vector<std::string> out;
  for (const auto& [id, entry] : keys_) {
    if (id.first != hive || !id.second.starts_with(norm + "\\")) continue;
    // Cuts the child's name in its original case from the end of the full path: for "software" and
    // "Software\Orv", 12 - 8 - 1 leaves the last 3 characters, "Orv".
    const std::string rest = entry.name.substr(entry.name.size() - (id.second.size() - norm.size() - 1));
    if (rest.find('\\') == std::string::npos) out.push_back(rest);
  }
  return out;
}

std::vector<std::string> FakeRegistry::ValueNames(Hive hive, std::string_view key) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  auto it = keys_.find({hive, Normalize(key)});
  if (it == keys_.end()) return out;
  for (const auto& [lower, entry] : it->second.values) out.push_back(entry.first);
  return out;
}

std::optional<RegValue> FakeRegistry::QueryValue(Hive hive, std::string_view key,
                                                 std::string_view name) {
  std::lock_guard lock(mutex_);
  auto it = keys_.find({hive, Normalize(key)});
  if (it == keys_.end()) return std::nullopt;
  auto value = it->second.values.find(Lower(name));
  if (value == it->second.values.end()) return std::nullopt;
  return value->second.second;
}

bool FakeRegistry::SetValue(Hive hive, std::string_view key, std::string_view name,
                            const RegValue& value) {
  std::lock_guard lock(mutex_);
  auto it = keys_.find({hive, Normalize(key)});
  if (it == keys_.end()) return false;
  // A later write in other letter case replaces the stored spelling along with the value.
  it->second.values[Lower(name)] = {std::string(name), value};
  ++writes_;
  return true;
}

bool FakeRegistry::DeleteValue(Hive hive, std::string_view key, std::string_view name) {
  std::lock_guard lock(mutex_);
  auto it = keys_.find({hive, Normalize(key)});
  if (it == keys_.end()) return false;
  ++writes_;
  return it->second.values.erase(Lower(name)) > 0;
}

}  // namespace orv
