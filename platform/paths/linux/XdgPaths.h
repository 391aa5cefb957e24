#pragma once
// The per-user places of the suite on a Linux desktop, after the XDG base
// directory rules.
#include <filesystem>
#include <optional>

namespace orv {

// The user's home folder: $HOME, else the password database.
std::filesystem::path HomeFolder();
// $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path ConfigHome();
// $XDG_STATE_HOME, else ~/.local/state.
std::filesystem::path StateHome();
// $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path DataHome();

// The suite's runtime folder (locks, the atom table, simulator sockets):
// $XDG_RUNTIME_DIR/OrvKeyCenter, or /tmp/OrvKeyCenter-<uid> when no runtime
// folder is set. Created with mode 0700 when missing. nullopt when it cannot
// be created or is not a folder of this user closed to others (a folder in
// /tmp that someone else made first must not be trusted with our locks).
std::optional<std::filesystem::path> SuiteRuntimeFolder();

}  // namespace orv
