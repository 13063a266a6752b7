#include <gtest/gtest.h>

#include <string>

#include "server/core/kdp/KDPCommandIds.h"
#include "sim/unit/SimChannelDevice.h"
#include "sim/unit/SimQ45.h"
#include "sim/unit/SimUnit.h"

namespace sim {
namespace {

// The maker, model and kind of device set on a channel are kept in its page, where a
// later read finds them; other channels and other groups stay as they were.
class SimChannelDeviceTest : public ::testing::Test {
  protected:
    SimChannelDeviceTest() {
        SimQ45::load(unit_, false);
        SimChannelDevice::attach(unit_);
    }
    void Set(std::uint16_t command, std::uint8_t channel, std::uint8_t group, std::uint16_t value,
             const std::string& text = {}) {
        SimFrame frame;
        frame.deviceType = unit_.deviceType();
        frame.command = command;
        frame.setWord(0, (std::uint32_t{channel} << 24) | (std::uint32_t{group} << 16) | value);
        if (!text.empty()) {
            Bytes label(32, 0);
            std::copy(text.begin(), text.end(), label.begin());
            frame.body.insert(frame.body.end(), label.begin(), label.end());
        }
        unit_.handleFrame(frame);
    }
    std::string Text(std::uint8_t channel, std::uint8_t group, std::size_t at) const {
        const Bytes page = unit_.block(channel, group);
        std::string text;
        for (std::size_t i = at; i < at + 33 && page.at(i) != 0; ++i)
            text += static_cast<char>(page[i]);
        return text;
    }

    SimUnit unit_{SimUnitConfig{}};
};

TEST_F(SimChannelDeviceTest, MakerModelAndKindLandInTheChannelsPage) {
    const Bytes otherMic = unit_.block(1, 3);
    Set(kdp::cmd::MANUFACTURER, 2, 3, 0, "Generic");
    Set(kdp::cmd::DEVICE, 2, 3, 0, "PTT Microphone");
    Set(kdp::cmd::DEVICETYPE, 2, 3, 6);
    EXPECT_EQ(Text(2, 3, 40), "Generic");
    EXPECT_EQ(Text(2, 3, 73), "PTT Microphone");
    EXPECT_EQ(unit_.block(2, 3).at(132), 6);
    EXPECT_EQ(unit_.block(1, 3), otherMic);

    // A line input and an output keep the kind at 113; a shorter text clears the rest.
    Set(kdp::cmd::DEVICETYPE, 1, 7, 4);
    Set(kdp::cmd::DEVICETYPE, 3, 2, 2);
    EXPECT_EQ(unit_.block(1, 7).at(113), 4);
    EXPECT_EQ(unit_.block(3, 2).at(113), 2);
    Set(kdp::cmd::MANUFACTURER, 2, 3, 0, "Acme");
    EXPECT_EQ(Text(2, 3, 40), "Acme");

    // The unit's own record (group 9) has no such fields.
    const Bytes record = unit_.block(0, 9);
    Set(kdp::cmd::MANUFACTURER, 0, 9, 0, "Generic");
    EXPECT_EQ(unit_.block(0, 9), record);
}

}  // namespace
}  // namespace sim
