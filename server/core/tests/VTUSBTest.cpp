#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/core/kdp/KDPCommandIds.h"
#include "server/core/pnp/DeviceRoot.h"
#include "server/core/tests/PnpTestSupport.h"
#include "server/core/tests/TransportTestSupport.h"
#include "server/core/transport/VTUSB.h"

namespace {

using pnp_test::TemporaryDeviceRoot;
using transport_test::RecordingListener;
using transport_test::Status;
using Block = std::vector<std::uint8_t>;

const std::string kQ45 = "USB\\VID_7A3C&PID_0017&REV_0100";

// The first block of a packet with `words` argument words after its header, for
// command `command`.
Block packetStart(std::uint16_t words, std::uint8_t fill, std::uint16_t command = kdp::cmd::LVL) {
    Block block(16, fill);
    block[0] = 0x40;
    block[6] = static_cast<std::uint8_t>(command >> 8);
    block[7] = static_cast<std::uint8_t>(command & 0xFF);
    block[8] = static_cast<std::uint8_t>(words >> 8);
    block[9] = static_cast<std::uint8_t>(words & 0xFF);
    return block;
}

// A packet's first block followed by `more` continuation blocks.
std::vector<Block> packet(std::uint16_t words, std::size_t more) {
    std::vector<Block> blocks{packetStart(words, 'p')};
    for (std::size_t i = 0; i < more; ++i)
        blocks.push_back(Block(16, static_cast<std::uint8_t>('a' + i % 26)));
    return blocks;
}

Block plain(std::uint8_t first, std::uint8_t fill) {
    Block block(16, fill);
    block[0] = first;
    return block;
}

std::string text(const std::vector<Block>& blocks) {
    std::string joined;
    for (const auto& block : blocks) joined.append(block.begin(), block.end());
    return joined;
}

// A USB transport on a device in a temporary root, with the device's end in hand.
class VTUSBTest : public ::testing::Test {
  public:
    void plugIn(bool openable = true) {
        path_ = root_.publish("usb-vid_7a3c-pid_0017", kQ45, openable);
        usb_ = std::make_unique<CVTUSB>(path_, backend_);
        usb_->SetCallback(&listener_);
        if (openable) {
            peer_ = root_.accept(path_);
            ASSERT_GE(peer_, 0);
        }
    }
    void TearDown() override {
        usb_.reset();
        if (peer_ >= 0) ::close(peer_);
    }
    // Nothing has reached the device's end.
    bool deviceHeardNothing() {
        pollfd ready = {peer_, POLLIN, 0};
        return ::poll(&ready, 1, 0) == 0;
    }

    TemporaryDeviceRoot root_;
    PnpDevice::CDeviceRoot backend_{root_.path()};
    std::string path_;
    RecordingListener listener_;
    std::unique_ptr<CVTUSB> usb_;
    int peer_ = -1;
};

TEST_F(VTUSBTest, BlocksAreJoinedIntoPacketsByTheHeadersWordCount) {
    struct Case {
        const char* name;
        std::vector<Block> blocks;
        std::vector<std::string> deliveries;
    };
    const Block tail1 = plain('b', 'b');
    const Block tail2 = plain('c', 'c');
    const Block stray = plain('s', 's');
    // A block that begins with the start byte yet is no header: its command id is 0x7878.
    const Block lookalike = plain(0x40, 'x');
    const Case cases[] = {
        // 12 bytes: whole in its block, delivered with the block's 4 bytes after it.
        {"a packet in one block", {packetStart(0, 'p')}, {text({packetStart(0, 'p')})}},
        // 12 + 7 words = 40 bytes: nothing until the third block, then all 48.
        {"a packet in three blocks",
         {packetStart(7, 'p'), tail1, tail2},
         {text({packetStart(7, 'p'), tail1, tail2})}},
        // Packets that end exactly on a block's end, and one word past it: a header
        // length off by a word delivers them a block early or late.
        {"1 word: 16 bytes, ending with its only block", packet(1, 0), {text(packet(1, 0))}},
        {"2 words: 20 bytes, one word into a second block", packet(2, 1), {text(packet(2, 1))}},
        {"5 words: 32 bytes, ending with its second block", packet(5, 1), {text(packet(5, 1))}},
        {"6 words: 36 bytes, one word into a third block", packet(6, 2), {text(packet(6, 2))}},
        // The largest frame, 100 words: 400 bytes in 25 blocks.
        {"97 words: the largest frame", packet(97, 24), {text(packet(97, 24))}},
        {"a continuation block that only begins with the start byte",
         {packetStart(7, 'p'), lookalike, tail2},
         {text({packetStart(7, 'p'), lookalike, tail2})}},
        // Each delivery empties the buffer: a stray goes on once, alone.
        {"a stray block before a packet",
         {stray, packetStart(0, 'p')},
         {text({stray}), text({packetStart(0, 'p')})}},
        {"a stray block after a packet",
         {packetStart(0, 'p'), stray},
         {text({packetStart(0, 'p')}), text({stray})}},
        // A header announcing more than a frame holds starts no packet: it goes on
        // alone, and what follows is not held back for it.
        {"a header of 98 words",
         {packetStart(98, 'h'), stray},
         {text({packetStart(98, 'h')}), text({stray})}},
        {"a header of 0xFFFF words",
         {packetStart(0xFFFF, 'h')},
         {text({packetStart(0xFFFF, 'h')})}},
        {"a header of command 0", {packetStart(1, 'h', 0)}, {text({packetStart(1, 'h', 0)})}},
        {"a header of command 220", {packetStart(1, 'h', 220)}, {text({packetStart(1, 'h', 220)})}},
        // A new header ends a packet cut short and starts its own.
        {"a header inside a packet",
         {packetStart(7, 'p'), tail1, packetStart(2, 'q'), tail2},
         {text({packetStart(2, 'q'), tail2})}},
    };
    plugIn();
    ASSERT_TRUE(usb_->Open(path_.c_str()));
    std::size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& block : c.blocks) ASSERT_TRUE(pnp_test::sendMessage(peer_, block));
        // A packet of its own behind each case shows that nothing more came of it.
        const Block mark = packetStart(0, 'z');
        ASSERT_TRUE(pnp_test::sendMessage(peer_, mark));
        auto expected = c.deliveries;
        expected.push_back(text({mark}));
        ASSERT_TRUE(listener_.waitFor([&] {
            const auto deliveries = listener_.deliveries();
            return deliveries.size() > seen && deliveries.back() == text({mark});
        }));
        const auto deliveries = listener_.deliveries();
        EXPECT_EQ(std::vector<std::string>(deliveries.begin() + static_cast<long>(seen),
                                           deliveries.end()),
                  expected);
        seen = deliveries.size();
    }
}

