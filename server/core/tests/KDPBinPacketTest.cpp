/*
 * Checks KDP packets from building through writing, frame search and parsing to deciding whether
 * two packets belong together. Expected frames come from literal byte lists, which pin the layout
 * and the checksum, or from makeFrame, which lays out the header by hand but takes its sum from
 * KDPChecksum. frameOf goes the other way and turns a packet into bytes, so that comparisons can
 * cover whole frames, padding included. Table-driven tests attach the case name or id to their
 * failures. Tests build their own packets; the state they share is the static terminating flag,
 * which has to be cleared again by the test that sets it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "server/core/kdp/KDPBinPacket.h"
#include "server/core/kdp/KDPCommandTables.h"

using namespace kdp;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Sizes the buffer from GetWireSize, so Serialize has exactly the room it asks for. A refusal is
// recorded with EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a
// value; the caller then goes on with whatever the buffer holds.
Bytes frameOf(CKDPBinPacket& packet) {
    Bytes bytes(packet.GetWireSize());
    EXPECT_TRUE(packet.Serialize(bytes.data(), bytes.size()));
    return bytes;
}

// A frame with a correct checksum: header fields and body words.
Bytes makeFrame(std::uint16_t command, const std::vector<std::uint32_t>& body,
                std::uint8_t flags = 0x20, std::uint8_t type = 19, std::uint8_t id = 0) {
    // Twelve header bytes, high byte first in two-byte fields. Bytes 8 and 9 count only the body
    // words, not the three header words, and bytes 10 and 11 stay zero until the sum is known.
    Bytes frame = {0x40,
                   0,
                   0,
                   flags,
                   type,
                   id,
                   static_cast<std::uint8_t>(command >> 8),
                   static_cast<std::uint8_t>(command),
                   static_cast<std::uint8_t>(body.size() >> 8),
                   static_cast<std::uint8_t>(body.size()),
                   0,
                   0};
    for (std::uint32_t word : body) {
        // Splits each word high byte first, whatever the host's byte order: 0x0103012C becomes 01
        // 03 01 2C.
        for (int shift = 24; shift >= 0; shift -= 8)
            frame.push_back(static_cast<std::uint8_t>(word >> shift));
    }
    // Must come after the body is appended, since the sum covers it. For GAIN with 0x0103012C:
    // 0x4000 + 0x0020 + 0x1300 + 0x0005 + 0x0001 + 0x0103 + 0x012C = 0x5555.
    std::uint16_t sum = KDPChecksum(frame.data(), frame.size());
    frame[10] = static_cast<std::uint8_t>(sum >> 8);
    frame[11] = static_cast<std::uint8_t>(sum);
    return frame;
}

// Stands in for the sender of a packet. It keeps the last quality and notify values it was given,
// so a test can tell a delivered call from a suppressed one; clearing valid makes it report itself
// unusable.
class FakeSource : public IKDPPacketSource {
  public:
    bool IsValid() const override { return valid; }
    void SetQuality(int q, int notify) override {
        quality = q;
        notified = notify;
    }
    bool valid = true;
    int quality = 0;
    int notified = 0;
};

}  // namespace

TEST(KDPBinPacket, NewPacketDefaults) {
    CKDPBinPacket packet;
    EXPECT_EQ(packet.GetDeviceType(), 19);
    EXPECT_EQ(packet.GetFlags(), 0x20);
    EXPECT_EQ(packet.GetStoredToggle(), -1);
    EXPECT_EQ(packet.GetTimeout(), 3000u);
    EXPECT_EQ(packet.GetLongTimeout(), 12000u);
    EXPECT_EQ(packet.GetName(), "[NONE]");
    EXPECT_FALSE(packet.IsValid());
    // Commands run from 1 to 219, so these two values sit just outside the range on either side.
    EXPECT_FALSE(packet.SetCommand(0));
    EXPECT_FALSE(packet.SetCommand(220));
    EXPECT_TRUE(packet.SetCommand(cmd::LABEL));
    EXPECT_EQ(packet.GetName(), "LABEL");
    EXPECT_EQ(packet.GetArgCount(), 9);
    // Changing the command also changes the argument count, here from 9 down to 1.
    EXPECT_TRUE(packet.SetCommand(cmd::PUTGET));
    EXPECT_EQ(packet.GetArgCount(), 1);
}

TEST(KDPBinPacket, WireVectors) {
    auto gain = NewKDPCommand(cmd::GAIN, 0);
    // The address fills one word: channel 1, group 3, then 300 as 0x012C, giving 01 03 01 2C at
    // the end of the frame.
    gain->SetAddress(1, group::kMic, 300);
    EXPECT_EQ(frameOf(*gain), (Bytes{0x40, 0x00, 0x00, 0x20, 0x13, 0x00, 0x00, 0x05, 0x00, 0x01,
                                     0x55, 0x55, 0x01, 0x03, 0x01, 0x2C}));
    // Serialize leaves the sum it wrote in the packet, so this check has to follow frameOf.
    EXPECT_EQ(gain->GetChecksum(), 0x5555);

    auto uid = NewKDPRequest(cmd::UID);
    // High type and id bytes make the sum pass 16 bits: 0x4040 + 0xFFFE wraps to 0x403E, and
    // adding 0x000D and 0x0001 gives 0x404C. The flag byte 0x40 marks a request, where a command
    // has 0x20.
    uid->SetDeviceType(255);
    uid->SetDeviceId(254);
    EXPECT_EQ(frameOf(*uid), (Bytes{0x40, 0x00, 0x00, 0x40, 0xFF, 0xFE, 0x00, 0x0D, 0x00, 0x01,
                                    0x40, 0x4C, 0x00, 0x00, 0x00, 0x00}));

    // A read request carries no data, only the address word: channel 0, group 9, block count 1 in
    // the high value byte and item 1 in the low one.
    auto putget = NewKDPPutGetRequest(0, group::kUnit, 1, 1);
    EXPECT_EQ(frameOf(*putget), (Bytes{0x40, 0x00, 0x00, 0x40, 0x13, 0x00, 0x00, 0x12, 0x00, 0x01,
                                       0x54, 0x5D, 0x00, 0x09, 0x01, 0x01}));
}

TEST(KDPBinPacket, SerializeRefusesSmallBuffers) {
    // A GAIN frame needs 12 header bytes and one word, 16 in all, so 15 is short by a single byte.
    auto gain = NewKDPCommand(cmd::GAIN, 0);
    std::uint8_t buffer[15];
    EXPECT_FALSE(gain->Serialize(buffer, sizeof buffer));
    // Room for a bare header does not help a packet that has no command yet.
    CKDPBinPacket empty;
    std::uint8_t header[12];
    EXPECT_FALSE(empty.Serialize(header, sizeof header));
}

// Pins the two results of the search. The start is the offset of the '@' byte, or -1 without one.
// The length is the size of the whole frame in bytes, -1 while the bytes so far are too few to
// decide, or -2 when the frame is complete or measurable but not acceptable.
TEST(KDPBinPacket, FindKDPFrameTable) {
    Bytes good = makeFrame(cmd::GAIN, {0x0103012C});
    Bytes twoWords = makeFrame(cmd::MTRX, {1, 2});
    Bytes badSum = good;
    // Changes the last body byte and leaves the stored sum alone, so the two disagree by one.
    badSum[15] ^= 1;
    // The size limit counts the header: 97 body words and 3 header words make 100 words, or 400
    // bytes, which is still accepted. One word more is refused although its checksum is right.
    Bytes hundred = makeFrame(cmd::PUTGET, std::vector<std::uint32_t>(97, 0x01020304));
    Bytes hundredOne = makeFrame(cmd::PUTGET, std::vector<std::uint32_t>(98, 0x01020304));
    // None of the leading bytes is 0x40, so the search has to step over all three and report start
    // 3. The length of 16 does not include them.
    Bytes junkThenGood = {0x01, 0x02, 0x03};
    junkThenGood.insert(junkThenGood.end(), good.begin(), good.end());

    struct Case {
        const char* name;
        Bytes bytes;
        std::ptrdiff_t start;
        int length;
    };
    const Case cases[] = {
        {"empty", {}, -1, -1},
        {"no @", {0x01, 0x02, 0x41, 0x3F}, -1, -1},
        {"short header", Bytes(good.begin(), good.begin() + 11), 0, -1},
        {"two words, 11 bytes", Bytes(twoWords.begin(), twoWords.begin() + 11), 0, -1},
        {"two words, 12 bytes", Bytes(twoWords.begin(), twoWords.begin() + 12), 0, -1},
        {"two words, 19 bytes", Bytes(twoWords.begin(), twoWords.begin() + 19), 0, -1},
        {"two words, 20 bytes", twoWords, 0, 20},
        {"good", good, 0, 16},
        {"bad checksum", badSum, 0, -2},
        {"100 words", hundred, 0, 400},
        {"101 words", hundredOne, 0, -2},
        {"junk before", junkThenGood, 3, 16},
    };
    for (const Case& c : cases) {
        KDPFrameSearch found = FindKDPFrame(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(found.start, c.start) << c.name;
        EXPECT_EQ(found.length, c.length) << c.name;
    }
}

TEST(KDPBinPacket, ChecksumSkipsItsOwnWordAndOddLengthsGiveZero) {
    Bytes frame = makeFrame(cmd::GAIN, {0x0103012C});
    std::uint16_t sum = KDPChecksum(frame.data(), frame.size());
    // Any value in the checksum field must give the same sum; otherwise a receiver could not
    // recompute it over a frame that already carries one.
    frame[10] = 0xAA;
    frame[11] = 0xBB;
    EXPECT_EQ(KDPChecksum(frame.data(), frame.size()), sum);
    EXPECT_EQ(KDPChecksum(frame.data(), 15), 0);

    // Against the word-by-word sum, over lengths with and without a tail and past the
    // point where the wide sums are folded.
    std::vector<std::uint8_t> bytes(6000);
    // A fixed seed gives the same bytes on every run. The unsigned multiplication wraps at 32 bits
    // by definition, and each byte is taken from bits 16 to 23 of the new seed.
    std::uint32_t seed = 12345;
    for (auto& b : bytes) b = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    // Lengths 10, 12 and 14 end just before, just after and one word past the checksum field at
    // offset 10. Length 0 must give 0.
    for (std::size_t length : {0u, 2u, 10u, 12u, 14u, 16u, 18u, 400u, 2048u, 2050u, 4102u, 6000u}) {
        // Cutting the sum to 16 bits at every step gives the same result as adding in a wide type
        // and cutting once at the end, so this plain loop can judge a faster method.
        std::uint16_t expected = 0;
        for (std::size_t i = 0; i + 1 < length; i += 2) {
            if (i != 10)
                expected = static_cast<std::uint16_t>(expected + ((bytes[i] << 8) | bytes[i + 1]));
        }
        EXPECT_EQ(KDPChecksum(bytes.data(), length), expected) << length;
    }
}

// Every command of the per-id table: build, write, read back with the checksum test,
// and write again to the same bytes.
TEST(KDPBinPacket, WriteThenReadEveryCommand) {
    for (int id = 1; id < kKdpCommandLimit; ++id) {
        auto command = static_cast<std::uint16_t>(id);
        auto packet = NewKDPCommand(command, 0);
        ASSERT_NE(packet, nullptr) << id;
        packet->SetDeviceType(20);
        packet->SetDeviceId(3);
        packet->SetSequence(static_cast<std::uint16_t>(0x1200 + id));
        // Gives each argument its own value, so that swapped or lost words show up: for id 5,
        // argument 0 is 0x01020309 and argument 1 is 0x0204060D.
        for (int i = 0; i < packet->GetArgCount(); ++i) {
            packet->SetArg(i, 0x01020304u * static_cast<std::uint32_t>(i + 1) +
                                  static_cast<std::uint32_t>(id));
        }
        // Has to follow the argument loop, because the address is stored in argument 0 and
        // replaces the pattern written there.
        if (packet->IsAddressed())
            packet->SetAddress(2, group::kLine, static_cast<std::uint16_t>(id));
        // 37 is not a multiple of four on purpose: the written frame needs three padding bytes,
        // which brings the data to 40.
        Bytes block(37);
        std::iota(block.begin(), block.end(), static_cast<std::uint8_t>(id));
        if (packet->IsDataCommand()) packet->SetPayload(block.data(), block.size());

        Bytes frame = frameOf(*packet);
        CKDPBinPacket back;
        // The last argument turns on the checksum test. ASSERT ends the test here, since the
        // getters below mean nothing after a failed parse.
        ASSERT_TRUE(back.Parse(frame.data(), frame.size(), true)) << id;
        EXPECT_TRUE(back.IsValid());
        EXPECT_EQ(back.GetCommand(), command);
        EXPECT_EQ(back.GetName(), KDPCommandTables::name(command));
        EXPECT_EQ(back.GetDeviceType(), 20);
        EXPECT_EQ(back.GetDeviceId(), 3);
        EXPECT_EQ(back.GetSequence(), 0x1200 + id);
        EXPECT_EQ(back.GetFlags(), 0x20);
        if (packet->IsAddressed()) {
            EXPECT_EQ(back.GetChannel(), 2) << id;
            EXPECT_EQ(back.GetGroup(), group::kLine) << id;
            EXPECT_EQ(back.GetValue(), id) << id;
        }
        if (packet->IsDataCommand()) {
            ASSERT_EQ(back.GetDataLength(), 40u) << id;  // padded to whole words
            EXPECT_EQ(0, std::memcmp(back.GetData(), block.data(), block.size())) << id;
        } else {
            // Compares with what the packet holds now and not with the pattern above, as the
            // address may have replaced argument 0.
            for (int i = 0; i < packet->GetArgCount(); ++i) {
                EXPECT_EQ(back.GetArg(i), packet->GetArg(i)) << id << " arg " << i;
            }
        }
        // The parsed packet holds 40 data bytes where the first one was given 37, yet both must
        // produce the same frame, because the padding is already part of the data.
        Bytes again(back.GetWireSize());
        ASSERT_TRUE(back.Serialize(again.data(), again.size()));
        Bytes expected = frame;
        EXPECT_EQ(again, expected) << id;
    }
}

TEST(KDPBinPacket, ParseRefusesBadFrames) {
    Bytes good = makeFrame(cmd::GAIN, {0x0103012C});
    CKDPBinPacket packet;
    // A successful parse comes first, so that the IsValid check below shows a failed parse taking
    // away the earlier valid state.
    ASSERT_TRUE(packet.Parse(good.data(), good.size(), true));

    Bytes badSum = good;
    // Only the stored sum is altered. The frame is therefore refused with the checksum test on and
    // accepted with it off.
    badSum[11] ^= 0xFF;
    EXPECT_FALSE(packet.Parse(badSum.data(), badSum.size(), true));
    EXPECT_FALSE(packet.IsValid());
    EXPECT_TRUE(packet.Parse(badSum.data(), badSum.size(), false));

    // GAIN takes exactly one word, so two are refused even though the count in the header matches
    // the body.
    Bytes wrongWords = makeFrame(cmd::GAIN, {1, 2});
    Bytes command0 = makeFrame(0, {1});
    Bytes command220 = makeFrame(220, {1});
    // The checksum test is off here, so these refusals must come from the word count or the
    // command number.
    for (const Bytes* bytes : {&wrongWords, &command0, &command220}) {
        EXPECT_FALSE(packet.Parse(bytes->data(), bytes->size(), false));
    }
    // One byte less than the header announces, then less than a whole header.
    EXPECT_FALSE(packet.Parse(good.data(), good.size() - 1, false));
    EXPECT_FALSE(packet.Parse(good.data(), 11, false));

    // A data command with no words reads no argument past the frame.
    Bytes emptyPutGet = makeFrame(cmd::PUTGET, {});
    // PUTGET normally has one argument, the address word. The count has to follow the frame and
    // drop to 0.
    ASSERT_TRUE(packet.Parse(emptyPutGet.data(), emptyPutGet.size(), true));
    EXPECT_EQ(packet.GetArgCount(), 0);
    EXPECT_EQ(packet.GetDataLength(), 0u);
}

TEST(KDPBinPacket, SettingsBlockOf382Bytes) {
    Bytes record(382);
    // The values wrap after 255, so the record ends with 124 and 125. These cannot be mistaken for
    // the zero padding that follows them.
    std::iota(record.begin(), record.end(), 0);
    // With blocks of 384 bytes the record fits in one, so the high value byte, the block count, is
    // 1. Item 0 is sent as item 1.
    auto block = NewKDPPutGetBlock(0, group::kUnit, 0, record.data(), record.size(), 384);
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(block->IsRequest());
    EXPECT_EQ(block->GetValueHigh(), 1);
    EXPECT_EQ(block->GetValueLow(), 1);
    // 12 header bytes, 4 for the address word, and 382 data bytes rounded up to the 384 of the
    // block.
    ASSERT_EQ(block->GetWireSize(), 16u + 384u);
    Bytes frame = frameOf(*block);
    EXPECT_EQ(frame[9], 97);  // words after the header
    EXPECT_EQ((Bytes{frame[12], frame[13], frame[14], frame[15]}), (Bytes{0x00, 0x09, 0x01, 0x01}));
    EXPECT_EQ(0, std::memcmp(frame.data() + 16, record.data(), record.size()));
    // The data starts at 16 and its 382 bytes end at 397, so the last two bytes of the frame are
    // padding and must be zero.
    EXPECT_EQ(frame[398], 0);
    EXPECT_EQ(frame[399], 0);
    KDPFrameSearch found = FindKDPFrame(frame.data(), frame.size());
    // 400 bytes is also the largest frame the search accepts, so a full block of 384 just fits.
    EXPECT_EQ(found.length, 400);

    auto back = NewKDPPacketFromBytes(frame.data(), frame.size());
    ASSERT_NE(back, nullptr);
    // The frame counts whole words only, so a reader gets 384 bytes and cannot tell the two
    // padding bytes from data.
    EXPECT_EQ(back->GetDataLength(), 384u);
    EXPECT_EQ(back->GetGroup(), group::kUnit);
    EXPECT_EQ(back->GetValue(), 0x0101);
}

TEST(KDPBinPacket, BlockCountMustFitOneByte) {
    Bytes data(255 * 4 + 1, 0x11);
    // The count rounds up and must stay within 255, since it travels in one byte: 1020 bytes in
    // blocks of 4 make 255, while 1021 would need 256 and give -1. A block size of 0 also gives
    // -1, and 20000 / 3984 rounds up to 6.
    EXPECT_EQ(KDPBlockCount(255 * 4, 4), 255);
    EXPECT_EQ(KDPBlockCount(255 * 4 + 1, 4), -1);
    EXPECT_EQ(KDPBlockCount(10, 0), -1);
    EXPECT_EQ(KDPBlockCount(20000, 3984), 6);
    auto fits = NewKDPPutGetBlock(1, 3, 2, data.data(), 255 * 4, 4);
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(fits->GetValueHigh(), 255);
    EXPECT_EQ(fits->GetValueLow(), 2);
    // The same limits apply when building: one byte too many gives no packet instead of a count
    // cut to 8 bits, and neither does a null pointer with a length.
    EXPECT_EQ(NewKDPPutGetBlock(1, 3, 2, data.data(), data.size(), 4), nullptr);
    EXPECT_EQ(NewKDPPutGetBlock(1, 3, 2, nullptr, 10, 384), nullptr);
}

TEST(KDPBinPacket, PutGetRequestForItemZeroAsksForItemOne) {
    // Items are numbered from 1 on the wire, so 0 is raised to 1; the count of 3 is passed on
    // unchanged.
    auto request = NewKDPPutGetRequest(4, group::kMic, 0, 3);
    EXPECT_TRUE(request->IsRequest());
    EXPECT_EQ(request->GetValueLow(), 1);
    EXPECT_EQ(request->GetValueHigh(), 3);
}

TEST(KDPBinPacket, ErrorFramesCarryAllTheirWords) {
    // The first word names the command in its high half: 0x0005 is GAIN. The same body can be read
    // both as arguments and as data bytes, so byte 7 is the low byte of the second word.
    Bytes frame = makeFrame(cmd::ERROR, {0x00050000, 0x80000005});
    auto error = NewKDPPacketFromBytes(frame.data(), frame.size());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->GetArgHigh(0), cmd::GAIN);
    EXPECT_EQ(error->GetArg(1), 0x80000005u);
    ASSERT_EQ(error->GetDataLength(), 8u);
    EXPECT_EQ(error->GetData()[7], 0x05);
    EXPECT_EQ(frameOf(*error), frame);

    // An error frame may also have a single word; reading and writing it again must not add a
    // second.
    Bytes one = makeFrame(cmd::ERROR, {0x00130000});
    auto single = NewKDPPacketFromBytes(one.data(), one.size());
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->GetDataLength(), 4u);
    EXPECT_EQ(frameOf(*single), one);
}

TEST(KDPBinPacket, BuildersPlaceTheirValue) {
    // For addressed commands argument 0 is the address, so the value goes to argument 1. MUTE has
    // no such argument and the 7 is dropped, while LABEL keeps its value there and BAUD, which has
    // no address, uses argument 0.
    auto mute = NewKDPCommand(cmd::MUTE, 7);  // addressed: argument 1 does not exist
    EXPECT_EQ(mute->GetArg(0), 0u);
    auto label = NewKDPCommand(cmd::LABEL, 0x41424344);
    EXPECT_EQ(label->GetArg(1), 0x41424344u);
    auto baud = NewKDPCommand(cmd::BAUD, 9600);
    EXPECT_EQ(baud->GetArg(0), 9600u);
    EXPECT_EQ(baud->GetFlags(), 0x20);
    EXPECT_EQ(NewKDPCommand(0, 1), nullptr);
    EXPECT_EQ(NewKDPRequest(220), nullptr);
    EXPECT_EQ(NewKDPPacketFromBytes(nullptr, 0), nullptr);
}

TEST(KDPBinPacket, AddressAndValueBytes) {
    CKDPBinPacket packet;
    packet.SetCommand(cmd::BAUD);  // not addressed: the value goes into argument 0
    packet.SetAddress(1, 3, 0x1234);
    EXPECT_EQ(packet.GetArg(0), 0x1234u);
    packet.SetCommand(cmd::GAIN);
    packet.SetAddress(5, 7, 0x0102);
    EXPECT_EQ(packet.GetArg(0), 0x05070102u);
    // Each value byte takes -127 to 255, covering both signed and unsigned use. Negative numbers
    // are stored in two's complement: -127 as 0x81, and -2 as 0xFE below. A refused number leaves
    // the byte as it was, which the last two checks confirm.
    EXPECT_TRUE(packet.SetValueHigh(255));
    EXPECT_TRUE(packet.SetValueHigh(-127));
    EXPECT_EQ(packet.GetValueHigh(), 0x81);
    EXPECT_FALSE(packet.SetValueHigh(-128));
    EXPECT_FALSE(packet.SetValueHigh(256));
    EXPECT_TRUE(packet.SetValueLow(-2));
    EXPECT_EQ(packet.GetValueLow(), 0xFE);
    EXPECT_FALSE(packet.SetValueLow(256));
    EXPECT_EQ(packet.GetValue(), 0x81FE);
    EXPECT_EQ(packet.GetArg(0), 0x050781FEu);
}

TEST(KDPBinPacket, ArgumentAccessors) {
    CKDPBinPacket packet;
    packet.SetCommand(cmd::DSPMEM);  // 3 words
    EXPECT_FALSE(packet.SetArg(3, 1));
    EXPECT_FALSE(packet.SetArg(-1, 1));
    EXPECT_EQ(packet.GetArg(3), 0u);
    std::uint8_t net[4] = {0x01, 0x02, 0x03, 0x04};
    // Copying the bytes gives a word in network order in memory on any host, so the expected
    // 0x01020304 does not depend on the machine's byte order.
    std::uint32_t networkWord;
    std::memcpy(&networkWord, net, 4);
    EXPECT_TRUE(packet.SetArgFromNetwork(0, networkWord));
    EXPECT_EQ(packet.GetArg(0), 0x01020304u);
    // Writing one half must keep the other: 0x01020304 becomes 0xAABB0304.
    EXPECT_TRUE(packet.SetArgHigh(0, 0xAABB));
    EXPECT_TRUE(packet.SetArgLow(1, 0xCCDD));
    EXPECT_EQ(packet.GetArg(0), 0xAABB0304u);
    EXPECT_EQ(packet.GetArgLow(1), 0xCCDD);
    EXPECT_TRUE(packet.SetArgBytes(2, {0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(packet.GetArg(2), 0xDEADBEEFu);
    EXPECT_EQ(packet.GetArgBytes(2), (std::array<std::uint8_t, 4>{0xDE, 0xAD, 0xBE, 0xEF}));
    // Fractions are stored as hundredths, rounded away from zero: -3.125 gives -312.5, stored as
    // -313 and read back as -3.13.
    EXPECT_TRUE(packet.SetArgFloat(1, -3.125));
    EXPECT_EQ(static_cast<std::int32_t>(packet.GetArg(1)), -313);
    EXPECT_DOUBLE_EQ(packet.GetArgFloat(1), -3.13);
}

TEST(KDPBinPacket, TextPacking) {
    CKDPBinPacket packet;
    packet.SetCommand(cmd::VER);  // 3 words
    // Four characters go into each word, first character in the high byte. "ABCDE" fills one word
    // and the first byte of the next, with zeros up to the given length of 8, and reading stops at
    // those zeros.
    ASSERT_TRUE(packet.SetArgText(0, "ABCDE", 8));
    EXPECT_EQ(packet.GetArg(0), 0x41424344u);
    EXPECT_EQ(packet.GetArg(1), 0x45000000u);
    EXPECT_EQ(packet.GetArgText(0, 8), "ABCDE");
    // Twelve bytes starting at argument 1 would need arguments 1 to 3, but the last is 2. Both
    // writing and reading refuse the range as a whole.
    EXPECT_FALSE(packet.SetArgText(1, "too long for two", 12));
    EXPECT_EQ(packet.GetArgText(1, 12), "");
    // Text that fills the field has no closing zero, so the reader must stop at the length.
    ASSERT_TRUE(packet.SetArgText(0, "0123456789ABCDEF", 12));  // cut at the length
    EXPECT_EQ(packet.GetArgText(0, 12), "0123456789AB");
}

TEST(KDPBinPacket, PayloadInAndOut) {
    CKDPBinPacket packet;
    packet.SetCommand(cmd::GAIN);
    const std::uint8_t words[] = {0x02, 0x03, 0x00, 0x64};
    // For a command without a data part the payload is the argument words themselves, so these
    // four bytes become channel 2, group 3 and value 0x0064.
    packet.SetPayload(words, sizeof words);
    EXPECT_EQ(packet.GetChannel(), 2);
    EXPECT_EQ(packet.GetGroup(), 3u);
    EXPECT_EQ(packet.GetValue(), 100);
    std::uint8_t out[8] = {};
    EXPECT_EQ(packet.GetPayload(out, sizeof out), 4u);
    EXPECT_EQ(0, std::memcmp(out, words, 4));

    // PUTGET keeps its payload as data beside the address word. The length stays 6 here; padding
    // to whole words belongs to the written frame.
    packet.SetCommand(cmd::PUTGET);
    const std::uint8_t block[] = {1, 2, 3, 4, 5, 6};
    packet.SetPayload(block, sizeof block);
    EXPECT_EQ(packet.GetDataLength(), 6u);
    // The copy is limited to the buffer size and returns the number of bytes copied. GetData
    // accepts offsets inside the data only, so 5 is the last one and 6 gives null.
    EXPECT_EQ(packet.GetPayload(out, 3), 3u);
    EXPECT_EQ(packet.GetData(5)[0], 6);
    EXPECT_EQ(packet.GetData(6), nullptr);
    packet.SetPayload(nullptr, 0);
    EXPECT_EQ(packet.GetDataLength(), 0u);
}

TEST(KDPBinPacket, CloneCopiesWireFieldsAndOwnsItsData) {
    Bytes record(50, 0x5A);
    auto block = NewKDPPutGetBlock(1, group::kMic, 2, record.data(), record.size(), 384);
    auto source = std::make_shared<FakeSource>();
    block->SetSource(source);
    block->SetTimeout(500);
    auto copy = CloneKDPPacket(*block);
    ASSERT_NE(copy, nullptr);
    // Equal frames alone would also pass with a shared buffer, so the data pointers are compared
    // too. The source and timeout never reach the wire and need checks of their own.
    EXPECT_EQ(frameOf(*copy), frameOf(*block));
    EXPECT_NE(copy->GetData(), block->GetData());
    EXPECT_EQ(copy->GetSource(), source);
    EXPECT_EQ(copy->GetTimeout(), 500u);
}

TEST(KDPBinPacket, SourceQualityThroughWeakReference) {
    auto packet = NewKDPCommand(cmd::GAIN, 0);
    packet->SetSourceQuality(kQualityCurrent);  // no source: nothing happens

    auto source = std::make_shared<FakeSource>();
    packet->SetSource(source);
    packet->SetSourceQuality(kQualityCurrent);
    EXPECT_EQ(source->quality, kQualityCurrent);
    EXPECT_EQ(source->notified, 1);

    // A source that reports itself invalid is not called, so it keeps the earlier quality.
    source->valid = false;
    packet->SetSourceQuality(kQualityCurrentError);
    EXPECT_EQ(source->quality, kQualityCurrent);

    source->valid = true;
    // The flag is static and applies to every packet in the process. It is cleared right after the
    // call, or later quality updates in this run would be dropped as well.
    CKDPBinPacket::SetTerminating(true);
    packet->SetSourceQuality(kQualityCurrentError);
    CKDPBinPacket::SetTerminating(false);
    EXPECT_EQ(source->quality, kQualityCurrent);

    source.reset();  // the sender is gone; the packet outlives it safely
    packet->SetSourceQuality(kQualityCurrentError);
    EXPECT_EQ(packet->GetSource(), nullptr);
}

TEST(KDPBinPacket, DeviceTypeMapping) {
    // Each pair is tried in both directions. The negative object types map to the top of the byte
    // range, -2 to 254 and -1 to 255, and a type without a partner gives 0 either way.
    const std::pair<int, int> pairs[] = {{2, 19}, {13, 20}, {21, 21}, {-2, 254}, {-1, 255}};
    for (auto [object, device] : pairs) {
        EXPECT_EQ(CKDPBinPacket::ObjectTypeToDeviceType(object), device);
        EXPECT_EQ(CKDPBinPacket::DeviceTypeToObjectType(static_cast<std::uint8_t>(device)), object);
    }
    EXPECT_EQ(CKDPBinPacket::ObjectTypeToDeviceType(5), 0);
    EXPECT_EQ(CKDPBinPacket::DeviceTypeToObjectType(7), 0);
}

TEST(KDPBinPacket, Hundredths) {
    EXPECT_EQ(KDPToHundredths(3.0), 300);
    // 0.125 is exact in binary, so this is a true tie: 12.5 rounds away from zero to 13, and its
    // negative to -13.
    EXPECT_EQ(KDPToHundredths(0.125), 13);
    EXPECT_EQ(KDPToHundredths(-0.125), -13);
    // 1e12 becomes 1e14 hundredths, too much for 32 bits, so the result stops at the largest int.
    // The 64-bit variant holds it in full.
    EXPECT_EQ(KDPToHundredths(1e12), 2147483647);
    EXPECT_EQ(KDPToHundredths64(1e12), 100000000000000LL);
    EXPECT_DOUBLE_EQ(KDPFromHundredths(-150), -1.5);
    // Read as a signed 16-bit number, 65535 would be -0.01.
    EXPECT_DOUBLE_EQ(KDPFromUnsignedHundredths(65535), 655.35);
}

namespace {

// Builds one side of a comparison. The command must be in the table, as the result is used without
// a null check. For a command without an address, such as BAUD, only value has an effect, and it
// becomes argument 0.
std::unique_ptr<CKDPBinPacket> packetOf(std::uint16_t command, std::uint8_t type, std::uint8_t id,
                                        std::uint8_t channel = 0, std::uint32_t group = 0,
                                        std::uint16_t value = 0, bool request = false) {
    auto packet = request ? NewKDPRequest(command) : NewKDPCommand(command, 0);
    packet->SetDeviceType(type);
    packet->SetDeviceId(id);
    packet->SetAddress(channel, group, value);
    return packet;
}

}  // namespace

// The question has a direction: the received packet is asked whether it answers the waiting one.
// The group cases show this, as a reply for group 3 does not answer a wait for group 7. Type or id
// 255 stands for all, and 254 in the waiting packet for this unit.
TEST(KDPBinPacket, AnswerMatching) {
    struct Case {
        const char* name;
        std::unique_ptr<CKDPBinPacket> received;
        std::unique_ptr<CKDPBinPacket> waiting;
        bool answers;
    };
    // Puts the preset in the high half of argument 0. Only that half decides the match, so
    // 0x00020009 answers 0x00020001.
    auto camPreset = [](std::uint16_t preset, std::uint16_t rest) {
        auto p = packetOf(cmd::CAMPRESETSET2, 19, 0);
        p->SetArg(0, (std::uint32_t{preset} << 16) | rest);
        return p;
    };
    Case cases[] = {
        {"same", packetOf(cmd::GAIN, 19, 0, 1, 3), packetOf(cmd::GAIN, 19, 0, 1, 3), true},
        {"reply from all types", packetOf(cmd::GAIN, 255, 0, 1, 3),
         packetOf(cmd::GAIN, 20, 0, 1, 3), true},
        {"request to this unit", packetOf(cmd::GAIN, 20, 3, 1, 3),
         packetOf(cmd::GAIN, 254, 254, 1, 3), true},
        {"request to all ids", packetOf(cmd::GAIN, 19, 9, 1, 3), packetOf(cmd::GAIN, 19, 255, 1, 3),
         true},
        {"other type", packetOf(cmd::GAIN, 20, 0, 1, 3), packetOf(cmd::GAIN, 19, 0, 1, 3), false},
        {"other id", packetOf(cmd::GAIN, 19, 1, 1, 3), packetOf(cmd::GAIN, 19, 0, 1, 3), false},
        {"other command", packetOf(cmd::MUTE, 19, 0, 1, 3), packetOf(cmd::GAIN, 19, 0, 1, 3),
         false},
        {"other channel", packetOf(cmd::GAIN, 19, 0, 2, 3), packetOf(cmd::GAIN, 19, 0, 1, 3),
         false},
        {"I answers M", packetOf(cmd::GAIN, 19, 0, 1, 1), packetOf(cmd::GAIN, 19, 0, 1, 3), true},
        {"L answers I", packetOf(cmd::GAIN, 19, 0, 1, 7), packetOf(cmd::GAIN, 19, 0, 1, 1), true},
        {"M does not answer L", packetOf(cmd::GAIN, 19, 0, 1, 3), packetOf(cmd::GAIN, 19, 0, 1, 7),
         false},
        {"all groups", packetOf(cmd::GAIN, 19, 0, 1, 255), packetOf(cmd::GAIN, 19, 0, 1, 2), true},
        {"preset 2 answers 2", camPreset(2, 9), camPreset(2, 1), true},
        {"preset 3 not 2", camPreset(3, 1), camPreset(2, 1), false},
        {"unaddressed, any args", packetOf(cmd::BAUD, 19, 0, 0, 0, 5),
         packetOf(cmd::BAUD, 19, 0, 0, 0, 6), true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.received->Answers(*c.waiting), c.answers) << c.name;
}

// Asks whether packet a can take the place of packet b. Values being set usually do not count, so
// GAIN 10 and GAIN 20 are the same request, but a few commands never match, not even an identical
// packet. Direction matters for PUTGET: a write may replace a read, but a read must not displace a
// write.
TEST(KDPBinPacket, SameRequestMatching) {
    struct Case {
        const char* name;
        std::unique_ptr<CKDPBinPacket> a;
        std::unique_ptr<CKDPBinPacket> b;
        bool same;
    };
    // Overwrites the address word that packetOf has just stored, so the whole of argument 0 is
    // under the test's control.
    auto withArg0 = [](std::uint16_t command, std::uint32_t arg) {
        auto p = packetOf(command, 19, 0);
        p->SetArg(0, arg);
        return p;
    };
    // How much of the value counts depends on the command. FILTER compares its high byte, so
    // 0x0201 and 0x0205 share page 2, while PUTGET compares all of it and MTRX the whole first
    // argument.
    Case cases[] = {
        {"gain, same address", packetOf(cmd::GAIN, 19, 0, 1, 3, 10),
         packetOf(cmd::GAIN, 19, 0, 1, 3, 20), true},
        {"gain, other channel", packetOf(cmd::GAIN, 19, 0, 1, 3), packetOf(cmd::GAIN, 19, 0, 2, 3),
         false},
        {"gain, I and M", packetOf(cmd::GAIN, 19, 0, 1, 1), packetOf(cmd::GAIN, 19, 0, 1, 3), true},
        {"gain, other type", packetOf(cmd::GAIN, 20, 0, 1, 3), packetOf(cmd::GAIN, 19, 0, 1, 3),
         false},
        {"LVL never", packetOf(cmd::LVL, 19, 0, 1, 3), packetOf(cmd::LVL, 19, 0, 1, 3), false},
        {"LVLREPORT never", packetOf(cmd::LVLREPORT, 19, 0, 1, 3),
         packetOf(cmd::LVLREPORT, 19, 0, 1, 3), false},
        {"DIAL never", packetOf(cmd::DIAL, 19, 0, 1, 17), packetOf(cmd::DIAL, 19, 0, 1, 17), false},
        {"LVLREPORTEN never", packetOf(cmd::LVLREPORTEN, 19, 0), packetOf(cmd::LVLREPORTEN, 19, 0),
         false},
        {"PUTGET same value", packetOf(cmd::PUTGET, 19, 0, 1, 3, 0x0101, true),
         packetOf(cmd::PUTGET, 19, 0, 1, 3, 0x0101, true), true},
        {"PUTGET other item", packetOf(cmd::PUTGET, 19, 0, 1, 3, 0x0101, true),
         packetOf(cmd::PUTGET, 19, 0, 1, 3, 0x0102, true), false},
        {"PUTGET write replaces read", packetOf(cmd::PUTGET, 19, 0, 1, 3, 0x0101),
         packetOf(cmd::PUTGET, 19, 0, 1, 3, 0x0101, true), true},
        {"PUTGET read does not replace write", packetOf(cmd::PUTGET, 19, 0, 1, 3, 0x0101, true),
         packetOf(cmd::PUTGET, 19, 0, 1, 3, 0x0101), false},
        {"gain request against command", packetOf(cmd::GAIN, 19, 0, 1, 3, 0, true),
         packetOf(cmd::GAIN, 19, 0, 1, 3), false},
        {"FILTER same page", packetOf(cmd::FILTER, 19, 0, 1, 3, 0x0201),
         packetOf(cmd::FILTER, 19, 0, 1, 3, 0x0205), true},
        {"FILTER other page", packetOf(cmd::FILTER, 19, 0, 1, 3, 0x0201),
         packetOf(cmd::FILTER, 19, 0, 1, 3, 0x0301), false},
        {"MTRX same crosspoint", withArg0(cmd::MTRX, 0x01030202), withArg0(cmd::MTRX, 0x01030202),
         true},
        {"MTRX other crosspoint", withArg0(cmd::MTRX, 0x01030202), withArg0(cmd::MTRX, 0x01030203),
         false},
        {"PHONEBOOKDEL other name", withArg0(cmd::PHONEBOOKDEL, 0x41000000),
         withArg0(cmd::PHONEBOOKDEL, 0x42000000), false},
        {"CAMPRESETSET2 same preset", withArg0(cmd::CAMPRESETSET2, 0x00020001),
         withArg0(cmd::CAMPRESETSET2, 0x00020009), true},
        {"CAMPRESETSET2 other preset", withArg0(cmd::CAMPRESETSET2, 0x00020001),
         withArg0(cmd::CAMPRESETSET2, 0x00030001), false},
        {"BAUD always", withArg0(cmd::BAUD, 1), withArg0(cmd::BAUD, 2), true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.a->IsSameRequest(*c.b), c.same) << c.name;
}

TEST(KDPBinPacket, MatchHelpers) {
    // The wildcards, 255 for a channel and -1 for a device id, are given as the first argument
    // here.
    EXPECT_TRUE(CKDPBinPacket::ChannelsMatch(255, 4));
    EXPECT_TRUE(CKDPBinPacket::ChannelsMatch(4, 4));
    EXPECT_FALSE(CKDPBinPacket::ChannelsMatch(4, 5));
    EXPECT_TRUE(CKDPBinPacket::DeviceIdsMatch(-1, 3));
    EXPECT_TRUE(CKDPBinPacket::DeviceIdsMatch(3, 3));
    EXPECT_FALSE(CKDPBinPacket::DeviceIdsMatch(2, 3));
    EXPECT_TRUE(CKDPBinPacket::GroupsMatch(3, 1));
    EXPECT_FALSE(CKDPBinPacket::GroupsMatch(2, 1));
}

TEST(KDPBinPacket, TogglesAreFoundStoredAndApplied) {
    auto mute = NewKDPCommand(cmd::MUTE, 0);
    mute->SetAddress(4, group::kMic, 1);
    EXPECT_TRUE(mute->IsToggleArg(0));
    EXPECT_FALSE(mute->IsToggleArg(1));
    EXPECT_EQ(mute->GetToggleValue(), 1);
    // Changes the value part only; channel and group in the same word must survive.
    ASSERT_TRUE(mute->SetToggleValue(2));
    EXPECT_EQ(mute->GetChannel(), 4);
    EXPECT_EQ(mute->GetGroup(), group::kMic);
    EXPECT_EQ(mute->GetValue(), 2);
    // -1 means no toggle state: the call succeeds and leaves the 2 in place.
    EXPECT_TRUE(mute->SetToggleValue(-1));
    EXPECT_EQ(mute->GetValue(), 2);

    // The value is overwritten after storing, so that the 2 read below can only come from the
    // stored toggle. Applying with false keeps the stored value for another use, and with true
    // forgets it, which leaves -1.
    mute->StoreToggle();
    mute->SetAddress(4, group::kMic, 0);
    mute->ApplyStoredToggle(false);
    EXPECT_EQ(mute->GetValue(), 2);
    EXPECT_EQ(mute->GetStoredToggle(), 2);
    mute->ApplyStoredToggle(true);
    EXPECT_EQ(mute->GetStoredToggle(), -1);

    auto aec = NewKDPCommand(cmd::AEC, 0);  // fixed group: the value follows the channel
    EXPECT_TRUE(aec->IsToggleArg(0));
    auto gain = NewKDPCommand(cmd::GAIN, 0);
    EXPECT_FALSE(gain->IsToggleArg(0));
    // -1 also tells the caller that the command has no toggle at all.
    EXPECT_EQ(gain->GetToggleValue(), -1);
    EXPECT_FALSE(gain->SetToggleValue(1));
}

TEST(KDPBinPacket, SettingAToggleChangesOnlyItsOwnBytes) {
    struct ToggleCase {
        const char* name;
        std::uint16_t command;
        std::vector<std::uint32_t> before;
        int toggle;  // the first toggle's value in `before`
        int set;
        std::vector<std::uint32_t> after;
        bool valueWordIsToggle;  // IsToggleArg(-1)
    };
    // The toggle's place depends on the command: the value half of the address word for MUTE and
    // AEC, the second word for LVLREPORT, and the only word for FLOW.
    const ToggleCase cases[] = {
        {"mute", cmd::MUTE, {0x04030001}, 1, 0, {0x04030000}, true},
        {"mute of all channels and groups", cmd::MUTE, {0xFFFF0001}, 1, 2, {0xFFFF0002}, true},
        {"mute of a group without a letter", cmd::MUTE, {0x01040000}, 0, 1, {0x01040001}, true},
        // The meter type 3 has no letter: it stays 3.
        {"meter report", cmd::LVLREPORT, {0x01030003, 1}, 1, 0, {0x01030003, 0}, false},
        {"fixed group", cmd::AEC, {0x02030000}, 0, 1, {0x02030001}, true},
        {"not addressed", cmd::FLOW, {1}, 1, 0, {0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes frame = makeFrame(c.command, c.before);
        auto packet = NewKDPPacketFromBytes(frame.data(), frame.size());
        ASSERT_TRUE(packet && packet->IsValid());
        EXPECT_EQ(packet->IsToggleArg(-1), c.valueWordIsToggle);
        EXPECT_EQ(packet->GetToggleValue(), c.toggle);
        // Channel and group are read before the change, so the checks below compare the packet
        // with its own earlier state.
        const std::uint8_t channel = packet->GetChannel();
        const std::uint32_t group = packet->GetGroup();
        ASSERT_TRUE(packet->SetToggleValue(c.set));
        // makeFrame computes the sum afresh for the changed words, so this compares every byte and
        // also shows that the packet does not send its old checksum.
        EXPECT_EQ(frameOf(*packet), makeFrame(c.command, c.after));
        EXPECT_EQ(packet->GetToggleValue(), c.set);
        EXPECT_EQ(packet->GetChannel(), channel);
        EXPECT_EQ(packet->GetGroup(), group);
        // The value is the low half of the first word, so for the meter report it stays 3 although
        // the toggle in the second word changed.
        EXPECT_EQ(packet->GetValue(), static_cast<std::uint16_t>(c.after[0]));
    }

    // Without a toggle nothing changes, and the value word is no toggle.
    const Bytes gainFrame = makeFrame(cmd::GAIN, {0x0103012C});
    auto gain = NewKDPPacketFromBytes(gainFrame.data(), gainFrame.size());
    EXPECT_FALSE(gain->IsToggleArg(-1));
    EXPECT_FALSE(gain->SetToggleValue(1));
    EXPECT_EQ(frameOf(*gain), gainFrame);
    // Only -1 asks about the value word; another negative index is simply not a toggle.
    EXPECT_FALSE(gain->IsToggleArg(-2));
}
