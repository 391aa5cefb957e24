/*
 * Runs the registry command line against a file-backed registry in a temporary folder. Arguments
 * go through ParseRegArguments first, and a usable request then goes to RunRegCommand, whose exit
 * code, output and effect on the registry are checked. The tests cover adding with and without
 * force, deleting keys and values, querying, and refusals. Some refusals come from the parser and
 * others appear only when the command runs, so the two stages are tested separately.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry/linux/FileRegistry.h"
#include "tests/support/TempFolder.h"
#include "tools/reg/RegCommand.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

class RegCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The three hive folders are the same one, so the hive files lie side by side in the temporary
    // folder.
    registry_ =
        std::make_unique<FileRegistry>(HiveFolders{folder_.path(), folder_.path(), folder_.path()});
  }

  // Parses and runs one command line. It is meant for arguments that parse: a parse error fails
  // the test and comes back as exit code 1, so expected parse refusals call ParseRegArguments
  // directly.
  RegOutcome Run(std::vector<std::string> arguments) {
    const RegParse parse = ParseRegArguments(arguments);
    EXPECT_TRUE(parse.request) << parse.error;
    if (!parse.request) return {1, {}, parse.error};
    return RunRegCommand(*parse.request, *registry_);
  }
  // The file behind HKLM, for tests that write it by hand as a person would.
  fs::path Hive() const { return folder_ / "HKEY_LOCAL_MACHINE.reg"; }
  std::optional<std::string> Text(const char* key, const char* name) {
    return ReadString(*registry_, Hive::LocalMachine, key, name);
  }

  // Declared before the registry, and so destroyed after it: the folder outlives the object that
  // works on its files.
  test::TempFolder folder_;
  std::unique_ptr<FileRegistry> registry_;
};

TEST_F(RegCommandTest, AddKeepsAPersonsValueUnlessForcedAndLeavesOtherValuesAlone) {
  {
    // The inner block closes the stream, so the text is on disk before the first command reads it.
    // The registry object already exists by then and must still pick the file up.
    std::ofstream edited(Hive());
    edited << "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\MediaPlayer]\n"
              "\"Installation Directory\"=\"/opt/myplayer\"\n"
              "\"Mine\"=dword:00000007\n";
  }
  const std::string key = "HKLM\\Software\\Microsoft\\MediaPlayer";
  // Without /f an existing value is kept, and that still counts as success, so the exit code alone
  // does not tell whether anything was written.
  EXPECT_EQ(Run({"add", key, "/v", "Installation Directory", "/d", "/usr/lib/x"}).exitCode, 0);
  EXPECT_EQ(Text("Software\\Microsoft\\MediaPlayer", "Installation Directory"), "/opt/myplayer");

  // The verb and the switches are taken in any case. With /f the same command replaces the value.
  EXPECT_EQ(Run({"ADD", key, "/V", "Installation Directory", "/D", "/usr/lib/x", "/F"}).exitCode,
            0);
  EXPECT_EQ(Text("Software\\Microsoft\\MediaPlayer", "Installation Directory"), "/usr/lib/x");
  // The neighbouring value written by hand must survive the rewriting of the hive file.
  EXPECT_EQ(ReadDword(*registry_, Hive::LocalMachine, "Software\\Microsoft\\MediaPlayer", "Mine"),
            7u);

  // Data without a name is the key's default value, as the App Paths entry uses it.
  const std::string appPath = "HKEY_LOCAL_MACHINE\\Software\\App Paths\\browser.exe";
  EXPECT_EQ(Run({"add", appPath, "/d", "/usr/lib/b", "/f"}).exitCode, 0);
  EXPECT_EQ(Text("Software\\App Paths\\browser.exe", ""), "/usr/lib/b");
  EXPECT_EQ(
      Run({"add", "HKLM\\Software\\N", "/v", "Count", "/t", "REG_DWORD", "/d", "0x1f"}).exitCode,
      0);
  EXPECT_EQ(ReadDword(*registry_, Hive::LocalMachine, "Software\\N", "Count"), 0x1Fu);
  // The query prints the number in hexadecimal again: 0x1f went in, 31 is stored, 0x1f comes out.
  const RegOutcome query = Run({"query", "HKLM\\Software\\N", "/v", "Count"});
  EXPECT_EQ(query.output, "    Count    REG_DWORD    0x1f\n");
}

TEST_F(RegCommandTest, DeleteNeedsForceForWhatIsMissingAndTakesAKeyWithItsSubKeys) {
  // Adding to a deep key creates the keys above it, so the {X} deleted below exists without having
  // been added by itself.
  ASSERT_EQ(Run({"add", "HKCR\\CLSID\\{X}\\InprocServer32", "/ve", "/d", "/lib/x.so"}).exitCode, 0);
  ASSERT_EQ(Run({"add", "HKCR\\CLSID\\{Y}", "/ve", "/d", "other"}).exitCode, 0);

  EXPECT_EQ(Run({"delete", "HKCR\\CLSID\\{X}", "/f"}).exitCode, 0);
  EXPECT_FALSE(registry_->KeyExists(Hive::ClassesRoot, "CLSID\\{X}\\InprocServer32"));
  // The sibling key shows that the deletion stopped at {X}.
  EXPECT_TRUE(registry_->KeyExists(Hive::ClassesRoot, "CLSID\\{Y}"));

  const RegOutcome missing = Run({"delete", "HKCR\\CLSID\\{X}"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.error.find("unable to find"), std::string::npos);
  // With /f a key that is already gone counts as deleted, so a removal can be repeated.
  EXPECT_EQ(Run({"delete", "HKCR\\CLSID\\{X}", "/f"}).exitCode, 0);
  // The key {Y} exists here, so the failure comes from the missing value alone.
  EXPECT_EQ(Run({"delete", "HKCR\\CLSID\\{Y}", "/v", "Nope"}).exitCode, 1);
  EXPECT_EQ(Run({"query", "HKCR\\CLSID\\{X}"}).exitCode, 1);
}

TEST(RegArguments, UnusableCommandLinesAreRefusedWithAReason) {
  // One reason for each row: no verb, no key, an unknown verb, an unknown root, /v without a name,
  // /v together with /ve, a type that is not supported, data for a delete, a bare root to delete,
  // and an unknown switch.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"add"},
      {"copy", "HKLM\\Software"},
      {"add", "HKXX\\Software"},
      {"add", "HKLM\\Software", "/v"},
      {"add", "HKLM\\Software", "/v", "A", "/ve"},
      {"add", "HKLM\\Software", "/t", "REG_MULTI_SZ", "/d", "x"},
      {"delete", "HKLM\\Software", "/d", "x"},
      {"delete", "HKLM"},
      {"query", "HKLM\\Software", "/bogus"},
  };
  for (const auto& arguments : bad) {
    const RegParse parse = ParseRegArguments(arguments);
    EXPECT_FALSE(parse.request) << ::testing::PrintToString(arguments);
    EXPECT_FALSE(parse.error.empty());
  }
}

TEST_F(RegCommandTest, ANumberThatIsNotADwordIsRefusedAndNothingIsWritten) {
  // The parser lets 12ab through and the command refuses it when run. The leading 12 must not be
  // taken as the number.
  const RegOutcome outcome =
      Run({"add", "HKLM\\Software\\N", "/v", "C", "/t", "REG_DWORD", "/d", "12ab"});
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_FALSE(registry_->QueryValue(Hive::LocalMachine, "Software\\N", "C"));
}

}  // namespace
}  // namespace orv