TEST_F(VTUSBTest, OpenAndCloseReportTheLinkAndAClosedTransportWritesNothing) {
    plugIn();
    EXPECT_EQ(usb_->GetConnectionType(), kVTConnectionUsb);
    ASSERT_TRUE(usb_->Open(path_.c_str()));
    EXPECT_EQ(usb_->GetState(), kVTStateOpen);
    const std::string packet(40, 'w');
    EXPECT_EQ(usb_->Write(packet.data(), 40), 40);
    const auto written = pnp_test::receiveMessage(peer_);
    EXPECT_EQ(std::string(written.begin(), written.end()), packet);

    EXPECT_TRUE(usb_->Close());
    EXPECT_EQ(usb_->Write(packet.data(), 40), 0);
    EXPECT_TRUE(deviceHeardNothing());
    EXPECT_EQ(listener_.statuses(), (std::vector<Status>{{4, 207}, {2, 103}, {4, 206}}));
}

TEST_F(VTUSBTest, TheLinkIsLostOnceWhicheverWayTheDeviceFails) {
    struct Case {
        const char* name;
        std::function<void(VTUSBTest&)> fail;
        int writeAnswer;  // what the failing write answered, when a write failed
    };
    const Case cases[] = {
        {"the device is unplugged", [](VTUSBTest& t) { t.root_.unplug(t.path_); }, 0},
        {"the device closes its end", [](VTUSBTest& t) { ::shutdown(t.peer_, SHUT_RDWR); }, 0},
        {"a read is short",
         [](VTUSBTest& t) { ASSERT_TRUE(pnp_test::sendMessage(t.peer_, Block(5, 1))); }, 0},
        {"a write fails",
         [](VTUSBTest& t) {
             // More than a device message can hold.
             const std::vector<std::uint8_t> huge(4 << 20, 0x40);
             EXPECT_EQ(t.usb_->Write(huge.data(), static_cast<int>(huge.size())), -1);
         },
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        listener_.clearStatuses();
        plugIn();
        ASSERT_TRUE(usb_->Open(path_.c_str()));
        c.fail(*this);
        ASSERT_TRUE(listener_.waitStatus({4, 206}));
        EXPECT_EQ(usb_->GetState(), kVTStateClosed);
        EXPECT_EQ(usb_->Write("x", 1), 0);
        usb_.reset();  // joins the reader and the monitor
        EXPECT_EQ(listener_.statuses(), (std::vector<Status>{{4, 207}, {2, 103}, {4, 206}}));
        ::close(peer_);
        peer_ = -1;
        if (std::filesystem::exists(path_)) root_.unplug(path_);
    }
}

TEST_F(VTUSBTest, ADeviceThatNeverOpenedFailsTheOpen) {
    plugIn(false);
    EXPECT_FALSE(usb_->Open(path_.c_str()));
    EXPECT_EQ(usb_->GetState(), kVTStateClosed);
    EXPECT_EQ(usb_->Write("x", 1), 0);
    EXPECT_TRUE(listener_.statuses().empty());
}

}  // namespace
