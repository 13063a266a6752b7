// Every block agrees with its interface: the members it leaves to the generated row
// members have their rows, and every row names a member of the block's interface.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/TypeInfo.h"
#include "server/blocks/TANDUCamPreset.h"
#include "server/blocks/TANDUFilter.h"
#include "server/blocks/TANDUHeadsetIn.h"
#include "server/blocks/TANDUHeadsetOut.h"
#include "server/blocks/TANDUInput.h"
#include "server/blocks/TANDUMic.h"
#include "server/blocks/TANDUNimbraUsbIn.h"
#include "server/blocks/TANDUOutput.h"
#include "server/blocks/TANDUPreset.h"
#include "server/blocks/TANDUProcBlock.h"
#include "server/blocks/TANDUTelcoRx.h"
#include "server/blocks/TANDUTelcoTx.h"
#include "server/blocks/TANDUUsbIn.h"
#include "server/blocks/TANDUUsbOut.h"
#include "server/blocks/TANDUVirtualRef.h"
#include "server/blocks/tests/BlockFixture.h"
#include "server/core/kdp/KDPCommandTables.h"

namespace blocks_test {
namespace {

using platform::com::DispId;
using platform::com::InterfaceInfo;
using platform::com::MemberInfo;

// What one block says of its rows, and a fresh object to ask.
struct BlockRows {
    // Goes into SCOPED_TRACE, so that a failure inside the shared loops says which block it
    // belongs to.
    std::string block;
    // DISPIDs the class itself reports through LeftToRows, not a list kept by hand in this test.
    std::vector<DispId> leftToRows;
    // Points at what the class's Properties() returns. It is not owned here and is the same table
    // for every object of the class.
    const rows::PropertyTable* table;
    // The most derived level of the interface. MembersAt follows its base pointers from here.
    const InterfaceInfo* info;
    // Gives a new object at each call, so building the list of blocks creates none.
    std::function<ComPtr<IDispatch>()> make;
};

// Ties a block class to the interface it is checked against. The static_cast compiles only when T
// converts to I, so an unrelated pair is refused at build time. It also settles which base the
// IDispatch pointer is reached through.
template <class T, class I>
BlockRows RowsOf(const char* block) {
    // The word "template" is needed because T is a parameter: without it the compiler would read
    // the following < as a comparison.
    return {block, T::template LeftToRows<T>(), &T::Properties(), &I::typeInfo(),
            [] { return ComPtr<IDispatch>(static_cast<I*>(make<T>().get())); }};
}

// The tests that loop over all blocks take their list from here, so a new block on rows is checked
// by them once it has an entry. The member that a block answers itself is listed separately, in
// MembersABlockAnswersItselfAreNotLeftToTheRows.
std::vector<BlockRows> EveryBlockOnRows() {
    using namespace TANDUServeLib;
    return {
        RowsOf<CCOMTANDUCamPreset, ITANDUCamPreset>("CamPreset"),
        RowsOf<CCOMTANDUFilter, ITANDUFilter>("Filter"),
        RowsOf<CCOMTANDUHeadsetIn, ITANDUHeadsetIn>("HeadsetIn"),
        RowsOf<CCOMTANDUHeadsetOut, ITANDUHeadsetOut>("HeadsetOut"),
        RowsOf<CCOMTANDUInput, ITANDUInput>("Input"),
        RowsOf<CCOMTANDUMIC, ITANDUMic>("Mic"),
        RowsOf<CCOMTANDUNimbraUsbIn, ITANDUNimbraUsbIn>("NimbraUsbIn"),
        RowsOf<CCOMTANDUOutput, ITANDUOutput>("Output"),
        RowsOf<CCOMTANDUPreset, ITANDUPreset>("Preset"),
        RowsOf<CCOMTANDUProcBlock, ITANDUProcBlock>("ProcBlock"),
        RowsOf<CCOMTANDUTelcoRx, ITANDUTelcoRx>("TelcoRx"),
        RowsOf<CCOMTANDUTelcoTx, ITANDUTelcoTx>("TelcoTx"),
        RowsOf<CCOMTANDUUsbIn, ITANDUUsbIn>("UsbIn"),
        RowsOf<CCOMTANDUUsbOut, ITANDUUsbOut>("UsbOut"),
        RowsOf<CCOMTANDUVirtualRef, ITANDUVirtualRef>("VirtualRef"),
    };
}

// The members at `dispid` along the interface's chain (a property's get and put).
std::vector<const MemberInfo*> MembersAt(const InterfaceInfo& info, DispId dispid) {
    // Filled from the derived interface towards its bases, so front() is the most derived match.
    std::vector<const MemberInfo*> found;
    for (const InterfaceInfo* level = &info; level != nullptr; level = level->base)
        for (const MemberInfo& member : level->members)
            if (member.dispId == dispid) found.push_back(&member);
    // Empty when no level knows the DISPID. A caller has to rule that out before it uses front().
    return found;
}

TEST(BlockRows, EveryRowNamesAMemberOfTheBlocksInterface) {
    for (const BlockRows& block : EveryBlockOnRows()) {
        SCOPED_TRACE(block.block);
        for (const rows::PropertySpec& row : block.table->Rows()) {
            const std::vector<const MemberInfo*> members = MembersAt(*block.info, row.dispid);
            // An assertion rather than an expectation, since front() on an empty vector is
            // undefined. It ends the whole test, so the rows and blocks after the first such
            // failure are not looked at.
            ASSERT_FALSE(members.empty()) << "row " << row.name << " at DISPID " << row.dispid;
            // Comparing the first match is enough for a property, whose get and put share one
            // name.
            EXPECT_EQ(members.front()->name, row.name) << "DISPID " << row.dispid;
        }
    }
}

// A row's command goes out as a packet only when the command table has it; a report
// id it lacks would never arrive.
TEST(BlockRows, EveryRowsCommandAndReportAreCommandsOfTheTable) {
    for (const BlockRows& block : EveryBlockOnRows()) {
        SCOPED_TRACE(block.block);
        for (const rows::PropertySpec& row : block.table->Rows()) {
            for (const std::uint16_t id : {row.command, row.report}) {
                // Zero marks a row that has no command or no report, so there is nothing to look
                // up.
                if (id == 0) continue;
                EXPECT_LT(id, kdp::kKdpCommandLimit) << row.name;
                // The table answers ids without a real command with placeholder names, so the
                // check is made on the text. STRNE compares characters, where NE on two char
                // pointers would compare addresses.
                EXPECT_STRNE(kdp::KDPCommandTables::name(id), "UNDEFINED") << row.name;
                EXPECT_STRNE(kdp::KDPCommandTables::name(id), "[NONE]") << row.name;
            }
            // The function answers with a text, and an empty one means no objection. On a failure
            // the text itself appears in the output and gives the reason.
            EXPECT_EQ(rows::UnsendableText(row), "") << row.name;
        }
    }
}

// The opposite direction to EveryRowNamesAMemberOfTheBlocksInterface: that test starts from the
// rows, this one from the members that rely on them.
TEST(BlockRows, EveryMemberLeftToTheRowsHasItsRow) {
    for (const BlockRows& block : EveryBlockOnRows()) {
        SCOPED_TRACE(block.block);
        // With an empty list the loop below would pass without having checked anything.
        EXPECT_FALSE(block.leftToRows.empty());
        for (DispId dispid : block.leftToRows)
            EXPECT_NE(block.table->ByDispid(dispid), nullptr)
                << MembersAt(*block.info, dispid).front()->name << " (DISPID " << dispid
                << ") is answered by no row";
    }
}

// The members the blocks answer themselves stay theirs: a generated row member never
// takes the place of one.
TEST(BlockRows, MembersABlockAnswersItselfAreNotLeftToTheRows) {
    using namespace TANDUServeLib;
    // Pairs what a class reports as left to the rows with ids that must be absent from that list.
    struct Case {
        std::vector<DispId> leftToRows;
        std::vector<DispId> own;
    };
    // The ids on the right are written out by hand, so a member that moves from a block's own code
    // to a row has to be removed here as well.
    const Case cases[] = {
        {CCOMTANDUMIC::LeftToRows<CCOMTANDUMIC>(),
         {ITANDUMic::Dispid::Channel, ITANDUMic::Dispid::NumFilters}},
        {CCOMTANDUTelcoRx::LeftToRows<CCOMTANDUTelcoRx>(),
         {ITANDUTelcoRx::Dispid::Channel, ITANDUTelcoRx::Dispid::CallDuration,
          ITANDUTelcoRx::Dispid::RingCycle, ITANDUTelcoRx::Dispid::SpeedDial,
          ITANDUTelcoRx::Dispid::Dial}},
        {CCOMTANDUCamPreset::LeftToRows<CCOMTANDUCamPreset>(),
         {ITANDUCamPreset::Dispid::Channel, ITANDUCamPreset::Dispid::CtrlMode}},
        {CCOMTANDUProcBlock::LeftToRows<CCOMTANDUProcBlock>(),
         {ITANDUProcBlock::Dispid::NumFilters, ITANDUProcBlock::Dispid::VolumeButton}},
        {CCOMTANDUFilter::LeftToRows<CCOMTANDUFilter>(),
         {ITANDUFilter::Dispid::Node, ITANDUFilter::Dispid::Bypass}},
        {CCOMTANDUVirtualRef::LeftToRows<CCOMTANDUVirtualRef>(),
         {ITANDUVirtualRef::Dispid::AECRef, ITANDUVirtualRef::Dispid::AECRef2}},
        {CCOMTANDUUsbIn::LeftToRows<CCOMTANDUUsbIn>(), {ITANDUUsbIn::Dispid::RingCycle}},
    };
    for (const Case& c : cases)
        for (DispId own : c.own)
            EXPECT_EQ(std::count(c.leftToRows.begin(), c.leftToRows.end(), own), 0)
                << "DISPID " << own;
    // A block that answers only the put itself leaves the get to its row.
    const std::vector<DispId> usbOut = CCOMTANDUUsbOut::LeftToRows<CCOMTANDUUsbOut>();
    // Expecting exactly one also catches an id that is listed twice, for instance once for the get
    // and once for the put.
    EXPECT_EQ(std::count(usbOut.begin(), usbOut.end(), ITANDUUsbOut::Dispid::Gain), 1);
    const std::vector<DispId> filter = CCOMTANDUFilter::LeftToRows<CCOMTANDUFilter>();
    EXPECT_EQ(std::count(filter.begin(), filter.end(), ITANDUFilter::Dispid::Type), 1);
}

TEST_F(BlockTest, EveryMemberLeftToTheRowsAnswersThroughDispatch) {
    for (const BlockRows& block : EveryBlockOnRows()) {
        SCOPED_TRACE(block.block);
        // One object serves all the gets of its block. It has been added to no unit, so the gets
        // have to answer without a parent.
        const ComPtr<IDispatch> object = block.make();
        for (DispId dispid : block.leftToRows) {
            // Skips ids that have no get, such as a property that can only be put, since a
            // PropertyGet on them has nothing to answer.
            if (platform::com::findMember(*block.info, dispid,
                                          platform::com::MemberKind::PropertyGet) == nullptr)
                continue;
            platform::com::Variant result;
            std::span<platform::com::Variant> none;
            // Checks that the get is answered at all. The value is not compared, because the loop
            // knows no expected value for it.
            EXPECT_EQ(object->Invoke(dispid, platform::com::InvokeKind::PropertyGet, none, &result),
                      platform::com::S_OK)
                << "DISPID " << dispid;
        }
    }
}

}  // namespace
}  // namespace blocks_test
