#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/core/kdp/KDPCommandIds.h"
#include "sim/unit/SimFirmwareUpload.h"
#include "sim/unit/SimUnit.h"

namespace sim {
namespace {

constexpr std::uint8_t kFirmwareChannel = 3;

// Block `item` of `total` of an upload, as the server writes it: the address word, then
// the data.
SimFrame Block(std::uint8_t item, std::uint8_t total, const Bytes& data) {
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
    if (!frame) return {};
    EXPECT_EQ(frame->command, kdp::cmd::DUPDATE);
    std::string text;
    for (std::size_t i = 0; i < SimFirmwareUpload::kTextChars; ++i) {
        const auto byte = static_cast<char>(frame->word(1 + i / 4) >> (24 - 8 * (i % 4)));
        if (byte == '\0') break;
        text.push_back(byte);
    }
    return {frame->word(0), text};
}

TEST(SimFirmwareUploadTest, EachBlockIsAnsweredAndFollowedByItsProgress) {
    SimUnit unit;
    const std::vector<Bytes> blocks = {{1, 2, 3}, {4, 5}, {6}, {7, 8, 9, 10}};
    std::vector<std::uint32_t> words;
    std::string last;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const SimAction action = unit.handleFrame(Block(
            static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(blocks.size()), blocks[i]));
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
    EXPECT_EQ(dropped, (std::vector<bool>{false, false, true, false}));
    // The next upload goes through.
    for (std::uint8_t item = 1; item <= 4; ++item)
        EXPECT_FALSE(unit.handleFrame(Block(item, 4, {item})).dropLink);
    EXPECT_EQ(unit.fault(), SimFault::kNone);
}

// The upload knows only who reports; a unit passes its own device type and id.
TEST(SimFirmwareUploadTest, ProgressComesFromItsReporter) {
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
    block.deviceType = kModelQ47;
    block.deviceId = 5;
    const SimAction action = unit.handleFrame(block);
    ASSERT_EQ(action.replies.size(), 2u);
    const auto fromUnit = SimFrame::decode(action.replies[1].data(), action.replies[1].size());
    ASSERT_TRUE(fromUnit);
    EXPECT_EQ(fromUnit->deviceType, kModelQ47);
    EXPECT_EQ(fromUnit->deviceId, 5);
}

TEST(SimFirmwareUploadTest, OtherWritesReportNothing) {
    SimUnit unit;
    SimFrame settings = Block(1, 1, {9});
    settings.setWord(0, (std::uint32_t{1} << 24) | (std::uint32_t{9} << 16) | 0x0101);
    EXPECT_EQ(unit.handleFrame(settings).replies.size(), 1u);
}

}  // namespace
}  // namespace sim
