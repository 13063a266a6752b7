/*
 * Drives a unit from both sides and checks what comes out: calls a client would make must put the
 * right packets into the fake engine, and reports handed to OnPacket must become the right events
 * and state. Most tests use a fixture with a fresh unit and a scratch folder for uploads, logs and
 * file entries. Clock tests pin the process's time zone, and some replace the platform's clock by
 * one that is moved by hand; both are global and must be put back before the test ends. The last
 * test closes a unit on a second thread to check its time limit.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/clock/ManualClock.h"
#include "server/core/kdp/KDPCommandIds.h"
#include "server/core/kdp/KDPProtocolTexts.h"
#include "server/model/tests/RecordingUnit.h"

namespace {

using namespace TANDUServeLib;
namespace fs = std::filesystem;

// Each test gets its own unit and folder. TearDown runs before the members are destroyed, so the
// folder is already gone when unit_ closes its engine.
class UnitObjTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folders.
        folder_ = fs::temp_directory_path() /
                  ("unitobj_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Byte i holds the low eight bits of i * 7, so a test can work out the content at any offset:
    // byte 12345 is 86415 mod 256, that is 143. The name may contain folders, which must exist
    // already.
    std::string WriteFile(const std::string& name, std::size_t size) {
        const fs::path path = folder_ / name;
        std::vector<char> bytes(size);
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7);
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before its path is used.
        std::ofstream(path, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(size));
        return path.string();
    }
    static std::shared_ptr<kdp::CKDPBinPacket> Report(std::uint16_t command) {
        std::shared_ptr<kdp::CKDPBinPacket> packet = kdp::NewKDPCommand(command, 0);
        return packet;
    }
    static std::shared_ptr<kdp::CKDPBinPacket> DUpdate(std::uint32_t group, std::uint32_t channel,
                                                       std::uint32_t status, std::uint32_t percent,
                                                       const std::string& text) {
        std::shared_ptr<kdp::CKDPBinPacket> packet = kdp::NewKDPCommand(kdp::cmd::DUPDATE, 0);
        // Packs four bytes into one argument: group 15, channel 3, status 255 and percent 0 give
        // 0x0F03FF00. Nothing is masked, so a value above 255 would spill into the field to its
        // left.
        packet->SetArg(0, (group << 24) | (channel << 16) | (status << 8) | percent);
        packet->SetArgText(1, text, CTANDUUnitObj::kUploadMessageChars);
        return packet;
    }

    fs::path folder_;
    RecordingUnit unit_;
};

// Sets the process's time zone for one scope. The setting is global, so no other thread should
// work with local time meanwhile. Restoring in the destructor also covers a test that an ASSERT
// leaves early.
struct ZoneScope {
    explicit ZoneScope(const char* zone) {
        // The old text is copied before setenv runs, because the pointer from getenv may not
        // outlive a change of the variable.
        if (const char* old = std::getenv("TZ")) saved = old, had = true;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneScope() {
        if (had)
            ::setenv("TZ", saved.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    std::string saved;
    // Tells a variable that was not set from one set to an empty text, as the first must be
    // removed again and not set.
    bool had = false;
};

// Three loss reports on one connection must give one event, and connecting again must allow one
// more.
TEST_F(UnitObjTest, ALostLinkIsReportedOncePerConnection) {
    unit_.PutConnectionType(CONN_TCP);
    unit_.PutConnectionString("127.0.0.1:4000");
    ASSERT_TRUE(unit_.AsyncConnect().ok());
    unit_.OnConnectionLost("Connection lost");
    unit_.OnConnectionLost("Connection lost");
    unit_.OnPacket(Report(kdp::cmd::RESET));  // a RESET report takes the same road
    EXPECT_EQ(unit_.CountOf("AsyncError -111 Connection lost"), 1u);
    // Checks the total as well, so the repeats raised no event under another text either.
    EXPECT_EQ(unit_.Events().size(), 1u);
    EXPECT_EQ(unit_.engine->lost.load(), 1);

    // The next connection reports its own loss, a unit's reset included.
    ASSERT_TRUE(unit_.AsyncConnect().ok());
    // Now the reset comes first, so its text is the one reported and the plain loss after it stays
    // silent.
    unit_.OnPacket(Report(kdp::cmd::RESET));
    unit_.OnConnectionLost("Connection lost");
    EXPECT_EQ(unit_.CountOf("AsyncError -111 Remote device is resetting"), 1u);
    EXPECT_EQ(unit_.Events().size(), 2u);
    EXPECT_EQ(unit_.engine->lost.load(), 2);
    ASSERT_EQ(unit_.engine->connects.size(), 2u);
    EXPECT_EQ(unit_.engine->connects[0],
              std::make_pair(int{CONN_TCP}, std::string("127.0.0.1:4000")));
}

// Each callback the engine makes must give one line, in the order of the calls.
TEST_F(UnitObjTest, EngineReportsBecomeTheUnitsEvents) {
    unit_.PutTCPUser("a-very-long-user-name");
    unit_.PutTCPPass("secret");
    std::string user, password;
    unit_.GetUserPassword(user, password);
    EXPECT_EQ(user, "a-very-long-");  // twelve characters kept
    EXPECT_EQ(password, "secret");
    unit_.OnAsyncFinish(true, "Connected");
    unit_.OnAsyncError(-114, "Cannot open");
    unit_.OnRequestUserPassword();
    unit_.OnCommStateChanged(1);
    // The group, channel and property are kept in the unit, because the event itself carries only
    // an ordinal; a client reads the details back afterwards.
    unit_.OnChildPropertyChanged(GRP_MIC, 3, PRP_GAIN);
    unit_.OnChildNameChanged(GRP_OUTPUT, 2, "SPEAKER");
    EXPECT_EQ(unit_.Events(),
              (std::vector<std::string>{"AsyncFinish 1 Connected", "AsyncError -114 Cannot open",
                                        "AsyncRequestUserPassword", "Comm 1",
                                        "DataChanged 110 direct", "DataChanged 97 direct"}));
    // The later name report has replaced group and channel. The property is still that of the gain
    // report, as a name change does not touch it.
    EXPECT_EQ(unit_.ChildGroup(), std::uint32_t{GRP_OUTPUT});
    EXPECT_EQ(unit_.ChildChannel(), 2);
    EXPECT_EQ(unit_.ChildName(), "SPEAKER");
    EXPECT_EQ(unit_.ChildPropID(), PRP_GAIN);

    // Reports the unit does not handle itself go on to its blocks.
    std::shared_ptr<kdp::CKDPBinPacket> gain = kdp::NewKDPCommand(kdp::cmd::BAUD, 0);
    unit_.OnPacket(gain);
    ASSERT_EQ(unit_.offeredToChildren.size(), 1u);
    // Comparing shared pointers shows that the blocks get the very packet that came in, not a
    // copy.
    EXPECT_EQ(unit_.offeredToChildren[0], gain);
}

TEST_F(UnitObjTest, ConnectWithoutAStringGivesTheEnginesError) {
    // No connection string was put, so the call itself fails with code 1 and the text that belongs
    // to status -112.
    const UnitResult result = unit_.AsyncConnect();
    EXPECT_EQ(result.code, 1u);
    EXPECT_EQ(result.text, kdp::KDPStatusText(-112));
}

// Packets must carry the unit's type and id and the priority of their kind: 0 for reset and system
// checks, 1 for the USB reset, 2 for cancelling an upload.
TEST_F(UnitObjTest, SendsAreStampedAndPrioritised) {
    // Not connected: no reset is sent.
    EXPECT_EQ(unit_.AsyncReset().text, "Could not send Reset.");
    EXPECT_TRUE(unit_.engine->sent.empty());
    // The fake now reports a link, which AsyncReset asks for before it sends.
    unit_.engine->comm = true;
    ASSERT_TRUE(unit_.AsyncReset().ok());
    ASSERT_TRUE(unit_.AsyncSysChecks(0x15).ok());
    unit_.ResetDuvuz();
    ASSERT_TRUE(unit_.AsyncCancelUpload(GRP_ZEMBRANET, 3).ok());
    const auto& sent = unit_.engine->sent;
    ASSERT_EQ(sent.size(), 4u);
    for (const auto& item : sent) {
        EXPECT_EQ(item.packet->GetDeviceType(), 20);  // the Q45's device type
        EXPECT_EQ(item.packet->GetDeviceId(), 7);
    }
    EXPECT_EQ(sent[0].packet->GetCommand(), kdp::cmd::RESET);
    EXPECT_EQ(sent[0].priority, 0);
    EXPECT_EQ(sent[1].packet->GetCommand(), kdp::cmd::SYSCHECKS);
    // The mask of checks goes out unchanged as the first argument.
    EXPECT_EQ(sent[1].packet->GetArg(0), 0x15u);
    EXPECT_EQ(sent[1].priority, 0);
    EXPECT_EQ(sent[2].packet->GetCommand(), kdp::cmd::RESETUSB);
    EXPECT_EQ(sent[2].priority, 1);
    EXPECT_EQ(sent[3].packet->GetCommand(), kdp::cmd::DUPDATE);
    // Read as DUpdate packs it: group 0x0F, channel 3, then 0xFF in both the status and the
    // percent byte.
    EXPECT_EQ(sent[3].packet->GetArg(0), 0x0F03FFFFu);
    EXPECT_EQ(sent[3].packet->GetArgText(1, 60), "Cancel");
    EXPECT_EQ(sent[3].priority, 2);

    // From here the engine refuses packets although the link is up. System checks then answer with
    // the same text as a failed reset, while the cancel has a code and text of its own.
    unit_.engine->accept = false;
    EXPECT_EQ(unit_.AsyncSysChecks(1).text, "Could not send Reset.");
    const UnitResult cancel = unit_.AsyncCancelUpload(GRP_ZEMBRANET, 3);
    EXPECT_EQ(cancel.code, 2u);
    EXPECT_EQ(cancel.text, "Failed to Cancel Upload!");
}

TEST_F(UnitObjTest, UploadsSendTheWholeFileAsOneBlockPacket) {
    // 19969 bytes are two full blocks of 9984 and one byte over, so the count of blocks has to be
    // rounded up.
    const std::string path = WriteFile("firmware.bin", 2 * 9984 + 1);
    // The three uploads have the same signature and differ in the channel they must use, so one
    // loop over member pointers covers them.
    struct Case {
        UnitResult (CTANDUUnitObj::*member)(std::string_view);
        std::uint8_t channel;
    };
    for (const Case& c : {Case{&CTANDUUnitObj::AsyncUploadFirmware, 3},
                          Case{&CTANDUUnitObj::AsyncUploadHTMLSkin, 2},
                          Case{&CTANDUUnitObj::AsyncUploadFirmwareM4X, 6}}) {
        // Both are put back on each pass, so one packet and a pending quality can only come from
        // the upload just made.
        unit_.engine->sent.clear();
        unit_.quality = QUALITY_CURRENT;
        ASSERT_TRUE((unit_.*c.member)(path).ok());
        ASSERT_EQ(unit_.engine->sent.size(), 1u);
        const auto& [packet, priority] = unit_.engine->sent[0];
        EXPECT_EQ(priority, 2);
        EXPECT_EQ(packet->GetCommand(), kdp::cmd::PUTGET);
        EXPECT_EQ(packet->GetChannel(), c.channel);
        EXPECT_EQ(packet->GetGroup(), std::uint32_t{GRP_ZEMBRANET});
        EXPECT_NE(packet->GetFlags() & 0x02, 0);
        ASSERT_EQ(packet->GetDataLength(), 2u * 9984 + 1);
        // 19969 / 9984 rounded up is 3.
        EXPECT_EQ(packet->GetValueHigh(), 3);  // blocks of 9984 bytes
        EXPECT_EQ(packet->GetValueLow(), 1);   // item 1
        // Offset 12345 lies in the second block, which shows that the data after the first 9984
        // bytes is in the same packet.
        EXPECT_EQ(packet->GetData()[12345], static_cast<std::uint8_t>(12345 * 7));
        EXPECT_EQ(unit_.quality, QUALITY_PENDING_UP);
        const auto upload = unit_.Upload();
        EXPECT_EQ(upload.channel, c.channel);
        // Handing the packet to the engine does not finish an upload; that takes a report from the
        // unit.
        EXPECT_FALSE(upload.finished);
    }
}

// A refused upload must leave the engine's list empty, and its text must tell a file that cannot
// be opened from one that cannot be read or sent.
TEST_F(UnitObjTest, UploadRefusalsSendNothing) {
    const UnitResult missing = unit_.AsyncUploadFirmware((folder_ / "absent.bin").string());
    EXPECT_EQ(missing.code, 1u);
    EXPECT_EQ(missing.text, "Could not open file.");
    EXPECT_EQ(unit_.AsyncUploadFirmware(std::string(300, 'a')).text, "Could not open file.");
    // A folder exists but has no bytes to read, so it gets the reading error and not the opening
    // one.
    EXPECT_EQ(unit_.AsyncUploadFirmware(folder_.string()).text, "Error reading file.");
    // A pipe or a device is not read (without a writer or without end).
    ASSERT_EQ(::mkfifo((folder_ / "pipe").c_str(), 0600), 0);
    for (const std::string& path : {(folder_ / "pipe").string(), std::string("/dev/null")})
        EXPECT_EQ(unit_.AsyncUploadFirmware(path).text, "Could not open file.") << path;

    // 255 blocks of 9984 bytes fit; one byte more does not.
    const std::string fits = WriteFile("fits.bin", 255 * 9984);
    EXPECT_TRUE(unit_.AsyncUploadFirmware(fits).ok());
    unit_.engine->sent.clear();
    const std::string big = WriteFile("big.bin", 255 * 9984 + 1);
    const UnitResult tooBig = unit_.AsyncUploadFirmware(big);
    EXPECT_EQ(tooBig.code, 2u);
    EXPECT_EQ(tooBig.text, "Failed to Transmit Firmware!");

    unit_.engine->accept = false;
    unit_.quality = QUALITY_CURRENT;
    EXPECT_EQ(unit_.AsyncUploadFirmware(fits).text, "Failed to Transmit Firmware!");
    // The quality goes to pending only after the engine has taken the packet, so a refusal leaves
    // it as it was.
    EXPECT_EQ(unit_.quality, QUALITY_CURRENT);
    EXPECT_TRUE(unit_.engine->sent.empty());
}

// Each row is one progress report and the state it must leave behind.
TEST_F(UnitObjTest, UploadProgressTable) {
    struct Case {
        std::uint32_t channel, status, percent;
        const char* text;
        std::uint16_t wantPercent;
        bool finished;
        bool event;
    };
    // With status 255 the percent sent is not used. An empty text or "success" in either case
    // gives 100 and finished, so 40 becomes 100; another text gives 0 and not finished, so 90
    // becomes 0. With status 1 the 50 goes through as sent. The row for channel 7 keeps its state
    // but raises no event.
    const Case cases[] = {
        {3, 255, 0, "SUCCESS", 100, true, true}, {3, 255, 0, "failed", 0, false, true},
        {3, 255, 40, "", 100, true, true},       {3, 1, 50, "Writing", 50, false, true},
        {3, 255, 0, "Success", 100, true, true}, {7, 255, 90, "other", 0, false, false},
    };
    for (const Case& c : cases) {
        // A unit of its own for each row, so no state is carried over and the event count starts
        // at zero.
        RecordingUnit unit;
        unit.OnPacket(DUpdate(GRP_ZEMBRANET, c.channel, c.status, c.percent, c.text));
        const auto upload = unit.Upload();
        EXPECT_EQ(upload.percent, c.wantPercent) << c.text;
        EXPECT_EQ(upload.finished, c.finished) << c.text;
        EXPECT_EQ(upload.channel, c.channel);
        EXPECT_EQ(upload.message, c.text);
        EXPECT_EQ(unit.CountOf("DataChanged 98 direct"), c.event ? 1u : 0u) << c.text;
        // The event already shows the outcome: it is the last one of the upload.
        if (c.event) {
            ASSERT_EQ(unit.uploadSeen.size(), 1u);
            // The state was copied inside the event, so this fails if the unit raised the event
            // before it updated the upload.
            EXPECT_EQ(unit.uploadSeen[0].percent, c.wantPercent) << c.text;
            EXPECT_EQ(unit.uploadSeen[0].finished, c.finished) << c.text;
        }
    }
    // The report's group is kept, also when its channel ends the handling.
    RecordingUnit other;
    other.OnPacket(DUpdate(GRP_MIC, 9, 1, 10, "x"));
    EXPECT_EQ(other.Upload().group, std::uint32_t{GRP_MIC});
}

TEST_F(UnitObjTest, ClockYearTable) {
    // With local time equal to UTC the expected seconds are plain UTC values.
    ZoneScope zone("UTC0");
    // The negative numbers are marks for the two refusals. They cannot be mistaken for a result,
    // since an accepted time is never below zero.
    struct Case {
        const char* text;
        std::int64_t seconds;  // -1: refused with the year text; -2: with the form text
    };
    // Short years are completed before the limits are tested: 49 becomes 2049 and is too late, 30
    // becomes 2030, 50 becomes 1950 and is too early, 99 becomes 1999, and 150 becomes 2050. The
    // form is strict: a trailing space, a missing time or another order of the fields is refused.
    // February 30 is refused too, where mktime alone would turn it into March 1.
    const Case cases[] = {
        {"12/31/2037 23:59:59", 2145916799},
        {"01/01/2038 00:00:00", -1},
        {"01/01/49 00:00:00", -1},
        {"06/15/99 12:00:00", 929448000},
        {"02/30/2000 00:00:00", -2},
        // The unit counts from 1970: every earlier date is refused, none wraps.
        {"01/01/1970 00:00:00", 0},
        {"12/31/1969 23:59:59", -2},
        {"01/01/50 00:00:00", -2},
        {"12/31/69 23:59:59", -2},
        {"06/15/1955 12:00:00", -2},
        {"01/01/1950 00:00:00", -2},
        {"01/01/70 00:00:01", 1},
        {"01/01/1930 00:00:00", -2},
        {"01/01/30 00:00:00", 1893456000},
        {"01/01/0030 00:00:00", 1893456000},
        {"2037-12-31 23:59:59", -2},
        {"13/01/2000 00:00:00", -2},
        {"12/31/2037 23:59:59 ", -2},
        {"12/31/2037", -2},
        {"01/01/150 00:00:00", -1},  // below 200: 1900 added
    };
    for (const Case& c : cases) {
        std::int64_t seconds = 0;
        const UnitResult result = CTANDUUnitObj::ParseClockText(c.text, &seconds);
        if (c.seconds == -1) {
            EXPECT_EQ(result.text,
                      "Clock dates must have year  <= 2037 for compatibility with firmware.")
                << c.text;
        } else if (c.seconds == -2) {
            EXPECT_EQ(result.text, "Invalid time conversion. Time must be MM/DD/YYYY HH:MM:SS")
                << c.text;
        } else {
            EXPECT_TRUE(result.ok()) << c.text;
            EXPECT_EQ(seconds, c.seconds) << c.text;
        }
        // Both kinds of refusal share code 2, so only the text tells them apart.
        if (!result.ok()) {
            EXPECT_EQ(result.code, 2u);
        }
    }
    // 32 characters is the shortest length refused. Nothing is written on a refusal, so no place
    // for the seconds is needed.
    EXPECT_EQ(CTANDUUnitObj::ParseClockText(std::string(32, '1'), nullptr).text,
              "Clock must  <  32 characters long.");
}

// The first hour of 1970 east of UTC lies before the epoch: refused, not wrapped.
// (00:59:59 there is exactly -1, mktime's failure value; the earlier ones are not.)
TEST_F(UnitObjTest, ClockRefusesLocalTimesBeforeTheEpoch) {
    // In this notation the sign counts westward, so CET-1 is one hour ahead of UTC and local
    // midnight of 1 January 1970 is -3600 seconds.
    ZoneScope zone("CET-1");
    // A value no parse would give; finding it unchanged shows that a refusal does not write to the
    // output.
    std::int64_t seconds = -7;
    for (const char* text : {"01/01/1970 00:00:00", "01/01/1970 00:30:00", "01/01/1970 00:59:58",
                             "01/01/1970 00:59:59"}) {
        EXPECT_EQ(CTANDUUnitObj::ParseClockText(text, &seconds).text,
                  "Invalid time conversion. Time must be MM/DD/YYYY HH:MM:SS")
            << text;
        EXPECT_EQ(seconds, -7) << text;
        EXPECT_FALSE(unit_.PutClock(text).ok()) << text;
    }
    EXPECT_TRUE(unit_.engine->sent.empty());
    // One hour after local midnight is second 0, the first time that is accepted.
    ASSERT_TRUE(CTANDUUnitObj::ParseClockText("01/01/1970 01:00:00", &seconds).ok());
    EXPECT_EQ(seconds, 0);
    EXPECT_FALSE(unit_.PutClock("07/04/1965 10:00:00").ok());
    EXPECT_TRUE(unit_.engine->sent.empty());
}

TEST_F(UnitObjTest, ClockIsSentAsLocalTime) {
    // EST5 is five hours behind UTC, so 18:59:59 there is 23:59:59 UTC, the 2145916799 expected
    // below.
    ZoneScope zone("EST5");
    ASSERT_TRUE(unit_.PutClock("12/31/2037 18:59:59").ok());
    ASSERT_EQ(unit_.engine->sent.size(), 1u);
    EXPECT_EQ(unit_.engine->sent[0].packet->GetCommand(), kdp::cmd::UCLOCK);
    EXPECT_EQ(unit_.engine->sent[0].packet->GetArg(0), 2145916799u);
    EXPECT_EQ(unit_.engine->sent[0].priority, 1);
    // Refused by its year, and nothing more is sent: the count stays at 1.
    EXPECT_FALSE(unit_.PutClock("01/01/2038 00:00:00").ok());
    EXPECT_EQ(unit_.engine->sent.size(), 1u);
}

// The unit's clock is read as the PC's time moved by what the unit last reported,
// shown in the unit's zone.
TEST_F(UnitObjTest, TheClockIsThePcsTimeMovedToTheUnitsInItsZone) {
    ZoneScope zone("UTC0");
    platform::ManualClock clock;
    // The installed clock is used by the whole process through a pointer to this local object, so
    // it must be taken out again before the test returns.
    platform::Clock::install(&clock);
    clock.setWallTime(platform::Clock::WallTime(std::chrono::seconds(1700000000)));
    std::shared_ptr<kdp::CKDPBinPacket> report = kdp::NewKDPCommand(kdp::cmd::UCLOCK, 0);
    report->SetArg(0, 1700000000u + 3600u);  // the unit runs an hour ahead
    unit_.OnPacket(report);
    // The offset is the reported time less the PC's time: 1700003600 - 1700000000.
    EXPECT_EQ(unit_.ClockOffset(), 3600);
    unit_.timeZone = -5 * 3600;
    EXPECT_EQ(unit_.Clock(), "11/14/2023 18:13:20");  // 22:13:20 UTC + 1 h - 5 h
    platform::Clock::install(nullptr);
}

// Asking with true sends a request and returns an empty text at once; the answer comes later as an
// event, after which asking with false gives the time.
TEST_F(UnitObjTest, RealTimeClockAnswerRaisesItsEvent) {
    unit_.timeZone = 3600;
    EXPECT_EQ(unit_.GetRealTimeClock(true), "");
    ASSERT_EQ(unit_.engine->sent.size(), 1u);
    EXPECT_EQ(unit_.engine->sent[0].packet->GetCommand(), kdp::cmd::UCLOCK);
    std::shared_ptr<kdp::CKDPBinPacket> answer = kdp::NewKDPCommand(kdp::cmd::UCLOCK, 0);
    answer->SetArg(0, 2145913199u);  // 12/31/2037 22:59:59 UTC
    unit_.OnPacket(answer);
    EXPECT_EQ(unit_.CountOf("DataChanged 155 pool"), 1u);
    unit_.engine->comm = true;
    // The answer was 22:59:59 UTC, and the unit's zone of 3600 seconds adds one hour.
    EXPECT_EQ(unit_.GetRealTimeClock(false), "12/31/2037 23:59:59");
    // A second clock report with no request pending raises no clock event.
    answer->SetArg(0, 2145913200u);
    unit_.OnPacket(answer);
    // The first answer used up the pending request, so the count has not moved.
    EXPECT_EQ(unit_.CountOf("DataChanged 155 pool"), 1u);
}

// Reporting is switched only when the usage goes from 0 to 1 or from 1 to 0; the steps in between
// raise nothing.
TEST_F(UnitObjTest, UsageCountingNeverGoesBelowZero) {
    // Taking away from zero must do nothing; a count of -1 would make the next increment end at 0
    // and reporting would not start.
    unit_.DecrementUsage();
    EXPECT_EQ(unit_.GateUsage(), 0);
    EXPECT_EQ(unit_.MeterUsage(), 0);
    EXPECT_TRUE(unit_.Events().empty());

    unit_.IncrementUsage();
    unit_.IncrementUsage();
    EXPECT_EQ(unit_.GateUsage(), 2);
    // Two increments give one set of lines, as the second finds reporting already on.
    EXPECT_EQ(unit_.Events(), (std::vector<std::string>{"GateReport on", "DataChanged 11 pool",
                                                        "LevelReports on"}));
    unit_.Clear();
    // Goes from 2 to 1: one user is left, so reporting stays on.
    unit_.DecrementUsage();
    EXPECT_TRUE(unit_.Events().empty());
    unit_.DecrementUsage();
    // One decrement more than there were increments; the lines below still appear only once.
    unit_.DecrementUsage();
    EXPECT_EQ(unit_.GateUsage(), 0);
    EXPECT_EQ(unit_.MeterUsage(), 0);
    EXPECT_EQ(unit_.Events(),
              (std::vector<std::string>{"GateReport off", "DataChanged 11 pool",
                                        "LevelReports clear", "DataChanged 12 pool"}));
}

// A version is packed with one byte for each part, the first part highest.
TEST_F(UnitObjTest, VersionTextsAreReadWithinTheirLength) {
    EXPECT_EQ(CTANDUUnitObj::ParseVersionText("1.2.3"), 0x010203u);
    // 10, 20 and 30 are 0x0A, 0x14 and 0x1E.
    EXPECT_EQ(CTANDUUnitObj::ParseVersionText("10.20.30"), 0x0A141Eu);
    // Missing parts count as zero, so "4" is read as 4.0.0.
    EXPECT_EQ(CTANDUUnitObj::ParseVersionText("4"), 0x040000u);
    EXPECT_EQ(CTANDUUnitObj::ParseVersionText(""), 0u);
    EXPECT_EQ(CTANDUUnitObj::ParseVersionText("x.1"), 0u);

    std::string text;
    // The versions differ only in the third part, 0 against 9, and that is accepted as a match.
    EXPECT_EQ(CTANDUUnitObj::CheckFirmwareVersion("2.1.0", "2.1.9", "Q45", "Orvanta", text), 0);
    EXPECT_TRUE(text.empty());
    // A short unit text is read only as far as it goes.
    const std::string shortText = "2";
    // The view is one character long, so the parser has to stop at its length. "2" then counts as
    // 2.0, which differs from 2.1 in the second part and gives 1.
    EXPECT_EQ(CTANDUUnitObj::CheckFirmwareVersion("2.1.0", std::string_view(shortText.data(), 1),
                                                  "Q45", "Orvanta", text),
              1);
    EXPECT_EQ(text, "This Q45 has a version of 2, while Orvanta is configured to work with 2.1.0.");
}

TEST_F(UnitObjTest, RefusedArgumentsChangeNothing) {
    // The nearest values outside the range on either side.
    for (int index : {0, 5}) {
        const UnitResult result = unit_.RecallPresetOnUnit(index);
        EXPECT_EQ(result.code, 2u);
        EXPECT_EQ(result.text, "Value must be between 1 and 4.");
    }
    // Still the initial value, so a refused index did not reach the unit's record.
    EXPECT_EQ(unit_.lastPreset, 0);
    EXPECT_TRUE(unit_.RecallPresetOnUnit(4).ok());
    EXPECT_EQ(unit_.lastPreset, 4);
    // One packet in all: the two refused recalls sent none.
    ASSERT_EQ(unit_.engine->sent.size(), 1u);
    EXPECT_EQ(unit_.engine->sent[0].packet->GetCommand(), kdp::cmd::CPRESET);
    EXPECT_EQ(unit_.engine->sent[0].priority, 2);

    // 255 characters is the longest text accepted; the refused one of 256 must leave this one in
    // place.
    ASSERT_TRUE(unit_.PutDescription(std::string(255, 'd')).ok());
    EXPECT_EQ(unit_.PutDescription(std::string(256, 'e')).text, "Value must be 1-255 characters.");
    EXPECT_EQ(unit_.Description(), std::string(255, 'd'));
}

// Only the part before the colon is kept and the rest is written anew: the speed comes from the
// first argument, and the last letter is H for true and N for false.
TEST_F(UnitObjTest, SerialConnectionStringKeepsThePort) {
    unit_.PutConnectionString("COM2:9600,N,8,1,N");
    unit_.BuildSerialConnectionString(57600, true);
    EXPECT_EQ(unit_.ConnectionString(), "COM2:57600,N,8,1,H");
    EXPECT_EQ(unit_.engine->connectionString, "COM2:57600,N,8,1,H");
    // Without a colon the whole text is taken as the port and cut to ten characters, giving
    // COM1234567.
    unit_.PutConnectionString("COM12345678901");
    unit_.BuildSerialConnectionString(9600, false);
    EXPECT_EQ(unit_.ConnectionString(), "COM1234567:9600,N,8,1,N");
}

// Asking for a log only sends a request and keeps the path; the file is written when the unit's
// block arrives.
TEST_F(UnitObjTest, LogDownloadWritesTheUnitsText) {
    const std::string path = (folder_ / "unit.log").string();
    ASSERT_TRUE(unit_.AsyncDownloadLog(path).ok());
    ASSERT_EQ(unit_.engine->sent.size(), 1u);
    const auto& request = unit_.engine->sent[0].packet;
    EXPECT_EQ(request->GetChannel(), 1);
    EXPECT_EQ(request->GetGroup(), std::uint32_t{GRP_UNIT});
    EXPECT_EQ(request->GetTimeout(), 12000u);  // the long time-out of a block read
    EXPECT_EQ(unit_.quality, QUALITY_PENDING_DOWN);

    const std::string text = "12/01/2026 10:00:00 power up\n";
    // The length includes the closing zero, which must not end up in the file.
    std::shared_ptr<kdp::CKDPBinPacket> reply = kdp::NewKDPPutGetBlock(
        1, GRP_UNIT, 1, reinterpret_cast<const std::uint8_t*>(text.c_str()), text.size() + 1, 384);
    ASSERT_TRUE(reply);
    reply->SetAddress(1, GRP_UNIT, 257);
    unit_.OnPacket(reply);
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    EXPECT_EQ(unit_.quality, QUALITY_CURRENT);
    EXPECT_EQ(unit_.CountOf("DataChanged 39 pool"), 1u);

    // The request succeeds even though the folder does not exist, since the path is first used
    // when the reply comes. The failure therefore shows as an event and not as the call's result.
    ASSERT_TRUE(unit_.AsyncDownloadLog((folder_ / "no" / "such" / "unit.log").string()).ok());
    unit_.OnPacket(reply);
    EXPECT_EQ(unit_.CountOf("AsyncError -110 Channel:1 Group:U Could not save Orvanta Log"), 1u);

    // A block of four bytes holds no text.
    ASSERT_TRUE(unit_.AsyncDownloadLog(path).ok());
    const std::uint8_t four[4] = {'a', 'b', 'c', 'd'};
    std::shared_ptr<kdp::CKDPBinPacket> empty =
        kdp::NewKDPPutGetBlock(1, GRP_UNIT, 1, four, sizeof four, 384);
    ASSERT_TRUE(empty);
    empty->SetAddress(1, GRP_UNIT, 257);
    unit_.OnPacket(empty);
    // The path still held the text saved earlier, so a size of 0 shows that the file was replaced
    // and not left alone.
    EXPECT_EQ(fs::file_size(path), 0u);

    unit_.engine->sent.clear();
    unit_.AsyncClearLog();
    ASSERT_EQ(unit_.engine->sent.size(), 1u);
    EXPECT_EQ(unit_.engine->sent[0].packet->GetDataLength(), 1u);
    EXPECT_EQ(unit_.engine->sent[0].priority, 2);
}

// A firmware file is read from the whole path it was given, in any script and as long
// as the system takes: a folder in Hebrew, a path of 300 characters.
TEST_F(UnitObjTest, AFirmwareFileIsReadFromAWholeLongPath) {
    // The name is spelled as UTF-8 bytes, so it does not depend on how the source is encoded. The
    // loop below adds names of 50 characters, because a single long one would pass the usual limit
    // of 255 bytes for one name.
    fs::path folder = folder_ / "\xD7\xA7\xD7\x95\xD7\xA9\xD7\x97\xD7\x94";
    while (folder.string().size() < 290) folder /= std::string(50, 'w');
    fs::create_directories(folder);
    // WriteFile puts folder_ in front, so it needs the path relative to that.
    const std::string name = (folder / "firmware.bin").lexically_relative(folder_).string();
    const std::string path = WriteFile(name, 9984 + 3);
    // Makes sure the path is really over the length the test is about: at least 290 for the folder
    // and 13 for the separator and name.
    ASSERT_GT(path.size(), 300u);
    ASSERT_TRUE(unit_.AsyncUploadFirmware(path).ok());
    ASSERT_EQ(unit_.engine->sent.size(), 1u);
    EXPECT_EQ(unit_.engine->sent[0].packet->GetDataLength(), 9984u + 3);
}

// A path past 255 characters is kept whole: cut there it would name another file.
TEST_F(UnitObjTest, ALogGoesToTheWholePathItWasAskedFor) {
    const fs::path folder = folder_ / std::string(120, 'f');
    fs::create_directories(folder);
    // The names of 120 and 154 characters are each allowed; only the path as a whole passes 255.
    const fs::path path = folder / (std::string(150, 'n') + ".log");
    ASSERT_GT(path.string().size(), 255u);
    ASSERT_TRUE(unit_.AsyncDownloadLog(path.string()).ok());
    const std::string text = "power up";
    std::shared_ptr<kdp::CKDPBinPacket> reply = kdp::NewKDPPutGetBlock(
        1, GRP_UNIT, 1, reinterpret_cast<const std::uint8_t*>(text.c_str()), text.size() + 1, 384);
    ASSERT_TRUE(reply);
    reply->SetAddress(1, GRP_UNIT, 257);
    unit_.OnPacket(reply);
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    // Exactly one file may be there; a shortened name would show as a second or as a different
    // one.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(UnitObjTest, SystemCheckResultsBecomeEvents) {
    std::shared_ptr<kdp::CKDPBinPacket> result = kdp::NewKDPCommand(kdp::cmd::SYSRESULT, 0);
    // The number of the check is in the upper 16 bits and the outcome below it: 3 and 1 become "3
    // 1", and 4 with nothing below becomes "4 0".
    result->SetArg(0, (3u << 16) | 1u);
    result->SetArgText(1, "Mic 3 OK", 40);
    unit_.OnPacket(result);
    result->SetArg(0, 4u << 16);
    result->SetArgText(1, "Mic 4 open", 40);
    unit_.OnPacket(result);
    result->SetArgText(1, "Microphone 4 is open on its input line 4", 40);  // all 40 kept
    unit_.OnPacket(result);
    EXPECT_EQ(unit_.Events(), (std::vector<std::string>{
                                  "AsyncSysResult 3 1 Mic 3 OK", "AsyncSysResult 4 0 Mic 4 open",
                                  "AsyncSysResult 4 0 Microphone 4 is open on its input line 4"}));
}

// Checks an entry byte by byte, with numbers stored high byte first.
TEST_F(UnitObjTest, FileEntryFormat) {
    ZoneScope zone("EST5");  // the entry's time is UTC whatever the local zone
    const std::string path = WriteFile("entry.bin", 3);
    const std::time_t stamp = 1700000000;  // Tuesday 14 November 2023 22:13:20 UTC
    const struct timespec times[2] = {{stamp, 0}, {stamp, 0}};
    // Fixes the file's time, which goes into the entry; otherwise the expected bytes would change
    // with each run.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    CVTSimpleStream stream;
    ASSERT_TRUE(CTANDUUnitObj::AppendFileToStream(path, "ab", stream));
    // The name's length 2 takes four bytes, then come the name and a zero that the length does not
    // count. 0x07E7 is the year 2023, followed by month 11, day 14, hour 22 and minute 13. The
    // file's size 3 takes four bytes again, before its content 0, 7, 14.
    const std::vector<std::uint8_t> expected{0,  0,  0, 2, 'a', 'b', 0, 0x07, 0xE7, 11, 14,
                                             22, 13, 2, 0, 0,   0,   3, 0,    7,    14};
    ASSERT_EQ(stream.GetSize(), expected.size());
    EXPECT_EQ(std::vector<std::uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize()),
              expected);
    EXPECT_FALSE(CTANDUUnitObj::AppendFileToStream((folder_ / "absent").string(), "x", stream));
}

// The engine that never lets go of its link: the unit's end waits its bound on the
// clock, then closes by force.
TEST(UnitObjLifetime, TheWaitForTheLinkToCloseIsBounded) {
    platform::ManualClock clock;
    platform::Clock::install(&clock);
    auto unit = std::make_unique<RecordingUnit>();
    unit->engine->comm = true;
    // The link stays up after the disconnect, so only the time limit can end the wait.
    unit->engine->dropOnDisconnect = false;
    // Taken before the second thread starts, so the test does not go through unit while that
    // thread is closing it.
    FakeUnitEngine* engine = unit->engine;
    // Belongs to the test and not to the engine, so it can still be read after the engine has been
    // closed.
    std::atomic<int> looks{0};
    engine->looks = &looks;
    std::atomic<bool> done{false};
    std::thread closer([&] {
        unit->CloseEngine();
        done = true;
    });
    // Waits until the closer is blocked on the clock; moving the time earlier would not count
    // towards its wait.
    ASSERT_TRUE(clock.awaitWaiters(1));
    EXPECT_EQ(engine->disconnects.load(), 1);
    // Moves the clock and waits until the closer has looked at the link again.
    const auto step = [&](std::chrono::milliseconds by) {
        // Read before the clock moves, or a look made right after the move would be missed.
        const int before = looks.load();
        clock.advance(by);
        // Uses real time, as the platform's clock stands still here; the limit keeps a closer that
        // never looks from hanging the test.
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (looks.load() == before && std::chrono::steady_clock::now() < bound)
            std::this_thread::yield();
    };
    // Just short of 20 s the closer still waits for the link; at 20 s it closes by force.
    step(std::chrono::milliseconds(19950));
    // The closer is waiting again, so it has looked, found the link still up and not given up yet.
    EXPECT_TRUE(clock.awaitWaiters(1));
    EXPECT_FALSE(done);
    step(CTANDUUnitObj::kClosePoll);
    // Returns only once CloseEngine has come back, so reading done afterwards is certain.
    closer.join();
    EXPECT_TRUE(done);
    // The destructor calls CloseEngine again, so the unit goes while the hand-moved clock is still
    // installed, and the clock is taken out only after that.
    unit.reset();
    platform::Clock::install(nullptr);
}

}  // namespace
