#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/TypeInfo.h"
#include "server/core/kdp/KDPCommandTables.h"
#include "server/units/TANDUNimbra.h"
#include "server/units/TANDUQ45.h"
#include "server/units/TANDUQ47.h"

// A row that named the wrong member or field would go unseen until a client met it: every
// model's table is held to its record and to its interface as the type library has it.
namespace {

using platform::com::MemberKind;

struct ModelTable {
    const char* interfaceName;
    const rows::PropertyTable& table;
    std::size_t recordSize;
    std::vector<platform::com::DispId> leftToRows;
    // The members the model leaves to the generated lack answer, and its list.
    std::vector<platform::com::DispId> leftToLacks;
    std::vector<platform::com::DispId> lacks;
};

template <class T>
ModelTable TableOf(const char* interfaceName, std::size_t recordSize) {
    return {interfaceName,
            T::Properties(),
            recordSize,
            T::template LeftToRows<T>(),
            T::template LeftToLacks<T>(),
            {T::kLacks.begin(), T::kLacks.end()}};
}

const platform::com::InterfaceInfo* InterfaceNamed(std::string_view name) {
    for (const platform::com::InterfaceInfo* iface : TANDUServeLib::libraryInfo().interfaces)
        if (iface->name == name) return iface;
    return nullptr;
}

// The member of a DISPID along the interface's chain, of whatever kind.
const platform::com::MemberInfo* MemberOf(const platform::com::InterfaceInfo& iface,
                                          platform::com::DispId dispid) {
    for (MemberKind kind : {MemberKind::PropertyGet, MemberKind::PropertyPut, MemberKind::Method})
        if (const platform::com::MemberInfo* member =
                platform::com::findMember(iface, dispid, kind))
            return member;
    return nullptr;
}

class UnitRowsTest : public ::testing::TestWithParam<int> {
  protected:
    static ModelTable Model(int which) {
        switch (which) {
            case 0:
                return TableOf<CCOMTANDUQ47>("ITANDUQ47", sizeof(Q47UnitSettings));
            case 1:
                return TableOf<CCOMTANDUQ45>("ITANDUQ45", sizeof(Q45UnitSettings));
            default:
                return TableOf<CCOMTANDUNimbra>("ITANDUNimbra", sizeof(NimbraUnitSettings));
        }
    }
};

TEST_P(UnitRowsTest, TheRecordsFieldsLieInsideItWithoutOverlapping) {
    const ModelTable model = Model(GetParam());
    EXPECT_EQ(model.table.Record().size, model.recordSize);
    EXPECT_TRUE(model.table.Record().IsWellFormed()) << model.interfaceName;
}

TEST_P(UnitRowsTest, EveryRowIsAPropertyOfTheInterfaceOfItsFieldsKind) {
    const ModelTable model = Model(GetParam());
    const platform::com::InterfaceInfo* iface = InterfaceNamed(model.interfaceName);
    ASSERT_NE(iface, nullptr) << model.interfaceName;
    for (const rows::PropertySpec& row : model.table.Rows()) {
        const platform::com::MemberInfo* get =
            platform::com::findMember(*iface, row.dispid, MemberKind::PropertyGet);
        ASSERT_NE(get, nullptr) << model.interfaceName << " " << row.name;
        // A text field stands behind a text member; a text member on a number shows an
        // address or an id, a 32-bit field.
        const rows::FieldKind kind = model.table.FieldOf(row).kind;
        if (kind == rows::FieldKind::Text || get->resultType != "BSTR")
            EXPECT_EQ(get->resultType == "BSTR", kind == rows::FieldKind::Text)
                << get->name << " on " << row.name;
        else
            EXPECT_EQ(kind, rows::FieldKind::U32) << get->name << " on " << row.name;
        // A row with a put rule or a toggle is a member clients can put.
        if (!row.putRule.any || row.toggle) {
            EXPECT_NE(platform::com::findMember(*iface, row.dispid, MemberKind::PropertyPut),
                      nullptr)
                << get->name;
        }
    }
}

// Rows are found by DISPID, by the report they take and by the ordinal they send: two rows
// sharing one would leave the second unreachable.
// A row's command goes out as a packet only when the command table has it; a report
// id it lacks would never arrive.
TEST_P(UnitRowsTest, EveryRowsCommandAndReportAreCommandsOfTheTable) {
    const ModelTable model = Model(GetParam());
    for (const rows::PropertySpec& row : model.table.Rows()) {
        for (const std::uint16_t id : {row.command, row.report}) {
            if (id == 0) continue;
            EXPECT_LT(id, kdp::kKdpCommandLimit) << model.interfaceName << " " << row.name;
            EXPECT_STRNE(kdp::KDPCommandTables::name(id), "UNDEFINED") << row.name;
            EXPECT_STRNE(kdp::KDPCommandTables::name(id), "[NONE]") << row.name;
        }
    }
}

TEST_P(UnitRowsTest, NoTwoRowsShareAMemberAReportOrASend) {
    const ModelTable model = Model(GetParam());
    std::set<platform::com::DispId> dispids;
    std::set<std::uint16_t> reports;
    std::set<int> sends;
    for (const rows::PropertySpec& row : model.table.Rows()) {
        EXPECT_TRUE(dispids.insert(row.dispid).second) << row.name;
        if (row.report != 0) {
            EXPECT_TRUE(reports.insert(row.report).second) << row.name;
        }
        if (row.command != 0) {
            EXPECT_TRUE(sends.insert(row.ordinal).second) << row.name;
        }
    }
}

// The road takes a row's field as an address (network order, in the first argument word)
// because its row says so: a row says so exactly where its field holds an address.
TEST_P(UnitRowsTest, AnAddressRowIsOneWhoseFieldHoldsAnAddress) {
    const ModelTable model = Model(GetParam());
    for (const rows::PropertySpec& row : model.table.Rows()) {
        const rows::FieldSpec& field = model.table.FieldOf(row);
        EXPECT_EQ(row.address != rows::AddressRule::None,
                  field.kind == rows::FieldKind::U32 && !field.swapped)
            << model.interfaceName << " " << row.name;
    }
}

// The generated members answer what the model neither writes nor has a row for: a
// member the model's kLacks lists answers S_OK and does nothing; any other such member
// would claim success where the unit or its framework should answer. So every member left
// to the rows without a row, and every member left to the lack answer, is on the list.
TEST_P(UnitRowsTest, EveryMemberLeftWithoutARowIsOnTheModelsLacks) {
    const ModelTable model = Model(GetParam());
    const platform::com::InterfaceInfo* iface = InterfaceNamed(model.interfaceName);
    ASSERT_NE(iface, nullptr) << model.interfaceName;
    EXPECT_FALSE(model.leftToRows.empty());
    const std::set<platform::com::DispId> lacks(model.lacks.begin(), model.lacks.end());
    const auto nameOf = [&](platform::com::DispId dispid) {
        const platform::com::MemberInfo* member = MemberOf(*iface, dispid);
        return member != nullptr ? std::string(member->name) : std::string("?");
    };
    for (platform::com::DispId dispid : model.leftToRows)
        if (model.table.ByDispid(dispid) == nullptr) {
            EXPECT_TRUE(lacks.contains(dispid))
                << nameOf(dispid) << " (DISPID " << dispid << ") has no row and is not on "
                << model.interfaceName << "'s kLacks";
        }
    for (platform::com::DispId dispid : model.leftToLacks)
        EXPECT_TRUE(lacks.contains(dispid))
            << nameOf(dispid) << " (DISPID " << dispid << ") is not answered by "
            << model.interfaceName << " and not on its kLacks";
}

// A listed member with a row would be answered by its row while the list says the model
// lacks it; a DISPID the interface lacks, or one listed twice, is a slip of the list.
TEST_P(UnitRowsTest, EveryMemberOnTheModelsLacksIsOneOfItsInterfaceWithoutARow) {
    const ModelTable model = Model(GetParam());
    const platform::com::InterfaceInfo* iface = InterfaceNamed(model.interfaceName);
    ASSERT_NE(iface, nullptr) << model.interfaceName;
    std::set<platform::com::DispId> seen;
    for (platform::com::DispId dispid : model.lacks) {
        EXPECT_TRUE(seen.insert(dispid).second) << "DISPID " << dispid << " listed twice";
        EXPECT_EQ(model.table.ByDispid(dispid), nullptr)
            << "DISPID " << dispid << " is on " << model.interfaceName << "'s kLacks and has a row";
        EXPECT_NE(MemberOf(*iface, dispid), nullptr) << "DISPID " << dispid;
    }
}

// The time zone is the one signed 32-bit field: west of UTC it reads, compares and is
// written back negative, so a put of the held zone changes nothing.
TEST(UnitRowsFieldTest, ASigned32BitFieldKeepsItsSign) {
    const rows::PropertyTable& table = CCOMTANDUQ47::Properties();
    const rows::FieldSpec& zone =
        table.FieldOf(*table.ByDispid(TANDUServeLib::ITANDUQ47::Dispid::TimeZone));
    Q47UnitSettings record{};
    record.timeZone = -25200;
    auto* bytes = reinterpret_cast<std::uint8_t*>(&record);
    EXPECT_EQ(rows::RecordCodec::Read(zone, bytes), -25200);
    rows::RecordCodec::Write(zone, bytes, -86400);
    const std::int32_t written = record.timeZone;
    EXPECT_EQ(written, -86400);
    const rows::PutCheck check = table.Check(
        *table.ByDispid(TANDUServeLib::ITANDUQ47::Dispid::TimeZone), -86400.0, bytes, 0);
    EXPECT_TRUE(check.accepted);
    EXPECT_EQ(check.stored, rows::RecordCodec::Read(zone, bytes));
}

INSTANTIATE_TEST_SUITE_P(Models, UnitRowsTest, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& model) {
                             return std::string(model.param == 0   ? "Q47"
                                                : model.param == 1 ? "Q45"
                                                                   : "Nimbra");
                         });

}  // namespace
