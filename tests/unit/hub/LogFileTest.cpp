/*
 * Checks on a real temporary folder that log lines are appended with CR LF, that a deleted file is
 * made anew, and that a missing temp folder drops the line.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "hub/LogFile.h"

namespace orv {
namespace {

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        std::filesystem::temp_directory_path() / ("orv-log-test-" + std::to_string(::getpid()));
    // The tests of one process share this folder name, so leftovers are cleared before each test.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string Read() {
    // Binary mode keeps the CR LF pairs as they were written.
    std::ifstream in(folder_ / "temp" / "OrvAvCtrl.log", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::filesystem::path folder_;
};

TEST_F(LogFileTest, AppendsLinesEndingInCrLfAndRecreatesADeletedFile) {
  std::filesystem::create_directories(folder_ / "temp");
  WriteLogLine(folder_.string(), "MP is playing");
  // The fourth and the last field, 3 and 999, do not appear in the formatted text.
  WriteLogLine(folder_.string(), FormatLogTime({2026, 12, 16, 3, 9, 7, 5, 999}));
  EXPECT_EQ(Read(), "MP is playing\r\n2026\\12\\16  09:07:05\r\n");
  WriteLogLine(folder_.string(), "");
  EXPECT_EQ(Read(), "MP is playing\r\n2026\\12\\16  09:07:05\r\n\r\n");

  std::filesystem::remove(folder_ / "temp" / "OrvAvCtrl.log");
  WriteLogLine(folder_.string(), "again");
  EXPECT_EQ(Read(), "again\r\n");
}

TEST_F(LogFileTest, WithoutATempFolderNothingIsWritten) {
  WriteLogLine(folder_.string(), "dropped");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "temp"));
  EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

}  // namespace
}  // namespace orv
