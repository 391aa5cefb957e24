/*
 * Checks the private folder that the program keeps below XDG_RUNTIME_DIR. The fixture points that
 * variable at a temporary folder for each test and puts the old state back afterwards, as the
 * environment is shared by the whole process.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/window/linux/RuntimeDir.h"

namespace orv {
namespace {

class RuntimeDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orv-runtime.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    base_ = pattern;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // Copied before setenv runs, since the pointer from getenv may not stay valid after it. An
    // empty optional records that the variable was unset, which differs from set but empty.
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

TEST_F(RuntimeDirTest, CreatedPrivateInsideXdgRuntimeDir) {
  auto dir = OrvRuntimeDir();
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, base_ / "OrvKeyCenter");
  struct stat info {};
  ASSERT_EQ(::stat(dir->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(OrvRuntimeDir(), dir);  // existing folder is reused
}

TEST_F(RuntimeDirTest, SomethingElseInTheWayIsRefused) {
  std::ofstream(base_ / "OrvKeyCenter") << "not a folder";
  EXPECT_EQ(OrvRuntimeDir(), std::nullopt);
  std::filesystem::remove(base_ / "OrvKeyCenter");
  // The link leads to a real folder, so a check that followed links would accept it.
  std::filesystem::create_directory_symlink("/tmp", base_ / "OrvKeyCenter");
  EXPECT_EQ(OrvRuntimeDir(), std::nullopt);
}

}  // namespace
}  // namespace orv
