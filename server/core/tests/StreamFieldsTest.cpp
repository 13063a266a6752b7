/*
 * Pins down the byte layout of the stream fields and what readers and writers do when space or
 * data runs out. Reader and writer each carry a cursor and a remaining count, which successful
 * calls move along. The return value is the size of the field, or 0 for a refusal. The stream
 * holds no type marks, so fields must be read in the order and sizes in which they were written.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "server/core/text/StreamFields.h"

namespace {

// The explicit size keeps zero bytes, at which a plain C string would end.
std::string bytesOf(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

TEST(StreamFields, EveryFieldByteForByte) {
    std::array<std::uint8_t, 32> buffer{};
    StreamWriter out{buffer.data(), buffer.size()};
    const char name[8] = "Mic";
    const std::uint8_t block[3] = {0xDE, 0xAD, 0x01};
    // Two length bytes plus the three letters of "Mic"; neither the terminator nor the unused rest
    // of the array is written.
    EXPECT_EQ(textFieldSize(name, sizeof name), 5u);
    EXPECT_EQ(writeTextField(out, name, sizeof name), 5u);
    EXPECT_EQ(writeBytesField(out, block, sizeof block), 3u);
    EXPECT_EQ(writeShortField(out, -2), 2u);
    EXPECT_EQ(writeIntField(out, 0x01020304), 4u);
    EXPECT_EQ(writeFloatField(out, 1.5f), 4u);
    EXPECT_EQ(writeByteField(out, 0x7F), 1u);
    // 5 + 3 + 2 + 4 + 4 + 1 = 19 bytes written.
    EXPECT_EQ(out.remaining, buffer.size() - 19);
    // Numbers are stored low byte first: length 3 is 03 00, -2 is FE FF, and 1.5f (0x3FC00000) is
    // 00 00 C0 3F. The length 19 must be given because the literal contains zero bytes.
    EXPECT_EQ(
        bytesOf(buffer.data(), 19),
        std::string("\x03\x00Mic\xDE\xAD\x01\xFE\xFF\x04\x03\x02\x01\x00\x00\xC0\x3F\x7F", 19));

    // The reader gets just the written bytes, so the final `remaining` of 0 shows that reads and
    // writes use equal sizes.
    StreamReader in{buffer.data(), 19};
    char text[8];
    std::uint8_t got[3];
    std::int16_t s = 0;
    std::int32_t i = 0;
    float f = 0;
    std::uint8_t b = 0;
    EXPECT_EQ(readTextField(in, text, sizeof text), 5u);
    EXPECT_STREQ(text, "Mic");
    EXPECT_EQ(readBytesField(in, got, sizeof got), 3u);
    EXPECT_EQ(std::memcmp(got, block, 3), 0);
    EXPECT_EQ(readShortField(in, s), 2u);
    EXPECT_EQ(readIntField(in, i), 4u);
    EXPECT_EQ(readFloatField(in, f), 4u);
    EXPECT_EQ(readByteField(in, b), 1u);
    EXPECT_EQ(s, -2);
    EXPECT_EQ(i, 0x01020304);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(b, 0x7F);
    EXPECT_EQ(in.remaining, 0u);
}

TEST(StreamFields, WritesFailWhenTheFieldDoesNotFit) {
    std::array<std::uint8_t, 5> buffer{};
    StreamWriter out{buffer.data(), buffer.size()};
    EXPECT_EQ(writeTextField(out, "abcd", 16), 0u);  // needs 6
    // The refusal must leave the cursor alone, so that the shorter text can still fill all 5
    // bytes.
    EXPECT_EQ(out.cursor, buffer.data());
    EXPECT_EQ(writeTextField(out, "abc", 16), 5u);
    EXPECT_EQ(out.remaining, 0u);

    const std::uint8_t block[4] = {};
    // Rooms 0 to 3 are too small for any 4-byte field. The short and byte writes are tried only
    // where they must fail too, since a success would use up room and spoil the last check.
    for (std::size_t room = 0; room < 4; ++room) {
        StreamWriter w{buffer.data(), room};
        EXPECT_EQ(writeBytesField(w, block, 4), 0u);
        EXPECT_EQ(writeIntField(w, 1), 0u);
        EXPECT_EQ(writeFloatField(w, 1), 0u);
        if (room < 2) {
            EXPECT_EQ(writeShortField(w, 1), 0u);
        }
        if (room < 1) {
            EXPECT_EQ(writeByteField(w, 1), 0u);
        }
        EXPECT_EQ(w.remaining, room);
    }
    // A text field's capacity bounds an unterminated text.
    StreamWriter w{buffer.data(), buffer.size()};
    // No terminator here: the capacity of 3 ends the text, and 2 + 3 bytes fill the buffer.
    const char unterminated[3] = {'x', 'y', 'z'};
    EXPECT_EQ(writeTextField(w, unterminated, sizeof unterminated), 5u);
}

TEST(StreamFields, TextReadsRefuseBadLengths) {
    // A `result` of 0 marks a stream that must be refused.
    struct Case {
        std::string stream;
        std::size_t destSize;
        std::size_t result;
    };
    // The literals are split after the length because a, b and c are hex digits and would
    // otherwise join the escape. A 3-letter text needs a field of 4 for its terminator. The length
    // is signed and low byte first, so FF FF is -1 and 00 80 is -32768.
    const Case cases[] = {
        {std::string("\x03\x00"
                     "abc",
                     5),
         4, 5},
        {std::string("\x03\x00"
                     "abc",
                     5),
         3, 0},  // length equal to the field
        {std::string("\x04\x00"
                     "abc",
                     5),
         16, 0},  // longer than what remains
        {std::string("\xFF\xFF"
                     "abc",
                     5),
         16, 0},  // negative
        {std::string("\x00\x80"
                     "abc",
                     5),
         16, 0},                             // negative
        {std::string("\x03", 1), 16, 0},     // no room for the length
        {std::string("\x00\x00", 2), 1, 2},  // empty text
    };
    for (const Case& c : cases) {
        StreamReader in{reinterpret_cast<const std::uint8_t*>(c.stream.data()), c.stream.size()};
        char dest[16];
        // The filler shows whether a refused read touched the destination.
        std::memset(dest, 'Q', sizeof dest);
        EXPECT_EQ(readTextField(in, dest, c.destSize), c.result) << c.stream.size();
        if (c.result == 0) {
            EXPECT_EQ(in.remaining, c.stream.size());
            EXPECT_EQ(dest[0], 'Q');
        } else {
            EXPECT_EQ(in.remaining, c.stream.size() - c.result);
            // The result includes the two length bytes, so result - 2 is the text length and the
            // index of the terminator: 3 for "abc", 0 for the empty text.
            EXPECT_EQ(dest[c.result - 2], '\0');
        }
    }
}

TEST(StreamFields, ShortReads) {
    const std::uint8_t data[3] = {1, 2, 3};
    StreamReader in{data, sizeof data};
    std::uint8_t block[5] = {9, 9, 9, 9, 9};
    // The return value is the requested 5, although the stream held 3 bytes. A caller cannot tell
    // a short read from it; the last two bytes simply keep their old 9s.
    EXPECT_EQ(readBytesField(in, block, sizeof block), 5u);  // always succeeds
    EXPECT_EQ(bytesOf(block, 5), std::string("\x01\x02\x03\x09\x09", 5));
    EXPECT_EQ(in.remaining, 0u);

    // Three bytes are one too few for either 4-byte field. The first refusal consumes nothing, so
    // the same reader serves the second try, and the variables keep their 7.
    StreamReader three{data, 3};
    std::int32_t i = 7;
    float f = 7;
    EXPECT_EQ(readIntField(three, i), 0u);
    EXPECT_EQ(readFloatField(three, f), 0u);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(three.remaining, 3u);
    StreamReader one{data, 1};
    std::int16_t s = 7;
    EXPECT_EQ(readShortField(one, s), 0u);
    EXPECT_EQ(s, 7);
    StreamReader none{data, 0};
    std::uint8_t b = 7;
    EXPECT_EQ(readByteField(none, b), 0u);
    EXPECT_EQ(b, 7);
}

}  // namespace
