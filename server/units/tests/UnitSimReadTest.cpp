// A Q45 on the real engine against the unit simulator: a client's write made while a
// read of the same block waits for the unit's late answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/testing/Eventually.h"
#include "server/core/kdp/KDPProtocol.h"
#include "server/core/service/FireEvent.h"
#include "server/core/service/InvokeThreadColl.h"
#include "server/core/tests/ProtocolTestSupport.h"
#include "server/units/TANDUNimbra.h"
#include "server/units/TANDUQ45.h"
#include "server/units/TANDUQ47.h"
#include "server/units/tests/UnitFixture.h"
#include "sim/unit/SimFirmwareUpload.h"
#include "sim/unit/SimQ47.h"
#include "sim/unit/SimTcpServer.h"
#include "sim/unit/SimUnit.h"

namespace unit_sim_read {
namespace {

using namespace TANDUServeLib;
using platform::com::S_OK;
using platform::com::VARIANT_FALSE;
using platform::testing::eventually;

constexpr std::uint8_t kMic = 2;
constexpr std::size_t kGainAt = 37;  // in every channel record, network order

// The simulator listens on a port of its own and the unit is aimed at it over TCP.
template <class Unit>
void startAndAim(sim::SimTcpServer& server, Unit& unit) {
    ASSERT_TRUE(server.start("127.0.0.1", 0));
    ASSERT_EQ(unit->put_ConnectionType(CONN_TCP), S_OK);
    const std::string address = "127.0.0.1:" + std::to_string(server.port());
    ASSERT_EQ(unit->put_ConnectionString(platform::UString(address.begin(), address.end())), S_OK);
}

// The unit goes before its simulator, and the event pool a test installed after both.
template <class Unit>
void letGo(Unit& unit, sim::SimTcpServer& server, std::shared_ptr<CInvokeThreadColl>& previous,
           std::shared_ptr<CInvokeThreadColl>& pool) {
    unit.reset();
    server.stop();
    installEventPool(previous);
    pool->Destroy();
}

class UnitSimReadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = installEventPool(pool_);
        ASSERT_EQ(platform::com::ComObject<CCOMTANDUQ45>::create(&unit_), S_OK);
        // The unit holds the mic's default record, gain 0.
        auto held = unit_->Mic(kMic)->BuildPutGetPacket();
        sim_.setBlock(kMic, GRP_MIC,
                      sim::Bytes(held->GetData(), held->GetData() + held->GetDataLength()));
        startAndAim(server_, unit_);
    }
    void TearDown() override { letGo(unit_, server_, previous_, pool_); }
    CCOMTANDUMIC* Mic() { return unit_->Mic(kMic); }
    float MicGain() {
        float gain = -1000;
        EXPECT_EQ(Mic()->get_Gain(&gain), S_OK);
        return gain;
    }
    int SimGain() {
        const sim::Bytes block = sim_.block(kMic, GRP_MIC);
        return static_cast<std::int16_t>((block[kGainAt] << 8) | block[kGainAt + 1]);
    }
    std::size_t MicReads() {
        std::size_t reads = 0;
        for (const sim::SimFrame& frame : sim_.receivedLog(kdp::cmd::PUTGET))
            reads += frame.isRequest() && frame.channel() == kMic && frame.group() == GRP_MIC;
        return reads;
    }

    std::shared_ptr<CInvokeThreadColl> pool_ = std::make_shared<CInvokeThreadColl>();
    std::shared_ptr<CInvokeThreadColl> previous_;
    sim::SimUnit sim_;
    sim::SimTcpServer server_{sim_};
    platform::com::ComPtr<platform::com::ComObject<CCOMTANDUQ45>> unit_;
};

