// Cost of the keyboard hook procedure per key event: a full table of 100
// entries whose last entry is the key, against an empty table in hook-all
// pass-all mode (the cheapest pass-through), in the same run.
#include <benchmark/benchmark.h>

#include <memory>

#include "keytrap/HookProcedures.h"
#include "keytrap/KeyTable.h"

namespace {

using namespace orv::keytrap;

std::unique_ptr<SharedSection> NewSection() {
  auto section = std::make_unique<SharedSection>();
  InitializeSection(*section);
  return section;
}

const KeyStateReader kNothingDown = [](std::uint8_t) { return false; };

void Run(benchmark::State& state, SharedSection& section, const KeyEvent& event) {
  for (auto _ : state) {
    KeyVerdict verdict = KeyboardHookProcedure(section, event, kNothingDown);
    benchmark::DoNotOptimize(verdict);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PassThroughEmptyTable(benchmark::State& state) {
  auto section = NewSection();
  section->hookAll = 1;
  section->passAll = 1;
  Run(state, *section, {0x1E, 'A', false, false});
}
BENCHMARK(BM_PassThroughEmptyTable);

void BM_FullTableLastEntryMatches(benchmark::State& state) {
  auto section = NewSection();
  for (int i = 0; i < kMaxKeys - 1; ++i) KeyTable(*section).Add(0x10 + i, 0x41, KEY_CTRL);
  KeyTable(*section).Add(0x1E, 'A', KEY_PASS_ON);
  Run(state, *section, {0x1E, 'A', false, false});
}
BENCHMARK(BM_FullTableLastEntryMatches);

void BM_FullTableNoMatch(benchmark::State& state) {
  auto section = NewSection();
  for (int i = 0; i < kMaxKeys; ++i) KeyTable(*section).Add(0x10 + i, 0x41, KEY_CTRL);
  Run(state, *section, {0x1E, 'A', false, false});
}
BENCHMARK(BM_FullTableNoMatch);

}  // namespace
