/*
 * Exercises a registry whose hives are .reg text files, one per hive, both through its calls and
 * through the files themselves. The fixture points all three hive folders at one temporary folder
 * and collects the registry's debug lines, so a test can edit, replace or damage a hive behind the
 * registry's back and then check values and reports. The rules under test are that a read reflects
 * the file as it is now, that a damaged file is copied aside before being rewritten, and that
 * concurrent writers keep each other's values. The last test checks how environment variables
 * choose the folders.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <thread>

#include "platform/debug/Debug.h"
#include "platform/registry/linux/FileRegistry.h"
#include "tests/support/TempFolder.h"

namespace orv {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

constexpr const char* kKey = "Software\\OrvKeyCenter";

class FileRegistryTest : public ::testing::Test {
 protected:
  // The sink is installed in the body, when debugLines_ already exists. Other categories are
  // dropped, so the number of lines is the number of registry reports.
  FileRegistryTest() : registry_({folder_.path(), folder_.path(), folder_.path()}) {
    SetDebugSink([this](std::string_view category, std::string_view text) {
      if (category == "orv.registry") debugLines_.emplace_back(text);
    });
  }
  // The sink captures this and is set for the whole process; left in place, a later message would
  // write into a destroyed vector.
  ~FileRegistryTest() override { SetDebugSink({}); }

  std::filesystem::path UserHive() const { return folder_ / "HKEY_CURRENT_USER.reg"; }
  // Recognizes copies by the ".damaged-" in their names. The order of a directory listing is
  // unspecified, so callers check that there is exactly one before using the first.
  std::vector<std::filesystem::path> DamagedCopies() const {
    std::vector<std::filesystem::path> copies;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
      if (entry.path().filename().string().find(".damaged-") != std::string::npos) {
        copies.push_back(entry.path());
      }
    }
    return copies;
  }

  // Must stay ahead of registry_: members are built in this order, and the registry's constructor
  // arguments take their paths from this folder.
  TempFolder folder_;
  FileRegistry registry_;
  std::vector<std::string> debugLines_;
};

TEST_F(FileRegistryTest, KeysValuesAndTheirRules) {
  EXPECT_FALSE(registry_.KeyExists(Hive::CurrentUser, kKey));
  // Writing a value does not create its key; the write just fails.
  EXPECT_FALSE(WriteDword(registry_, Hive::CurrentUser, kKey, "SynMPTime", 1));
  EXPECT_FALSE(std::filesystem::exists(UserHive())) << "a dropped write creates no file";

  // Creating the deepest key creates its parents as well, so the write to kKey that failed above
  // succeeds below.
  ASSERT_TRUE(registry_.CreateKey(Hive::CurrentUser, "Software\\OrvKeyCenter\\55"));
  EXPECT_TRUE(registry_.KeyExists(Hive::CurrentUser, "SOFTWARE\\orvkeycenter"));
  EXPECT_TRUE(WriteDword(registry_, Hive::CurrentUser, kKey, "SynMPTime", 60000));
  EXPECT_TRUE(WriteString(registry_, Hive::CurrentUser, "software\\orvkeycenter\\55", "AppPath",
                          "\"C:\\x.exe\" /a"));
  EXPECT_TRUE(WriteString(registry_, Hive::CurrentUser, kKey, "Long", std::string(300, 'x')));

  EXPECT_EQ(ReadDword(registry_, Hive::CurrentUser, kKey, "synmptime"), 60000u);
  EXPECT_EQ(ReadString(registry_, Hive::CurrentUser, "Software\\OrvKeyCenter\\55", "APPPATH"),
            "\"C:\\x.exe\" /a");
  // The 300-character string is stored, as ValueNames shows below, but ReadString gives nothing
  // rather than a shortened text.
  EXPECT_EQ(ReadString(registry_, Hive::CurrentUser, kKey, "Long"), std::nullopt);
  EXPECT_EQ(registry_.SubKeys(Hive::CurrentUser, kKey), std::vector<std::string>{"55"});
  // Names come back in the order and spelling in which they were written, although lookups ignore
  // case.
  EXPECT_EQ(registry_.ValueNames(Hive::CurrentUser, kKey),
            (std::vector<std::string>{"SynMPTime", "Long"}));
  // 60000 is 0xEA60, written as eight lower-case hex digits.
  EXPECT_NE(ReadFile(UserHive()).find("\"SynMPTime\"=dword:0000ea60\n"), std::string::npos);
  // The hives are separate files.
  EXPECT_FALSE(registry_.KeyExists(Hive::LocalMachine, kKey));

  EXPECT_TRUE(registry_.DeleteValue(Hive::CurrentUser, kKey, "LONG"));
  EXPECT_FALSE(registry_.DeleteValue(Hive::CurrentUser, kKey, "Long"));
  // Deleting a key takes its subkeys along, here 55, but leaves the parent Software in place.
  EXPECT_TRUE(registry_.DeleteKey(Hive::CurrentUser, "software\\ORVKEYCENTER"));
  EXPECT_FALSE(registry_.KeyExists(Hive::CurrentUser, "Software\\OrvKeyCenter\\55"));
  EXPECT_TRUE(registry_.KeyExists(Hive::CurrentUser, "Software"));
  EXPECT_FALSE(registry_.DeleteKey(Hive::CurrentUser, kKey));
  EXPECT_TRUE(debugLines_.empty());
}

TEST_F(FileRegistryTest, EveryAccessSeesTheFileAsItIsNow) {
  registry_.CreateKey(Hive::CurrentUser, kKey);
  WriteDword(registry_, Hive::CurrentUser, kKey, "SynMPTime", 1);
  // Overwrites the hive without going through the registry. 0x1388 is 5000, so reading 1 would
  // mean that an old copy was used.
  WriteFile(UserHive(),
            "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\OrvKeyCenter]\n"
            "\"SynMPTime\"=dword:00001388\n");
  EXPECT_EQ(ReadDword(registry_, Hive::CurrentUser, kKey, "SynMPTime"), 5000u);
}

// A read may reuse the last parse only while the file is the same one; each
// case changes a hive after a read without changing its size.
TEST_F(FileRegistryTest, AnyChangeOfTheFileIsSeenAtTheNextRead) {
  // Callers pass eight digits each time, so the contents have equal length and the size cannot
  // give a change away.
  const auto hiveWith = [](const char* value) {
    return std::string(
               "Windows Registry Editor Version 5.00\n\n"
               "[HKEY_CURRENT_USER\\Software\\OrvKeyCenter]\n\"SynMPTime\"=dword:") +
           value + "\n";
  };
  // Sets access and modification time alike, to the nanosecond. An ASSERT in a lambda leaves only
  // the lambda, not the test.
  const auto stamp = [](const std::filesystem::path& file, const timespec& when) {
    const timespec times[2] = {when, when};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  };
  // Uses EXPECT because a gtest ASSERT returns without a value and so does not compile in a
  // function that returns one.
  const auto stampOf = [](const std::filesystem::path& file) {
    struct stat info {};
    EXPECT_EQ(stat(file.c_str(), &info), 0);
    return info.st_mtim;
  };
  // An hour is far beyond a tick of the kernel's clock, so a file stamped with this time counts as
  // settled and its parse may be reused.
  const timespec anHourAgo{time(nullptr) - 3600, 123456789};
  struct Case {
    const char* name;
    bool settled;  // the file was last changed long before the first read
    std::function<void(const timespec& firstStamp)> change;
  } cases[] = {{"edited in place", true,
                [&](const timespec&) { WriteFile(UserHive(), hiveWith("00000002")); }},
               {"replaced by another file with the same time stamp", true,
                [&](const timespec& firstStamp) {
                  const auto other = folder_ / "other.reg";
                  WriteFile(other, hiveWith("00000002"));
                  // With size and modification time equal, what still sets the new file apart
                  // after the rename is that it is another file, with its own inode.
                  stamp(other, firstStamp);
                  std::filesystem::rename(other, UserHive());
                }},
               // Within one tick of the kernel's clock an edit may leave the time
               // stamp as it was; a file read that soon after a change is never
               // reused.
               {"edited in place just after a change, the time stamp unchanged", false,
                [&](const timespec& firstStamp) {
                  WriteFile(UserHive(), hiveWith("00000002"));
                  // Putting the old stamp back imitates an edit within the same clock tick without
                  // depending on real timing.
                  stamp(UserHive(), firstStamp);
                }}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(UserHive(), hiveWith("00000001"));
    if (c.settled) stamp(UserHive(), anHourAgo);
    const timespec firstStamp = stampOf(UserHive());
    ASSERT_EQ(ReadDword(registry_, Hive::CurrentUser, kKey, "SynMPTime"), 1u);
    // The second read gives a reused parse its chance before the file changes; the value must be
    // the same either way.
    ASSERT_EQ(ReadDword(registry_, Hive::CurrentUser, kKey, "SynMPTime"), 1u);
    c.change(firstStamp);
    EXPECT_EQ(ReadDword(registry_, Hive::CurrentUser, kKey, "SynMPTime"), 2u);
  }
  // A deleted hive must read as having no value, not as the 2 remembered from the last parse.
  std::filesystem::remove(UserHive());
  EXPECT_EQ(ReadDword(registry_, Hive::CurrentUser, kKey, "SynMPTime"), std::nullopt);
}

TEST_F(FileRegistryTest, ADamagedFileIsReadAsFarAsItParsesAndKeptBeforeAWrite) {
  const std::string damaged =
      "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\OrvKeyCenter]\n"
      "\"SecDisStartupMode\"=dword:00000002\n\"Broken\"=hex:0\n"
      "[HKEY_CURRENT_USER\\Software\\OrvKeyCenter\\55]\n\"FuncOption\"=dword:00000001\n"
      "\"AppPath\"=\"cut off";
  WriteFile(UserHive(), damaged);

  EXPECT_EQ(ReadDword(registry_, Hive::CurrentUser, kKey, "SecDisStartupMode"), 2u);
  EXPECT_EQ(ReadDword(registry_, Hive::CurrentUser, "Software\\OrvKeyCenter\\55", "FuncOption"),
            1u);
  // Two reads have met the damage by now, yet there is one report, and it names the first bad
  // line.
  ASSERT_EQ(debugLines_.size(), 1u) << "the same damage is reported once";
  EXPECT_NE(debugLines_[0].find("line 5"), std::string::npos) << debugLines_[0];

  // The first write would lose the lines that did not parse, so the original bytes must be copied
  // aside first and the copy's path reported. The values that did parse carry over into the new
  // file.
  ASSERT_TRUE(WriteDword(registry_, Hive::CurrentUser, kKey, "SynMPTime", 60000));
  const auto copies = DamagedCopies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(ReadFile(copies[0]), damaged);
  EXPECT_NE(debugLines_.back().find(copies[0].string()), std::string::npos) << debugLines_.back();
  EXPECT_EQ(ReadDword(registry_, Hive::CurrentUser, kKey, "SecDisStartupMode"), 2u);
  EXPECT_EQ(ReadDword(registry_, Hive::CurrentUser, kKey, "SynMPTime"), 60000u);

  // The rewritten file parses completely: no further copies.
  ASSERT_TRUE(WriteDword(registry_, Hive::CurrentUser, kKey, "SynMPTime", 5));
  EXPECT_EQ(DamagedCopies().size(), 1u);
}

TEST_F(FileRegistryTest, AFileThatCannotBeReadIsNeverReplaced) {
  // A directory under the hive's name cannot be read as a file. That must make CreateKey fail, not
  // pass for an empty registry that may be written afresh.
  std::filesystem::create_directory(UserHive());  // not a file
  EXPECT_FALSE(registry_.CreateKey(Hive::CurrentUser, kKey));
  EXPECT_TRUE(std::filesystem::is_directory(UserHive()));
  EXPECT_FALSE(registry_.KeyExists(Hive::CurrentUser, kKey));
}

TEST_F(FileRegistryTest, RandomBytesNeverCrashAndAreKept) {
  std::string junk;
  // A fixed formula rather than real randomness, so a failure can be repeated. The bytes cover
  // zeros and values above 0x7F, and the largest product, 4095 * 7919, still fits in an int.
  for (int i = 0; i < 4096; ++i) junk.push_back(static_cast<char>((i * 7919 + i / 3) & 0xFF));
  WriteFile(UserHive(), junk);
  EXPECT_FALSE(registry_.KeyExists(Hive::CurrentUser, kKey));
  EXPECT_TRUE(registry_.CreateKey(Hive::CurrentUser, kKey));
  ASSERT_EQ(DamagedCopies().size(), 1u);
  EXPECT_EQ(ReadFile(DamagedCopies()[0]), junk);
}

// Writers in several processes, and several threads in each, store different
// values at the same moment; none of them is lost.
TEST_F(FileRegistryTest, ConcurrentWritersLoseNothing) {
  constexpr int kProcesses = 4;
  constexpr int kThreads = 2;
  constexpr int kWrites = 15;
  ASSERT_TRUE(registry_.CreateKey(Hive::CurrentUser, kKey));
  const auto writeAll = [&](int process) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // Each thread has its own registry object, so the writers share only the files, and the
        // exclusion has to hold between objects in one process as well as between processes.
        FileRegistry own({folder_.path(), folder_.path(), folder_.path()});
        for (int i = 0; i < kWrites; ++i) {
          const std::string name =
              "p" + std::to_string(process) + "t" + std::to_string(t) + "i" + std::to_string(i);
          // _Exit ends the whole process from any thread, so a failed write in a child reaches the
          // parent as exit code 3.
          if (!WriteDword(own, Hive::CurrentUser, kKey, name, process * 1000 + i)) std::_Exit(3);
        }
      });
    }
    for (auto& thread : threads) thread.join();
  };
  std::vector<pid_t> children;
  // Starts at 1 because this process is writer 0. The forks come before its own writer threads
  // start, since fork copies only the calling thread and could leave locks held by others locked
  // for good in the child.
  for (int p = 1; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      writeAll(p);
      // The child must end here: going on would run the rest of the test and the fixture's
      // destructor a second time, on the folder it shares with the parent.
      std::_Exit(0);
    }
    children.push_back(pid);
  }
  writeAll(0);
  // Every child must have finished before the values are counted: 4 processes * 2 threads * 15
  // writes make 120.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(registry_.ValueNames(Hive::CurrentUser, kKey).size(),
            static_cast<std::size_t>(kProcesses * kThreads * kWrites));
  // Samples the last value of the second thread in each process, such as p2t1i14, which must be
  // 2014; this shows that values stayed with their names.
  for (int p = 0; p < kProcesses; ++p) {
    EXPECT_EQ(ReadDword(registry_, Hive::CurrentUser, kKey,
                        "p" + std::to_string(p) + "t1i" + std::to_string(kWrites - 1)),
              static_cast<DWORD>(p * 1000 + kWrites - 1));
  }
  // A writer that met a half-written hive would have taken it for damaged and left a copy.
  EXPECT_TRUE(DamagedCopies().empty());
}

TEST(HiveFolders, RegistryDirPutsAllHivesInOneFolder) {
  const char* old = std::getenv("ORV_REGISTRY_DIR");
  // Copied before setenv, which may invalidate the pointer from getenv.
  const std::string saved = old ? old : "";
  setenv("ORV_REGISTRY_DIR", "/some/folder", 1);
  FileRegistry registry(DefaultHiveFolders());
  EXPECT_EQ(registry.HivePath(Hive::CurrentUser), "/some/folder/HKEY_CURRENT_USER.reg");
  EXPECT_EQ(registry.HivePath(Hive::LocalMachine), "/some/folder/HKEY_LOCAL_MACHINE.reg");
  EXPECT_EQ(registry.HivePath(Hive::ClassesRoot), "/some/folder/HKEY_CLASSES_ROOT.reg");
  unsetenv("ORV_REGISTRY_DIR");
  // With the override gone, the hives part ways: the user's follows XDG_CONFIG_HOME while the
  // machine's stays under /etc, both in an OrvKeyCenter subfolder that the override does not add.
  setenv("XDG_CONFIG_HOME", "/home/u/.cfg", 1);
  FileRegistry plain(DefaultHiveFolders());
  EXPECT_EQ(plain.HivePath(Hive::CurrentUser), "/home/u/.cfg/OrvKeyCenter/HKEY_CURRENT_USER.reg");
  EXPECT_EQ(plain.HivePath(Hive::LocalMachine), "/etc/OrvKeyCenter/HKEY_LOCAL_MACHINE.reg");
  unsetenv("XDG_CONFIG_HOME");
  if (old) setenv("ORV_REGISTRY_DIR", saved.c_str(), 1);
}

}  // namespace
}  // namespace orv
