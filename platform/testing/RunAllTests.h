#pragma once

#include <gtest/gtest.h>

namespace platform::testing {

// The exit code of a test program whose every case that ran was skipped. CTest takes
// it for "skipped" (SKIP_RETURN_CODE, cmake/TestSuites.cmake); anything that goes
// wrong after the cases (a leak report at exit, a sanitizer report in the tear-down,
// a destructor that ends the process) ends it with another code, which still fails.
inline constexpr int kAllSkippedExitCode = 77;

// RUN_ALL_TESTS, but kAllSkippedExitCode where every case that ran was skipped and
// none failed. What each test program's main returns.
inline int runAllTests() {
    const int result = RUN_ALL_TESTS();
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    if (result == 0 && unit.test_to_run_count() > 0 &&
        unit.skipped_test_count() == unit.test_to_run_count()) {
        return kAllSkippedExitCode;
    }
    return result;
}

}  // namespace platform::testing
