// Every command line the hub builds holds at most 259 characters, counted as
// characters rather than UTF-8 bytes: a longer one starts nothing (a cut line
// could start another program or hand over another button), a line of
// non-ASCII text within the limit starts whole.
#include <gtest/gtest.h>

#include "common/ButtonIds.h"
#include "common/RegistryNames.h"
#include "tests/unit/hub/HubFixture.h"

namespace orv::test {
namespace {

// `count` copies of U+00FC (two bytes in UTF-8).
std::string Umlauts(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "\xC3\xBC";
  return text;
}

class CommandLineLimitTest : public HubTest {
 protected:
  void InstallIn(const std::string& folder) {
    fakes.registry.CreateKey(Hive::LocalMachine, reg::kSuiteKey);
    WriteString(fakes.registry, Hive::LocalMachine, reg::kSuiteKey, reg::kInstallDir, folder);
  }
  void ChooseMediaPlayer(DWORD button, const std::string& playerFolder) {
    const std::string key = HubSettings::ButtonKey(button);
    fakes.registry.CreateKey(Hive::CurrentUser, key);
    WriteDword(fakes.registry, Hive::CurrentUser, key, reg::kFuncOption, 0);
    fakes.registry.CreateKey(Hive::LocalMachine, reg::kMediaPlayerKey);
    WriteString(fakes.registry, Hive::LocalMachine, reg::kMediaPlayerKey, reg::kMediaPlayerDir,
                playerFolder);
  }
  // The lines started by `action`, after START.
  template <class Action>
  std::vector<std::string> LinesStartedBy(Action action) {
    const std::size_t before = fakes.processes.Starts().size();
    action();
    std::vector<std::string> lines;
    const auto starts = fakes.processes.Starts();
    for (std::size_t i = before; i < starts.size(); ++i) lines.push_back(starts[i].commandLine);
    return lines;
  }
  void PressPanel(DWORD button) { Post(WM_PANEL_BUTTON, 0, button); }
  void PressBios(DWORD button) { Post(WM_BIOS_BUTTON, 0, button); }
};

using Lines = std::vector<std::string>;

TEST_F(CommandLineLimitTest, SettingsToolAndCompanionLines) {
  struct Case {
    std::string what;
    std::string folder;
    bool settingsToolStarted;
    bool companionStarted;
  };
  // The install folder is "/" + folder; the settings tool's line adds 25
  // characters to the folder, the companion's line 28.
  const std::vector<Case> cases{
      {"ASCII within the limit", std::string(231, 'a'), true, true},
      {"ASCII at the settings tool's limit", std::string(234, 'a'), true, false},
      {"ASCII past the limit", std::string(235, 'a'), false, false},
      {"more bytes than 259, fewer characters", Umlauts(200), true, true},
      {"more characters than 259", Umlauts(240), false, false},
  };
  fakes.processes.SetWow64(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InstallIn("/" + c.folder);
    StartHub();
    const std::string settingsTool = "\"/" + c.folder + "\\OrvBtCfg.exe\" BtnID:55";
    const std::string companion = "\"/" + c.folder + "\\OrvRetkCtrl.exe\" BtnID:7B";
    EXPECT_EQ(LinesStartedBy([&] { PressPanel(button::kUser1); }),
              c.settingsToolStarted ? Lines{settingsTool} : Lines{});
    EXPECT_EQ(LinesStartedBy([&] { PressBios(button::kJazz); }),
              c.companionStarted ? Lines{companion} : Lines{});
    app.reset();
  }
}

TEST_F(CommandLineLimitTest, MediaPlayerAndDisplayToolLines) {
  InstallIn("/opt/orv");
  StartHub();
  // "\"" + folder + "\\wmplayer.exe\"" adds 15 characters.
  ChooseMediaPlayer(button::kUser2, Umlauts(244));
  EXPECT_EQ(LinesStartedBy([&] { PressPanel(button::kUser2); }),
            Lines{"\"" + Umlauts(244) + "\\wmplayer.exe\""});
  ChooseMediaPlayer(button::kUser2, Umlauts(245));
  EXPECT_EQ(LinesStartedBy([&] { PressPanel(button::kUser2); }), Lines{});

  // The display tool's line adds the program name and the profile's
  // arguments to an existing folder that itself fits its 260 characters.
  const std::string folder = "/" + std::string(199, 'd');
  fakes.processes.AddPath(folder);
  fakes.registry.CreateKey(Hive::LocalMachine, reg::kAtiCoreKey);
  WriteString(fakes.registry, Hive::LocalMachine, reg::kAtiCoreKey, reg::kAtiLocation, folder);
  EXPECT_EQ(LinesStartedBy([&] { PressBios(button::kCinema); }), Lines{});
}

}  // namespace
}  // namespace orv::test
