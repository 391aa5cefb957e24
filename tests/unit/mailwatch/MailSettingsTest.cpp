/*
 * Checks how mail settings travel between MailSettings and the registry, and how the start-up
 * command becomes a desktop autostart entry. The store tests run on a fake registry and fake data
 * protection: they write raw values and look at what Read makes of them, or call Save and look at
 * the raw values. The autostart tests follow the command from its quoted Windows form through the
 * Linux path to the Exec line, then write and remove an entry in a temporary folder.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "common/RegistryNames.h"
#include "mailwatch/AutostartEntry.h"
#include "mailwatch/MailSettings.h"
#include "platform/crypto/fake/FakeDataProtection.h"
#include "platform/registry/fake/FakeRegistry.h"

namespace orv {
namespace {

constexpr Hive kHkcu = Hive::CurrentUser;
const char* const kKey = reg::kSuiteKey;

struct MailSettingsTest : ::testing::Test {
  FakeRegistry registry;
  FakeDataProtection crypto;
  // Built from the two members above, so it has to be declared after them.
  MailSettingsStore store{registry, &crypto};
  // The store does not create the key itself; without it, Save would write nothing and the tests
  // below would read defaults.
  void SetUp() override { registry.CreateKey(kHkcu, kKey); }
};

TEST_F(MailSettingsTest, DefaultsWhenNothingIsStored) {
  const MailSettings s = store.Read();
  EXPECT_TRUE(s.startWithSystem);
  // Tells a default apart from a stored choice: startWithSystem is true here with nothing stored,
  // and a stored 0 below gives false with this flag set.
  EXPECT_FALSE(s.startupFlagStored);
  EXPECT_EQ(s.pollingMinutes, 5u);
  EXPECT_EQ(s.port, 110u);
  EXPECT_FALSE(s.accountValid);
  EXPECT_EQ(s.method, kMethodOutlook);
  EXPECT_EQ(s.user, "");
  EXPECT_EQ(s.password, "");
}

TEST_F(MailSettingsTest, StoredValuesAndTheirOddForms) {
  WriteDword(registry, kHkcu, kKey, reg::kMailRunStartupFlag, 0);
  WriteDword(registry, kHkcu, kKey, reg::kMailPollingTime, 0);
  WriteDword(registry, kHkcu, kKey, reg::kMailValidAccount, 2);
  WriteDword(registry, kHkcu, kKey, reg::kMailWatchOption, 1);
  // One character over the limit.
  WriteString(registry, kHkcu, kKey, reg::kMailServer, std::string(260, 's'));
  MailSettings s = store.Read();
  EXPECT_TRUE(s.startupFlagStored);
  EXPECT_FALSE(s.startWithSystem);
  EXPECT_EQ(s.pollingMinutes, 5u) << "a stored 0 reads as 5";
  EXPECT_FALSE(s.accountValid) << "only 1 counts as valid";
  EXPECT_EQ(s.method, kMethodPop3);
  EXPECT_EQ(s.server, "") << "a text longer than 259 characters reads as empty";

  WriteDword(registry, kHkcu, kKey, reg::kMailPollingTime, 900);
  // A text where a number is expected makes only this field fall back; the polling time next to it
  // is still read.
  registry.SetValue(kHkcu, kKey, reg::kMailWatchOption, MakeStringValue("POP3 please"));
  s = store.Read();
  EXPECT_EQ(s.pollingMinutes, 900u) << "shown as stored; the next OK corrects it";
  EXPECT_EQ(s.method, kMethodOutlook) << "an unreadable method counts as Outlook";
}

TEST_F(MailSettingsTest, PasswordIsStoredProtected) {
  MailSettings s;
  s.password = "hunter2-Secret";
  EXPECT_TRUE(store.Save(s));
  const auto stored = registry.QueryValue(kHkcu, kKey, reg::kMailPassword);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->type, RegType::Binary);
  // The Binary type proves nothing by itself, as it could hold the clear text, so the bytes are
  // searched too.
  const std::string bytes(stored->data.begin(), stored->data.end());
  EXPECT_EQ(bytes.find("hunter2"), std::string::npos);
  EXPECT_EQ(store.Read().password, "hunter2-Secret");
}

TEST_F(MailSettingsTest, PlainOrDamagedPasswords) {
  WriteString(registry, kHkcu, kKey, reg::kMailPassword, "old-plain");
  EXPECT_EQ(store.Read().password, "old-plain") << "a string value is the password in clear";

  // The type of the value decides how it is read: a string is taken as it stands, binary data has
  // to be unprotected first.
  registry.SetValue(kHkcu, kKey, reg::kMailPassword,
                    MakeBinaryValue(std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(store.Read().password, "") << "bytes that cannot be unprotected read as empty";
}

TEST_F(MailSettingsTest, WithoutAKeyThePasswordIsRemovedNotKept) {
  // An older value (perhaps a plain-text password) must not outlive a new
  // password that cannot be protected.
  for (const char* password : {"new", ""}) {
    SCOPED_TRACE(password);
    WriteString(registry, kHkcu, kKey, reg::kMailPassword, "old-plain");
    crypto.SetAvailable(false);
    MailSettings s;
    s.password = password;
    EXPECT_EQ(store.Save(s), *password == '\0') << "false only when a password was left out";
    EXPECT_FALSE(registry.QueryValue(kHkcu, kKey, reg::kMailPassword).has_value());
    EXPECT_EQ(store.Read().password, "");
  }
  // The failure does not stick: the same store protects passwords again once protection is
  // available.
  crypto.SetAvailable(true);
  MailSettings s;
  s.password = "new";
  EXPECT_TRUE(store.Save(s));
  EXPECT_EQ(store.Read().password, "new");
}

TEST_F(MailSettingsTest, SaveWritesEveryValueAndValidAccountZero) {
  // Starts at 1, so the 0 expected below can only come from Save.
  WriteDword(registry, kHkcu, kKey, reg::kMailValidAccount, 1);
  MailSettings s;
  s.startWithSystem = false;
  s.pollingMinutes = 42;
  s.user = "bob";
  s.server = "mail.example";
  s.port = 995;
  s.method = kMethodPop3;
  EXPECT_TRUE(store.Save(s));
  auto dword = [&](const char* name) { return ReadDword(registry, kHkcu, kKey, name); };
  EXPECT_EQ(dword(reg::kMailRunStartupFlag), 0u);
  EXPECT_EQ(dword(reg::kMailPollingTime), 42u);
  EXPECT_EQ(dword(reg::kMailPortNumber), 995u);
  EXPECT_EQ(dword(reg::kMailValidAccount), 0u);
  EXPECT_EQ(dword(reg::kMailWatchOption), 1u);
  EXPECT_EQ(ReadString(registry, kHkcu, kKey, reg::kMailUserId), "bob");
  EXPECT_EQ(ReadString(registry, kHkcu, kKey, reg::kMailServer), "mail.example");
}

TEST(MailSettingsWithoutKey, ReadsDefaultsAndNeverCreatesTheKey) {
  FakeRegistry registry;
  FakeDataProtection crypto;
  MailSettingsStore store(registry, &crypto);
  MailSettings s = store.Read();
  s.password = "x";
  // Save returns true although nothing was written, so its result does not prove that the settings
  // were stored.
  EXPECT_TRUE(store.Save(s));
  store.WriteValidAccount(true);
  EXPECT_FALSE(registry.KeyExists(kHkcu, kKey));
  EXPECT_EQ(registry.WriteCount(), 0);
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(AutostartEntry, CommandBecomesAQuotedExecLine) {
  EXPECT_EQ(MailWatchStartupCommand("/opt/orv"), "\"/opt/orv\\OrvMailWatch.exe\"");
  EXPECT_EQ(MailWatchStartupCommand(""), "\"\\OrvMailWatch.exe\"");
  // Undoes the Windows form: the quotes and the .exe go, and the backslash becomes a slash.
  EXPECT_EQ(LinuxProgramPath("\"/nonexistent/orv\\OrvMailWatch.exe\""),
            "/nonexistent/orv/OrvMailWatch");
  struct Case {
    std::string program, exec;
  };
  // The last case shows two layers of escaping. A percent sign is doubled because it starts a
  // field code. Dollar, backtick and quote get a backslash for the quoted argument, and that
  // backslash is doubled for the string value, so $HOME stands in the file with two backslashes
  // before it.
  const std::vector<Case> cases = {
      {"/usr/lib/orvkeycenter/OrvMailWatch", "\"/usr/lib/orvkeycenter/OrvMailWatch\""},
      {"/home/a b/bin/OrvMailWatch", "\"/home/a b/bin/OrvMailWatch\""},
      {"/x/100%/$HOME/`id`/\"q\"", "\"/x/100%%/\\\\$HOME/\\\\`id\\\\`/\\\\\"q\\\\\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(DesktopExecValue(c.program), c.exec) << c.program;
  // A line break would start a new key in the entry, so such a path has no Exec value at all.
  EXPECT_EQ(DesktopExecValue("/x/a\nExec=evil"), std::nullopt);
}

TEST(AutostartEntry, WriteAndRemove) {
  QTemporaryDir dir;
  // The autostart subfolder does not exist yet, so Write has to create it.
  AutostartEntry entry(std::filesystem::path(dir.path().toStdString()) / "autostart");
  entry.Remove();  // missing: no error
  ASSERT_TRUE(entry.Write(MailWatchStartupCommand("/opt/orv")));
  const std::string text = ReadFile(entry.Path());
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  // The line breaks on both sides pin the whole line; a longer value would not match.
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=\"/opt/orv/OrvMailWatch\"\n"), std::string::npos);
  entry.Remove();
  EXPECT_FALSE(std::filesystem::exists(entry.Path()));

  // No folder can be made under /proc, not even by root, so Write has to report false.
  AutostartEntry blocked("/proc/no-such-folder/autostart");
  EXPECT_FALSE(blocked.Write(MailWatchStartupCommand("/opt/orv")));
}

}  // namespace
}  // namespace orv
