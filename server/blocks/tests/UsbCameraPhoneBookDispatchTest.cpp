// The USB, camera, camera preset and phone book blocks answer their interfaces'
// members through dispatch, at the type library's DISPIDs.
#include <array>
#include <span>
#include <string>

#include "server/blocks/TANDUCamPreset.h"
#include "server/blocks/TANDUCamera.h"
#include "server/blocks/TANDUPhoneBook.h"
#include "server/blocks/TANDUUsbIn.h"
#include "server/blocks/TANDUUsbOut.h"
#include "server/blocks/tests/BlockFixture.h"
#include "server/core/kdp/KDPCommandIds.h"
#include "server/model/BlockClassTable.h"

namespace blocks_test {
namespace {

using platform::com::InvokeKind;
using platform::com::Variant;

// Looks a member up by exact name in the named interface and then along its chain of bases, so
// inherited members are found too and the most derived match wins. Returns -1 if the interface or
// the member does not exist.
platform::com::DispId DispidOf(std::string_view iface, std::string_view member) {
    for (const platform::com::InterfaceInfo* info : libraryInfo().interfaces) {
        if (info->name != iface) continue;
        for (const auto* level = info; level != nullptr; level = level->base)
            for (const auto& m : level->members)
                if (m.name == member) return m.dispId;
    }
    return -1;
}

// The check runs from the property rows to the type library: a row whose name is missing there
// compares -1 with its own dispid and fails, with the row's name in the message.
TEST(UsbCameraPhoneBookDispatch, TableRowsNameTheirInterfaceMembers) {
    for (const auto& row : CCOMTANDUUsbIn::Properties().Rows())
        EXPECT_EQ(DispidOf("ITANDUUsbIn", row.name), row.dispid) << row.name;
    for (const auto& row : CCOMTANDUUsbOut::Properties().Rows())
        EXPECT_EQ(DispidOf("ITANDUUsbOut", row.name), row.dispid) << row.name;
    for (const auto& row : CCOMTANDUCamPreset::Properties().Rows())
        EXPECT_EQ(DispidOf("ITANDUCamPreset", row.name), row.dispid) << row.name;
}

// Compares a class's own constants with the entry found under its type id. The null check must be
// an ASSERT because info is dereferenced next; it leaves only this helper, so the remaining
// classes are still checked.
template <class T>
void ExpectClassTableEntry() {
    const BlockClassInfo* info = FindBlockClass(T::kTypeId);
    ASSERT_NE(info, nullptr) << T::kTypeName;
    EXPECT_EQ(std::string(info->typeName), T::kTypeName);
    EXPECT_EQ(info->clsid, T::kClsid) << T::kTypeName;
}

TEST(UsbCameraPhoneBookDispatch, ClassesMatchTheServersClassTable) {
    ExpectClassTableEntry<CCOMTANDUUsbIn>();
    ExpectClassTableEntry<CCOMTANDUUsbOut>();
    ExpectClassTableEntry<CCOMTANDUCamera>();
    ExpectClassTableEntry<CCOMTANDUCamPreset>();
    ExpectClassTableEntry<CCOMTANDUPhoneBook>();
}

TEST_F(BlockTest, UsbCameraAndPhoneBookMembersAnswerThroughDispatch) {
    auto unit = make<ParentUnitStub>();
    auto usb = make<CCOMTANDUUsbIn>();
    auto camera = make<CCOMTANDUCamera>();
    auto book = make<CCOMTANDUPhoneBook>();
    // The blocks need a parent before the calls below, as the dial command is looked for in the
    // stub's sent list.
    unit->AddChild(usb.get(), 1, 1);
    unit->AddChild(camera.get(), 1, 1);
    unit->AddChild(book.get(), 1, 0);
    usb->SetChannel(1);
    std::span<Variant> none;
    Variant result;

    std::array<Variant, 1> digits{Variant(platform::UString(u"123"))};
    ASSERT_EQ(usb->Invoke(44, InvokeKind::Method, digits, nullptr), platform::com::S_OK);
    EXPECT_EQ(unit->sent.back().packet->GetCommand(), kdp::cmd::ZDIAL);
    ASSERT_EQ(usb->Invoke(2, InvokeKind::PropertyGet, none, &result), platform::com::S_OK);
    EXPECT_EQ(result, Variant(std::int16_t{1}));

    // The value is put and read back through the same DISPID, told apart only by the invoke kind.
    // 12.5 has an exact float form, so comparing for equality works.
    std::array<Variant, 1> tilt{Variant(12.5f)};
    ASSERT_EQ(camera->Invoke(5, InvokeKind::PropertyPut, tilt, nullptr), platform::com::S_OK);
    ASSERT_EQ(camera->Invoke(5, InvokeKind::PropertyGet, none, &result), platform::com::S_OK);
    EXPECT_EQ(result, Variant(12.5f));

    // The arguments go in the order slot, name, number.
    std::array<Variant, 3> entry{Variant(std::int16_t{2}), Variant(platform::UString(u"Bob")),
                                 Variant(platform::UString(u"42"))};
    ASSERT_EQ(book->Invoke(5, InvokeKind::Method, entry, nullptr), platform::com::S_OK);
    // Member 8 is asked with the slot, 2, under which the entry was stored.
    std::array<Variant, 1> slot{Variant(std::int16_t{2})};
    ASSERT_EQ(book->Invoke(8, InvokeKind::PropertyGet, slot, &result), platform::com::S_OK);
    EXPECT_EQ(result, Variant(platform::UString(u"42")));
    // Member 2 takes a position among the entries instead: the only entry sits in slot 2 but is
    // found at place 1.
    std::array<Variant, 1> place{Variant(std::int16_t{1})};
    ASSERT_EQ(book->Invoke(2, InvokeKind::PropertyGet, place, &result), platform::com::S_OK);
    EXPECT_EQ(result, Variant(platform::UString(u"Bob")));

    // The children are detached while the local pointers still hold both them and the unit.
    unit->RemoveChild(usb.get());
    unit->RemoveChild(camera.get());
    unit->RemoveChild(book.get());
}

}  // namespace
}  // namespace blocks_test
