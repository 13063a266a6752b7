/*
 * Tests a simulated unit's USB side at two levels: the cutting of a byte stream into 16-byte
 * blocks, and a running device reached through files under a temporary root. In the second case a
 * request goes from an encoded SimFrame through the device's "io" socket to the unit, and the
 * answer comes back as blocks that are gathered until they hold a frame. A device has to be
 * started before its path is connected to, and is stopped before its root is deleted.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/Eventually.h"
#include "server/core/kdp/KDPCommandIds.h"
#include "sim/unit/SimFrame.h"
#include "sim/unit/SimUnit.h"
#include "sim/unit/SimUsbDevice.h"

namespace {

using sim::Bytes;
using sim::SimFrame;
using sim::SimUsbDevice;

// A frame takes 12 bytes plus 4 for each word, so 0 words give 12 bytes and 7 give 40. The body is
// filled with 0x11 so that it can't be mistaken for zero padding.
Bytes frameWithWords(std::size_t words) {
    SimFrame frame;
    frame.deviceType = sim::kModelQ47;
    frame.command = kdp::cmd::GAIN;
    frame.body.assign(words * 4, 0x11);
    return frame.encode();
}

Bytes join(const std::vector<Bytes>& blocks) {
    Bytes joined;
    for (const auto& block : blocks) joined.insert(joined.end(), block.begin(), block.end());
    return joined;
}

// A device's "io" socket, connected as the host connects to it.
int connectToDevice(const SimUsbDevice& device) {
    // A SOCK_SEQPACKET socket keeps message borders: one send arrives as one message, not as part
    // of a stream.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path holds only about a hundred bytes, which a long temporary root could exceed. Going
    // through the open folder's descriptor keeps the name short, so the folder must stay open
    // until connect has resolved it.
    const int folder = ::open(device.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/io", folder);
    const int connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(folder);
    if (connected != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(SimUsbDevice, FramesGoOutPaddedToWholeBlocks) {
    const Bytes small = frameWithWords(0);  // 12 bytes
    const Bytes large = frameWithWords(7);  // 40 bytes
    Bytes stream = {0x00, 0x07};            // no frame starts here
    stream.insert(stream.end(), small.begin(), small.end());
    stream.insert(stream.end(), large.begin(), large.end());
    stream.insert(stream.end(), small.begin(), small.begin() + 5);  // the rest comes later

    const auto blocks = SimUsbDevice::blocksOf(stream);
    // The 12-byte frame fills one block and the 40-byte frame three (48 bytes); the two stray
    // bytes and the unfinished frame add none.
    ASSERT_EQ(blocks.size(), 4u);
    for (const auto& block : blocks) EXPECT_EQ(block.size(), 16u);
    Bytes expected = small;
    // Padding follows each frame, so the large one starts at offset 16 and ends at 56, then zeros
    // run to 64.
    expected.resize(16, 0);
    expected.insert(expected.end(), large.begin(), large.end());
    expected.resize(64, 0);
    EXPECT_EQ(join(blocks), expected);
    // The frame in progress waits for its rest.
    EXPECT_EQ(stream, Bytes(small.begin(), small.begin() + 5));
}

TEST(SimUsbDevice, PlugsInUnderTheRootAndTakesItselfAwayAtStop) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vantorel-simusb-XXXXXX").string();
    const std::filesystem::path root = ::mkdtemp(pattern.data());
    sim::SimUnitConfig config;
    config.model = sim::kModelQ45;
    config.uid = 0x0000BEEF;
    sim::SimUnit unit(config);
    SimUsbDevice device(unit);
    ASSERT_TRUE(device.start(root.string()));
    EXPECT_EQ(device.path(), (root / "audio" / "usb-vid_7a3c-pid_0017-0000beef").string());
    std::ifstream id(device.path() + "/hardware_id");
    std::stringstream text;
    text << id.rdbuf();
    EXPECT_EQ(text.str(), "USB\\VID_7A3C&PID_0017&REV_0100\n");

    // A UID request written whole is answered in blocks.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const int folder = ::open(device.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/io", folder);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(folder);
    SimFrame request;
    request.flags = SimFrame::kFlagRequest;
    request.deviceType = sim::kModelQ45;
    request.command = kdp::cmd::UID;
    const Bytes bytes = request.encode();
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
    Bytes answer;
    // An answer may span several blocks, so they are collected until a whole frame is found; its
    // start and length then leave the padding out.
    while (true) {
        pollfd ready = {fd, POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 5000), 1);
        // Larger than a block on purpose: a 16-byte buffer would cut an oversized message down to
        // 16 and hide it from the size check.
        std::uint8_t block[64];
        const ssize_t got = ::recv(fd, block, sizeof block, 0);
        ASSERT_EQ(got, 16);
        answer.insert(answer.end(), block, block + got);
        const auto found = SimFrame::find(answer.data(), answer.size());
        if (found.scan == SimFrame::Scan::kFrame) {
            const auto frame = SimFrame::decode(answer.data() + found.start, found.length);
            ASSERT_TRUE(frame.has_value());
            EXPECT_EQ(frame->command, kdp::cmd::UID);
            EXPECT_EQ(frame->word(0), 0x0000BEEFu);
            break;
        }
    }

    device.stop();
    // The "audio" folder itself has to remain, since is_empty throws on a missing path.
    EXPECT_TRUE(std::filesystem::is_empty(root / "audio"));
    // The host sees its device end.
    pollfd ended = {fd, POLLIN, 0};
    ASSERT_EQ(::poll(&ended, 1, 5000), 1);
    std::uint8_t none[16];
    // Zero means the connection has ended; a leftover answer block would give a positive count.
    EXPECT_EQ(::recv(fd, none, sizeof none, 0), 0);
    ::close(fd);
    std::filesystem::remove_all(root);
}

// The host may write its last setting and let go at once: the unit still reads it.
TEST(SimUsbDevice, AFrameWrittenJustBeforeTheHostLetsGoReachesTheUnit) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vantorel-simusb-XXXXXX").string();
    const std::filesystem::path root = ::mkdtemp(pattern.data());
    sim::SimUnitConfig config;
    config.model = sim::kModelQ47;
    sim::SimUnit unit(config);
    // Guards the list shared by the sink and the waiting test. Both are declared before the
    // device, so they outlive it even when a failed assertion leaves the test early.
    std::mutex seenMutex;
    std::vector<Bytes> received;
    unit.setWireSink([&](const char* direction, const std::uint8_t* data, std::size_t size) {
        // Counts only what the unit receives, so its own replies don't disturb the total.
        if (std::string(direction) != "recv") return;
        std::lock_guard lock(seenMutex);
        received.emplace_back(data, data + size);
    });
    SimUsbDevice device(unit);
    ASSERT_TRUE(device.start(root.string()));

    // Repeated because the order in which data and hang-up are noticed can differ between runs.
    // Each round also needs the device to accept a new connection after the last one closed.
    for (int round = 0; round < 20; ++round) {
        const int fd = connectToDevice(device);
        ASSERT_GE(fd, 0);
        const Bytes frame = frameWithWords(2);
        ASSERT_EQ(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(frame.size()));
        ::close(fd);
        const auto heard = [&] {
            std::lock_guard lock(seenMutex);
            // The list is never cleared, so round 0 waits for 1 entry and round 19 for 20; a lost
            // frame leaves the count short.
            return received.size() == static_cast<std::size_t>(round) + 1;
        };
        ASSERT_TRUE(platform::testing::eventually(heard)) << "round " << round;
    }
    device.stop();
    std::filesystem::remove_all(root);
}

}  // namespace
