#include <gtest/gtest.h>

#include <string>

#include "resources/quoril/Quoril.h"

namespace {

std::string load(int table, unsigned id, int size = 64) {
    std::string buffer(static_cast<std::size_t>(size), '\xAA');
    int length = QuorilLoadString(table, id, buffer.data(), size);
    if (length < 0) return "<none>";
    return buffer.c_str();
}

TEST(Quoril, ServerTableHoldsTheServerTexts) {
    EXPECT_EQ(load(QuorilServerTable, 4), "Orvanta Protocol Server");
    EXPECT_EQ(load(QuorilServerTable, 10), "3932160");
    EXPECT_EQ(load(QuorilServerTable, 17), "OrvantaNIMBRA");
    EXPECT_EQ(load(QuorilServerTable, 11), "<none>");
    EXPECT_EQ(load(7, 4), "<none>");
}

TEST(Quoril, LongTextIsCutToTheBufferAndTheFullLengthReturned) {
    char buffer[8];
    EXPECT_EQ(QuorilLoadString(QuorilServerTable, 4, buffer, sizeof buffer), 23);
    EXPECT_STREQ(buffer, "Orvanta");
    EXPECT_EQ(QuorilLoadString(QuorilServerTable, 4, nullptr, 0), 23);
}

}  // namespace
