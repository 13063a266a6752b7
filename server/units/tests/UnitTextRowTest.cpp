// A unit's text puts go the road the blocks' take: a member whose field the record lacks
// answers S_OK and touches nothing, and a text the field cannot hold as put is refused.
#include <gtest/gtest.h>

#include <functional>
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
// A unit member that puts or gets a text, called on any Q47.
using Unit = CCOMTANDUQ47;
using Put = std::function<platform::com::HRESULT(Unit&, const UString&)>;
using Get = std::function<platform::com::HRESULT(Unit&, UString*)>;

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
        // The unit holds Windows-1252: Greek would be kept and sent as question marks.
        {"Greek", u"Γραμματεία", "Invalid character(s).", "ACME"},
        {"what the code page holds", u"Café €?", nullptr, "Caf\xE9 \x80?"},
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

// The unit's own texts: what its code page cannot hold is refused and the text kept.
TEST_F(Q47TextRowTest, UnitTextsTheCodePageCannotHoldAreRefusedAndKept) {
    struct Case {
        const char* what;
        Put put;
        Get get;
        UString before;
    };
    const Case cases[] = {
        {"Description", &Unit::put_Description, &Unit::get_Description, u"Board room"},
        {"TCPUser", &Unit::put_TCPUser, &Unit::get_TCPUser, u"admin"},
        {"TCPPass", &Unit::put_TCPPass, &Unit::get_TCPPass, u"secret"},
        {"ConnectionString", &Unit::put_ConnectionString, &Unit::get_ConnectionString,
         u"10.0.0.5:23"},
        {"Name", &Unit::put_Name, &Unit::get_Name, u"ROOM-1"},
    };
    Unit& unit = *unit_;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.put(unit, c.before), S_OK);
        for (const UString& refused : {UString(u"Αίθουσα"), UString(u"RO\0OM", 5)}) {
            EXPECT_NE(c.put(unit, refused), S_OK);
            EXPECT_EQ(LastErrorText(), "Invalid character(s).");
            UString held;
            ASSERT_EQ(c.get(unit, &held), S_OK);
            EXPECT_EQ(held, c.before);
        }
    }
    ASSERT_EQ(unit_->PutTelnetUserPass(u"admin", u"secret"), S_OK);
    EXPECT_NE(unit_->PutTelnetUserPass(u"διαχειριστής", u"secret"), S_OK);
    EXPECT_EQ(LastErrorText(), "Invalid character(s).");
    EXPECT_NE(unit_->PutTelnetUserPass(u"admin", u"κωδικός"), S_OK);
    UString user;
    UString password;
    ASSERT_EQ(unit_->get_TelnetUser(&user), S_OK);
    ASSERT_EQ(unit_->get_TelnetPass(&password), S_OK);
    EXPECT_EQ(user, u"admin");
    EXPECT_EQ(password, u"secret");
}

// The unit's login and connection texts: a text longer than the unit holds is refused
// whole, never kept cut short, and the text held before stays.
TEST_F(Q47TextRowTest, LoginAndConnectionTextsLongerThanTheUnitHoldsAreRefusedAndKept) {
    struct Member {
        const char* what;
        Put put;
        Get get;
        std::size_t chars;  // the most the unit holds
    };
    const Member members[] = {
        {"TCPUser", &Unit::put_TCPUser, &Unit::get_TCPUser, 12},
        {"TCPPass", &Unit::put_TCPPass, &Unit::get_TCPPass, 12},
        {"ConnectionString", &Unit::put_ConnectionString, &Unit::get_ConnectionString, 259},
    };
    struct Case {
        const char* what;
        UString (*text)(std::size_t chars);  // the text put, from the most the unit holds
        const char* refusal;                 // null: taken whole
    };
    const Case cases[] = {
        {"at the limit", [](std::size_t n) { return UString(n, u'x'); }, nullptr},
        {"one over", [](std::size_t n) { return UString(n + 1, u'x'); }, "Too many characters."},
        {"empty", [](std::size_t) { return UString(); }, nullptr},
        // Stored, the text would end at the zero.
        {"a zero inside",
         [](std::size_t n) { return UString(u"ab") + UString(1, u'\0') + UString(n - 3, u'x'); },
         "Invalid character(s)."},
    };
    Unit& unit = *unit_;
    const UString before = u"held";
    for (const Member& m : members) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(m.what) + ": " + c.what);
            const UString put = c.text(m.chars);
            ASSERT_EQ(m.put(unit, before), S_OK);
            const platform::com::HRESULT result = m.put(unit, put);
            UString held;
            ASSERT_EQ(m.get(unit, &held), S_OK);
            if (c.refusal == nullptr) {
                EXPECT_EQ(result, S_OK);
                EXPECT_EQ(held, put);
            } else {
                EXPECT_EQ(result, platform::com::makeErrorResult(2));
                EXPECT_EQ(LastErrorText(), c.refusal);
                EXPECT_EQ(held, before);
            }
        }
    }
}

}  // namespace
