/*
 * Runs short scenarios through PlayerTracker, which merges several media players into one play
 * state. Each step returns an Outcome with the states to announce, in order, and whether any
 * player is left. The test joins the announcements of all steps and compares them with the
 * expected list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eqplugin/host/PlayerTracker.h"

namespace orv {
namespace {

// One step of a scenario: a player reports a state ('S'), changes track
// ('T') or leaves ('V').
struct Step {
  char what;
  std::string player;
  // Used only by 'S' steps; the others leave it at the default.
  WMPPlayState state = wmppsUndefined;
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
  std::vector<WMPPlayState> announced;
  // Compared with anyPlayer after the last step only.
  bool playersLeft;
};

// In "otherwise the one that changed last", b's first stop is silent because a is playing. Once a
// pauses, "paused" is announced, and b's second stop makes b the latest, so "stopped" follows
// although b's own state did not change.
TEST(PlayerTracker, AllPlayersCountAsOne) {
  const Scenario scenarios[] = {
      {"play pause play stop",
       {{'S', "a", wmppsPlaying},
        {'S', "a", wmppsPaused},
        {'S', "a", wmppsPlaying},
        {'S', "a", wmppsStopped}},
       {wmppsPlaying, wmppsPaused, wmppsPlaying, wmppsStopped},
       true},
      {"a repeated state is announced once",
       {{'S', "a", wmppsPlaying}, {'S', "a", wmppsPlaying}},
       {wmppsPlaying},
       true},
      {"a track change while playing",
       {{'S', "a", wmppsPlaying}, {'T', "a"}},
       {wmppsPlaying, wmppsMediaEnded, wmppsTransitioning, wmppsPlaying},
       true},
      {"a track change while paused announces nothing",
       {{'S', "a", wmppsPlaying}, {'S', "a", wmppsPaused}, {'T', "a"}},
       {wmppsPlaying, wmppsPaused},
       true},
      {"players that arrive idle are not announced",
       {{'S', "a", wmppsStopped}, {'S', "b", wmppsPaused}, {'S', "b", wmppsPlaying}},
       {wmppsPlaying},
       true},
      {"playing while any plays",
       {{'S', "a", wmppsPlaying}, {'S', "b", wmppsPaused}, {'S', "a", wmppsPaused}},
       {wmppsPlaying, wmppsPaused},
       true},
      {"otherwise the one that changed last",
       {{'S', "a", wmppsPlaying},
        {'S', "b", wmppsStopped},
        {'S', "a", wmppsPaused},
        {'S', "b", wmppsStopped}},
       {wmppsPlaying, wmppsPaused, wmppsStopped},
       true},
      {"the playing one leaves: the others' latest state",
       {{'S', "a", wmppsStopped}, {'S', "b", wmppsPlaying}, {'V', "b"}},
       {wmppsPlaying, wmppsStopped},
       true},
      {"the last player leaves: nothing more to announce",
       {{'S', "a", wmppsPlaying}, {'V', "a"}, {'V', "a"}, {'T', "a"}},
       {wmppsPlaying},
       false},
      {"a new player after the last one left starts afresh",
       {{'S', "a", wmppsPlaying}, {'V', "a"}, {'S', "b", wmppsPaused}, {'S', "b", wmppsPlaying}},
       {wmppsPlaying, wmppsPlaying},
       true},
  };
  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    // A new tracker for each scenario, because it remembers players and the last announced state.
    // After the last player leaves that memory is gone: b's "playing" is announced again right
    // after a's.
    PlayerTracker tracker;
    std::vector<WMPPlayState> announced;
    PlayerTracker::Outcome outcome;
    for (const auto& step : scenario.steps) {
      if (step.what == 'S') outcome = tracker.Report(step.player, step.state);
      if (step.what == 'T') outcome = tracker.TrackChanged(step.player);
      if (step.what == 'V') outcome = tracker.Vanished(step.player);
      // The next step overwrites the outcome, so its states are collected at once.
      announced.insert(announced.end(), outcome.states.begin(), outcome.states.end());
    }
    EXPECT_EQ(announced, scenario.announced);
    EXPECT_EQ(outcome.anyPlayer, scenario.playersLeft);
  }
}

}  // namespace
}  // namespace orv
