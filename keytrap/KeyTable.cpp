#include "keytrap/KeyTable.h"

namespace orv::keytrap {
namespace {

constexpr std::uint32_t kGeneralMask = KEY_EXTENDED | KEY_CTRL | KEY_ALT | KEY_SHIFT;

// An entry that names sides must agree with the event on both of them.
bool SidesAgree(std::uint32_t entry, std::uint32_t event, std::uint32_t general,
                std::uint32_t sides) {
  if (!(entry & general) || !(entry & sides)) return true;
  return (entry & sides) == (event & sides);
}

constexpr auto relaxed = std::memory_order_relaxed;

}  // namespace

bool EntryMatches(std::uint8_t entryScan, std::uint8_t entryVirtualKey, std::uint32_t entryFlags,
                  std::uint32_t s, std::uint32_t v, std::uint32_t f) {
  return entryScan == static_cast<std::uint8_t>(s) &&
         entryVirtualKey == static_cast<std::uint8_t>(v) &&
         (entryFlags & kGeneralMask) == (f & kGeneralMask) &&
         SidesAgree(entryFlags, f, KEY_CTRL, KEY_LCTRL | KEY_RCTRL) &&
         SidesAgree(entryFlags, f, KEY_ALT, KEY_LALT | KEY_RALT) &&
         SidesAgree(entryFlags, f, KEY_SHIFT, KEY_LSHIFT | KEY_RSHIFT);
}

std::optional<int> KeyTable::Find(std::uint32_t scanCode, std::uint32_t virtualKey,
                                  std::uint32_t flags) const {
  for (int i = 0; i < kMaxKeys; ++i) {
    const KeyEntry& entry = section_.keys[i];
    const std::uint8_t s = entry.scanCode.load(relaxed);
    const std::uint8_t v = entry.virtualKey.load(relaxed);
    // A free entry is no key: the all-zero key must not find (and free) it.
    if (s == 0 && v == 0) continue;
    if (EntryMatches(s, v, entry.flags.load(relaxed), scanCode, virtualKey, flags)) return i;
  }
  return std::nullopt;
}

int KeyTable::Add(std::uint32_t scanCode, std::uint32_t virtualKey, std::uint32_t flags) {
  // An entry of two zero codes is a free one: storing it would count a key
  // that no lookup can find and that no delete can free.
  if (static_cast<std::uint8_t>(scanCode) == 0 && static_cast<std::uint8_t>(virtualKey) == 0)
    return 0;
  if (section_.keyCount.load(relaxed) >= kMaxKeys) return 0;
  if (Find(scanCode, virtualKey, flags)) return 0;
  for (KeyEntry& entry : section_.keys) {
    if (entry.scanCode.load(relaxed) != 0 || entry.virtualKey.load(relaxed) != 0) continue;
    // The codes go in last: the hook procedure sees a complete entry or a free one.
    entry.flags.store(flags, relaxed);
    entry.virtualKey.store(static_cast<std::uint8_t>(virtualKey), std::memory_order_release);
    entry.scanCode.store(static_cast<std::uint8_t>(scanCode), std::memory_order_release);
    section_.keyCount.store(section_.keyCount.load(relaxed) + 1, relaxed);
    return 1;
  }
  return 0;  // no free entry although the count says so: a damaged table
}

int KeyTable::Delete(std::uint32_t scanCode, std::uint32_t virtualKey, std::uint32_t flags) {
  if (section_.keyCount.load(relaxed) == 0) return 0;
  const auto index = Find(scanCode, virtualKey, flags);
  if (!index) return 0;
  Free(*index);
  return 1;
}

int KeyTable::Found(std::uint32_t scanCode, std::uint32_t virtualKey, std::uint32_t* flags,
                    bool remove) {
  if (section_.keyCount.load(relaxed) == 0 || flags == nullptr) return 0;
  const auto index = Find(scanCode, virtualKey, *flags);
  if (!index) return 0;
  if (remove) {
    Free(*index);
  } else {
    *flags = section_.keys[*index].flags.load(relaxed);
  }
  return 1;
}

int KeyTable::Reset() {
  for (int i = 0; i < kMaxKeys; ++i) Free(i);
  section_.keyCount.store(0, relaxed);
  return 1;
}

void KeyTable::Free(int index) {
  KeyEntry& entry = section_.keys[index];
  const bool used = entry.scanCode.load(relaxed) != 0 || entry.virtualKey.load(relaxed) != 0;
  entry.scanCode.store(0, relaxed);
  entry.virtualKey.store(0, relaxed);
  entry.flags.store(0, relaxed);
  if (used) {
    const std::int32_t count = section_.keyCount.load(relaxed);
    if (count > 0) section_.keyCount.store(count - 1, relaxed);
  }
}

}  // namespace orv::keytrap
