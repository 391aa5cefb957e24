// main() of GoogleTest binaries that CTest runs as one test: when tests ran
// and every one of them was skipped (say, the server they need is not
// installed), the binary exits with 77, CTest's SKIP_RETURN_CODE of the
// integration tests, so the run shows as skipped rather than passed.
#include <gtest/gtest.h>

namespace {
constexpr int kSkipReturnCode = 77;
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (result != 0) return result;
  const ::testing::UnitTest& tests = *::testing::UnitTest::GetInstance();
  const bool allSkipped =
      tests.test_to_run_count() > 0 && tests.skipped_test_count() == tests.test_to_run_count();
  return allSkipped ? kSkipReturnCode : 0;
}
