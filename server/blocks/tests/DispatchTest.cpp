// The property tables' DISPIDs are the type library's, and the members answer there.
#include <array>
#include <span>
#include <string>

#include "server/blocks/TANDUFilter.h"
#include "server/blocks/TANDUInput.h"
#include "server/blocks/TANDUMic.h"
#include "server/blocks/TANDUOutput.h"
#include "server/blocks/TANDUTelcoRx.h"
#include "server/blocks/TANDUTelcoTx.h"
#include "server/blocks/tests/BlockFixture.h"

namespace blocks_test {
namespace {

// The DISPID of a member along the interface's chain; -1 when it has none.
platform::com::DispId DispidOf(std::string_view iface, std::string_view member) {
    // Starts at the named interface and climbs through its base pointers, so an inherited member
    // is found too and the level nearest the named interface wins. Names must match exactly.
    for (const platform::com::InterfaceInfo* info : libraryInfo().interfaces) {
        if (info->name != iface) continue;
        for (const auto* level = info; level != nullptr; level = level->base)
            for (const auto& m : level->members)
                if (m.name == member) return m.dispId;
    }
    // Reached both for an unknown interface name and for a member missing from the whole chain, so
    // a misspelt row shows up as a mismatch against its own DISPID.
    return -1;
}

// The check runs from table to library: a library member without a table row is not noticed here.
// EXPECT keeps the loops going after a mismatch, and the streamed row name tells which row failed.
TEST(BlockDispatch, EveryTableRowNamesItsInterfaceMember) {
    for (const auto& row : CCOMTANDUMIC::Properties().Rows())
        EXPECT_EQ(DispidOf("ITANDUMic", row.name), row.dispid) << row.name;
    for (const auto& row : CCOMTANDUFilter::Properties().Rows())
        EXPECT_EQ(DispidOf("ITANDUFilter", row.name), row.dispid) << row.name;
    for (const auto& row : CCOMTANDUInput::Properties().Rows())
        EXPECT_EQ(DispidOf("ITANDUInput", row.name), row.dispid) << row.name;
    for (const auto& row : CCOMTANDUOutput::Properties().Rows())
        EXPECT_EQ(DispidOf("ITANDUOutput", row.name), row.dispid) << row.name;
    for (const auto& row : CCOMTANDUTelcoRx::Properties().Rows())
        EXPECT_EQ(DispidOf("ITANDUTelcoRx", row.name), row.dispid) << row.name;
    for (const auto& row : CCOMTANDUTelcoTx::Properties().Rows())
        EXPECT_EQ(DispidOf("ITANDUTelcoTx", row.name), row.dispid) << row.name;
}

TEST_F(BlockTest, MembersAnswerThroughDispatch) {
    auto unit = make<ParentUnitStub>();
    auto mic = make<CCOMTANDUMIC>();
    unit->AddChild(mic.get(), 1, 2);
    mic->SetUnitType(13);
    mic->SetChannel(2);
    // A put carries its new value in the argument span and has no result to fill, hence the null
    // pointer.
    std::array<platform::com::Variant, 1> gain{platform::com::Variant(18.5f)};
    ASSERT_EQ(mic->Invoke(3, platform::com::InvokeKind::PropertyPut, gain, nullptr),
              platform::com::S_OK);
    platform::com::Variant result;
    // Gets of members without a parameter pass this empty span.
    std::span<platform::com::Variant> none;
    ASSERT_EQ(mic->Invoke(3, platform::com::InvokeKind::PropertyGet, none, &result),
              platform::com::S_OK);
    EXPECT_EQ(result, platform::com::Variant(18.5f));
    ASSERT_EQ(mic->Invoke(28, platform::com::InvokeKind::PropertyGet, none, &result),
              platform::com::S_OK);
    EXPECT_EQ(result, platform::com::Variant(std::int16_t{3}));
    // Member 21 takes a parameter even when read, so the get passes a one-element span.
    std::array<platform::com::Variant, 1> node{platform::com::Variant(std::int16_t{2})};
    ASSERT_EQ(mic->Invoke(21, platform::com::InvokeKind::PropertyGet, node, &result),
              platform::com::S_OK);
    EXPECT_NE(result, platform::com::Variant());
    // Detaches the child while both local pointers still hold their objects.
    unit->RemoveChild(mic.get());
}

}  // namespace
}  // namespace blocks_test
