#pragma once
// Registered window messages shared by every program of the user: one text
// file, one "<number> <name>" line per message, read and extended under an
// exclusive flock so two programs registering at once agree.
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "common/Win32Types.h"

namespace orv {

inline constexpr UINT kFirstAtom = 0xC000;
inline constexpr UINT kLastAtom = 0xFFFF;
// Atom names are limited as on Windows, which also keeps the file small.
inline constexpr std::size_t kMaxAtomName = 255;

class AtomTable {
 public:
  explicit AtomTable(std::filesystem::path file);

  // The number of `name` (compared without case), added when new. 0 when the
  // name is empty or longer than kMaxAtomName bytes, the table is full or the file cannot be used.
  UINT Register(std::string_view name);

 private:
  UINT RegisterInFile(const std::string& key);

  std::filesystem::path file_;
  std::mutex mutex_;
  std::map<std::string, UINT> known_;  // numbers never change once given
};

}  // namespace orv
