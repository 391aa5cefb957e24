// A DWORD read from a 200-value per-user hive file, as the hub does it at
// each use (a file that has not changed since the last read is not parsed
// again, which costs one stat). The reference is the bare cost of reading
// the same file, so the registry's own cost shows as the ratio of the two.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "platform/registry/linux/FileRegistry.h"
#include "tests/support/TempFolder.h"

namespace orv {
namespace {

constexpr const char* kKey = "Software\\OrvKeyCenter";

struct Hive200 {
  Hive200() : registry({folder.path(), folder.path(), folder.path()}) {
    registry.CreateKey(Hive::CurrentUser, kKey);
    for (int i = 0; i < 199; ++i) {
      const std::string name = "Value" + std::to_string(i);
      if (i % 3 == 0) {
        WriteString(registry, Hive::CurrentUser, kKey, name, "C:\\Program Files\\Orv\\" + name);
      } else {
        WriteDword(registry, Hive::CurrentUser, kKey, name, static_cast<DWORD>(i));
      }
    }
    WriteDword(registry, Hive::CurrentUser, kKey, "SynMPTime", 60000);
    // A hive is read far more often than it is written: the file is as it
    // is a while after its last change.
    const timespec aMinuteAgo{time(nullptr) - 60, 0};
    const timespec times[2] = {aMinuteAgo, aMinuteAgo};
    utimensat(AT_FDCWD, registry.HivePath(Hive::CurrentUser).c_str(), times, 0);
  }
  test::TempFolder folder;
  FileRegistry registry;
};

void BM_ReadDwordFrom200ValueHive(benchmark::State& state) {
  Hive200 hive;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReadDword(hive.registry, Hive::CurrentUser, kKey, "SynMPTime"));
  }
}
BENCHMARK(BM_ReadDwordFrom200ValueHive);

void BM_ReferenceReadHiveFileOnly(benchmark::State& state) {
  Hive200 hive;
  const std::string path = hive.registry.HivePath(Hive::CurrentUser).string();
  char buffer[65536];
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    benchmark::DoNotOptimize(read(fd, buffer, sizeof buffer));
    close(fd);
  }
}
BENCHMARK(BM_ReferenceReadHiveFileOnly);

}  // namespace
}  // namespace orv
