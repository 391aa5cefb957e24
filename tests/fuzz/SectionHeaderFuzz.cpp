// Fuzz target of what a process makes of the object it finds under the
// keyboard hook's shared-section name (another program of the same user
// may have left anything there): the header check never crashes, accepts
// only an object of the section's size with its magic, version and size,
// and the section it accepts, whatever its body holds, is safe for the
// key table and the hook procedures.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "keytrap/HookProcedures.h"
#include "keytrap/KeyTable.h"
#include "keytrap/SharedSection.h"

namespace {

using namespace orv::keytrap;

void UseSection(SharedSection& section, const std::uint8_t* data, std::size_t size) {
  KeyTable table(section);
  // Keys and events from the object's last bytes, so the fuzzer steers them.
  const std::uint8_t s = data[size - 1];
  const std::uint8_t v = data[size - 2];
  const std::uint32_t f = data[size - 3] | static_cast<std::uint32_t>(data[size - 4]) << 8;
  std::uint32_t flags = f;
  table.Found(s, v, &flags, false);
  const int before = section.keyCount.load();
  if (table.Add(s, v, f) == 1 && section.keyCount.load() != before + 1) std::abort();
  for (bool released : {false, true}) {
    const KeyEvent event{s, v, (f & 1) != 0, released};
    KeyboardHookProcedure(section, event, [](std::uint8_t) { return false; });
  }
  for (int code = 0; code < 8; ++code) ShellHookMessage(section, code);
  table.Delete(s, v, f);
  table.Reset();
  if (section.keyCount.load() != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::byte> object(reinterpret_cast<const std::byte*>(data), size);
  const HeaderFields header = ReadHeaderFields(object);
  const SectionCheck check = CheckSection(header, size);
  if (check == SectionCheck::Usable) {
    if (size != sizeof(SharedSection) || header.magic != kSectionMagic ||
        header.version != kSectionVersion || header.size != sizeof(SharedSection))
      std::abort();
    // As mapped: the object's bytes at the section's alignment.
    auto memory = std::make_unique<SharedSection>();
    std::memcpy(static_cast<void*>(memory.get()), data, size);
    UseSection(*memory, data, size);
  } else if (check == SectionCheck::Unfinished && header.magic != 0) {
    std::abort();
  }
  return 0;
}
