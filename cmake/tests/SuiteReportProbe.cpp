// Suites that end in known ways, for the check of what CTest reports of them
// (SuiteReportCheck.cmake). Some fail on purpose.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(AllSkipped, First) {
    GTEST_SKIP() << "not here";
}
TEST(AllSkipped, Second) {
    GTEST_SKIP() << "not here either";
}

TEST(SkippedAndFailed, Skipped) {
    GTEST_SKIP() << "not here";
}
TEST(SkippedAndFailed, Failed) {
    ADD_FAILURE() << "a fault";
}

TEST(SkippedAndPassed, Skipped) {
    GTEST_SKIP() << "not here";
}
TEST(SkippedAndPassed, Passed) {
    SUCCEED();
}

// A disabled case never runs: the one that does was skipped.
TEST(SkippedBesideADisabledOne, Skipped) {
    GTEST_SKIP() << "not here";
}
TEST(SkippedBesideADisabledOne, DISABLED_Passes) {
    SUCCEED();
}

// A failure after the skip (in the case's own clean-up) is still a failure.
class FailsAfterItsSkip : public ::testing::Test {
  protected:
    void TearDown() override { ADD_FAILURE() << "a fault in the clean-up"; }
};
TEST_F(FailsAfterItsSkip, Skipped) {
    GTEST_SKIP() << "not here";
}

// Skipped, and then the process fails as it ends: a leak (seen where the leak checker
// runs) and a destructor that ends the process with an error.
char* volatile kept = nullptr;
TEST(SkippedThenLeaks, Skipped) {
    // Many blocks, so a stale copy of a pointer left in a register cannot hide them all.
    for (int i = 0; i < 64; ++i) kept = new char[32];
    kept = nullptr;
    GTEST_SKIP() << "not here";
}

struct EndsWithAnError {
    ~EndsWithAnError() { std::_Exit(3); }
};
TEST(SkippedThenExitsWithAnError, Skipped) {
    static EndsWithAnError ender;
    GTEST_SKIP() << "not here";
}

// No case runs: every one is disabled (skipped), or the suite is empty (failed: the
// listing names it, the program runs none of it).
TEST(AllDisabled, DISABLED_First) {
    SUCCEED();
}
TEST(AllDisabled, DISABLED_Second) {
    SUCCEED();
}
TEST(DISABLED_DisabledSuite, Passes) {
    SUCCEED();
}

TEST(Passed, Passed) {
    SUCCEED();
}

}  // namespace
