/*
 * Translates window classes and handles into bus names, and handle names back into handles.
 * Classes are lower-cased, escaped and, if too long, shortened with a hash; handles are written in
 * hex, which HandleFromBusName reverses.
 */
#include "platform/window/linux/BusNames.h"

#include <QString>
#include <charconv>
#include <cstdint>

namespace orv {
namespace {

// Bus names are at most 255 characters; the prefix takes 24 of them.
constexpr std::size_t kMaxElement = 200;
// The suffix is "_h" plus 16 hex digits, 18 characters, so 182 + 18 fills the 200 exactly.
constexpr std::size_t kKeptWhenHashed = kMaxElement - 18;

bool IsPlain(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Depends on the bytes alone, so separate programs reach the same name for a class.
std::uint64_t Fnv1a(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string Hex(std::uint64_t value, int width) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(static_cast<std::size_t>(width), '0');
  for (int i = width - 1; i >= 0; --i, value >>= 4)
    out[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  return out;
}

}  // namespace

std::string WindowBusName(std::string_view className) {
  // Unicode-aware lower case, so that classes equal without case share a name.
  const QByteArray lower =
      QString::fromUtf8(className.data(), static_cast<qsizetype>(className.size()))
          .toLower()
          .toUtf8();
  std::string element;
  for (qsizetype i = 0; i < lower.size(); ++i) {
    const auto c = static_cast<unsigned char>(lower[i]);
    // "My.App" becomes "my_2eapp", and "2x" becomes "_32x".
    if (IsPlain(c) && !(i == 0 && c >= '0' && c <= '9')) {
      element += static_cast<char>(c);
    } else {
      element += '_';
      element += Hex(c, 2);
    }
  }
  // Escapes have two digits after the "_", so a lone "_" cannot come from another class.
  if (element.empty()) element = "_";
  if (element.size() > kMaxElement) {
    // Hashed before the cut, so the lost tail still affects the name.
    const std::uint64_t hash = Fnv1a(element);
    element.resize(kKeptWhenHashed);
    element += "_h" + Hex(hash, 16);
  }
  return std::string(kWindowNamePrefix) + element;
}

std::string HandleBusName(HWND hwnd) {
  char digits[17];
  auto end = std::to_chars(digits, digits + sizeof digits, hwnd, 16).ptr;
  return std::string(kHandleNamePrefix) + std::string(digits, end);
}

std::optional<HWND> HandleFromBusName(std::string_view busName) {
  if (!busName.starts_with(kHandleNamePrefix)) return std::nullopt;
  busName.remove_prefix(kHandleNamePrefix.size());
  HWND hwnd = 0;
  auto [end, error] = std::from_chars(busName.data(), busName.data() + busName.size(), hwnd, 16);
  // The whole rest must be hex: "10010" is accepted, "10010.x" stops at the dot and is refused.
  if (error != std::errc() || end != busName.data() + busName.size() || hwnd == kNoWindow) {
    return std::nullopt;
  }
  return hwnd;
}

}  // namespace orv
