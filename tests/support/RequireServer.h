#pragma once
// Tests that need an outside server: skipped when the server is not
// installed; once it is installed it must start, or the test fails.
//
//   const std::string dovecot = orv::test::ServerProgram("ORV_DOVECOT", "/usr/sbin/dovecot");
//   ORV_SKIP_UNLESS_INSTALLED(dovecot);
//   ASSERT_TRUE(server.Running()) << "dovecot is installed but did not start: " << log;
//
// Link the binary with orv_gtest_skip_main (instead of GTest::gtest_main) when
// CTest runs it as one test, so that a run of only skipped tests shows as
// skipped; tests found by gtest_discover_tests are reported one by one anyway.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace orv::test {

// The server program to run: `defaultPath`, or the value of the environment
// variable `override` (tests of these rules point it at a missing or a
// failing program).
inline std::string ServerProgram(const char* override, const char* defaultPath) {
  const char* value = std::getenv(override);
  return value != nullptr && *value != '\0' ? value : defaultPath;
}

// A program file that may be run (a folder of that name is none).
inline bool Installed(const std::string& program) {
  struct stat file {};
  return ::stat(program.c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
         ::access(program.c_str(), X_OK) == 0;
}

}  // namespace orv::test

#define ORV_SKIP_UNLESS_INSTALLED(program)              \
  do {                                                  \
    if (!::orv::test::Installed(program)) {             \
      GTEST_SKIP() << (program) << " is not installed"; \
    }                                                   \
  } while (false)
