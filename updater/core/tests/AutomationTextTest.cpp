/*
 * Pins down how text is turned into a switch or a 32-bit integer, checking the HRESULT and the
 * value handed back through the out parameter. Each test walks a table and prints the failing
 * text. The value is compared only for S_OK rows, so the tables leave open what a failed
 * conversion stores.
 */
#include <gtest/gtest.h>

#include "updater/core/AutomationText.h"

namespace {

using namespace platform::com;

TEST(AutomationText, SwitchesReadInAnyCaseOrAsNumbers) {
    struct Case {
        const char* text;
        HRESULT result;
        bool value;
    };
    const Case cases[] = {
        {"true", S_OK, true},
        {"false", S_OK, false},
        {"TRUE", S_OK, true},
        {"False", S_OK, false},
        {" tRuE ", S_OK, true},
        {"1", S_OK, true},
        {"0", S_OK, false},
        {"-1", S_OK, true},
        {"0.0", S_OK, false},
        {"2.5", S_OK, true},
        {"1e999", S_OK, true},
        {"yes", DISP_E_TYPEMISMATCH, false},
        {"", DISP_E_TYPEMISMATCH, false},
        {"truex", DISP_E_TYPEMISMATCH, false},
        {"0x1", DISP_E_TYPEMISMATCH, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so a call that returns S_OK without
        // storing anything fails below.
        bool value = !c.value;
        EXPECT_EQ(updater::TextToBool(c.text, value), c.result) << c.text;
        if (c.result == S_OK) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(AutomationText, IntegersTakeSignsFractionsAndExponents) {
    struct Case {
        const char* text;
        HRESULT result;
        std::int32_t value;
    };
    // Range is judged on the number, not its spelling: 1e-400 becomes 0, while 1e999 overflows
    // here although it reads as true for a switch.
    const Case cases[] = {
        {"12", S_OK, 12},
        {"-7", S_OK, -7},
        {"+3", S_OK, 3},
        {" 15\t", S_OK, 15},
        {"2.5", S_OK, 2},  // half to even
        {"3.5", S_OK, 4},
        {"-2.5", S_OK, -2},
        {"2.51", S_OK, 3},
        {"1e3", S_OK, 1000},
        {"1e-400", S_OK, 0},
        {"2147483647", S_OK, 2147483647},
        {"-2147483648", S_OK, -2147483647 - 1},
        {"2147483648", DISP_E_OVERFLOW, 0},
        {"1e999", DISP_E_OVERFLOW, 0},
        {"", DISP_E_TYPEMISMATCH, 0},
        {"true", DISP_E_TYPEMISMATCH, 0},
        {"1 2", DISP_E_TYPEMISMATCH, 0},
        {".", DISP_E_TYPEMISMATCH, 0},
        {"1e", DISP_E_TYPEMISMATCH, 0},
        {"nan", DISP_E_TYPEMISMATCH, 0},
    };
    for (const Case& c : cases) {
        // No row expects -99, so an unwritten result shows up.
        std::int32_t value = -99;
        EXPECT_EQ(updater::TextToInt32(c.text, value), c.result) << c.text;
        if (c.result == S_OK) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

}  // namespace
