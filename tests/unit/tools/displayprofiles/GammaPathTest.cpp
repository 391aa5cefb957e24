// The way to the screen by session, and the file the wlroots compositors
// read the ramps from.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "tools/displayprofiles/DisplayProfiles.h"
#include "tools/displayprofiles/GammaPath.h"
#include "tools/displayprofiles/WlrGamma.h"

namespace orv::display {
namespace {

TEST(GammaPath, ChosenBySessionAndWhatTheCompositorOffers) {
  // Either a Wayland display name or the session type makes a session Wayland, as the fourth and
  // fifth rows show. In the Wayland rows the first offer leads to Mutter and the third to wlroots;
  // the second alone ends in Unsupported.
  const struct {
    SessionEnvironment session;
    CompositorOffers offers;
    GammaPath path;
  } cases[] = {
      {{"", "x11", "GNOME"}, {true, true, true}, GammaPath::Randr},  // X11: never asked
      {{"", "", ""}, {}, GammaPath::Randr},
      {{"wayland-0", "wayland", "GNOME"}, {true, true, false}, GammaPath::Mutter},
      {{"", "wayland", "GNOME"}, {true, false, false}, GammaPath::Mutter},
      {{"wayland-1", "", "sway"}, {false, true, true}, GammaPath::Wlroots},
      {{"wayland-0", "wayland", "KDE"}, {false, true, false}, GammaPath::Unsupported},
      // No compositor behind WAYLAND_DISPLAY: RandR, which refuses Xwayland.
      {{"wayland-9", "wayland", "KDE"}, {false, false, false}, GammaPath::Randr},
  };
  for (const auto& c : cases) {
    bool asked = false;
    // The offers come through a callback so that the chooser can decide without asking the
    // compositor; the flag records whether it did ask.
    const GammaPath path = ChooseGammaPath(c.session, [&] {
      asked = true;
      return c.offers;
    });
    EXPECT_EQ(path, c.path) << c.session.waylandDisplay << "/" << c.session.sessionType << "/"
                            << c.session.currentDesktop;
    // The compositor must be asked in Wayland sessions and left alone in the others, even where
    // the offers would have been good.
    EXPECT_EQ(asked, c.session.IsWayland()) << c.session.currentDesktop;
  }
}

TEST(GammaPath, TheRefusalNamesTheDesktop) {
  EXPECT_EQ(UnsupportedDesktopLine({"wayland-0", "wayland", "KDE"}),
            "this desktop (KDE) does not let programs set the display's gamma");
  // The desktop variable may be a colon-separated list; the message names its first entry.
  EXPECT_EQ(UnsupportedDesktopLine({"wayland-0", "wayland", "Budgie:GNOME"}),
            "this desktop (Budgie) does not let programs set the display's gamma");
  // Without a desktop name the sentence changes its wording instead of showing empty brackets.
  EXPECT_EQ(UnsupportedDesktopLine({"wayland-0", "", ""}),
            "this Wayland desktop does not let programs set the display's gamma");
}

// What set_gamma hands over: red, green and blue of the output's setting,
// one after the other, readable from the start of the file.
TEST(WlrGamma, TheFileHoldsTheThreeRampsOfTheOutputsSetting) {
  auto profiles = DisplayProfiles::BuiltIn();
  std::vector<std::string> diagnostics;
  // Three different gammas for one output make both a wrong channel order and a missed per-output
  // setting visible.
  profiles.Apply("[BramloUnitapDisplayMovieMode]\nHEADLESS-1.Gamma = 1.5:1.2:0.7\n", "t.conf",
                 diagnostics);
  const auto* movie = profiles.Find("BramloUnitapDisplayMovieMode");
  const GammaTable table = BuildGammaTable(movie->For("HEADLESS-1"), 1024);
  // Guards the test itself: if the output's table equalled the profile-wide one, a file built from
  // the wrong setting would pass as well.
  ASSERT_NE(table, BuildGammaTable(movie->all, 1024));

  const UniqueFd file = GammaTableFile(table);
  ASSERT_TRUE(file);
  // One element more than the three ramps need, so a file that is too long is noticed: 6146 bytes
  // are asked for and exactly 6144 must come.
  std::vector<std::uint16_t> read(3 * 1024 + 1);
  // There is no seek before this read, so the descriptor must be handed over with its offset at
  // the start of the file.
  const ssize_t bytes = ::read(file.Get(), read.data(), read.size() * sizeof(std::uint16_t));
  ASSERT_EQ(bytes, static_cast<ssize_t>(3 * 1024 * sizeof(std::uint16_t)));
  // Drops the spare element, which the read left at zero, before the comparison.
  read.resize(3 * 1024);
  std::vector<std::uint16_t> expected = table.red;
  expected.insert(expected.end(), table.green.begin(), table.green.end());
  expected.insert(expected.end(), table.blue.begin(), table.blue.end());
  EXPECT_EQ(read, expected);
}

}  // namespace
}  // namespace orv::display
