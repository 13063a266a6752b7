/*
 * Checks a ten-byte compressor record in three ways: the defaults byte for byte, the conversion
 * between host and network byte order, and the range check of its fields. Records are filled by
 * InitCompressorSettings or by hand, swapped in place, then compared as raw bytes, so a moved
 * field or a forgotten byte shows. The range check expects host order, so a record received from
 * the wire has to be swapped before it is checked.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

#include "server/model/records/CompressorSettings.h"

namespace {

using Bytes = std::array<std::uint8_t, 10>;

Bytes BytesOf(const CompressorSettings& settings) {
    Bytes bytes;
    std::memcpy(bytes.data(), &settings, bytes.size());
    return bytes;
}

CompressorSettings FromBytes(const Bytes& bytes) {
    CompressorSettings settings;
    std::memcpy(&settings, bytes.data(), bytes.size());
    return settings;
}

TEST(CompressorSettings, DefaultsSwapToNetworkOrderByteExact) {
    CompressorSettings settings;
    // This fill shows up as 0xAB in the comparison below if the initialiser leaves a byte unset.
    std::memset(&settings, 0xAB, sizeof settings);
    InitCompressorSettings(settings);
    EXPECT_TRUE(IsValidCompressorSettings(settings));
    SwapCompressorSettings(settings);
    // attack 1000 = 0x03E8 at 6, release 500 = 0x01F4 at 8.
    EXPECT_EQ(BytesOf(settings), (Bytes{0, 0, 0, 0, 0, 1, 0x03, 0xE8, 0x01, 0xF4}));
}

TEST(CompressorSettings, SwapConvertsOnlyTheThreeUnalignedWords) {
    CompressorSettings settings;
    settings.group = 5;
    settings.on = 1;
    // As a single byte, -60 is 256 - 60 = 196 = 0xC4, and the swap leaves it alone.
    settings.threshold = -60;
    settings.gain = 2000;  // 0x07D0
    settings.ratio = 20;
    settings.attackTime = 10000;  // 0x2710
    settings.releaseTime = 0x0164;
    SwapCompressorSettings(settings);
    const Bytes wire{5, 1, 0xC4, 0x07, 0xD0, 20, 0x27, 0x10, 0x01, 0x64};
    EXPECT_EQ(BytesOf(settings), wire);

    // Back from the wire: the same operation.
    CompressorSettings received = FromBytes(wire);
    SwapCompressorSettings(received);
    // EXPECT_EQ takes references, and gain starts at the odd offset 3; int{} passes an aligned
    // copy instead.
    EXPECT_EQ(int{received.gain}, 2000);
    EXPECT_EQ(int{received.attackTime}, 10000);
    EXPECT_EQ(int{received.releaseTime}, 0x0164);
    EXPECT_EQ(received.threshold, -60);
    EXPECT_TRUE(IsValidCompressorSettings(received));
}

TEST(CompressorSettings, EveryRangeIsChecked) {
    using Edit = std::function<void(CompressorSettings&)>;
    struct Case {
        const char* what;
        Edit edit;
        bool accepted;
    };
    const Case cases[] = {
        {"group 5", [](auto& s) { s.group = 5; }, true},
        {"group 6", [](auto& s) { s.group = 6; }, false},
        {"on 2", [](auto& s) { s.on = 2; }, false},
        {"threshold -60", [](auto& s) { s.threshold = -60; }, true},
        {"threshold -61", [](auto& s) { s.threshold = -61; }, false},
        {"threshold 20", [](auto& s) { s.threshold = 20; }, true},
        {"threshold 21", [](auto& s) { s.threshold = 21; }, false},
        {"gain 2000", [](auto& s) { s.gain = 2000; }, true},
        {"gain 2001", [](auto& s) { s.gain = 2001; }, false},
        {"ratio 0", [](auto& s) { s.ratio = 0; }, false},
        {"ratio 20", [](auto& s) { s.ratio = 20; }, true},
        {"ratio 21", [](auto& s) { s.ratio = 21; }, false},
        {"attack 0", [](auto& s) { s.attackTime = 0; }, true},
        {"attack 10001", [](auto& s) { s.attackTime = 10001; }, false},
        {"release 99", [](auto& s) { s.releaseTime = 99; }, false},
        {"release 100", [](auto& s) { s.releaseTime = 100; }, true},
        {"release 2000", [](auto& s) { s.releaseTime = 2000; }, true},
        {"release 2001", [](auto& s) { s.releaseTime = 2001; }, false},
    };
    for (const auto& c : cases) {
        // Each case starts from fresh defaults, which are all in range, so the one edited field
        // alone decides the result.
        CompressorSettings settings;
        InitCompressorSettings(settings);
        c.edit(settings);
        EXPECT_EQ(IsValidCompressorSettings(settings), c.accepted) << c.what;
    }
    // A record still in network order fails: the default release 500 reads 0xF401.
    CompressorSettings wire;
    InitCompressorSettings(wire);
    SwapCompressorSettings(wire);
    // The default attack 1000 = 0x03E8 reads 0xE803 here, which is out of range as well.
    EXPECT_FALSE(IsValidCompressorSettings(wire));
}

}  // namespace
