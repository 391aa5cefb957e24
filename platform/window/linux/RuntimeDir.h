#pragma once
// The per-user runtime folder of the suite: locks, the atom table and
// simulator sockets live here.
#include <filesystem>
#include <optional>

namespace orv {

// $XDG_RUNTIME_DIR/OrvKeyCenter, created with mode 0700 when missing. Without
// XDG_RUNTIME_DIR, /tmp/OrvKeyCenter-<uid> is used, but only when it is a real
// folder owned by this user and closed to others (a folder that someone else
// planted there is refused). nullopt when no usable folder exists.
std::optional<std::filesystem::path> OrvRuntimeDir();

}  // namespace orv
