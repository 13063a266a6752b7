/*
 * Runs tables of sample values through the rules for unit names, labels, dial strings, IP
 * addresses and subnet masks. Each table pairs a value with the expected verdict, and a failing
 * row prints its value. The text rules refuse a null pointer, while an empty text passes for
 * labels and dial strings but not for unit names. Addresses are built with Address, so their
 * octets lie in memory as written, whatever the host's byte order.
 */
#include <gtest/gtest.h>

#include <string>

#include "server/model/records/ValueRules.h"
#include "server/model/records/tests/RecordTestSupport.h"

namespace {

struct TextCase {
    const char* text;
    bool accepted;
};

// The samples pin down a letter first, a letter or digit last, only ASCII letters, digits and
// hyphens between, and 1 to 15 characters.
TEST(ValueRules, UnitName) {
    const TextCase cases[] = {
        {"Room-2", true},
        {"a", true},
        {"Z9", true},
        {"A-b-C", true},
        {"ABCDEFGHIJKLMNO", true},    // 15 characters
        {"ABCDEFGHIJKLMNOP", false},  // 16
        {"2Room", false},
        {"-Room", false},
        {"Room-", false},
        {"-", false},
        {"Room 2", false},
        {"Room_2", false},
        {"R\xE9sum\xE9", false},  // letters beyond ASCII
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidUnitName(c.text), c.accepted) << '"' << c.text << '"';
    EXPECT_FALSE(IsValidUnitName(nullptr));
}

TEST(ValueRules, LabelText) {
    // The table keeps only a pointer into this string, so the string has to outlive it.
    const std::string longLabel(200, 'x');
    const TextCase cases[] = {
        {"", true},           {"Mic Input 1", true},
        {"-Left- ", true},    {longLabel.c_str(), true},  // no length limit of its own
        {"Mic_1", false},     {"Mic.1", false},
        {"Tab\there", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidLabelText(c.text), c.accepted) << '"' << c.text << '"';
    EXPECT_FALSE(IsValidLabelText(nullptr));
}

TEST(ValueRules, DialString) {
    const TextCase cases[] = {
        {"", true},   {"9,555*12#", true}, {"ABCD0123456789", true}, {"a", false},
        {"E", false}, {"555 1234", false}, {"555-1234", false},      {"+41", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidDialString(c.text), c.accepted) << '"' << c.text << '"';
    EXPECT_FALSE(IsValidDialString(nullptr));
}

struct AddressCase {
    std::uint32_t address;
    bool accepted;
};

TEST(ValueRules, IpAddressLooksAtFirstAndLastOctet) {
    const AddressCase cases[] = {
        {Address(0, 0, 0, 0), true},          {Address(10, 1, 2, 3), true},
        {Address(10, 0, 0, 1), true},  // inner octets may be 0 or 255
        {Address(10, 255, 255, 1), true},     {Address(192, 168, 1, 200), true},
        {Address(10, 0, 0, 255), false},      {Address(10, 0, 0, 0), false},
        {Address(0, 1, 2, 3), false},         {Address(255, 1, 2, 3), false},
        {Address(255, 255, 255, 255), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidIpAddress(c.address), c.accepted) << std::hex << c.address;
}

TEST(ValueRules, SubnetMaskHasNoOctetAfterAZeroOctet) {
    const AddressCase cases[] = {
        {Address(0, 0, 0, 0), true},         {Address(255, 255, 255, 0), true},
        {Address(255, 0, 0, 0), true},       {Address(255, 255, 255, 255), true},
        {Address(255, 255, 255, 252), true}, {Address(255, 0, 255, 0), false},
        {Address(0, 255, 255, 255), false},  {Address(0, 0, 0, 1), false},
        {Address(255, 255, 0, 1), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidSubnetMask(c.address), c.accepted) << std::hex << c.address;
}

}  // namespace
