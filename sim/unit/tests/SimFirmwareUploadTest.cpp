/*
 * Feeds firmware uploads to a simulated unit block by block and checks its answers, the bytes it
 * keeps, a link drop on the way and the version it reports afterwards. Block builds the frame of
 * one block, and handleFrame returns the replies, the second of which Decode turns into a progress
 * word and text. For whole archives, Image and Archive build the bytes, Upload cuts them into
 * blocks and RecordVersion reads the result from the unit's record. Blocks must go in ascending
 * order to one unit, which gathers them; each test makes units of its own, so nothing carries over
 * between tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/core/kdp/KDPCommandIds.h"
#include "sim/unit/SimFirmwareUpload.h"
#include "sim/unit/SimQ45.h"
#include "sim/unit/SimQ47.h"
#include "sim/unit/SimUnit.h"

namespace sim {
namespace {

constexpr std::uint8_t kFirmwareChannel = 3;

// Block `item` of `total` of an upload, as the server writes it: the address word, then
// the data.
SimFrame Block(std::uint8_t item, std::uint8_t total, const Bytes& data) {
    // The low half of the word holds total and item: block 2 of 4 gives 0x0402. Each has one byte,
    // so an upload has at most 255 blocks. The channel is the top byte here, whereas the progress
    // word starts with the group.
    SimFrame frame;
    frame.deviceType = kModelQ45;
    frame.command = kdp::cmd::PUTGET;
    frame.flags = 0x02;
    frame.setWord(0, (std::uint32_t{kFirmwareChannel} << 24) |
                         (std::uint32_t{SimFirmwareUpload::kUploadGroup} << 16) |
                         (std::uint32_t{total} << 8) | item);
    frame.body.insert(frame.body.end(), data.begin(), data.end());
    return frame;
}

struct Progress {
    std::uint32_t word;
    std::string text;
};

Progress Decode(const Bytes& bytes) {
    const auto frame = SimFrame::decode(bytes.data(), bytes.size());
    EXPECT_TRUE(frame);
    // ASSERT_TRUE works only in functions that return void, so a frame that cannot be decoded is
    // recorded as a failure above and given back as an empty Progress.
    if (!frame) return {};
    EXPECT_EQ(frame->command, kdp::cmd::DUPDATE);
    std::string text;
    for (std::size_t i = 0; i < SimFirmwareUpload::kTextChars; ++i) {
        // The text starts at word 1, four characters to a word, highest byte first. Character 5 is
        // in word 2, shifted down by 16.
        const auto byte = static_cast<char>(frame->word(1 + i / 4) >> (24 - 8 * (i % 4)));
        if (byte == '\0') break;
        text.push_back(byte);
    }
    return {frame->word(0), text};
}

TEST(SimFirmwareUploadTest, EachBlockIsAnsweredAndFollowedByItsProgress) {
    SimUnit unit;
    // The lengths 3, 2, 1 and 4 differ, so the ten bytes expected at the end also show that blocks
    // are joined in order and without padding.
    const std::vector<Bytes> blocks = {{1, 2, 3}, {4, 5}, {6}, {7, 8, 9, 10}};
    // The low byte is the share done in percent: 1 of 4 is 25 (0x19), then 50 (0x32), 75 (0x4B)
    // and 100 (0x64). The byte above it is 0x01 until the last block, which brings 0xFF.
    std::vector<std::uint32_t> words;
    std::string last;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const SimAction action = unit.handleFrame(Block(
            static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(blocks.size()), blocks[i]));
        // Stops the test here if a reply is missing, because replies[1] is read below.
        ASSERT_EQ(action.replies.size(), 2u);
        EXPECT_FALSE(action.dropLink);
        const Progress progress = Decode(action.replies[1]);
        words.push_back(progress.word);
        last = progress.text;
    }
    // Group 15, channel 3, status and percent, byte by byte.
    EXPECT_EQ(words, (std::vector<std::uint32_t>{0x0F030119, 0x0F030132, 0x0F03014B, 0x0F03FF64}));
    EXPECT_EQ(last, "SUCCESS");
    EXPECT_EQ(unit.block(kFirmwareChannel, SimFirmwareUpload::kUploadGroup),
              (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(SimFirmwareUploadTest, TheLinkDropsOncePastTheMiddle) {
    SimUnit unit;
    unit.setFault(SimFault::kDropInUpload);
    std::vector<bool> dropped;
    for (std::uint8_t item = 1; item <= 4; ++item)
        dropped.push_back(unit.handleFrame(Block(item, 4, {item})).dropLink);
    // Block 2 of 4 is exactly the middle, so block 3 is the first one past it. The fault is used
    // up there, and block 4 no longer drops the link.
    EXPECT_EQ(dropped, (std::vector<bool>{false, false, true, false}));
    // The next upload goes through.
    for (std::uint8_t item = 1; item <= 4; ++item)
        EXPECT_FALSE(unit.handleFrame(Block(item, 4, {item})).dropLink);
    EXPECT_EQ(unit.fault(), SimFault::kNone);
}

// The upload knows only who reports; a unit passes its own device type and id.
TEST(SimFirmwareUploadTest, ProgressComesFromItsReporter) {
    // Called without a unit: type and id come from the reporter, although the block itself is
    // written for kModelQ45.
    const Bytes alone = SimFirmwareUpload::Progress({kModelNimbra, 7}, Block(1, 2, {1}));
    const auto report = SimFrame::decode(alone.data(), alone.size());
    ASSERT_TRUE(report);
    EXPECT_EQ(report->deviceType, kModelNimbra);
    EXPECT_EQ(report->deviceId, 7);

    SimUnitConfig config;
    config.model = kModelQ47;
    config.deviceId = 5;
    SimUnit unit(config);
    SimFrame block = Block(1, 2, {1});
    // Block always writes kModelQ45, so the frame is given this unit's type and id.
    block.deviceType = kModelQ47;
    block.deviceId = 5;
    const SimAction action = unit.handleFrame(block);
    ASSERT_EQ(action.replies.size(), 2u);
    const auto fromUnit = SimFrame::decode(action.replies[1].data(), action.replies[1].size());
    ASSERT_TRUE(fromUnit);
    EXPECT_EQ(fromUnit->deviceType, kModelQ47);
    EXPECT_EQ(fromUnit->deviceId, 5);
}

// A firmware archive of the items (name, image), as the Firmware Loader sends it whole.
Bytes Archive(const std::vector<std::pair<std::string, Bytes>>& items) {
    // A header of four bytes ends in the item count. Each item is a name length in one byte, the
    // name, eight bytes of date and time, the image length in four bytes with the highest first,
    // and the image. A length of 708 is written 00 00 02 C4.
    Bytes bytes{0x05, 0x87, 0x00, static_cast<std::uint8_t>(items.size())};
    for (const auto& [name, image] : items) {
        bytes.push_back(static_cast<std::uint8_t>(name.size()));
        bytes.insert(bytes.end(), name.begin(), name.end());
        const Bytes dateTime{0, 0x07, 0xEA, 12, 1, 9, 0, 0};
        bytes.insert(bytes.end(), dateTime.begin(), dateTime.end());
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<std::uint8_t>(image.size() >> shift));
        bytes.insert(bytes.end(), image.begin(), image.end());
    }
    return bytes;
}

// The version follows the four letters directly. With the default payload an image is longer than
// one 384-byte block, so an upload spreads it over several.
Bytes Image(const Bytes& version, std::size_t payload = 700) {
    Bytes image{'Z', 'M', 'B', 'N'};
    image.insert(image.end(), version.begin(), version.end());
    for (std::size_t i = 0; i < payload; ++i) image.push_back(static_cast<std::uint8_t>(i));
    return image;
}

// Uploads `data` as the firmware in blocks of 384 bytes; the last block's progress, and
// in `after` what the unit sends behind it.
std::string Upload(SimUnit& unit, const Bytes& data, std::uint8_t channel,
                   std::vector<Bytes>& after) {
    const std::size_t size = 384;
    // Rounds up, so a remainder gets a block of its own: 2206 bytes make 6 blocks, the last with
    // 286 bytes.
    const auto total = static_cast<std::uint8_t>((data.size() + size - 1) / size);
    std::string last;
    for (std::uint8_t item = 1; item <= total; ++item) {
        const std::size_t begin = (item - 1) * size;
        SimFrame block =
            Block(item, total,
                  Bytes(data.begin() + static_cast<long>(begin),
                        data.begin() + static_cast<long>(std::min(data.size(), begin + size))));
        block.deviceType = unit.deviceType();
        // Replaces only the channel in the top byte; group, total and item stay as Block set them.
        block.setWord(0, (block.word(0) & 0x00FFFFFFu) | (std::uint32_t{channel} << 24));
        const SimAction action = unit.handleFrame(block);
        if (action.replies.size() >= 2) last = Decode(action.replies[1]).text;
        // Assigned anew for each block, so only what follows the last one remains. The minimum
        // keeps the start inside the list when there are fewer than two replies.
        after.assign(action.replies.begin() + std::min<long>(2, std::ssize(action.replies)),
                     action.replies.end());
    }
    return last;
}

// The firmware version bytes of the Q45's and the Q47's own record.
Bytes RecordVersion(const SimUnit& unit) {
    constexpr long kVersionAt = 25;
    const Bytes record = unit.block(0, 9);
    return Bytes(record.begin() + kVersionAt, record.begin() + kVersionAt + 4);
}

// After a whole upload the unit runs the firmware it was sent: its record names the
// version of its own model's image, and the unit reports that record; an archive without
// that image, another channel's upload or a broken archive leave the version as it was.
TEST(SimFirmwareUploadTest, AWholeUploadLeavesTheUnitReportingTheUploadedVersion) {
    const Bytes both = Archive({{"ORVANTAm7xOS.xrw", Image({5, 1, 0, 2})},
                                {"OrvantaM9Xos.xrw", Image({6, 2, 0, 9})},
                                {"config.xrw", Image({1})}});
    struct Case {
        const char* name;
        SimModel model;
        Bytes archive;
        std::uint8_t channel;
        Bytes version;  // empty: the factory's
    };
    // Cut at 40 bytes, the archive ends 7 bytes into its first image, after the four letters and
    // three of the four version bytes. In the last case the fourth letter is X instead of N.
    const Case cases[] = {
        {"Q47", kModelQ47, both, kFirmwareChannel, {5, 1, 0, 2}},
        {"Q45", kModelQ45, both, kFirmwareChannel, {6, 2, 0, 9}},
        {"no image of its own",
         kModelQ47,
         Archive({{"OrvantaM9Xos.xrw", Image({6, 2, 0, 9})}}),
         kFirmwareChannel,
         {}},
        {"the skin", kModelQ47, both, 2, {}},
        {"cut short", kModelQ47, Bytes(both.begin(), both.begin() + 40), kFirmwareChannel, {}},
        {"no magic",
         kModelQ47,
         Archive({{"OrvantaM7Xos.xrw", Bytes{'Z', 'M', 'B', 'X', 5, 1, 0, 2}}}),
         kFirmwareChannel,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimUnitConfig config;
        config.model = c.model;
        SimUnit unit(config);
        if (c.model == kModelQ47)
            SimQ47::load(unit);
        else
            SimQ45::load(unit, false);
        const Bytes factory = RecordVersion(unit);
        std::vector<Bytes> after;
        // SUCCESS is expected in every case: it tells that all blocks arrived, not that the
        // archive held a usable image.
        EXPECT_EQ(Upload(unit, c.archive, c.channel, after), "SUCCESS");
        EXPECT_EQ(RecordVersion(unit), c.version.empty() ? factory : c.version);
        if (c.version.empty()) {
            EXPECT_TRUE(after.empty());
            continue;
        }
        // The record as a PUTGET report of channel 0, group 9, whole.
        ASSERT_EQ(after.size(), 1u);
        const auto report = SimFrame::decode(after[0].data(), after[0].size());
        ASSERT_TRUE(report);
        EXPECT_EQ(report->command, kdp::cmd::PUTGET);
        EXPECT_FALSE(report->isRequest());
        EXPECT_EQ(report->deviceType, c.model);
        // Channel 0, group 9, then total 1 and item 1: the whole record in one block.
        EXPECT_EQ(report->word(0), 0x00090101u);
        const Bytes record = unit.block(0, 9);
        // The body starts with the four bytes of the address word, so the record begins at 4.
        EXPECT_TRUE(std::equal(record.begin(), record.end(), report->body.begin() + 4));
    }
}

// Group 9 on channel 1 is no upload, so the write gets its one answer and no progress behind it.
TEST(SimFirmwareUploadTest, OtherWritesReportNothing) {
    SimUnit unit;
    SimFrame settings = Block(1, 1, {9});
    settings.setWord(0, (std::uint32_t{1} << 24) | (std::uint32_t{9} << 16) | 0x0101);
    EXPECT_EQ(unit.handleFrame(settings).replies.size(), 1u);
}

}  // namespace
}  // namespace sim
