#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/testing/Eventually.h"
#include "server/core/kdp/KDPPacketSource.h"
#include "server/units/TANDUNimbra.h"
#include "server/units/TANDUQ45.h"
#include "server/units/TANDUQ47.h"
#include "server/units/tests/UnitFixture.h"

// A client may let go of its unit inside any event the unit raises: the unit must
// outlive the report that raised it, whatever that report still has to do.

namespace {

using namespace TANDUServeLib;
using platform::com::ComObject;
using platform::com::ComPtr;
using platform::com::S_OK;

// A client's sink holding the last reference to its unit; it lets go of it in the
// first event that reaches it on the thread the unit reports on, the way a client
// whose window closes does.
template <class U>
class LettingGoSink : public platform::com::ObjectRoot, public ITANDUSiteEventsSink {
  public:
    using HRESULT = platform::com::HRESULT;
    using Interfaces = platform::com::InterfaceList<ITANDUSiteEventsSink>;

    HRESULT QualityChanged(EQuality) override {
        LetGoOnReportThread();
        return S_OK;
    }
    HRESULT DataChanged(EPropertyOrd ordinal) override {
        {
            std::lock_guard lock(mutex);
            data.push_back(ordinal);
        }
        changed.notify_all();
        LetGoOnReportThread();
        return S_OK;
    }
    bool Saw(EPropertyOrd ordinal) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::find(data.begin(), data.end(), ordinal) != data.end();
        });
    }

    ComPtr<ComObject<U>> unit;
    std::thread::id reportThread;
    std::atomic<bool> letGo{false};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<EPropertyOrd> data;

  private:
    void LetGoOnReportThread() {
        if (std::this_thread::get_id() != reportThread || !unit) return;
        unit.reset();
        letGo = true;
    }
};

template <class U, class R, void (*Init)(R&), void (*Swap)(R&)>
struct Model {
    using Unit = U;
    using Record = R;
    static constexpr auto kInit = Init;
    static constexpr auto kSwap = Swap;
};

using Models = ::testing::Types<
    Model<CCOMTANDUQ47, Q47UnitSettings, InitQ47UnitSettings, SwapQ47UnitSettings>,
    Model<CCOMTANDUQ45, Q45UnitSettings, InitQ45UnitSettings, SwapQ45UnitSettings>,
    Model<CCOMTANDUNimbra, NimbraUnitSettings, InitNimbraUnitSettings, SwapNimbraUnitSettings>>;

template <class M>
class UnitLetGoInReportTest : public UnitFixture<typename M::Unit> {
  protected:
    using U = typename M::Unit;
    using Fixture = UnitFixture<U>;

    void SetUp() override {
        Fixture::SetUp();
        if (this->HasFatalFailure()) return;
        this->engine_->ends = &ends_;
        ASSERT_EQ(ComObject<LettingGoSink<U>>::create(&client_), S_OK);
        ComPtr<platform::com::IConnectionPointContainer> container;
        ASSERT_EQ(this->unit_.as(&container), S_OK);
        ComPtr<platform::com::IConnectionPoint> point;
        ASSERT_EQ(container->FindConnectionPoint(DIID_ITANDUSiteEvents, &point), S_OK);
        std::uint32_t cookie = 0;
        ASSERT_EQ(point->Advise(static_cast<ITANDUSiteEventsSink*>(client_.get()), &cookie), S_OK);
    }

    // Every block's reply is in: the unit's own quality is what its clients see.
    static void MarkBlocksCurrent(CTANDUBaseObj& parent) {
        CTANDUBaseObj* child = parent.FirstChildAddRef();
        while (child != nullptr) {
            MarkBlocksCurrent(*child);
            child->SetQuality(QUALITY_CURRENT, 1);
            CTANDUBaseObj* next = parent.NextChildAddRef(child);
            child->ReleaseObject();
            child = next;
        }
    }
    // From here on the sink's reference is the unit's last one.
    U* HandOverToClient() {
        U* unit = this->unit_.get();
        client_->reportThread = std::this_thread::get_id();
        client_->unit = std::move(this->unit_);
        return unit;
    }
    // The unit's record as the unit sends it, under another name.
    std::shared_ptr<kdp::CKDPBinPacket> RenamedRecord(const char* name) {
        typename M::Record record = this->unit_->Settings();
        std::memset(record.name, 0, sizeof record.name);
        std::strncpy(record.name, name, sizeof record.name - 1);
        M::kSwap(record);
        auto packet = kdp::NewKDPPutGetBlock(
            0, GRP_UNIT, 0, reinterpret_cast<const std::uint8_t*>(&record), sizeof record, 384);
        packet->SetDeviceType(Fixture::DeviceType());
        return packet;
    }