TEST_F(UnitSimReadTest, AWriteMadeWhileAReadWaitsForItsLateAnswerStands) {
    ASSERT_EQ(unit_->AsyncConnect(), S_OK);
    ASSERT_TRUE(eventually([&] { return Mic()->OwnQuality() == QUALITY_CURRENT; },
                           std::chrono::seconds(20)));
    // A read asked now goes behind every read of the connect: once the unit has it, the
    // engine has nothing else to send.
    const std::size_t connectReads = MicReads();
    ASSERT_EQ(Mic()->ReceiveComm(VARIANT_FALSE, VARIANT_FALSE), S_OK);
    ASSERT_TRUE(
        eventually([&] { return MicReads() == connectReads + 1; }, std::chrono::seconds(20)));

    // Long enough that the write surely comes while the unit holds back its answer.
    sim_.setLateDelay(std::chrono::milliseconds(1000));
    sim_.setFault(sim::SimFault::kLate);
    const std::size_t reads = MicReads();
    ASSERT_EQ(Mic()->ReceiveComm(VARIANT_FALSE, VARIANT_FALSE), S_OK);
    ASSERT_TRUE(eventually([&] { return MicReads() == reads + 1; }));
    ASSERT_EQ(Mic()->put_Gain(6), S_OK);

    // The unit plays the write, and the server's copy still holds it.
    ASSERT_TRUE(eventually([&] { return SimGain() == 600; }, std::chrono::seconds(20)));
    ASSERT_EQ(MicGain(), 6);
    // The read is asked again behind the write. A read after it reaches the unit only
    // once the engine has handed that answer on, and both agree.
    ASSERT_TRUE(eventually([&] { return MicReads() == reads + 2; }, std::chrono::seconds(20)));
    sim_.setFault(sim::SimFault::kNone);
    ASSERT_EQ(Mic()->ReceiveComm(VARIANT_FALSE, VARIANT_FALSE), S_OK);
    ASSERT_TRUE(eventually([&] { return MicReads() == reads + 3; }, std::chrono::seconds(20)));
    EXPECT_EQ(MicGain(), 6);
    ASSERT_TRUE(eventually([&] { return Mic()->OwnQuality() == QUALITY_CURRENT; }));
    EXPECT_EQ(MicGain(), 6);
}

// ---- a record read answered without the record ----

// Each model against a simulator of its own kind whose answer to the read of the unit's
// record lacks the record. The engine hands such a read back, as failed or as the
// unit's reply; the unit asks again, and once it gives up it is at the error quality
// and its clients heard once.
template <class U>
class RecordReadAnsweredWronglyTest : public ::testing::Test {
  protected:
    static sim::SimModel Model() {
        if constexpr (std::is_same_v<U, CCOMTANDUQ47>) return sim::kModelQ47;
        if constexpr (std::is_same_v<U, CCOMTANDUNimbra>) return sim::kModelNimbra;
        return sim::kModelQ45;
    }
    void SetUp() override {
        previous_ = installEventPool(pool_);
        ASSERT_EQ(platform::com::ComObject<U>::create(&unit_), S_OK);
        ASSERT_EQ(platform::com::ComObject<SiteSink>::create(&sink_), S_OK);
        platform::com::ComPtr<platform::com::IConnectionPointContainer> container;
        ASSERT_EQ(unit_.as(&container), S_OK);
        platform::com::ComPtr<platform::com::IConnectionPoint> point;
        ASSERT_EQ(container->FindConnectionPoint(DIID_ITANDUSiteEvents, &point), S_OK);
        std::uint32_t cookie = 0;
        ASSERT_EQ(point->Advise(static_cast<ITANDUSiteEventsSink*>(sink_.get()), &cookie), S_OK);
        startAndAim(server_, unit_);
    }
    void TearDown() override { letGo(unit_, server_, previous_, pool_); }
    std::size_t RecordReads() {
        std::size_t reads = 0;
        for (const sim::SimFrame& frame : sim_.receivedLog(kdp::cmd::PUTGET))
            reads += frame.isRequest() && frame.channel() == 0 && frame.group() == GRP_UNIT;
        return reads;
    }
    // The errors about the unit's own record (the simulator's blocks hold zeros, which
    // their objects refuse, each with an error of its own).
    std::vector<std::pair<std::int32_t, std::string>> Errors() {
        std::lock_guard lock(sink_->mutex);
        std::vector<std::pair<std::int32_t, std::string>> own;
        for (const auto& error : sink_->errors)
            if (error.second.find(" U ]") != std::string::npos ||
                error.second.find("Group:U") != std::string::npos)
                own.push_back(error);
        return own;
    }

