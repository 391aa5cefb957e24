/*
 * Exercises ShmSection::Open on real POSIX shared memory: two processes sharing one object, the
 * object's mode and owner, and what happens when an object already has the name. The fixture
 * derives the name from the process id and unlinks it around each test, while Plant puts a
 * prepared object there before Open is called. KeyTable then works on the section that Open
 * returned, to show that it is usable.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "keytrap/KeyTable.h"
#include "keytrap/linux/ShmSection.h"

namespace orv::keytrap {
namespace {

class ShmSectionTest : public ::testing::Test {
 protected:
  // Shared memory objects outlive their process, so a crashed run with the same process id may
  // have left one.
  void SetUp() override { ::shm_unlink(name.c_str()); }
  void TearDown() override { ::shm_unlink(name.c_str()); }

  // Leaves an object of the given size and bytes under the name.
  void Plant(std::size_t size, std::uint32_t version, mode_t mode = 0600) {
    // The umask can clear bits of the mode given here, so fchmod sets them again; otherwise 0666
    // could end up as 0644. O_EXCL makes planting fail when the name is taken.
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
    ASSERT_GE(fd, 0);
    ::fchmod(fd, mode);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    if (size >= sizeof(SectionHeader)) {
      const std::uint32_t header[3] = {kSectionMagic, version, static_cast<std::uint32_t>(size)};
      ASSERT_EQ(::pwrite(fd, header, sizeof header, 0), static_cast<ssize_t>(sizeof header));
    }
    ::close(fd);
  }

  std::string name = "/OrvKeyTrap.test." + std::to_string(::getpid());
};

TEST_F(ShmSectionTest, TwoProcessesShareOneTable) {
  auto section = ShmSection::Open(name);
  ASSERT_TRUE(section && section->Shared());
  EXPECT_EQ(section->Get().keyboardEnable.load(), 1);
  ASSERT_EQ(KeyTable(section->Get()).Add(0x30, 'B', 0x0110), 1);

  const pid_t child = ::fork();
  // The child answers through its exit code and leaves with _exit, so it never reaches TearDown,
  // which would unlink the parent's object.
  if (child == 0) {
    // A process of its own maps the object by its name.
    auto own = ShmSection::Open(name);
    std::uint32_t flags = 0x0110;
    const bool found = own && own->Shared() && KeyTable(own->Get()).Found(0x30, 'B', &flags, false);
    const bool added = own && KeyTable(own->Get()).Add(0x31, 'N', 0) == 1;
    ::_exit(found && flags == 0x0110 && added ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::uint32_t flags = 0;
  EXPECT_EQ(KeyTable(section->Get()).Found(0x31, 'N', &flags, false), 1);
  // One key from each process.
  EXPECT_EQ(section->Get().keyCount.load(), 2);
}

TEST_F(ShmSectionTest, ObjectIsClosedToOtherUsers) {
  auto section = ShmSection::Open(name);
  ASSERT_TRUE(section);
  struct stat info {};
  ASSERT_EQ(::stat(("/dev/shm" + name).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_uid, ::geteuid());
}

// An object that Open has to replace. Where a header fits, Plant writes the right magic and the
// true size, so only the size or the version is off.
struct Damage {
  const char* name;
  std::size_t size;
  std::uint32_t version;
};
void PrintTo(const Damage& value, std::ostream* out) { *out << value.name; }

// WithParamInterface adds just the parameter; TestWithParam would bring in a second
// ::testing::Test base.
class DamagedSectionTest : public ShmSectionTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedSectionTest, IsReplacedByAFreshOne) {
  Plant(GetParam().size, GetParam().version);
  auto section = ShmSection::Open(name);
  ASSERT_TRUE(section);
  EXPECT_TRUE(section->Shared());
  EXPECT_EQ(section->Get().header.version, kSectionVersion);
  EXPECT_EQ(section->Get().keyboardEnable.load(), 1);
  EXPECT_EQ(KeyTable(section->Get()).Add(0x30, 'B', 0), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedSectionTest,
                         ::testing::Values(Damage{"too_small", 64, kSectionVersion},
                                           Damage{"too_large", sizeof(SharedSection) + 4096,
                                                  kSectionVersion},
                                           Damage{"other_version", sizeof(SharedSection), 99}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShmSectionTest, AnObjectOpenToOthersIsNeverUsed) {
  // Size and version are right, so the mode 0666 alone decides the outcome.
  Plant(sizeof(SharedSection), kSectionVersion, 0666);
  auto section = ShmSection::Open(name);
  ASSERT_TRUE(section);
  EXPECT_FALSE(section->Shared()) << "works on a section of its own";
  EXPECT_EQ(KeyTable(section->Get()).Add(0x30, 'B', 0), 1);
  struct stat info {};
  EXPECT_EQ(::stat(("/dev/shm" + name).c_str(), &info), 0) << "left where it is";
}

}  // namespace
}  // namespace orv::keytrap
