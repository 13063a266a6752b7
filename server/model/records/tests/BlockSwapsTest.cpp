/*
 * Checks the block swaps and the nibble swap against bytes written out by hand. Input numbers are
 * laid down in host order and results compared byte by byte, so the expectations hold on
 * little-endian and big-endian hosts.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "server/model/records/BlockSwaps.h"
#include "server/model/records/LoginFields.h"

namespace {

// Lays the numbers down one after another in host order and leaves the remaining bytes 0. N must
// be at least four times the count of numbers, as the copy does not check it.
template <std::size_t N>
std::array<std::uint8_t, N> HostBytes(std::initializer_list<std::uint32_t> longs) {
    std::array<std::uint8_t, N> bytes{};
    std::size_t offset = 0;
    for (std::uint32_t value : longs) {
        std::memcpy(bytes.data() + offset, &value, sizeof value);
        offset += sizeof value;
    }
    return bytes;
}

TEST(BlockSwaps, SevenByteBlockSwapsTheWordsAfterItsFirstByte) {
    std::array<std::uint8_t, 7> block{};
    block[0] = 0x7F;
    const std::uint16_t words[] = {0x0102, 0x0304, 0xFFFE};
    // The words land on the odd offsets 1, 3 and 5, hence the copy instead of a 16-bit store.
    for (int i = 0; i < 3; ++i) std::memcpy(block.data() + 1 + 2 * i, &words[i], 2);
    SwapSevenByteBlock(block.data());
    EXPECT_EQ(block, (std::array<std::uint8_t, 7>{0x7F, 0x01, 0x02, 0x03, 0x04, 0xFF, 0xFE}));
}

TEST(BlockSwaps, RecordSize71AndItsLongPair) {
    auto block = HostBytes<71>({71, 0xFFFFFFFF, 0x00260001});
    block[12] = 0x5A;
    EXPECT_TRUE(HasRecordSize71(block.data()));
    SwapLongPair(block.data());
    // Size and the all-ones word in network order; the third word and the bytes
    // after it stay as they were.
    EXPECT_EQ((std::array<std::uint8_t, 4>{block[0], block[1], block[2], block[3]}),
              (std::array<std::uint8_t, 4>{0, 0, 0, 71}));
    // The AND is 0xFF only if all four bytes are.
    EXPECT_EQ(block[4] & block[5] & block[6] & block[7], 0xFF);
    EXPECT_EQ(std::memcmp(block.data() + 8, HostBytes<4>({0x00260001}).data(), 4), 0);
    EXPECT_EQ(block[12], 0x5A);

    // As received, the block needs its swap before its size reads 71.
    auto received = HostBytes<71>({0});
    // The bytes 0, 0, 0, 71 are 71 in network order; a little-endian host reads them as 71 shifted
    // left by 24 bits.
    received[3] = 71;
    EXPECT_EQ(HasRecordSize71(received.data()), std::endian::native == std::endian::big);
    SwapLongPair(received.data());
    EXPECT_TRUE(HasRecordSize71(received.data()));
    EXPECT_FALSE(HasRecordSize71(HostBytes<71>({72}).data()));
    EXPECT_FALSE(HasRecordSize71(nullptr));
}

TEST(LoginFields, SwapNibblesExchangesTheHalvesOfEveryByte) {
    // The last character has its top bit set, which would show a sign extension in the shift.
    char text[] = "p@ss\x81";
    EXPECT_EQ(SwapNibbles(text), 5u);
    EXPECT_EQ(std::string(text, 5), std::string("\x07\x04\x37\x37\x18", 5));
    EXPECT_EQ(text[5], '\0');
}

TEST(LoginFields, SwapNibblesTwiceIsTheIdentity) {
    std::string all;
    // Starts at 1 because a 0 would end the text early.
    for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
    std::string text = all;
    EXPECT_EQ(SwapNibbles(text.data()), 255u);
    // Bytes with equal halves, such as 0x11, stay the same, so only the text as a whole can be
    // expected to differ.
    EXPECT_NE(text, all);
    EXPECT_EQ(SwapNibbles(text.data()), 255u);
    EXPECT_EQ(text, all);

    char empty[] = "";
    EXPECT_EQ(SwapNibbles(empty), 0u);
    EXPECT_EQ(empty[0], '\0');
    EXPECT_EQ(SwapNibbles(nullptr), 0u);
}

}  // namespace