    std::shared_ptr<CInvokeThreadColl> pool_ = std::make_shared<CInvokeThreadColl>();
    std::shared_ptr<CInvokeThreadColl> previous_;
    static sim::SimUnitConfig Config() {
        sim::SimUnitConfig config;
        config.model = Model();
        return config;
    }
    sim::SimUnit sim_{Config()};
    sim::SimTcpServer server_{sim_};
    platform::com::ComPtr<platform::com::ComObject<U>> unit_;
    platform::com::ComPtr<platform::com::ComObject<SiteSink>> sink_;
};

using Models = ::testing::Types<CCOMTANDUQ45, CCOMTANDUQ47, CCOMTANDUNimbra>;
TYPED_TEST_SUITE(RecordReadAnsweredWronglyTest, Models);

TYPED_TEST(RecordReadAnsweredWronglyTest, ByTheAddressAloneIsAskedAgainThenEndsAtTheError) {
    this->sim_.setFault(sim::SimFault::kRecordAddressOnly);
    ASSERT_EQ(this->unit_->AsyncConnect(), S_OK);
    ASSERT_TRUE(eventually([&] { return this->unit_->OwnQuality() == QUALITY_CURRENT_ERROR; },
                           std::chrono::seconds(30)));
    EXPECT_EQ(this->RecordReads(), 4u);
    ASSERT_TRUE(eventually([&] { return !this->Errors().empty(); }));
    const auto errors = this->Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].second.find("the unit did not send its settings"), std::string::npos)
        << errors[0].second;
}

// A record that comes short, or answered as failed, is asked again the same way, and the
// clients hear once what came.
TYPED_TEST(RecordReadAnsweredWronglyTest, ShortOrAsFailedIsAskedAgainThenNamedOnce) {
    const std::string size = std::to_string(sizeof(typename TypeParam::Record));
    const std::pair<sim::SimFault, std::string> cases[] = {
        {sim::SimFault::kRecordShort, "the unit sent 4 of " + size + " bytes of its settings"},
        {sim::SimFault::kRecordFailed, "the unit answered the read of its settings as failed"},
    };
    for (const auto& [fault, text] : cases) {
        SCOPED_TRACE(text);
        this->sim_.setFault(fault);
        const std::size_t before = this->RecordReads();
        ASSERT_EQ(this->unit_->AsyncConnect(), S_OK);
        ASSERT_TRUE(
            eventually([&] { return this->Errors().size() == 1; }, std::chrono::seconds(30)));
        EXPECT_EQ(this->unit_->OwnQuality(), QUALITY_CURRENT_ERROR);
        EXPECT_EQ(this->RecordReads() - before, 4u);
        const auto errors = this->Errors();
        EXPECT_EQ(errors[0].first, -110);
        EXPECT_NE(errors[0].second.find(text), std::string::npos) << errors[0].second;
        ASSERT_EQ(this->unit_->AsyncDisconnect(), S_OK);
        ASSERT_TRUE(eventually([&] { return !this->unit_->UnitHasComm(); }));
        std::lock_guard lock(this->sink_->mutex);
        this->sink_->errors.clear();
    }
}

