/*
 * Converts between C++ values and the raw bytes a registry stores, on top of whichever Registry
 * the caller passes in. The Make functions build a value and the Write functions hand it to
 * SetValue. The Read functions undo the layout after QueryValue, judging the data by its size and
 * not by its type.
 */
#include "platform/registry/Registry.h"

#include "platform/registry/Utf16.h"

namespace orv {

RegValue MakeDwordValue(DWORD value) {
  // The low byte comes first: 0x12345678 is stored as 78 56 34 12.
  return RegValue{RegType::Dword,
                  {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)}};
}

RegValue MakeStringValue(std::string_view utf8, RegType type) {
  std::vector<std::uint8_t> bytes = Utf8ToUtf16Le(utf8);
  // Two zero bytes make one UTF-16 terminator, so "ab" takes 6 bytes.
  bytes.push_back(0);
  bytes.push_back(0);
  return RegValue{type, std::move(bytes)};
}

RegValue MakeBinaryValue(std::span<const std::uint8_t> bytes) {
  return RegValue{RegType::Binary, {bytes.begin(), bytes.end()}};
}

std::optional<DWORD> ReadDword(Registry& registry, Hive hive, std::string_view key,
                               std::string_view name) {
  auto value = registry.QueryValue(hive, key, name);
  if (!value || value->data.size() > 4) return std::nullopt;
  DWORD result = 0;
  for (std::size_t i = 0; i < value->data.size(); ++i) {
    // The bytes 34 12 give 0x1234; empty data leaves 0.
    result |= static_cast<DWORD>(value->data[i]) << (8 * i);
  }
  return result;
}

std::optional<std::string> ReadString(Registry& registry, Hive hive, std::string_view key,
                                      std::string_view name, std::size_t maxChars) {
  auto value = registry.QueryValue(hive, key, name);
  if (!value) return std::nullopt;
  std::span<const std::uint8_t> bytes(value->data);
  // Room for maxChars UTF-16 code units plus the terminator.
  if (bytes.size() > (maxChars + 1) * 2) return std::nullopt;
  std::u16string units = Utf16LeUnits(bytes);
  if (auto zero = units.find(u'\0'); zero != std::u16string::npos) units.resize(zero);
  // Without a terminator, maxChars + 1 units pass the size test above, so 260 units are refused
  // here when maxChars is 259.
  if (units.size() > maxChars) return std::nullopt;
  return Utf16ToUtf8(units);
}

bool WriteDword(Registry& registry, Hive hive, std::string_view key, std::string_view name,
                DWORD value) {
  return registry.SetValue(hive, key, name, MakeDwordValue(value));
}

bool WriteString(Registry& registry, Hive hive, std::string_view key, std::string_view name,
                 std::string_view utf8, RegType type) {
  return registry.SetValue(hive, key, name, MakeStringValue(utf8, type));
}

}  // namespace orv
