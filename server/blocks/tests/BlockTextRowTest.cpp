// A block's text put stores the text as put or refuses it: a zero inside would end the
// stored label early, so the unit and the clients would hold less than was put.
#include <string>

#include "server/blocks/TANDUMic.h"
#include "server/blocks/tests/BlockFixture.h"

namespace blocks_test {
namespace {

class BlockTextRowTest : public BlockTest {
  protected:
    ComPtr<ComObject<ParentUnitStub>> unit = make<ParentUnitStub>();
    ComPtr<ComObject<CCOMTANDUMIC>> mic = make<CCOMTANDUMIC>();

    void SetUp() override {
        BlockTest::SetUp();
        unit->unitType = 2;
        unit->AddChild(mic.get(), 1, 2);
        mic->SetUnitType(2);
        mic->SetChannel(2);
    }
    void TearDown() override {
        unit->RemoveChild(mic.get());
        BlockTest::TearDown();
    }
};

TEST_F(BlockTextRowTest, ALabelWithAZeroInsideIsRefusedAndNothingChanges) {
    ASSERT_EQ(mic->put_Name(u"Lectern"), platform::com::S_OK);
    unit->Clear();
    mic->SetDirty(false);
    const platform::UString withZero =
        platform::UString(u"AB") + platform::UString(1, u'\0') + platform::UString(u"CD");
    EXPECT_NE(mic->put_Name(withZero), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Invalid character(s).");
    platform::UString name;
    ASSERT_EQ(mic->get_Name(&name), platform::com::S_OK);
    EXPECT_EQ(name, u"Lectern");
    EXPECT_TRUE(unit->sent.empty());
    EXPECT_FALSE(mic->OwnDirty());
}

// The unit holds Windows-1252: what it cannot hold would be kept and sent as question
// marks. Labels and free texts alike refuse it; what it holds is kept as given.
TEST_F(BlockTextRowTest, TextsTheUnitCannotHoldAreRefusedAndNothingChanges) {
    ASSERT_EQ(mic->put_Name(u"Lectern"), platform::com::S_OK);
    ASSERT_EQ(mic->put_Manufacturer(u"Maker"), platform::com::S_OK);
    unit->Clear();
    mic->SetDirty(false);
    using Put = HRESULT (CCOMTANDUMIC::*)(const platform::UString&);
    using Get = HRESULT (CCOMTANDUMIC::*)(platform::UString*);
    struct Case {
        const char* what;
        Put put;
        Get get;
        platform::UString text;
        const char16_t* kept;
    };
    const Case cases[] = {
        {"Greek label", &CCOMTANDUMIC::put_Name, &CCOMTANDUMIC::get_Name, u"Γραμματεία",
         u"Lectern"},
        {"Greek free text", &CCOMTANDUMIC::put_Manufacturer, &CCOMTANDUMIC::get_Manufacturer,
         u"Ηχείο", u"Maker"},
        {"a character of two halves", &CCOMTANDUMIC::put_Manufacturer,
         &CCOMTANDUMIC::get_Manufacturer, u"Mic \U0001F3A4", u"Maker"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(((*mic).*c.put)(c.text), platform::com::S_OK);
        EXPECT_EQ(LastErrorText(), "Invalid character(s).");
        platform::UString held;
        ASSERT_EQ(((*mic).*c.get)(&held), platform::com::S_OK);
        EXPECT_EQ(held, c.kept);
        EXPECT_TRUE(unit->sent.empty());
        EXPECT_FALSE(mic->OwnDirty());
    }
    ASSERT_EQ(mic->put_Manufacturer(u"Société Œ?"), platform::com::S_OK);
    platform::UString held;
    ASSERT_EQ(mic->get_Manufacturer(&held), platform::com::S_OK);
    EXPECT_EQ(held, u"Société Œ?");
}

}  // namespace
}  // namespace blocks_test
