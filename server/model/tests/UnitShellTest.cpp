/*
 * Drives the unit model shell without hardware. ShellUnit hands its base a factory that builds a
 * FakeUnitEngine and leaves a raw pointer to it in a static, which the fixture picks up right
 * after creating the unit. Incoming packets are injected through HandlePacket or OnPacket and show
 * up in the probe blocks' lists or in the unit's own report count, while outgoing ones are read
 * from the engine. Errors reach SiteSink through an event pool, so a test has to wait for them, or
 * destroy the pool, before it reads the sink.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "idl/TANDUServeLibNotImpl.h"
#include "idl/TANDUServeLibProxy.h"
#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"
#include "server/core/kdp/KDPCommandIds.h"
#include "server/core/service/FireEvent.h"
#include "server/core/service/InvokeThreadColl.h"
#include "server/model/TTANDUUnitObj.h"
#include "server/model/tests/FakeUnitEngine.h"
#include "server/model/tests/TestBlocks.h"

namespace {

using namespace TANDUServeLib;
using platform::com::ComObject;
using platform::com::ComPtr;
using platform::com::HRESULT;

// A block that records what reaches it and takes what it is told to.
class ProbeBlock : public model_test::TestPresetBase<ProbeBlock> {
  public:
    static constexpr const char* kTypeName = "Probe";
    static constexpr eObjectType kTypeId = ID_TANDUPreset;
    bool HandlePacket(const PacketPtr& packet) override {
        // Recorded before the answer is given, so a block that declines still shows that it was
        // offered the packet.
        heard.push_back(packet);
        return takes;
    }
    std::vector<PacketPtr> heard;
    bool takes = true;
};

// A unit model over the shell: a Q45 whose own members answer E_NOTIMPL, on a
// recording engine, with two probe blocks (the second added is offered first).
class ShellUnit : public TTANDUUnitObj<ShellUnit, ITANDUQ45NotImpl, CLSID_TANDUQ45> {
  public:
    static constexpr const char* kTypeName = "TANDUQ45";
    static constexpr eObjectType kTypeId = ID_TANDUQ45;
    // Not owning, and overwritten by each new ShellUnit. Read it straight after creating a unit;
    // it dangles once that unit's engine is gone.
    static inline FakeUnitEngine* lastEngine = nullptr;

    ShellUnit()
        : TTANDUUnitObj([](kdp::CKDPProtocolCallback*) {
              auto engine = std::make_unique<FakeUnitEngine>();
              // The raw pointer has to be taken here, because returning the engine gives its
              // ownership to the base.
              lastEngine = engine.get();
              return engine;
          }) {
        SetAddress(0, 0);
    }

    void Init() override {
        TTANDUUnitObj::Init();
        for (auto* probe : {&first, &second}) {
            ComObject<ProbeBlock>::create(probe);
            AddChild(probe->get(), 1, 1);
        }
    }
    // Undoes Init in the opposite order: the blocks are detached and released while the base is
    // still up, and the base shuts down last. The null check covers a block that was never created
    // or has already been released.
    void Shutdown() override {
        for (auto* probe : {&first, &second}) {
            if (*probe) RemoveChild(probe->get());
            probe->reset();
        }
        TTANDUUnitObj::Shutdown();
    }
    bool HandleUnitReport(const PacketPtr& packet) {
        // False passes the packet on to the blocks; true ends its way here.
        if (packet->GetCommand() != kdp::cmd::GREPORT) return false;  // the model's own
        ++ownReports;
        return true;
    }

    bool IsDataValid() override { return true; }
    void SetDefaults() override {}
    void RequestFromUnit(int) override {}
    void SendProperty(EPropertyOrd ordinal) override {
        sentProperties.push_back(ordinal);
        // The mute is sampled during the send, so the list shows whether the new value was already
        // in place when the command would have been built.
        if (ordinal == PRP_MUTE) muteSent.push_back(AggregateMute());
    }
    std::int32_t Serialize(int, int, std::uint8_t*, std::int32_t) override { return 0; }
    std::uint8_t UnitDeviceId() const override { return 3; }
    void SetGateReport(bool on) override { gateReport = on; }
    void EnableLevelReports() override { ++levelReports; }
    void ClearLevelReports() override {}
    void AskForReboot() { SuggestReboot(); }

    ComPtr<ComObject<ProbeBlock>> first, second;
    std::vector<EPropertyOrd> sentProperties;
    std::vector<std::uint8_t> muteSent;  // the mute a MUTE command would carry
    int ownReports = 0;
    bool gateReport = false;
    int levelReports = 0;
};

// Collects the unit's events. Callbacks can come from pool threads, so both lists are written
// under the mutex. Only AsyncError signals the condition variable, so there is no waiting for data
// changes.
class SiteSink : public platform::com::ObjectRoot, public ITANDUSiteEventsSink {
  public:
    using Interfaces = platform::com::InterfaceList<ITANDUSiteEventsSink>;
    HRESULT AsyncError(std::int32_t code, const platform::UString& text) override {
        {
            std::lock_guard lock(mutex);
            errors.emplace_back(code, platform::encodeCp1252(text));
        }
        changed.notify_all();
        return platform::com::S_OK;
    }
    HRESULT DataChanged(EPropertyOrd ordinal) override {
        std::lock_guard lock(mutex);
        data.push_back(ordinal);
        return platform::com::S_OK;
    }
    // The predicate is tested before sleeping, so errors that arrived earlier count at once.
    // Returns false if fewer than count have come within ten seconds.
    bool WaitForErrors(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10),
                                [&] { return errors.size() >= count; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::int32_t, std::string>> errors;
    std::vector<EPropertyOrd> data;
};

class UnitShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pool goes in before the unit exists, so the unit never runs against the previous
        // one, which is kept for TearDown to put back.
        previous_ = installEventPool(pool_);
        ASSERT_EQ(ShellUnit::CreateInstance(&unit_), platform::com::S_OK);
        engine_ = ShellUnit::lastEngine;
        ASSERT_EQ(ComObject<SiteSink>::create(&sink_), platform::com::S_OK);
        ComPtr<platform::com::IConnectionPointContainer> container;
        ASSERT_EQ(unit_.as(&container), platform::com::S_OK);
        ComPtr<platform::com::IConnectionPoint> point;
        ASSERT_EQ(container->FindConnectionPoint(DIID_ITANDUSiteEvents, &point),
                  platform::com::S_OK);
        std::uint32_t cookie = 0;
        ASSERT_EQ(point->Advise(static_cast<ITANDUSiteEventsSink*>(sink_.get()), &cookie),
                  platform::com::S_OK);
    }
    void TearDown() override {
        // The unit is released while its pool is still installed; only then is the previous pool
        // restored and this one destroyed. Destroy must bear a second call, since MembersAndEvents
        // has already made one.
        unit_.reset();
        installEventPool(previous_);
        pool_->Destroy();
    }
    // Builds a packet for channel 1 of a group. The default device type, 20, is the one the test
    // unit answers to; 21 passes for another model and 255 for a broadcast.
    static std::shared_ptr<kdp::CKDPBinPacket> Addressed(std::uint16_t command, std::uint32_t group,
                                                         std::uint8_t deviceType = 20) {
        std::shared_ptr<kdp::CKDPBinPacket> packet = kdp::NewKDPCommand(command, 0);
        packet->SetDeviceType(deviceType);
        packet->SetAddress(1, group, 5);
        return packet;
    }

    std::shared_ptr<CInvokeThreadColl> pool_ = std::make_shared<CInvokeThreadColl>();
    std::shared_ptr<CInvokeThreadColl> previous_;
    ComPtr<ComObject<ShellUnit>> unit_;
    FakeUnitEngine* engine_ = nullptr;
    ComPtr<ComObject<SiteSink>> sink_;
};

TEST_F(UnitShellTest, ReportsGoToTheUnitOrItsBlocks) {
    // A block's group: offered newest first until one takes it.
    unit_->second->takes = false;
    // The second block hears the packet and declines, then the first takes it: one entry in each
    // list, and true as the result.
    EXPECT_TRUE(unit_->HandlePacket(Addressed(kdp::cmd::GAIN, GRP_MIC)));
    EXPECT_EQ(unit_->second->heard.size(), 1u);
    EXPECT_EQ(unit_->first->heard.size(), 1u);
    // Another model's packet is not taken, and nobody hears it.
    EXPECT_FALSE(unit_->HandlePacket(Addressed(kdp::cmd::GAIN, GRP_MIC, 21)));
    EXPECT_EQ(unit_->first->heard.size(), 1u);
    // The unit's own commands stay with the unit; unknown ones go on to the blocks.
    auto command = [](std::uint16_t id) {
        std::shared_ptr<kdp::CKDPBinPacket> packet = kdp::NewKDPCommand(id, 1);
        packet->SetDeviceType(20);
        return packet;
    };
    unit_->OnPacket(command(kdp::cmd::GREPORT));
    EXPECT_EQ(unit_->ownReports, 1);
    // HandleUnitReport returns false for GAIN, so the packet moves on to the blocks. The second
    // still declines, which brings the first to two.
    unit_->OnPacket(command(kdp::cmd::GAIN));
    EXPECT_EQ(unit_->first->heard.size(), 2u);
    // A broadcast is handled and still left for the other units.
    EXPECT_FALSE(unit_->HandlePacket(Addressed(kdp::cmd::GAIN, GRP_MIC, 255)));
    EXPECT_EQ(unit_->first->heard.size(), 3u);
    std::shared_ptr<kdp::CKDPBinPacket> allChannels = Addressed(kdp::cmd::GAIN, GRP_MIC);
    allChannels->SetAddress(255, GRP_MIC, 5);  // every channel: a broadcast too
    // The device type is the unit's own here, so channel 255 alone is enough to make the result
    // false.
    EXPECT_FALSE(unit_->HandlePacket(allChannels));
}

TEST_F(UnitShellTest, TheTreeSendsThroughTheEngine) {
    EXPECT_FALSE(unit_->first->IsConnected());
    // Changing the flag on the engine alone changes the block's answer, so the block must ask up
    // the tree and not keep a copy.
    engine_->comm = true;
    EXPECT_TRUE(unit_->first->IsConnected());
    // Made with device type 19 on purpose: it must leave with the unit's type, 20, and with the 3
    // that UnitDeviceId returns.
    std::shared_ptr<kdp::CKDPBinPacket> packet = Addressed(kdp::cmd::BAUD, GRP_MIC, 19);
    EXPECT_TRUE(unit_->first->SendPacket(packet, 2));
    ASSERT_EQ(engine_->sent.size(), 1u);
    EXPECT_EQ(engine_->sent[0].packet->GetDeviceType(), 20);
    EXPECT_EQ(engine_->sent[0].packet->GetDeviceId(), 3);
    // When the link comes up again the counted users get their reports back.
    ASSERT_EQ(unit_->IncrementUsage(), platform::com::S_OK);
    EXPECT_TRUE(unit_->gateReport);
    unit_->SetHasComm(1);
    // The count is never reset, so two is the total over IncrementUsage and SetHasComm together.
    EXPECT_EQ(unit_->levelReports, 2);
}

TEST_F(UnitShellTest, MembersAndEvents) {
    // Calls go in through IDispatch, so the dispatch path to the members is tested along with the
    // members.
    ITANDUQ45Proxy q45(ComPtr<platform::com::IDispatch>(unit_.get()));
    ASSERT_EQ(q45.put_ConnectionType(CONN_TCP), platform::com::S_OK);
    ASSERT_EQ(q45.put_ConnectionString(u"127.0.0.1:4001"), platform::com::S_OK);
    ASSERT_EQ(q45.AsyncConnect(), platform::com::S_OK);
    ASSERT_EQ(engine_->connects.size(), 1u);
    EXPECT_EQ(engine_->connects[0].second, "127.0.0.1:4001");

    unit_->OnConnectionLost("Link lost");
    // The same loss is reported twice, yet a single error may reach the sink. Waiting for the
    // first and then destroying the pool makes sure that a late duplicate would be seen, and that
    // the list can be read without the lock.
    unit_->OnConnectionLost("Link lost");
    ASSERT_TRUE(sink_->WaitForErrors(1));
    pool_->Destroy();  // every pool call delivered
    EXPECT_EQ(sink_->errors,
              (std::vector<std::pair<std::int32_t, std::string>>{{-111, "Link lost"}}));

    EXPECT_EQ(q45.AsyncUploadFirmware(u"/no/such/firmware.bin"), platform::com::makeErrorResult(1));
    const auto info = platform::com::takeErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->description, u"Could not open file.");
    // The values sit on the edges: 0 and 1 are accepted, 2 to 9 is a refused gap, 10 to 10000 is
    // accepted again, and 10001 is over the top.
    for (const std::int16_t rate : {2, 9, 10001})
        EXPECT_EQ(q45.put_LastReportRate(rate), platform::com::makeErrorResult(2)) << rate;
    for (const std::int16_t rate : {0, 1, 10, 10000})
        EXPECT_EQ(q45.put_LastReportRate(rate), platform::com::S_OK) << rate;
    EXPECT_EQ(q45.put_Clock(u"01/01/2038 00:00:00"), platform::com::makeErrorResult(2));
    std::int16_t first = 0;
    ASSERT_EQ(q45.get_FirstChannel(GRP_MIC, &first), platform::com::S_OK);
    EXPECT_EQ(first, 1);
    platform::UString text;
    // A user name longer than the unit holds is refused, not kept cut short.
    ASSERT_EQ(q45.put_TCPUser(u"operator"), platform::com::S_OK);
    EXPECT_EQ(q45.put_TCPUser(u"operator-with-a-long-name"), platform::com::makeErrorResult(2));
    ASSERT_EQ(q45.get_TCPUser(&text), platform::com::S_OK);
    EXPECT_EQ(text, u"operator");
    // 3 is outside the toggle's values. The refusal must come before any send, as the list checked
    // below holds just the one entry from the valid put.
    EXPECT_EQ(q45.put_Mute(static_cast<EOnOffToggle>(3)), platform::com::makeErrorResult(2));
    ASSERT_EQ(q45.put_Mute(TGL_ON), platform::com::S_OK);
    EOnOffToggle mute = TGL_OFF;
    ASSERT_EQ(q45.get_Mute(&mute), platform::com::S_OK);
    EXPECT_EQ(mute, TGL_ON);
    EXPECT_TRUE(unit_->OwnDirty());
    // An exact match, so it also shows that the earlier puts, such as the report rate and the user
    // name, did not go through SendProperty.
    EXPECT_EQ(unit_->sentProperties, std::vector<EPropertyOrd>{PRP_MUTE});
    EXPECT_EQ(unit_->muteSent, std::vector<std::uint8_t>{TGL_ON});  // the new value goes out
    ASSERT_EQ(q45.put_Mute(TGL_ON), platform::com::S_OK);           // unchanged: nothing more sent
    EXPECT_EQ(unit_->muteSent.size(), 1u);
    // SuggestReboot answers once.
    unit_->AskForReboot();
    platform::com::VariantBool reboot{};
    // Reading the flag clears it, so the first call gives true and the second false.
    ASSERT_EQ(q45.get_SuggestReboot(&reboot), platform::com::S_OK);
    EXPECT_EQ(reboot, platform::com::VARIANT_TRUE);
    ASSERT_EQ(q45.get_SuggestReboot(&reboot), platform::com::S_OK);
    EXPECT_EQ(reboot, platform::com::VARIANT_FALSE);
    platform::com::VariantBool finished{};
    // Still false after the upload above, which failed when its file could not be opened.
    ASSERT_EQ(q45.get_UploadFinished(&finished), platform::com::S_OK);
    EXPECT_EQ(finished, platform::com::VARIANT_FALSE);
}

}  // namespace
