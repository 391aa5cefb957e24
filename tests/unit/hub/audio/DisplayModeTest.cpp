// The cinema button (0x8C): the stored display mode steps 0 -> 1 -> 2 -> 3 -> 0,
// the OSD is told the new mode and the control centre's tool loads its profile.
#include <gtest/gtest.h>

#include "common/RegistryNames.h"
#include "tests/unit/hub/HubFixture.h"

namespace orv::test {
namespace {

// Presses the cinema button on a running hub and checks its three results: the stored mode, the
// message to the OSD and the command line of the profile tool. The mode lives in the registry; a
// press reads it, moves one step on and writes it back, so a test chooses its starting point by
// writing the value. The tool's folder also comes from the registry and is looked up at each
// press. For that reason the fixture can start the hub first and let the test bodies change keys,
// paths and windows afterwards.
constexpr const char* kNormal = "Start Load Profilename=\"BramloUnitapDisplayNormalMode\"";
constexpr const char* kPicture = "Start Load Profilename=\"BramloUnitapDisplayPictureMode\"";
constexpr const char* kMovie = "Start Load Profilename=\"BramloUnitapDisplayMovieMode\"";
constexpr const char* kGame = "Start Load Profilename=\"BramloUnitapDisplayGameMode\"";
constexpr const char* kToolFolder = "C:\\Program Files\\ATI\\Core-Static";

class DisplayModeTest : public HubTest {
 protected:
  void SetUp() override {
    HubTest::SetUp();
    osd = fakes.windows.AddForeignWindow(kClassOsd);
    fakes.registry.CreateKey(Hive::LocalMachine, reg::kAtiCoreKey);
    SetLocation(kToolFolder);
    // The folder itself is what gets tested for existence, so Cli.exe does not have to be added.
    fakes.processes.AddPath(kToolFolder);
    // START also creates the user's suite key when it stores the sync period. The mode can be
    // stored only because that key exists.
    StartHub();
    startsAtStart = fakes.processes.Starts().size();
  }
  void SetLocation(const std::string& location) {
    WriteString(fakes.registry, Hive::LocalMachine, reg::kAtiCoreKey, reg::kAtiLocation, location,
                RegType::ExpandSz);
  }
  void PressCinema() { Post(WM_BIOS_BUTTON, 0, 0x8C); }
  std::optional<DWORD> StoredMode() {
    return ReadDword(fakes.registry, Hive::CurrentUser, reg::kSuiteKey, reg::kUnitapCinemaMode);
  }
  // The (wParam, lParam) of every message the OSD received.
  std::vector<std::pair<WPARAM, LPARAM>> OsdMessages() {
    std::vector<std::pair<WPARAM, LPARAM>> messages;
    for (const auto& record : fakes.windows.MessagesTo(osd)) {
      EXPECT_EQ(record.msg, app->MainFrame()->msgEqOsd);
      // The message has to be posted, not sent, so the hub does not wait for the OSD window to
      // handle it.
      EXPECT_FALSE(record.sent);
      messages.emplace_back(record.wParam, record.lParam);
    }
    return messages;
  }
  // The programs started after START (which registers the player plug-in).
  std::vector<std::string> ToolStarts() {
    std::vector<std::string> lines;
    const auto starts = fakes.processes.Starts();
    // Begins behind the programs that START launched, so the lists in the tests hold just the
    // starts caused by button presses.
    for (std::size_t i = startsAtStart; i < starts.size(); ++i) {
      const auto& start = starts[i];
      EXPECT_TRUE(start.options.hidden);
      EXPECT_FALSE(start.options.wait);
      lines.push_back(start.commandLine);
    }
    return lines;
  }
  static std::string Tool(const std::string& folder, const char* arguments) {
    return "\"" + folder + "\\Cli.exe\" " + arguments;
  }

