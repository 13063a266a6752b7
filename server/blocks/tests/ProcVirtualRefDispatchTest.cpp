// The processing block and the virtual reference answer their interfaces' members
// through dispatch, at the type library's DISPIDs.
#include <array>
#include <span>
#include <string>
#include <tuple>

#include "server/blocks/TANDUProcBlock.h"
#include "server/blocks/TANDUVirtualRef.h"
#include "server/blocks/tests/BlockFixture.h"
#include "server/core/kdp/KDPCommandIds.h"
#include "server/model/BlockClassTable.h"

namespace blocks_test {
namespace {

using platform::com::InvokeKind;
using platform::com::Variant;

// Searches the named interface and then its bases, the most derived level first, so inherited
// members are found too. An unknown interface or member gives -1, which a row with a real DISPID
// cannot equal.
platform::com::DispId DispidOf(std::string_view iface, std::string_view member) {
    for (const platform::com::InterfaceInfo* info : libraryInfo().interfaces) {
        if (info->name != iface) continue;
        for (const auto* level = info; level != nullptr; level = level->base)
            for (const auto& m : level->members)
                if (m.name == member) return m.dispId;
    }
    return -1;
}

// The lookup goes by the row's name, so a misspelled name gives -1 and fails just as a wrong
// number does.
TEST(ProcVirtualRefDispatch, TableRowsNameTheirInterfaceMembers) {
    for (const auto& row : CCOMTANDUProcBlock::Properties().Rows())
        EXPECT_EQ(DispidOf("ITANDUProcBlock", row.name), row.dispid) << row.name;
    for (const auto& row : CCOMTANDUVirtualRef::Properties().Rows())
        EXPECT_EQ(DispidOf("ITANDUVirtualRef", row.name), row.dispid) << row.name;
}

TEST(ProcVirtualRefDispatch, ClassesMatchTheServersClassTable) {
    // Both classes go through the same checks. The type id is the key for the lookup, and the name
    // and class id must then agree with the entry it finds.
    for (const auto& [typeId, typeName, clsid] :
         {std::tuple{CCOMTANDUProcBlock::kTypeId, CCOMTANDUProcBlock::kTypeName,
                     CCOMTANDUProcBlock::kClsid},
          std::tuple{CCOMTANDUVirtualRef::kTypeId, CCOMTANDUVirtualRef::kTypeName,
                     CCOMTANDUVirtualRef::kClsid}}) {
        const BlockClassInfo* info = FindBlockClass(typeId);
        // Stops here when the id is unknown, because the next lines read through the pointer.
        ASSERT_NE(info, nullptr) << typeName;
        EXPECT_EQ(std::string(info->typeName), typeName);
        EXPECT_EQ(info->clsid, clsid) << typeName;
    }
}

TEST_F(BlockTest, ProcessingAndReferenceMembersAnswerThroughDispatch) {
    auto unit = make<ParentUnitStub>();
    auto block = make<CCOMTANDUProcBlock>();
    auto ref = make<CCOMTANDUVirtualRef>();
    unit->AddChild(block.get(), 1, 2);
    unit->AddChild(ref.get(), 1, 2);
    // Channel 2 shows in the labels checked below, as the letter B for the block and as the digit
    // 2 for the reference.
    block->SetChannel(2);
    ref->SetChannel(2);
    std::span<Variant> none;
    Variant result;

    std::array<Variant, 2> ramp{Variant(std::int16_t{10}), Variant(std::int16_t{18})};
    ASSERT_EQ(block->Invoke(20, InvokeKind::Method, ramp, nullptr), platform::com::S_OK);
    EXPECT_EQ(unit->sent.back().packet->GetCommand(), kdp::cmd::RAMP);
    // The two arguments share one value word, the first in the high byte: 10 is 0x0A and 18 is
    // 0x12. Swapped arguments would give 0x120A.
    EXPECT_EQ(unit->sent.back().packet->GetValue(), 0x0A12);
    // A negative value shows that the sign survives both the put and the get.
    std::array<Variant, 1> threshold{Variant(std::int16_t{-12})};
    ASSERT_EQ(block->Invoke(13, InvokeKind::PropertyPut, threshold, nullptr), platform::com::S_OK);
    ASSERT_EQ(block->Invoke(13, InvokeKind::PropertyGet, none, &result), platform::com::S_OK);
    EXPECT_EQ(result, Variant(std::int16_t{-12}));
    ASSERT_EQ(block->Invoke(1, InvokeKind::PropertyGet, none, &result), platform::com::S_OK);
    EXPECT_EQ(result, Variant(platform::UString(u"Processing B")));
    // This get takes the node as an argument. The test checks the status alone, not the value that
    // comes back.
    std::array<Variant, 1> node{Variant(std::int16_t{2})};
    ASSERT_EQ(block->Invoke(19, InvokeKind::PropertyGet, node, &result), platform::com::S_OK);

    std::array<Variant, 1> output{Variant(std::int16_t{4})};
    ASSERT_EQ(ref->Invoke(2, InvokeKind::PropertyPut, output, nullptr), platform::com::S_OK);
    EXPECT_EQ(unit->sent.back().packet->GetCommand(), kdp::cmd::REFSET);
    ASSERT_EQ(ref->Invoke(1, InvokeKind::PropertyGet, none, &result), platform::com::S_OK);
    EXPECT_EQ(result, Variant(platform::UString(u"Virtual Ref 2")));

    // Locals are destroyed in reverse order, so the children would go before the unit. Taking them
    // out first means the unit no longer lists them by then.
    unit->RemoveChild(block.get());
    unit->RemoveChild(ref.get());
}

}  // namespace
}  // namespace blocks_test
