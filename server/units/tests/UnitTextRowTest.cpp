// A unit's text puts go the road the blocks' take: a member whose field the record lacks
// answers S_OK and touches nothing, and a text the field cannot hold as put is refused.
#include <gtest/gtest.h>

#include <string>

#include "server/units/TANDUNimbra.h"
#include "server/units/TANDUQ47.h"
#include "server/units/tests/UnitFixture.h"

namespace {

using platform::UString;
using platform::com::S_OK;

// A Nimbra whose text row put a test calls with any DISPID.
class NimbraTextRowProbe : public CCOMTANDUNimbra {
  public:
    using CCOMTANDUNimbra::CCOMTANDUNimbra;
    using CCOMTANDUNimbra::PutTextRow;
};

using NimbraTextRowTest = UnitFixture<NimbraTextRowProbe>;
using Q47TextRowTest = UnitFixture<CCOMTANDUQ47>;

TEST_F(NimbraTextRowTest, ATextPutOnAFieldTheRecordLacksChangesNothing) {
    // The Nimbra's record has no time servers: the member has no row.
    const auto before = Bytes(unit_->Settings());
    ClearSent();
    EXPECT_EQ(unit_->PutTextRow(TANDUServeLib::ITANDUNimbra::Dispid::Time1, u"10.0.0.1"), S_OK);
    EXPECT_EQ(unit_->PutTextRow(TANDUServeLib::ITANDUNimbra::Dispid::TelnetPort, u"23"), S_OK);
    EXPECT_EQ(Bytes(unit_->Settings()), before);
    std::lock_guard lock(engine_->mutex);
    EXPECT_TRUE(engine_->sent.empty());
}

TEST_F(Q47TextRowTest, ATextIsStoredAsPutOrRefused) {
    struct Case {
        const char* what;
        UString put;
        const char* refusal;  // null: taken
        const char* held;
    };
    const Case cases[] = {
        {"letters, digits and marks", u"Vantorel, 3rd floor", nullptr, "Vantorel, 3rd floor"},
        // Stored, the text would end at the zero: the unit and the clients would hold "AB".
        {"a zero inside", UString(u"AB") + UString(1, u'\0') + UString(u"CD"),
         "Invalid character(s).", "ACME"},
        {"longer than the field", UString(64, u'x'), "Too many characters.", "ACME"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(unit_->put_Company(u"ACME"), S_OK);
        ClearSent();
        const platform::com::HRESULT result = unit_->put_Company(c.put);
        if (c.refusal == nullptr) {
            EXPECT_EQ(result, S_OK);
        } else {
            EXPECT_NE(result, S_OK);
            EXPECT_EQ(LastErrorText(), c.refusal);
            std::lock_guard lock(engine_->mutex);
            EXPECT_TRUE(engine_->sent.empty());
        }
        UString held;
        ASSERT_EQ(unit_->get_Company(&held), S_OK);
        EXPECT_EQ(platform::encodeCp1252(held), c.held);
    }
}

}  // namespace
