/*
 * Checks the byte containers of the transport code and two small text helpers. The ring buffer has
 * a fixed capacity and hands out its unread bytes as one contiguous run. The stream reads and
 * writes at a shared position, with big-endian fields and bit fields, over memory it owns or
 * borrows from the caller. Writing moves that position, so the tests rewind or seek before they
 * read back. Failing calls return false, and the stream also keeps an error code for GetLastError.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "server/core/threads/VTErrorTexts.h"
#include "server/core/transport/VTRingBuffer.h"
#include "server/core/transport/VTSimpleStream.h"

namespace {

// Copies the unread bytes without consuming them, so a test can look at the ring between two
// steps.
std::string stored(const CVTRingBuffer& ring) {
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
    ring.GetData(&data, &length);
    return std::string(reinterpret_cast<const char*>(data), length);
}

std::vector<std::uint8_t> bytesOf(const CVTSimpleStream& stream) {
    return std::vector<std::uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
}

TEST(VTRingBuffer, CompactsBeforeAppendingAndStoresOnlyWhatFits) {
    CVTRingBuffer ring(8);
    ASSERT_TRUE(ring.Append("abcdef", 6));
    ASSERT_TRUE(ring.Consume(4));
    // After the Consume, "ef" sits at the end of the six used bytes with only two free behind it.
    // Five more fit because the unread bytes move to the front first: 2 + 5 = 7 of 8.
    EXPECT_TRUE(ring.Append("12345", 5));
    EXPECT_EQ(stored(ring), "ef12345");
    // One byte is free, so only the 'A' is stored. A false result from Append therefore does not
    // mean that nothing was added.
    EXPECT_FALSE(ring.Append("ABCDEFG", 7));
    EXPECT_EQ(stored(ring), "ef12345A");
    // Asking for more than is stored removes nothing, unlike Append, which does what it can.
    EXPECT_FALSE(ring.Consume(9));
    EXPECT_EQ(ring.GetCount(), 8u);
}

TEST(VTRingBuffer, WithoutStorageEverythingFails) {
    CVTRingBuffer ring;
    // The junk start values show that a failing GetData still resets both outputs.
    const std::uint8_t* data = reinterpret_cast<const std::uint8_t*>(1);
    std::size_t length = 7;
    EXPECT_FALSE(ring.GetData(&data, &length));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(ring.Append("x", 1));
    EXPECT_EQ(ring.Find("x"), nullptr);
    EXPECT_EQ(ring.OffsetOf(nullptr), 0u);
}

TEST(VTRingBuffer, FindsOnlyWholeOccurrences) {
    CVTRingBuffer ring(32);
    ring.Append("xxuser: pass", 12);
    ring.Consume(1);
    const std::uint8_t* found = ring.Find("user: ");
    ASSERT_NE(found, nullptr);
    // Offsets count from the first unread byte: with one 'x' consumed, "xuser: pass" remains and
    // the match is at 1, not 2.
    EXPECT_EQ(ring.OffsetOf(found), 1u);
    EXPECT_EQ(ring.Find("pass: "), nullptr);  // would run past the stored bytes
    // With a length of 4 only "pass" is compared, and that ends exactly with the stored bytes.
    EXPECT_NE(ring.Find("pass: ", 4), nullptr);
}

TEST(VTRingBuffer, ReadLineCases) {
    struct Case {
        std::string input;
        // Includes the terminator: with 4, "ABC" fits and "ABCD" does not.
        std::size_t maximum;
        bool ok;
        std::string line;
        std::string rest;
    };
    // CR LF and LF CR each count as one line end, but the same character twice is two, so the
    // second stays for the next line. When no line can be returned, the input stays in the ring.
    const Case cases[] = {
        {"AB\r\nC", 16, true, "AB", "C"},   {"AB", 16, false, "", "AB"},
        {"AB\n\rC", 16, true, "AB", "C"},   {"AB\n\nC", 16, true, "AB", "\nC"},
        {"AB\r\rC", 16, true, "AB", "\rC"}, {"\nX", 16, true, "", "X"},
        {"ABCD\n", 4, false, "", "ABCD\n"},  // line end beyond the maximum
        {"ABC\n", 4, true, "ABC", ""},
    };
    for (const auto& c : cases) {
        CVTRingBuffer ring(16);
        ring.Append(c.input.data(), c.input.size());
        char line[16];
        std::memset(line, '#', sizeof line);
        EXPECT_EQ(ring.ReadLine(line, c.maximum), c.ok) << c.input;
        if (c.ok) {
            EXPECT_EQ(std::string(line), c.line) << c.input;
        }
        EXPECT_EQ(stored(ring), c.rest) << c.input;
    }
}

TEST(VTSimpleStream, BigEndianFieldsByteExact) {
    CVTSimpleStream stream;
    ASSERT_TRUE(stream.WriteLong(0x01020304));
    ASSERT_TRUE(stream.WriteShort(0xFFFE));
    ASSERT_TRUE(stream.WriteByte(0x7F));
    ASSERT_TRUE(stream.WriteInt(-2));
    ASSERT_TRUE(stream.WriteString("Hi"));
    // A string is written as a two-byte length followed by its characters, without a terminator:
    // 0, 2, 'H', 'i'.
    EXPECT_EQ(bytesOf(stream), (std::vector<std::uint8_t>{1, 2, 3, 4, 0xFF, 0xFE, 0x7F, 0xFF, 0xFF,
                                                          0xFF, 0xFE, 0, 2, 'H', 'i'}));
    stream.Rewind();
    std::uint32_t value32 = 0;
    std::uint16_t value16 = 0;
    std::uint8_t value8 = 0;
    std::int32_t signed32 = 0;
    EXPECT_TRUE(stream.ReadLong(value32));
    EXPECT_EQ(value32, 0x01020304u);
    EXPECT_TRUE(stream.ReadShort(value16));
    EXPECT_EQ(value16, 65534);
    EXPECT_TRUE(stream.ReadByte(value8));
    EXPECT_TRUE(stream.ReadInt(signed32));
    EXPECT_EQ(signed32, -2);
    char text[8];
    EXPECT_TRUE(stream.ReadString(text, sizeof text));
    EXPECT_STREQ(text, "Hi");
    EXPECT_FALSE(stream.ReadByte(value8));
    EXPECT_EQ(stream.GetLastError(), kVTErrorReadTooFar);
}

TEST(VTSimpleStream, GrowsInSteps) {
    CVTSimpleStream stream;
    ASSERT_TRUE(stream.WriteByte(1));
    EXPECT_EQ(stream.GetCapacity(), 1024u);
    std::vector<std::uint8_t> block(1023, 0xAA);
    ASSERT_TRUE(stream.WriteBytes(block.data(), block.size()));
    EXPECT_EQ(stream.GetSize(), 1024u);
    // The 1 + 1023 bytes fill the first 1024 exactly, and that already brings the next step of
    // capacity.
    EXPECT_EQ(stream.GetCapacity(), 2048u);
    EXPECT_TRUE(stream.WasReallocated());
}

TEST(VTSimpleStream, WritingItselfIntoItselfSurvivesItsGrowth) {
    CVTSimpleStream stream;
    std::vector<std::uint8_t> block(1000);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i);
    ASSERT_TRUE(stream.WriteBytes(block.data(), block.size()));
    // Going from 1000 to 2000 bytes exceeds the first 1024, so the memory is reallocated in the
    // middle of the call. A source pointer taken before that would no longer be valid.
    ASSERT_TRUE(stream.WriteStream(stream));
    ASSERT_EQ(stream.GetSize(), 2000u);
    EXPECT_TRUE(stream.WasReallocated());
    const std::uint8_t* bytes = stream.GetBuffer();
    EXPECT_TRUE(std::equal(block.begin(), block.end(), bytes));
    EXPECT_TRUE(std::equal(block.begin(), block.end(), bytes + 1000));
}

TEST(VTSimpleStream, CallerBufferIsNeverGrown) {
    std::uint8_t buffer[4] = {};
    CVTSimpleStream stream(buffer, sizeof buffer);
    for (std::uint8_t i = 0; i < 4; ++i) ASSERT_TRUE(stream.WriteByte(i + 1));
    EXPECT_FALSE(stream.WriteByte(5));
    EXPECT_EQ(stream.GetLastError(), kVTErrorWriteTooFar);
    // The refused write leaves the position where it was, behind the last byte that fitted.
    EXPECT_EQ(stream.GetPosition(), 4u);
    EXPECT_EQ(buffer[3], 4);
    EXPECT_FALSE(stream.IsOwner());
}

TEST(VTSimpleStream, WritingInsideGrowsOnlyToTheEndOfTheWrite) {
    CVTSimpleStream stream;
    stream.WriteBytes("abcdef", 6);
    ASSERT_TRUE(stream.Seek(4));
    ASSERT_TRUE(stream.WriteBytes("XYZ", 3));
    // Three bytes written at 4 replace "ef" and add one: the size becomes 4 + 3 = 7, not 6 + 3.
    EXPECT_EQ(stream.GetSize(), 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.GetBuffer()), 7), "abcdXYZ");
}

TEST(VTSimpleStream, SeekSkipAndChecksumBounds) {
    CVTSimpleStream stream;
    stream.WriteBytes("\x01\x02\x03", 3);
    // The position may equal the size, which is where appending happens; one further is an error
    // and does not move it.
    EXPECT_TRUE(stream.Seek(3));
    EXPECT_FALSE(stream.Seek(4));
    EXPECT_EQ(stream.GetLastError(), kVTErrorSeekTooFar);
    EXPECT_EQ(stream.GetPosition(), 3u);
    EXPECT_FALSE(stream.SeekRelative(-4));
    EXPECT_TRUE(stream.SeekRelative(-3));
    // Skip stops at the end instead of failing: from 0, skipping 10 lands on 3.
    stream.Skip(10);
    EXPECT_EQ(stream.GetPosition(), 3u);
    EXPECT_EQ(stream.Remaining(), 0u);
    // Both indexes are inclusive, so this adds 1 + 2 + 3. A range reaching outside the data gives
    // 0 rather than a partial sum.
    EXPECT_EQ(stream.Checksum(0, 2), 6u);
    EXPECT_EQ(stream.Checksum(1, 3), 0u);  // index = size lies outside
    EXPECT_EQ(stream.Checksum(3, 3), 0u);
}

TEST(VTSimpleStream, ReadStringNeverWritesPastItsBuffer) {
    CVTSimpleStream stream;
    stream.WriteString("abcdefgh");
    stream.WriteByte(0x55);
    stream.Rewind();
    char small[5];
    std::memset(small, '#', sizeof small);
    char guard = '#';
    // The size passed is one less than the array, so small[4] acts as a sentinel. Three characters
    // and the terminator use up the four bytes.
    ASSERT_TRUE(stream.ReadString(small, 4));
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(small[4], '#');
    EXPECT_EQ(guard, '#');
    std::uint8_t next = 0;
    ASSERT_TRUE(stream.ReadByte(next));  // the whole counted part was skipped
    EXPECT_EQ(next, 0x55);

    CVTSimpleStream shortCount;
    shortCount.WriteBytes("\x00\x09xy", 4);  // count claims more than there is
    shortCount.Rewind();
    char text[16];
    ASSERT_TRUE(shortCount.ReadString(text, sizeof text));
    // The count says 9 but two bytes follow, so the read returns those two and succeeds.
    EXPECT_STREQ(text, "xy");
    EXPECT_EQ(shortCount.Remaining(), 0u);
    EXPECT_FALSE(shortCount.ReadString(nullptr, 4));
    EXPECT_EQ(shortCount.GetLastError(), kVTErrorInvalidDestination);
}

TEST(VTSimpleStream, BitFields) {
    CVTSimpleStream stream;
    ASSERT_TRUE(stream.WriteBits(0x5, 3));   // 101
    ASSERT_TRUE(stream.WriteBits(0x3F, 6));  // 111111
    ASSERT_TRUE(stream.WriteBits(0x0, 2));
    ASSERT_TRUE(stream.WriteBits(0x1, 1));
    stream.EndBits();
    // Bits fill each byte from the top: 101 and 111111 and 00 and 1 run together as 10111111 1001,
    // and four zero bits complete the second byte to 0x90.
    EXPECT_EQ(bytesOf(stream), (std::vector<std::uint8_t>{0xBF, 0x90}));
    ASSERT_TRUE(stream.AlignBits());
    EXPECT_EQ(stream.GetPosition(), 2u);
    EXPECT_EQ(stream.GetBitPosition(), 16u);

    ASSERT_TRUE(stream.SeekBits(0));
    std::uint32_t value = 0;
    EXPECT_TRUE(stream.ReadBits(value, 3));
    EXPECT_EQ(value, 5u);
    EXPECT_TRUE(stream.ReadBits(value, 6));
    EXPECT_EQ(value, 0x3Fu);
    // Nine of the sixteen bits are read, so these are the last seven: 00, 1 and the four padding
    // zeros, 0010000 or 0x10.
    EXPECT_TRUE(stream.ReadBits(value, 7));
    EXPECT_EQ(value, 0x10u);
    EXPECT_FALSE(stream.ReadBits(value, 1));
}

TEST(VTSimpleStream, OwnershipOperations) {
    // Taken from malloc because the stream becomes its owner through Adopt, and the test later
    // releases the detached block with free.
    auto* heap = static_cast<std::uint8_t*>(std::malloc(3));
    std::memcpy(heap, "abc", 3);
    CVTSimpleStream stream;
    stream.Adopt(heap, 3);
    EXPECT_TRUE(stream.IsOwner());
    CVTSimpleStream copy(stream);
    EXPECT_EQ(bytesOf(copy), bytesOf(stream));
    // The copy has memory of its own, which is why it still holds three bytes after the changes to
    // stream below.
    EXPECT_NE(copy.GetBuffer(), stream.GetBuffer());
    EXPECT_TRUE(stream.DropFront(1));
    EXPECT_EQ(bytesOf(stream), (std::vector<std::uint8_t>{'b', 'c'}));
    // Detach hands the block back to the caller, who must free it, and leaves the stream empty, so
    // the DropFront below has nothing to remove.
    void* detached = stream.Detach();
    EXPECT_EQ(stream.GetSize(), 0u);
    std::free(detached);
    EXPECT_FALSE(stream.DropFront(1));

    std::uint8_t out[2];
    // Two bytes cannot take the three stored ones, and the copy is refused rather than shortened.
    EXPECT_FALSE(copy.CopyOut(out, sizeof out));
    EXPECT_EQ(copy.GetLastError(), kVTErrorInvalidDestination);
    EXPECT_FALSE(copy.Assign(nullptr, 1));
    EXPECT_EQ(copy.GetLastError(), kVTErrorInvalidSource);
    // The failed Assign has kept the old content.
    EXPECT_EQ(copy.GetSize(), 3u);
}

TEST(VTSimpleStream, SavesAndLoadsFiles) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vtstream-" + std::to_string(::getpid()));
    std::vector<std::uint8_t> data(25000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    CVTSimpleStream stream;
    stream.WriteBytes(data.data(), data.size());
    ASSERT_TRUE(stream.SaveToFile(path.string()));
    CVTSimpleStream loaded;
    // Bytes already in the stream show that loading appends at the position instead of replacing
    // the content.
    loaded.WriteBytes("hd", 2);
    ASSERT_TRUE(loaded.LoadFromFile(path.string()));
    ASSERT_EQ(loaded.GetSize(), data.size() + 2);
    EXPECT_EQ(0, std::memcmp(loaded.GetBuffer() + 2, data.data(), data.size()));
    std::filesystem::remove(path);
    EXPECT_FALSE(loaded.LoadFromFile(path.string()));
}

TEST(VTTextEdit, BackspacesRemoveThePreviousCharacter) {
    // The first backspace has nothing to remove and just disappears; the later ones remove b, then
    // c, then a, leaving "d". The returned 8 equals the length before the edit, not that of the
    // result.
    char text[] = "\bab\bc\b\bd";
    EXPECT_EQ(VTApplyBackspaces(text), 8u);
    EXPECT_STREQ(text, "d");
}

TEST(VTErrorTexts, Table) {
    EXPECT_EQ(VTErrorText(0), u"Operation completed successfully");
    EXPECT_EQ(VTErrorText(1018), u"Unable to connect to unit");
    EXPECT_EQ(VTErrorText(1021), u"Socket Failed to Bind");
    EXPECT_EQ(VTErrorText(1053), u"Not enough space for Critical Save");
    EXPECT_EQ(VTErrorText(5), u"Unknown Error: 5");
    // A number lying between known codes gets the fallback text too, if it has no entry of its
    // own.
    EXPECT_EQ(VTErrorText(1050), u"Unknown Error: 1050");
    // The fallback prints the code as a signed 16-bit number, so 0xFFFF appears as -1.
    EXPECT_EQ(VTErrorText(0xFFFF), u"Unknown Error: -1");
}

}  // namespace
