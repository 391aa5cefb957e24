/*
 * Merges the reports of several players into one play state for the host to announce. Changes to
 * the player table normally lead to Announce, which compares the combined state from Compute with
 * announced_, the last state passed on. The counter reports_ stamps each change, so the latest one
 * is found without a clock.
 */
#include "eqplugin/host/PlayerTracker.h"

namespace orv {

WMPPlayState PlayerTracker::Compute() const {
  const Player* latest = nullptr;
  for (const auto& [name, player] : players_) {
    if (player.state == wmppsPlaying) return wmppsPlaying;
    // Stamps are unique, so there are no ties: paused at 1 and stopped at 2 gives stopped.
    if (!latest || player.changed > latest->changed) latest = &player;
  }
  return latest ? latest->state : wmppsUndefined;
}

PlayerTracker::Outcome PlayerTracker::Announce() {
  Outcome outcome{!players_.empty(), {}};
  const WMPPlayState combined = Compute();
  // A player that shows up without playing changes nothing for the plug-ins,
  // which know of no playing yet.
  const bool arrivedIdle = announced_ == wmppsUndefined && combined != wmppsPlaying;
  if (combined != announced_ && outcome.anyPlayer && !arrivedIdle) {
    outcome.states.push_back(combined);
  }
  // When the last player goes, this becomes wmppsUndefined again, so the next idle arrival stays
  // silent too.
  if (!arrivedIdle) announced_ = combined;
  return outcome;
}

PlayerTracker::Outcome PlayerTracker::Report(const std::string& player, WMPPlayState state) {
  players_[player] = Player{state, ++reports_};
  return Announce();
}

PlayerTracker::Outcome PlayerTracker::TrackChanged(const std::string& player) {
  const auto found = players_.find(player);
  if (found == players_.end()) return {!players_.empty(), {}};
  found->second.changed = ++reports_;
  if (found->second.state != wmppsPlaying) return Announce();
  // announced_ is already wmppsPlaying here, because Report passed this player's state through
  // Announce.
  return {true, {wmppsMediaEnded, wmppsTransitioning, wmppsPlaying}};
}

PlayerTracker::Outcome PlayerTracker::Vanished(const std::string& player) {
  if (players_.erase(player) == 0) return {!players_.empty(), {}};
  return Announce();
}

}  // namespace orv
