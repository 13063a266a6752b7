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
};

const platform::com::InterfaceInfo* InterfaceNamed(std::string_view name) {
    for (const platform::com::InterfaceInfo* iface : TANDUServeLib::libraryInfo().interfaces)
        if (iface->name == name) return iface;
    return nullptr;
}

class UnitRowsTest : public ::testing::TestWithParam<int> {
  protected:
    static ModelTable Model(int which) {
        switch (which) {
            case 0:
                return {"ITANDUQ47", CCOMTANDUQ47::Properties(), sizeof(Q47UnitSettings),
                        CCOMTANDUQ47::LeftToRows<CCOMTANDUQ47>()};
            case 1:
                return {"ITANDUQ45", CCOMTANDUQ45::Properties(), sizeof(Q45UnitSettings),
                        CCOMTANDUQ45::LeftToRows<CCOMTANDUQ45>()};
            default:
                return {"ITANDUNimbra", CCOMTANDUNimbra::Properties(), sizeof(NimbraUnitSettings),
                        CCOMTANDUNimbra::LeftToRows<CCOMTANDUNimbra>()};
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

// The time zone is the one signed 32-bit field: west of UTC it reads, compares and is
// written back negative, so a put of the held zone changes nothing.
// The generated row members answer through the unit's rows; a member left to them whose
// field the record lacks has no row and does nothing, and only the network and headset
// members of a record without them may be such. Any other member left without a row
// would answer S_OK and do nothing where the unit or its framework should answer.
TEST_P(UnitRowsTest, EveryMemberLeftToTheRowsHasItsRowOrIsOneTheRecordLacks) {
    using Id = TANDUServeLib::ITANDUUnitObj::Dispid;
    const std::set<platform::com::DispId> lacking[] = {
        {},
        {},
        {Id::DHCP, Id::IPAddr, Id::Subnet, Id::Gateway, Id::DNS, Id::DNSAddr, Id::IPFilter,
         Id::Time1, Id::Time2, Id::TelnetPort, Id::HeadsetPinout, Id::HeadsetGainSpk,
         Id::HeadsetGainMic, Id::HeadsetConf, Id::TELSET},
    };
    const ModelTable model = Model(GetParam());
    const platform::com::InterfaceInfo* iface = InterfaceNamed(model.interfaceName);
    ASSERT_NE(iface, nullptr) << model.interfaceName;
    EXPECT_FALSE(model.leftToRows.empty());
    std::set<platform::com::DispId> withoutRow;
    for (platform::com::DispId dispid : model.leftToRows)
        if (model.table.ByDispid(dispid) == nullptr) {
            withoutRow.insert(dispid);
            const platform::com::MemberInfo* get =
                platform::com::findMember(*iface, dispid, MemberKind::PropertyGet);
            EXPECT_TRUE(lacking[GetParam()].contains(dispid))
                << (get != nullptr ? get->name : "?") << " (DISPID " << dispid
                << ") is left to a row the unit lacks";
        }
    EXPECT_EQ(withoutRow, lacking[GetParam()]);
}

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
