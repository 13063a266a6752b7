/*
 * Checks that an error code is added to the base 0x80040000, so that 9 gives 0x80040009, and that
 * the set top bit makes the signed result negative.
 */
#include <gtest/gtest.h>

#include "server/core/service/ErrorResult.h"

namespace {

TEST(ErrorResult, CodesAboveTheBase) {
    static_assert(MakeErrorResult(1) == static_cast<std::int32_t>(0x80040001u));
    EXPECT_EQ(static_cast<std::uint32_t>(MakeErrorResult(2)), 0x80040002u);
    EXPECT_EQ(static_cast<std::uint32_t>(MakeErrorResult(9)), 0x80040009u);
    EXPECT_LT(MakeErrorResult(7), 0);  // a failure result
    DebugTrace("ignored %d", 1);
}

}  // namespace
