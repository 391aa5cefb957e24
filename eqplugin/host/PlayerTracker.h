#pragma once
// Treats every media player of the session as one player: it plays while any
// plays, otherwise it is in the state of the player that changed last. Turns
// the players' reports into the play states a player core announces. Players
// that show up without playing are not announced until something plays.
#include <map>
#include <string>
#include <vector>

#include "eqplugin/PlayerInterfaces.h"

namespace orv {

class PlayerTracker {
 public:
  // What the host does with a report: whether a core must exist (some player
  // is there) and the play states to announce on it, in order.
  struct Outcome {
    bool anyPlayer = false;
    std::vector<WMPPlayState> states;
  };

  // A player appeared or reported its state (a known player counts as the
  // one that changed last).
  Outcome Report(const std::string& player, WMPPlayState state);
  // The player moved to another track: announced as media ended,
  // transitioning and playing while the players as one play.
  Outcome TrackChanged(const std::string& player);
  Outcome Vanished(const std::string& player);

 private:
  WMPPlayState Compute() const;
  Outcome Announce();

  struct Player {
    WMPPlayState state = wmppsUndefined;
    unsigned long long changed = 0;  // when it last reported, in report order
  };
  std::map<std::string, Player> players_;
  unsigned long long reports_ = 0;
  WMPPlayState announced_ = wmppsUndefined;
};

}  // namespace orv
