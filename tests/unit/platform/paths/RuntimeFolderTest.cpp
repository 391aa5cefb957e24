/*
 * Checks where SuiteRuntimeFolder puts its folder and when it refuses to give one. With
 * XDG_RUNTIME_DIR set, the folder lies inside that directory; without it, a folder in /tmp named
 * after the effective user ID takes its place. The variable belongs to the whole process, so its
 * earlier value is saved before a test changes it and put back after the checks.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include "platform/paths/linux/XdgPaths.h"

namespace orv {
namespace {

class RuntimeFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/orv-runtime.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    base_ = pattern;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // Copied, because the pointer from getenv may no longer be valid after the setenv below.
    if (old) saved_ = old;
    ::setenv("XDG_RUNTIME_DIR", base_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    std::filesystem::remove_all(base_);
  }
  std::filesystem::path base_;
  std::optional<std::string> saved_;
};

TEST_F(RuntimeFolderTest, CreatedPrivateInsideXdgRuntimeDir) {
  auto dir = SuiteRuntimeFolder();
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, base_ / "OrvKeyCenter");
  struct stat info {};
  ASSERT_EQ(::stat(dir->c_str(), &info), 0);
  // st_mode also carries the file type, so only the permission bits are compared.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(SuiteRuntimeFolder(), dir);  // existing folder is reused
}

TEST_F(RuntimeFolderTest, SomethingElseInTheWayIsRefused) {
  std::ofstream(base_ / "OrvKeyCenter") << "not a folder";
  EXPECT_EQ(SuiteRuntimeFolder(), std::nullopt);
  std::filesystem::remove(base_ / "OrvKeyCenter");
  // The link leads to a real directory, so merely finding a directory at the end of the path is
  // not enough.
  std::filesystem::create_directory_symlink("/tmp", base_ / "OrvKeyCenter");
  EXPECT_EQ(SuiteRuntimeFolder(), std::nullopt);
}

TEST(RuntimeFolderFallback, TmpFolderMustBeClosed) {
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::unsetenv("XDG_RUNTIME_DIR");
  const std::filesystem::path fallback = "/tmp/OrvKeyCenter-" + std::to_string(::geteuid());
  // The fallback is a real path that may already be in use by this user, so it is removed at the
  // end only if this test brought it into being.
  const bool existed = std::filesystem::exists(fallback);
  auto dir = SuiteRuntimeFolder();
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, fallback);
  // One extra bit, 0700 to 0704, is enough for a refusal, and it is noticed on a folder that the
  // call before had accepted.
  std::filesystem::permissions(fallback, std::filesystem::perms::others_read,
                               std::filesystem::perm_options::add);
  EXPECT_EQ(SuiteRuntimeFolder(), std::nullopt);  // open to others: not trusted
  std::filesystem::permissions(fallback, std::filesystem::perms::others_read,
                               std::filesystem::perm_options::remove);
  if (!existed) std::filesystem::remove(fallback);
  if (saved) ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
}

}  // namespace
}  // namespace orv