  HWND osd = kNoWindow;
  std::size_t startsAtStart = 0;
};

TEST_F(DisplayModeTest, FourPressesCycleThroughTheProfilesBackToNormal) {
  // Nothing is stored before the first press, which counts as mode 0. The first step therefore
  // gives mode 1 and the picture profile, and the fourth returns to 0 and the normal profile.
  for (int press = 0; press < 4; ++press) PressCinema();
  EXPECT_EQ(OsdMessages(),
            (std::vector<std::pair<WPARAM, LPARAM>>{{1, 1}, {1, 2}, {1, 3}, {1, 0}}));
  EXPECT_EQ(ToolStarts(),
            (std::vector<std::string>{Tool(kToolFolder, kPicture), Tool(kToolFolder, kMovie),
                                      Tool(kToolFolder, kGame), Tool(kToolFolder, kNormal)}));
  EXPECT_EQ(StoredMode(), 0u);
}

// Whatever is stored, taken as unsigned, steps to the next mode or to 0.
TEST_F(DisplayModeTest, StoredValuesOutsideTheCycleLeadToNormal) {
  // 0x80000000 shows that the comparison is unsigned: as a signed number it would lie below 3 and
  // be stepped on to 0x80000001 instead of returning to 0.
  const struct {
    DWORD stored;
    DWORD next;
  } cases[] = {{0, 1}, {2, 3}, {3, 0}, {7, 0}, {0xFFFFFFFF, 0}, {0x80000000, 0}};
  for (const auto& c : cases) {
    WriteDword(fakes.registry, Hive::CurrentUser, reg::kSuiteKey, reg::kUnitapCinemaMode, c.stored);
    PressCinema();
    EXPECT_EQ(StoredMode(), c.next) << "stored " << c.stored;
    // Messages pile up over the loop, so only the newest one belongs to this case.
    EXPECT_EQ(OsdMessages().back(), (std::pair<WPARAM, LPARAM>{1, c.next})) << c.stored;
  }
}

TEST_F(DisplayModeTest, WithoutTheSettingsKeyEveryPressIsPictureAndNothingIsStored) {
  // Removed after START, which would otherwise create it again. With no key to read, each press
  // begins at 0 and arrives at 1, and a press does not bring the key back.
  fakes.registry.DeleteKey(Hive::CurrentUser, reg::kSuiteKey);
  PressCinema();
  PressCinema();
  EXPECT_FALSE(fakes.registry.KeyExists(Hive::CurrentUser, reg::kSuiteKey));
  EXPECT_EQ(OsdMessages(), (std::vector<std::pair<WPARAM, LPARAM>>{{1, 1}, {1, 1}}));
  EXPECT_EQ(ToolStarts(),
            (std::vector<std::string>{Tool(kToolFolder, kPicture), Tool(kToolFolder, kPicture)}));
}

// The location is expanded before the existence test and in the command
// line, and the quoted program path keeps its blanks.
TEST_F(DisplayModeTest, LocationIsExpandedAndQuoted) {
  fakes.processes.SetEnv("ProgramFiles", "C:\\Program Files (x86)");
  SetLocation("%ProgramFiles%\\ATI Technologies\\ATI.ACE\\Core-Static");
  const std::string expanded = "C:\\Program Files (x86)\\ATI Technologies\\ATI.ACE\\Core-Static";
  PressCinema();  // not there yet: no start
  fakes.processes.AddPath(expanded);
  PressCinema();
  // The first press started nothing but still moved the mode to 1. The second press arrives at 2,
  // hence the movie profile as the only start.
  EXPECT_EQ(ToolStarts(), std::vector<std::string>{Tool(expanded, kMovie)});
}

// The OSD and the stored mode do not depend on the control centre.
TEST_F(DisplayModeTest, WithoutTheToolOrTheOsdTheRestGoesOn) {
  const struct {
    const char* what;
    std::function<void()> arrange;
  } cases[] = {
      {"no Location value",
       [this] {
         fakes.registry.DeleteValue(Hive::LocalMachine, reg::kAtiCoreKey, reg::kAtiLocation);
       }},
      {"no control centre key",
       [this] { fakes.registry.DeleteKey(Hive::LocalMachine, reg::kAtiCoreKey); }},
      {"a folder that does not exist", [this] { SetLocation("C:\\Gone"); }},
      {"a location longer than 259 characters",
       [this] {
         // The folder exists: only the length keeps the tool from starting.
         const std::string longFolder = std::string(kToolFolder) + std::string(240, 'x');
         fakes.processes.AddPath(longFolder);
         SetLocation(longFolder);
       }},
  };
  for (const auto& c : cases) {
    c.arrange();
    // The cases run one after another on the same hub, so the OSD messages add up and each press
    // has to add exactly one.
    const auto before = OsdMessages().size();
    PressCinema();
    EXPECT_EQ(OsdMessages().size(), before + 1) << c.what;
    EXPECT_TRUE(ToolStarts().empty()) << c.what;
  }
  EXPECT_EQ(StoredMode(), 0u);  // four presses from 0

  fakes.windows.RemoveForeignWindow(osd);
  // One of the cases deleted this key, so it is created again before the location is written.
  fakes.registry.CreateKey(Hive::LocalMachine, reg::kAtiCoreKey);
  SetLocation(kToolFolder);
  PressCinema();
  EXPECT_EQ(StoredMode(), 1u);
  // A single start in the whole list also confirms that none of the four presses before it
  // launched the tool.
  EXPECT_EQ(ToolStarts(), std::vector<std::string>{Tool(kToolFolder, kPicture)});
}

TEST_F(DisplayModeTest, AFailedToolStartIsIgnored) {
  fakes.processes.SetStartsSucceed(false);
  PressCinema();
  PressCinema();
  // The mode reaches 2 although both starts failed, so storing it does not depend on the tool's
  // result. The failed attempts are still recorded, which gives the two starts below.
  EXPECT_EQ(StoredMode(), 2u);
  EXPECT_EQ(ToolStarts().size(), 2u);
}

}  // namespace
}  // namespace orv::test
