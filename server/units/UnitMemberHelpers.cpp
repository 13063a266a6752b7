/*
 * Turns raw numbers, flags and bytes into what the unit models' members hand back: COM out values,
 * texts and entries of the headset table. The functions share no mutable state. Texts come back as
 * strings of their own, so no caller holds a pointer into a local buffer.
 */
#include "server/units/UnitMemberHelpers.h"

#include <cstdio>
#include <cstring>

namespace unitmembers {

namespace {

// Telephone sets 1-8 (EHeadsetIndex) and the headset settings they need.
constexpr HeadsetPreset kHeadsetPresets[8] = {
    {2, 6, 0},  {0, -9, 0}, {0, 0, 0},   {1, -12, -3},
    {2, 0, -9}, {2, 0, -3}, {2, -12, 9}, {2, -12, 6},
};

}  // namespace

HRESULT OnOffOut(VariantBool* value, bool flag) {
    if (value == nullptr) return platform::com::E_POINTER;
    *value = flag ? platform::com::VARIANT_TRUE : platform::com::VARIANT_FALSE;
    return platform::com::S_OK;
}

std::uint8_t OnOff(VariantBool value) {
    return value.isTrue() ? 1 : 0;
}

// The format may take doubles only, at most two of them. snprintf cuts the text at 95 characters
// to fit the buffer.
std::string FormatDouble(const char* format, double a, double b) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

std::string FormatInts(const char* format, int a, int b) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

std::string ChannelRangeText(int first, int last) {
    return "Channel must be " + std::to_string(first) + " to " + std::to_string(last) + ".";
}

std::string VersionText(const std::uint8_t* bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

std::string MacText(const std::uint8_t* bytes) {
    char text[24];
    std::snprintf(text, sizeof text, "%2.2X-%2.2X-%2.2X-%2.2X-%2.2X-%2.2X", bytes[0], bytes[1],
                  bytes[2], bytes[3], bytes[4], bytes[5]);
    return text;
}

// The set must be 1 to 8, as it indexes the table unchecked: set 4 reads entry 3, which is pinout
// 1, speaker -12, mic -3.
const HeadsetPreset& HeadsetPresetOf(int telephoneSet) {
    return kHeadsetPresets[telephoneSet - 1];
}

}  // namespace unitmembers
