// Suites that end in known ways, for the check of what CTest reports of them
// (SuiteReportCheck.cmake). Some fail on purpose.
#include <gtest/gtest.h>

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

TEST(Passed, Passed) {
    SUCCEED();
}

}  // namespace
