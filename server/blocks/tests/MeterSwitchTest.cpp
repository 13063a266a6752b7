// A client's meter switch on every block with meters: a switch the unit did not get fails
// and leaves the flag as it was, so the next switch asks the unit again.
#include <memory>

#include "server/blocks/TANDUHeadsetIn.h"
#include "server/blocks/TANDUInput.h"
#include "server/blocks/TANDUMic.h"
#include "server/blocks/TANDUOutput.h"
#include "server/blocks/TANDUProcBlock.h"
#include "server/blocks/TANDUTelcoRx.h"
#include "server/blocks/TANDUTelcoTx.h"
#include "server/blocks/tests/BlockFixture.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace blocks_test {
namespace {

// A block class with the meter type a test switches and the group its LVLREPORT names.
template <class B, EMeterType Type, std::uint32_t Group>
struct Metered {
    using Block = B;
    static constexpr EMeterType kType = Type;
    static constexpr std::uint32_t kGroup = Group;
};

// Runs the same tests for each block type in MeteredBlocks. The block hangs on a stub unit that
// can be told to refuse packets.
template <class M>
class MeterSwitchTest : public BlockTest {
  protected:
    using Block = typename M::Block;
    static constexpr int kChannel = 1;

    ComPtr<ComObject<ParentUnitStub>> unit = make<ParentUnitStub>();
    ComPtr<ComObject<Block>> block = make<Block>();

    void SetUp() override {
        BlockTest::SetUp();
        unit->AddChild(block.get(), 1, kChannel);
        block->SetUnitType(13);
        block->SetChannel(kChannel);
        // Anything sent while the block was attached and set up is dropped here, so TakeSwitchSent
        // counts what the test itself causes.
        unit->Clear();
    }
    void TearDown() override {
        unit->RemoveChild(block.get());
        BlockTest::TearDown();
    }
    EOnOffToggle Flag() {
        // Starting from TGL_TOGGLE, a getter that wrote nothing could not pass for ON or OFF.
        EOnOffToggle status = TGL_TOGGLE;
        EXPECT_EQ(block->get_MeterStatus(M::kType, &status), platform::com::S_OK);
        return status;
    }
    // The one LVLREPORT sent since the last look, as (type, on); (-1, -1) for none.
    std::pair<int, int> TakeSwitchSent() {
        std::pair<int, int> found{-1, -1};
        int count = 0;
        for (const SentPacket& sent : unit->sent) {
            // Other commands are passed over and do not upset the count.
            if (sent.packet->GetCommand() != kdp::cmd::LVLREPORT) continue;
            EXPECT_EQ(sent.packet->GetGroup(), M::kGroup);
            found = {sent.packet->GetValue(), static_cast<int>(sent.packet->GetArg(1))};
            ++count;
        }
        EXPECT_LE(count, 1);
        // Clearing lets the next call see later packets alone. It empties the whole list, so
        // packets of other commands are gone too.
        unit->Clear();
        return found;
    }
    // The unit's echo of a switch it took.
    void Echo(bool on) {
        auto packet =
            std::shared_ptr<kdp::CKDPBinPacket>(kdp::NewKDPCommand(kdp::cmd::LVLREPORT, 0));
        // The meter type travels as the value of the address and the state as argument 1, the same
        // places TakeSwitchSent reads.
        packet->SetAddress(kChannel, M::kGroup, static_cast<std::uint16_t>(M::kType));
        packet->SetArg(1, on ? 1u : 0u);
        block->HandlePacket(packet);
    }
};

using MeteredBlocks = ::testing::Types<
    Metered<CCOMTANDUMIC, MT_INPUT, 3>, Metered<CCOMTANDUInput, MT_POSTGAIN, 7>,
    Metered<CCOMTANDUOutput, MT_POSTGAIN, 2>, Metered<CCOMTANDUProcBlock, MT_OUTPUT, 5>,
    Metered<CCOMTANDUTelcoRx, MT_POSTGAIN, 17>, Metered<CCOMTANDUTelcoTx, MT_INPUT, 16>,
    Metered<CCOMTANDUHeadsetIn, MT_INPUT, 27>>;
TYPED_TEST_SUITE(MeterSwitchTest, MeteredBlocks);

TYPED_TEST(MeterSwitchTest, ASwitchOnTheUnitDidNotGetFailsAndTheNextOneAsksAgain) {
    const EMeterType type = TypeParam::kType;
    this->unit->refuse = true;
    // The flag is off, so a toggle is a switch on as well and has to fail in the same way.
    for (EOnOffToggle on : {TGL_ON, TGL_TOGGLE}) {
        EXPECT_NE(this->block->put_MeterStatus(type, on), platform::com::S_OK);
        EXPECT_EQ(LastErrorText(), "Unknown Error");
        EXPECT_EQ(this->Flag(), TGL_OFF);
    }
    EXPECT_EQ(this->unit->meterUsage, 0);

    this->unit->refuse = false;
    ASSERT_EQ(this->block->put_MeterStatus(type, TGL_ON), platform::com::S_OK);
    // Nothing was cleared since the refusals, so finding one packet also means that the refused
    // switches did not enter the sent list.
    EXPECT_EQ(this->TakeSwitchSent(), std::make_pair(static_cast<int>(type), 1));
    this->Echo(true);
    EXPECT_EQ(this->Flag(), TGL_ON);
    EXPECT_EQ(this->unit->meterUsage, 1);
}

TYPED_TEST(MeterSwitchTest, ASwitchOffTheUnitDidNotGetFailsAndTheNextOneAsksAgain) {
    const EMeterType type = TypeParam::kType;
    ASSERT_EQ(this->block->put_MeterStatus(type, TGL_ON), platform::com::S_OK);
    // The test needs a flag that is on, so the switch is carried through to the unit's echo before
    // anything is refused.
    this->Echo(true);
    ASSERT_EQ(this->Flag(), TGL_ON);
    // The switch-on packet is removed so that the one found at the end is the switch off.
    this->unit->Clear();

    this->unit->refuse = true;
    EXPECT_NE(this->block->put_MeterStatus(type, TGL_OFF), platform::com::S_OK);
    EXPECT_EQ(this->Flag(), TGL_ON);
    this->unit->refuse = false;
    ASSERT_EQ(this->block->put_MeterStatus(type, TGL_OFF), platform::com::S_OK);
    EXPECT_EQ(this->TakeSwitchSent(), std::make_pair(static_cast<int>(type), 0));
    // No echo comes first here: an accepted switch off shows in the flag at once.
    EXPECT_EQ(this->Flag(), TGL_OFF);
}

}  // namespace
}  // namespace blocks_test