// A block's page that comes back empty reaches the block, which asks again a few times
// and then tells the unit's clients once.
TYPED_TEST(RecordReadAnsweredWronglyTest, ABlockPageComingBackEmptyIsAskedAgainThenToldOnce) {
    this->sim_.setBlock(1, GRP_MIC, {});
    const auto micReads = [&] {
        std::size_t reads = 0;
        for (const sim::SimFrame& frame : this->sim_.receivedLog(kdp::cmd::PUTGET))
            reads += frame.isRequest() && frame.channel() == 1 && frame.group() == GRP_MIC;
        return reads;
    };
    const auto micErrors = [&] {
        std::vector<std::string> errors;
        std::lock_guard lock(this->sink_->mutex);
        for (const auto& error : this->sink_->errors)
            if (error.second.rfind("Channel:1 Group:M ", 0) == 0) errors.push_back(error.second);
        return errors;
    };
    ASSERT_EQ(this->unit_->AsyncConnect(), S_OK);
    ASSERT_TRUE(eventually([&] { return !micErrors().empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(micErrors(), std::vector<std::string>{
                               "Channel:1 Group:M the unit did not send the block's settings."});
    EXPECT_EQ(micReads(), 4u);
    platform::com::ComPtr<ITANDUMic> mic;
    ASSERT_EQ(this->unit_->get_TANDUMic(1, &mic), S_OK);
    EQuality quality{};
    ASSERT_EQ(mic->get_Quality(&quality), S_OK);
    EXPECT_EQ(quality, QUALITY_CURRENT_ERROR);
}

// The engine tries each read four times, three seconds apart, before it gives up: the
// four reads take close to a minute of the engine's time, which a clock the test moves
// makes short. One model stands for the others here (the unit's side is the same for
// all three, see UnitRecordReadTest).
struct EngineTime {
    protocol_test::DeadlineClock clock;
    platform::ScopedClock installed{clock};
};

// The clock is there before the simulator and the unit and goes after both.
class RecordReadOfAQ47AnsweredWrongly : protected EngineTime,
                                        public RecordReadAnsweredWronglyTest<CCOMTANDUQ47> {
  protected:
    void TearDown() override {
        // A unit let go of with its link up waits for the close on the clock: the link
        // is closed first, which takes no time of the engine's.
        if (unit_ && unit_->UnitHasComm()) {
            EXPECT_EQ(unit_->AsyncDisconnect(), S_OK);
            EXPECT_TRUE(eventually([&] { return !unit_->UnitHasComm(); }));
        }
        RecordReadAnsweredWronglyTest<CCOMTANDUQ47>::TearDown();
        // An engine let go of on its own worker ends on a thread of its own.
        kdp::CKDPProtocol::JoinRetired();
    }
    void Expect(sim::SimFault fault) {
        constexpr auto kAttemptWait = std::chrono::milliseconds(kdp::kKdpDefaultTimeoutMs);
        constexpr std::size_t kReads = 4 * kdp::CKDPProtocol::kMaxAttempts;
        sim_.setFault(fault);
        ASSERT_EQ(unit_->AsyncConnect(), S_OK);
        // Each attempt the simulator has is one the engine waits for in vain.
        for (std::size_t attempt = 1; attempt <= kReads; ++attempt) {
            ASSERT_TRUE(
                eventually([&] { return RecordReads() >= attempt; }, std::chrono::seconds(20)))
                << "attempt " << attempt << " never reached the simulator";
            ASSERT_TRUE(clock.awaitWait(kAttemptWait, std::chrono::seconds(20)))
                << "attempt " << attempt;
            clock.advance(kAttemptWait);
        }
        ASSERT_TRUE(eventually([&] { return unit_->OwnQuality() == QUALITY_CURRENT_ERROR; },
                               std::chrono::seconds(20)));
        EXPECT_EQ(RecordReads(), kReads);  // four reads of four attempts each
        ASSERT_TRUE(eventually([&] { return !Errors().empty(); }));
        const auto errors = Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].first, -106);
        EXPECT_NE(errors[0].second.find("the unit did not send its settings"), std::string::npos)
            << errors[0].second;
    }
};

// A unit that answers its connect and then nothing: once its first request is given up
// with nothing heard since the connect, the reads queued behind it end at once, the unit
// and its blocks are at the error, and the clients hear once why; all within a minute of
// the engine's time, not one time-out after another for every read of the connect.
using AQ47SilentAfterItsConnect = RecordReadOfAQ47AnsweredWrongly;

TEST_F(AQ47SilentAfterItsConnect, EndsItsReadsAtTheErrorAndTellsTheClientsOnce) {
    constexpr auto kAttemptWait = std::chrono::milliseconds(kdp::kKdpDefaultTimeoutMs);
    constexpr auto kSecond = std::chrono::seconds(1);
    constexpr char kSilent[] = "the unit stopped answering after the connect";
    sim_.setFault(sim::SimFault::kSilentAfterConnect);
    const auto errors = [&] {
        std::lock_guard lock(sink_->mutex);
        return sink_->errors;
    };
    const auto told = [&] {
        for (const auto& error : errors())
            if (error.second.find(kSilent) != std::string::npos) return true;
        return false;
    };
    // The engine's time moves on as it waits: a whole attempt when it waits for one, a
    // second otherwise.
    std::chrono::milliseconds passed{0};
    const auto passTime = [&] {
        const auto step = clock.awaitWait(kAttemptWait, std::chrono::milliseconds(300))
                              ? kAttemptWait
                              : std::chrono::milliseconds(kSecond);
        clock.advance(step);
        passed += step;
    };
    ASSERT_EQ(unit_->AsyncConnect(), S_OK);
    ASSERT_TRUE(eventually([&] { return unit_->UnitHasComm(); }, std::chrono::seconds(20)));
    while (!told() && passed < std::chrono::minutes(2)) passTime();
    ASSERT_TRUE(told()) << "nothing told after " << passed.count() << " ms";
    EXPECT_LE(passed, std::chrono::minutes(1));
    // Every attempt of the read went out before the clients were told; on a busy machine
    // the simulator takes the last of them a moment later.
    const auto readsSeen = [&] { return sim_.receivedLog(kdp::cmd::PUTGET).size(); };
    EXPECT_TRUE(eventually(
        [&] { return readsSeen() == static_cast<std::size_t>(kdp::CKDPProtocol::kMaxAttempts); },
        std::chrono::seconds(10)))
        << readsSeen() << " reads";
    const std::size_t reads = readsSeen();
    // A while longer (short of the time a TCP link without a word is given up in):
    // nothing more is asked or reported of the reads.
    const auto later = passed + std::chrono::seconds(10);
    while (passed < later) passTime();
    const auto all = errors();
    ASSERT_EQ(all.size(), 1u) << all.back().second;
    EXPECT_EQ(all[0].first, -106);
    EXPECT_NE(all[0].second.find(kSilent), std::string::npos) << all[0].second;
    EXPECT_EQ(sim_.receivedLog(kdp::cmd::PUTGET).size(), reads);
    EXPECT_LE(reads, static_cast<std::size_t>(kdp::CKDPProtocol::kMaxAttempts));
    EXPECT_EQ(unit_->OwnQuality(), QUALITY_CURRENT_ERROR);
    platform::com::ComPtr<ITANDUMic> mic;
    ASSERT_EQ(unit_->get_TANDUMic(1, &mic), S_OK);
    EQuality quality{};
    ASSERT_EQ(mic->get_Quality(&quality), S_OK);
    EXPECT_EQ(quality, QUALITY_CURRENT_ERROR);
}

TEST_F(RecordReadOfAQ47AnsweredWrongly, ByAnotherCommandIsAskedAgainThenEndsAtTheError) {
    Expect(sim::SimFault::kRecordOtherCommand);
}

TEST_F(RecordReadOfAQ47AnsweredWrongly, ByAnotherModelIsAskedAgainThenEndsAtTheError) {
    Expect(sim::SimFault::kRecordOtherModel);
}

// A firmware upload that went through leaves the unit reporting the uploaded version: the
// simulated Q47 reports its record with it, and the unit object takes it.
using AQ47OnTheSimulator = RecordReadAnsweredWronglyTest<CCOMTANDUQ47>;

TEST_F(AQ47OnTheSimulator, ReportsTheVersionOfTheFirmwareUploadedToIt) {
    const std::string image(sim::SimFirmwareUpload::OsImageName(sim::kModelQ47));
    sim::SimQ47::load(this->sim_);
    // An archive of one item: the operating-system image, version 7.3.0.5.
    sim::Bytes archive = {0x05, 0x87, 0x00, 0x01, static_cast<std::uint8_t>(image.size())};
    archive.insert(archive.end(), image.begin(), image.end());
    const sim::Bytes item = {0, 0x07, 0xEA, 12, 1, 9, 0, 0, 0, 0, 0x04, 0x08};
    archive.insert(archive.end(), item.begin(), item.end());
    sim::Bytes body = {'Z', 'M', 'B', 'N', 7, 3, 0, 5};
    body.resize(0x408, 0x5A);
    archive.insert(archive.end(), body.begin(), body.end());
    const std::string path = ::testing::TempDir() + "upload-" + image + ".rb";
    {
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(archive.data()),
                   static_cast<std::streamsize>(archive.size()));
    }
    ASSERT_EQ(this->unit_->AsyncConnect(), S_OK);
    ASSERT_TRUE(eventually([&] { return this->unit_->OwnQuality() == QUALITY_CURRENT; },
                           std::chrono::seconds(20)));
    const auto version = [&] {
        platform::UString text;
        EXPECT_EQ(this->unit_->get_Version(&text), S_OK);
        return std::string(text.begin(), text.end());
    };
    EXPECT_NE(version(), "7.3.0.5");
    ASSERT_EQ(this->unit_->AsyncUploadFirmware(platform::UString(path.begin(), path.end())), S_OK);
    EXPECT_TRUE(eventually([&] { return version() == "7.3.0.5"; }, std::chrono::seconds(20)))
        << version();
    std::filesystem::remove(path);
}

