#pragma once
// The key table of the shared section: the matching rule and the table
// operations behind AddKey, DeleteKey, FoundKey and ResetKey.
#include <cstdint>
#include <optional>

#include "keytrap/SharedSection.h"

namespace orv::keytrap {

// True when an entry (scan code, virtual key, flags) matches a key with
// scan code s, virtual key v and event flags f. Codes compare in 8 bits.
bool EntryMatches(std::uint8_t entryScan, std::uint8_t entryVirtualKey, std::uint32_t entryFlags,
                  std::uint32_t s, std::uint32_t v, std::uint32_t f);

class KeyTable {
 public:
  explicit KeyTable(SharedSection& section) : section_(section) {}

  // The index of the first used entry that matches the key; nullopt if none.
  std::optional<int> Find(std::uint32_t scanCode, std::uint32_t virtualKey,
                          std::uint32_t flags) const;
  int Add(std::uint32_t scanCode, std::uint32_t virtualKey, std::uint32_t flags);
  int Delete(std::uint32_t scanCode, std::uint32_t virtualKey, std::uint32_t flags);
  // flags is the event's state in, the entry's flags out (when not removed).
  int Found(std::uint32_t scanCode, std::uint32_t virtualKey, std::uint32_t* flags, bool remove);
  int Reset();

 private:
  void Free(int index);

  SharedSection& section_;
};

}  // namespace orv::keytrap