    std::atomic<int> ends_{0};
    ComPtr<ComObject<LettingGoSink<U>>> client_;
};

TYPED_TEST_SUITE(UnitLetGoInReportTest, Models);

// The record reply raises its events (quality on this thread, then the data) and has
// more to do after each: the unit goes only once the reply is handled.
TYPED_TEST(UnitLetGoInReportTest, RecordReplyOutlivesTheClientsLastReference) {
    this->engine_->comm = true;
    this->unit_->OnCommStateChanged(1);
    this->MarkBlocksCurrent(*this->unit_);
    ASSERT_NE(this->unit_->ReportedQuality(), QUALITY_CURRENT);
    const auto packet = this->RenamedRecord("FAREWELL");
    auto* unit = this->HandOverToClient();

    unit->OnPacket(packet);

    EXPECT_TRUE(this->client_->letGo);
    EXPECT_EQ(this->ends_, 1);
    // The reply was handled to its end: the clients heard of the new record.
    EXPECT_TRUE(this->client_->Saw(PRP_ALL));
}

// The link coming up raises the tree's quality and then turns the unit's reporting
// back on.
TYPED_TEST(UnitLetGoInReportTest, LinkComingUpOutlivesTheClientsLastReference) {
    this->engine_->comm = true;
    auto* unit = this->HandOverToClient();

    unit->OnCommStateChanged(1);

    EXPECT_TRUE(this->client_->letGo);
    EXPECT_EQ(this->ends_, 1);
}

// A block's report is handled inside the unit's walk of its blocks, and the unit hears
// of the block's change on the same thread.
TYPED_TEST(UnitLetGoInReportTest, BlockReportOutlivesTheClientsLastReference) {
    std::shared_ptr<kdp::CKDPBinPacket> gain(kdp::NewKDPCommand(kdp::cmd::GAIN, 0));
    gain->SetDeviceType(UnitFixture<typename TypeParam::Unit>::DeviceType());
    gain->SetAddress(1, GRP_MIC, 450);
    auto* unit = this->HandOverToClient();

    unit->OnPacket(gain);

    EXPECT_TRUE(this->client_->letGo);
    EXPECT_EQ(this->ends_, 1);
    EXPECT_TRUE(this->client_->Saw(PRP_CHILDPROPERTY));
}

// The engine hands a record read that brought no record back to the unit on its worker,
// inside the read's sender; the unit asks again or gives up and raises its quality
// there. The unit's end, which that report may bring, lets go of the sender on the same
// thread. A wait there for the report in progress would hold the worker for good, and
// with it the engine's stop and the end of the process.
TYPED_TEST(UnitLetGoInReportTest, RecordReadGivenUpOutlivesTheClientsLastReference) {
    this->engine_->comm = true;
    this->unit_->OnCommStateChanged(1);
    this->MarkBlocksCurrent(*this->unit_);
    std::shared_ptr<kdp::CKDPBinPacket> read;
    for (const auto& packet : this->Sent(18))
        if (packet->IsRequest() && packet->GetChannel() == 0 &&
            packet->GetGroup() == static_cast<std::uint32_t>(GRP_UNIT))
            read = packet;
    ASSERT_TRUE(read);
    this->HandOverToClient();

    std::atomic<bool> handled{false};
    std::thread worker([&] {
        this->client_->reportThread = std::this_thread::get_id();
        // The unit asks again a few times, then gives up: each failure is handed back.
        for (int failure = 0; failure < 8 && !this->client_->letGo; ++failure)
            read->SetSourceQuality(kdp::kQualityCurrentError);
        handled = true;
    });
    if (!platform::testing::eventually([&] { return handled.load(); }, std::chrono::seconds(10))) {
        // The worker is stuck for good: leave it, and what it holds, to the process's end.
        worker.detach();
        (void)this->client_.detach();
        FAIL() << "the failed record read's report never returned";
    }
    worker.join();
    EXPECT_TRUE(this->client_->letGo);
    EXPECT_EQ(this->ends_, 1);
}

}  // namespace