// A unit that answers each setting late, and a second put of a row while the unit has the
// first and not yet answered it: the first's echo comes while the second's value is held,
// and the value read never goes back to the older one.
TEST_F(AQ47OnTheSimulator, ALateEchoOfAnOlderSettingLeavesTheNewerValue) {
    sim::SimQ47::load(this->sim_);
    ASSERT_EQ(this->unit_->AsyncConnect(), S_OK);
    ASSERT_TRUE(eventually([&] { return this->unit_->OwnQuality() == QUALITY_CURRENT; },
                           std::chrono::seconds(20)));
    const auto freqTable = [&] {
        std::int16_t value = -1;
        EXPECT_EQ(this->unit_->get_FreqTable(&value), S_OK);
        return value;
    };
    ASSERT_NE(freqTable(), 3);
    ASSERT_NE(freqTable(), 5);
    const std::size_t idReads = this->sim_.receivedCount(kdp::cmd::UID);
    this->sim_.setLateDelay(std::chrono::milliseconds(300));
    this->sim_.setFault(sim::SimFault::kLate);
    const std::size_t settings = this->sim_.receivedCount(kdp::cmd::FREQTABLE);
    ASSERT_EQ(this->unit_->put_FreqTable(3), S_OK);
    // The second click while the unit has the first and has not answered it yet.
    ASSERT_TRUE(
        this->sim_.awaitReceived(kdp::cmd::FREQTABLE, settings + 1, std::chrono::seconds(10)));
    ASSERT_EQ(this->unit_->put_FreqTable(5), S_OK);
    // Behind both: once the unit has this, the engine has taken the answer to the second.
    this->unit_->RequestFromUnit(PRP_UNITID);
    std::vector<std::int16_t> seen;
    const auto settled = [&] {
        seen.push_back(freqTable());
        return this->sim_.receivedCount(kdp::cmd::UID) > idReads && seen.back() == 5;
    };
    ASSERT_TRUE(eventually(settled, std::chrono::seconds(10)))
        << "the unit has " << this->sim_.receivedCount(kdp::cmd::FREQTABLE) << " settings";
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 3), 0) << "read back the older value";
    EXPECT_EQ(this->sim_.receivedCount(kdp::cmd::FREQTABLE), settings + 2);
}

}  // namespace
}  // namespace unit_sim_read
