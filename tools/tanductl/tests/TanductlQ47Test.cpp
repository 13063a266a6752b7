#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "idl/TANDUServeLib.h"
#include "platform/rpc/RpcPaths.h"
#include "platform/rpc/UnixSocket.h"
#include "platform/rpc/tests/RpcTestEnvironment.h"
#include "platform/testing/Eventually.h"
#include "server/app/tests/ServerFixture.h"
#include "tools/tanductl/tests/TanductlWorld.h"

namespace {

using namespace tanductl_e2e;

// The Q47 on the road of every model.
using TanductlQ47 = TanductlUnitTest;

class SimulatedQ47 : public SimulatedUnit {
  public:
    explicit SimulatedQ47(const std::filesystem::path& wireLog, const std::string& fault = {})
        : SimulatedUnit("Q47", wireLog,
                        fault.empty() ? std::vector<std::string>{}
                                      : std::vector<std::string>{"--fault", fault}) {}
};

// CAMSWITCHLAG (76) to the Q47 with 50 hundredths of a second.
constexpr const char* kSwitchDelayFrame = "recv 400000201300004c0001539f00000032\n";

std::uint32_t Le32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The records of a saved document: (type id, data), each after its sum checked.
struct DocumentRecord {
    std::uint32_t type = 0;
    std::string data;
};

std::vector<DocumentRecord> ReadDocument(const std::string& file) {
    std::vector<DocumentRecord> records;
    // Header: magic, version 1, kind 2 (Q47), format 1.0, payload at 14, second magic.
    EXPECT_GE(file.size(), 22u);
    if (file.size() < 22) return records;
    EXPECT_EQ(file.substr(0, 14), std::string("\xAF\xBE\xAD\xDE\x01\x02\x00\x01\x0E\x00"
                                              "\xEF\xBE\xAD\xDE",
                                              14));
    EXPECT_EQ(Le32(file, 14), 0xFF88FF88u);
    const std::uint32_t count = Le32(file, 18);
    std::size_t at = 22;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Type id, four address keys, length, data, byte sum of the data.
        if (at + 24 > file.size()) {
            ADD_FAILURE() << "record " << i << " is cut off";
            break;
        }
        DocumentRecord record;
        record.type = Le32(file, at);
        const std::uint32_t length = Le32(file, at + 20);
        if (at + 24 + length + 4 > file.size()) {
            ADD_FAILURE() << "record " << i << " is cut off";
            break;
        }
        record.data = file.substr(at + 24, length);
        std::uint32_t sum = 0;
        for (unsigned char c : record.data) sum += c;
        EXPECT_EQ(Le32(file, at + 24 + length), sum) << "record " << i;
        at += 24 + length + 4;
        records.push_back(std::move(record));
    }
    EXPECT_EQ(at, file.size());
    return records;
}

