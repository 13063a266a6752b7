// Record reads of a unit: empty replies asked again a few times at most.
#include <gtest/gtest.h>

#include "server/units/TANDUNimbra.h"
#include "server/units/TANDUQ45.h"
#include "server/units/TANDUQ47.h"
#include "server/units/tests/UnitFixture.h"

namespace unit_record_read {
namespace {

using namespace TANDUServeLib;
using platform::com::S_OK;
using platform::com::VARIANT_FALSE;

constexpr std::uint16_t kPutGet = 18;

// ---- empty record replies ----

template <class U>
class EmptyRecordReplyTest : public UnitFixture<U> {
  protected:
    // The unit's record reads sent since the last look.
    std::size_t TakeRecordReads() {
        std::size_t reads = 0;
        for (const auto& packet : this->Sent(kPutGet))
            reads += packet->IsRequest() && packet->GetChannel() == 0 &&
                     packet->GetGroup() == static_cast<std::uint32_t>(GRP_UNIT);
        this->ClearSent();
        return reads;
    }
    void ReceiveEmptyRecord() {
        auto packet = std::shared_ptr<kdp::CKDPBinPacket>(
            kdp::NewKDPPutGetBlock(0, GRP_UNIT, 0, nullptr, 0, 384));
        packet->SetDeviceType(this->DeviceType());
        this->unit_->OnPacket(packet);
    }
};

using Models = ::testing::Types<CCOMTANDUQ45, CCOMTANDUQ47, CCOMTANDUNimbra>;
TYPED_TEST_SUITE(EmptyRecordReplyTest, Models);

TYPED_TEST(EmptyRecordReplyTest, AreAskedAgainThreeTimesInARowAtMost) {
    for (int reply = 0; reply < 6; ++reply) this->ReceiveEmptyRecord();
    EXPECT_EQ(this->TakeRecordReads(), 3u);
    EXPECT_EQ(this->unit_->OwnQuality(), QUALITY_CURRENT_ERROR);

    // A read of the unit's own starts a new run.
    this->unit_->ReceiveComm(VARIANT_FALSE, VARIANT_FALSE);
    EXPECT_EQ(this->TakeRecordReads(), 1u);
    this->ReceiveEmptyRecord();
    EXPECT_EQ(this->TakeRecordReads(), 1u);
}

}  // namespace
}  // namespace unit_record_read
