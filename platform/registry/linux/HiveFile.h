#pragma once
// One registry hive held in memory, and its text form: the regedit export
// format ("Windows Registry Editor Version 5.00", [ROOT\key] headers, "name"=
// value lines with "text", dword:, hex: and hex(N): data, @ for the default
// value, backslash line continuations in hex lists). Files are UTF-8; a file
// saved as UTF-16LE with a byte-order mark is read as well.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/registry/Registry.h"

namespace orv {

// Key and value names compare without case; this is the form they are
// compared in.
std::string FoldCase(std::string_view name);

// "Software\\OrvKeyCenter" with surrounding backslashes removed; empty for the
// hive root. False when the path cannot name a key (an empty segment, a line
// break).
bool NormalizeKeyPath(std::string_view key, std::string& normalized);

struct HiveValue {
  std::string name;    // as first written
  std::string folded;  // FoldCase(name)
  RegValue value;
};

struct HiveKey {
  std::string path;               // as first written, without the root
  std::vector<HiveValue> values;  // in the order first written

  const HiveValue* Find(std::string_view name) const;
  void Set(std::string_view name, const RegValue& value);
  bool Erase(std::string_view name);

 private:
  // Folded name -> position in values, so that reading a key of many values
  // stays linear.
  std::unordered_map<std::string, std::size_t> index_;
};

// Keys by folded path, so that a subtree is one contiguous range.
class HiveDocument {
 public:
  // The paths passed in are normalized (see NormalizeKeyPath).
  const HiveKey* Find(std::string_view path) const;
  HiveKey* Find(std::string_view path);
  // Creates the key and any missing parents; returns the key.
  HiveKey& Create(std::string_view path);
  // Removes the key and everything below it; false when it did not exist.
  bool Erase(std::string_view path);
  std::vector<std::string> SubKeyNames(std::string_view path) const;
  const std::map<std::string, HiveKey>& Keys() const { return keys_; }

  bool operator==(const HiveDocument&) const;

 private:
  std::map<std::string, HiveKey> keys_;
};

struct HiveParseResult {
  HiveDocument document;
  // False when some line could not be read; the document then holds what
  // could be read.
  bool complete = true;
  std::size_t badLines = 0;
  std::size_t firstBadLine = 0;  // 1-based
  std::string firstProblem;
};

// rootName is "HKEY_CURRENT_USER" and so on; headers naming another root do
// not parse.
HiveParseResult ParseHive(std::string_view text, std::string_view rootName);
std::string FormatHive(const HiveDocument& document, std::string_view rootName);

}  // namespace orv
