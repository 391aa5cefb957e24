#pragma once
// Registry facility: three hives of keys and typed values, with Windows
// semantics (key names compared without case, open-without-create versus
// create, values returned as the stored bytes and type).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/Win32Types.h"

namespace orv {

enum class Hive { LocalMachine, CurrentUser, ClassesRoot };

enum class RegType : std::uint32_t {
  None = 0,
  Sz = 1,
  ExpandSz = 2,
  Binary = 3,
  Dword = 4,
  MultiSz = 7,
};

// A value as stored: its type and raw bytes. Strings (Sz, ExpandSz) hold
// UTF-16LE code units including the terminating zero, as Windows stores them.
struct RegValue {
  RegType type = RegType::None;
  std::vector<std::uint8_t> data;

  bool operator==(const RegValue&) const = default;
};

class Registry {
 public:
  virtual ~Registry() = default;

  // Keys are paths below the hive such as "Software\\OrvKeyCenter".
  virtual bool KeyExists(Hive hive, std::string_view key) = 0;
  // Creates the key and any missing parents; true when it exists afterwards.
  virtual bool CreateKey(Hive hive, std::string_view key) = 0;
  // Deletes the key with everything below it; false when it did not exist.
  virtual bool DeleteKey(Hive hive, std::string_view key) = 0;
  virtual std::vector<std::string> SubKeys(Hive hive, std::string_view key) = 0;
  virtual std::vector<std::string> ValueNames(Hive hive, std::string_view key) = 0;

  // The empty name is the key's default (unnamed) value.
  // nullopt when the key or the value is missing.
  virtual std::optional<RegValue> QueryValue(Hive hive, std::string_view key,
                                             std::string_view name) = 0;
  // Writes into an existing key only; false (nothing stored) when the key is
  // missing, like a write through a key opened without creating it.
  virtual bool SetValue(Hive hive, std::string_view key, std::string_view name,
                        const RegValue& value) = 0;
  virtual bool DeleteValue(Hive hive, std::string_view key, std::string_view name) = 0;
};

// Conversions between the suite's UTF-8 text and stored registry bytes.
RegValue MakeDwordValue(DWORD value);
RegValue MakeStringValue(std::string_view utf8, RegType type = RegType::Sz);
RegValue MakeBinaryValue(std::span<const std::uint8_t> bytes);

// Reads as RegQueryValueEx into a 4-byte buffer: the stored bytes whatever the
// type; data longer than 4 bytes does not fit and counts as missing; shorter
// data fills the low bytes.
std::optional<DWORD> ReadDword(Registry& registry, Hive hive, std::string_view key,
                               std::string_view name);
// Reads a string value into room for maxChars characters plus the terminator;
// a longer text counts as missing. Text without a terminator is taken up to its
// stored length. Any stored type is read as text.
std::optional<std::string> ReadString(Registry& registry, Hive hive, std::string_view key,
                                      std::string_view name, std::size_t maxChars = 259);
bool WriteDword(Registry& registry, Hive hive, std::string_view key, std::string_view name,
                DWORD value);
bool WriteString(Registry& registry, Hive hive, std::string_view key, std::string_view name,
                 std::string_view utf8, RegType type = RegType::Sz);

}  // namespace orv
