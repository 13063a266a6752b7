#pragma once

#include <gtest/gtest.h>

#include <cstdio>

namespace platform::testing {

// The exit code of a test program whose every case that ran was skipped. CTest takes
// it for "skipped" (SKIP_RETURN_CODE, cmake/TestSuites.cmake); anything that goes
// wrong after the cases (a leak report at exit, a sanitizer report in the tear-down,
// a destructor that ends the process) ends it with another code, which still fails.
inline constexpr int kAllSkippedExitCode = 77;

// RUN_ALL_TESTS, but kAllSkippedExitCode where every case that ran was skipped and
// none failed, or where every case chosen is disabled; and a failure where no case
// was chosen at all (a suite that lost its cases, a filter that meets none). A run
// that ran nothing has shown nothing, and never counts as passed. What each test
// program's main returns.
inline int runAllTests() {
    const int result = RUN_ALL_TESTS();
    if (result != 0 || GTEST_FLAG_GET(list_tests)) return result;
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    if (unit.test_to_run_count() == 0) {
        // Chosen by the filter (reportable) but not run: disabled.
        int disabled = 0;
        for (int i = 0; i < unit.total_test_suite_count(); ++i) {
            const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
            for (int j = 0; j < suite.total_test_count(); ++j)
                if (suite.GetTestInfo(j)->is_reportable()) ++disabled;
        }
        if (disabled > 0) {
            std::fprintf(stderr, "No case ran: every case chosen is disabled.\n");
            return kAllSkippedExitCode;
        }
        std::fprintf(stderr, "No case ran: the filter chose none.\n");
        return 1;
    }
    if (unit.skipped_test_count() == unit.test_to_run_count()) return kAllSkippedExitCode;
    return result;
}

}  // namespace platform::testing
