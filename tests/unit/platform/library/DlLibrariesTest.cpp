/*
 * Checks how a Windows library name becomes the ordered list of Linux files to try, and that
 * loading a library found nowhere gives null. The parameterized test runs once per entry of
 * kCases, with /opt/orv as the program folder.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/library/linux/DlLibraries.h"

namespace orv {
namespace {

struct NameCase {
  const char* name;
  const char* fileName;
  std::vector<std::string> candidates;
};

// gtest finds this overload by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const NameCase& value, std::ostream* out) { *out << value.name; }

// Order matters: program folder before bare names, and the lib prefix before none in each. An
// empty name gives no candidates, not "lib.so".
const NameCase kCases[] = {
    {"dll_name",
     "KeyTrap.dll",
     {"/opt/orv/libKeyTrap.so", "/opt/orv/KeyTrap.so", "libKeyTrap.so", "KeyTrap.so"}},
    {"case_of_the_suffix",
     "KeyTrap.DLL",
     {"/opt/orv/libKeyTrap.so", "/opt/orv/KeyTrap.so", "libKeyTrap.so", "KeyTrap.so"}},
    // A folder in the name never leads elsewhere: the stem alone counts.
    {"folder_dropped",
     "..\\..\\evil\\KeyTrap.dll",
     {"/opt/orv/libKeyTrap.so", "/opt/orv/KeyTrap.so", "libKeyTrap.so", "KeyTrap.so"}},
    {"no_suffix",
     "KeyTrap",
     {"/opt/orv/libKeyTrap.so", "/opt/orv/KeyTrap.so", "libKeyTrap.so", "KeyTrap.so"}},
    {"empty", "", {}},
};

class LibraryCandidatesTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(LibraryCandidatesTest, ProgramFolderFirstThenTheLinkersSearch) {
  EXPECT_EQ(LibraryCandidates(GetParam().fileName, "/opt/orv"), GetParam().candidates);
}

// The returned text becomes part of the test's name, so case names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, LibraryCandidatesTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DlLibrariesTest, AMissingLibraryGivesNull) {
  EXPECT_EQ(MakeLinuxLibraries()->Load("NoSuchOrvLibrary.dll"), nullptr);
}

}  // namespace
}  // namespace orv