TEST_F(TanductlQ47, AClientChangesALiveUnitAndAnotherSeesIt) {
    ASSERT_TRUE(registered_);
    const auto wireLog = File("wire.log");
    SimulatedQ47 unit(wireLog);
    ASSERT_FALSE(unit.connection().empty());

    // The second client watches mic 1 once the unit is read.
    ChildProcess watcher({Program("tanductl"), "-c",
                          ConnectAndRead(unit.connection()) +
                              "m = q.TANDUMic(1)\nadvise m\nready = 1\nprint ready\n"
                              "wait DataChanged(PRP_GAIN) 30\nprint m.Gain\n"});
    std::vector<std::string> watched;
    while (auto line = watcher.readLine(60000)) {
        watched.push_back(*line);
        if (*line == "ready = 1" || line->starts_with("error")) break;
    }
    ASSERT_EQ(watched.back(), "ready = 1") << Joined(watched);

    const auto document = File("board room.q47");
    ChildProcess client({Program("tanductl"), "-c",
                         ConnectAndRead(unit.connection()) +
                             "m = q.TANDUMic(1)\nm.Gain = 3.0\nprint m.Gain\n"
                             "q.SaveDocument(\"" +
                             document.string() + "\", true)\n"});
    const auto lines = Lines(client);
    EXPECT_EQ(client.wait(), 0) << Joined(lines);
    EXPECT_EQ(Count(lines, "m.Gain = 3"), 1u) << Joined(lines);
    EXPECT_EQ(Count(lines, "AsyncError"), 0u) << Joined(lines);

    // The unit got exactly this frame: GAIN, absolute, Q47, mic 1 (group 3), 300.
    const std::string log = ServerWorld::readFile(wireLog);
    EXPECT_NE(log.find("recv 4000002013000005000155550103012c\n"), std::string::npos) << log;

    // The setter raises no event and the unit's echo is dropped as an echo; the other
    // client hears of the change as DataChanged, the unit reporting it to every session.
    const auto rest = Lines(watcher);
    EXPECT_EQ(watcher.wait(), 0) << Joined(rest);
    EXPECT_EQ(Count(rest, "event m DataChanged(49)"), 1u) << Joined(rest);
    EXPECT_EQ(Count(rest, "m.Gain = 3"), 1u) << Joined(rest);

    // The document: its header and every record's sum check out, and mic 1's record
    // holds the new gain (300 hundredths of a dB, little-endian, at offset 37).
    const auto records = ReadDocument(ServerWorld::readFile(document));
    EXPECT_GT(records.size(), 20u);
    const auto unitRecord = std::count_if(records.begin(), records.end(), [](const auto& r) {
        return r.type == 2 && r.data.find("Boardroom") != std::string::npos;
    });
    EXPECT_EQ(unitRecord, 1);
    const auto mic1 = std::find_if(records.begin(), records.end(), [](const auto& r) {
        return r.data.size() >= 136 && r.data.compare(4, 12, std::string("Mic Input 1\0", 12)) == 0;
    });
    ASSERT_NE(mic1, records.end());
    EXPECT_EQ(mic1->data.substr(37, 2), std::string("\x2C\x01", 2));
}

// The unit records (PUTGET of channel 0, group 9: 363 bytes from their size word) in
// the frames of `direction` of a wire log.
std::vector<std::vector<std::uint8_t>> WireRecords(const std::string& log,
                                                   const std::string& direction) {
    std::vector<std::vector<std::uint8_t>> records;
    std::size_t at = 0;
    while (at < log.size()) {
        std::size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with(direction + " ")) continue;
        const std::size_t start = line.find("0000016b");
        if (start == std::string::npos || line.size() < start + 363 * 2) continue;
        std::vector<std::uint8_t> record;
        for (std::size_t i = 0; i < 363; ++i)
            record.push_back(
                static_cast<std::uint8_t>(std::stoul(line.substr(start + 2 * i, 2), nullptr, 16)));
        records.push_back(std::move(record));
    }
    return records;
}

