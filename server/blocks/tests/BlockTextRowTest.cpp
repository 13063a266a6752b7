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

}  // namespace
}  // namespace blocks_test