// A unit's settings pasted onto another connected unit reach it with the target's own
// id, version and network block: never the source's static address.
TEST_F(TanductlQ47, PasteOntoAnotherUnitSendsItsOwnIdentityAndNetwork) {
    ASSERT_TRUE(registered_);
    SimulatedUnit source("Q47", File("a.log"), {"--uid", "A0A0"});
    const auto targetLog = File("b.log");
    SimulatedUnit target("Q47", targetLog, {"--uid", "B0B0"});
    ASSERT_FALSE(source.connection().empty());
    ASSERT_FALSE(target.connection().empty());
    auto connect = [](const std::string& name, const std::string& connection) {
        return name + " = new TANDUServe.TANDUQ47\nadvise " + name + "\n" + name +
               ".ConnectionType = CONN_TCP\n" + name + ".ConnectionString = \"" + connection +
               "\"\n" + name + ".AsyncConnect\nwait QualityChanged(QUALITY_CURRENT) 20\n";
    };
    ChildProcess client({Program("tanductl"), "-c",
                         connect("a", source.connection()) +
                             "a.DHCP = false\na.IPAddr = \"10.1.2.3\"\n"
                             "a.Subnet = \"255.255.255.0\"\na.Room = \"Pasted room\"\n"
                             "a.Copy(false, true)\n" +
                             connect("b", target.connection()) +
                             "b.Paste(false)\nprint b.UnitID\nprint b.IPAddr\n"});
    const auto lines = Lines(client);
    EXPECT_EQ(client.wait(), 0) << Joined(lines);
    EXPECT_EQ(Count(lines, "b.UnitID = \"0000B0B0\""), 1u) << Joined(lines);

    // The record B reported, and the one the paste sent it.
    std::vector<std::vector<std::uint8_t>> reported;
    std::vector<std::vector<std::uint8_t>> pasted;
    std::string log;
    platform::testing::eventually(
        [&] {
            log = ServerWorld::readFile(targetLog);
            reported = WireRecords(log, "sent");
            pasted = WireRecords(log, "recv");
            return !pasted.empty();
        },
        30s);
    ASSERT_FALSE(reported.empty()) << log;
    ASSERT_EQ(pasted.size(), 1u) << log;
    const auto& own = reported.front();
    const auto& sent = pasted.front();
    const std::string room(reinterpret_cast<const char*>(sent.data()) + 255, 11);
    EXPECT_EQ(room, "Pasted room");
    // Unit id and version bytes (21-28), the network block (48-69).
    EXPECT_EQ(std::vector<std::uint8_t>(sent.begin() + 21, sent.begin() + 29),
              (std::vector<std::uint8_t>{0x00, 0x00, 0xB0, 0xB0, own[25], own[26], own[27],
                                         own[28]}));
    EXPECT_EQ(std::vector<std::uint8_t>(sent.begin() + 48, sent.begin() + 70),
              std::vector<std::uint8_t>(own.begin() + 48, own.begin() + 70));
}

// The camera's switching delay is seconds with halves, as a script writes and reads it;
// the unit gets hundredths.
TEST_F(TanductlQ47, TheCameraSwitchDelayTakesHalfSeconds) {
    ASSERT_TRUE(registered_);
    const auto wireLog = File("wire.log");
    SimulatedQ47 unit(wireLog);
    ASSERT_FALSE(unit.connection().empty());
    ChildProcess client({Program("tanductl"), "-c",
                         ConnectAndRead(unit.connection()) +
                             "q.SwitchTimeLag = 0.5\nprint q.SwitchTimeLag\n"
                             "try q.SwitchTimeLag = 5.5\nprint q.SwitchTimeLag\n"});
    const auto lines = Lines(client);
    EXPECT_EQ(client.wait(), 0) << Joined(lines);
    EXPECT_EQ(Count(lines, "q.SwitchTimeLag = 0.5"), 2u) << Joined(lines);
    EXPECT_EQ(Count(lines, "Value must be between 0.00 and 5.00."), 1u) << Joined(lines);
    std::string log;
    EXPECT_TRUE(platform::testing::eventually(
        [&] {
            log = ServerWorld::readFile(wireLog);
            return log.find(kSwitchDelayFrame) != std::string::npos;
        },
        30s))
        << log;
}

TEST_F(TanductlQ47, ALinkLostInTheFirstReadGivesOneErrorAndTheNextConnectReadsAll) {
    ASSERT_TRUE(registered_);
    SimulatedQ47 unit(File("wire.log"), "dropread:4");
    ASSERT_FALSE(unit.connection().empty());
    ChildProcess client({Program("tanductl"), "-c",
                         "q = new TANDUServe.TANDUQ47\nadvise q\nq.ConnectionType = CONN_TCP\n"
                         "q.ConnectionString = \"" +
                             unit.connection() +
                             "\"\nq.AsyncConnect\n"
                             "wait AsyncFinish(true, \"Connection Successful.\") 20\n"
                             "wait AsyncError 20\n"
                             "wait AsyncFinish(true, \"Connection Closed.\") 20\n"
                             "q.AsyncConnect\n"
                             // The outcome may come behind the quality (see ConnectAndRead).
                             "wait QualityChanged(QUALITY_CURRENT) 20\n"
                             "print q.Quality\n"});
    const auto lines = Lines(client);
    EXPECT_EQ(client.wait(), 0) << Joined(lines);
    EXPECT_EQ(Count(lines, "AsyncError"), 1u) << Joined(lines);
    EXPECT_EQ(Count(lines, "q.Quality = 6"), 1u) << Joined(lines);
}

}  // namespace
