/*
 * Checks that a set of four filter children is created under an owner, addressed per node, and
 * taken off again. The tests share one owner stub and one filter set. Make has to come before At,
 * Readdress or ForEach has a filter to work on, and Remove needs the same owner that Make was
 * given.
 */
#include <cstdint>

#include "server/blocks/FilterChildren.h"
#include "server/blocks/tests/BlockFixture.h"

namespace blocks_test {
namespace {

class FilterChildrenTest : public BlockTest {
  protected:
    ComPtr<ComObject<ParentUnitStub>> owner = make<ParentUnitStub>();
    blocks::FilterChildren<4> filters;

    void TearDown() override {
        // Detaches the filters while the owner still exists; after a test that already removed
        // them this does nothing.
        filters.Remove(*owner);
        BlockTest::TearDown();
    }
};

TEST_F(FilterChildrenTest, MakesOneChildPerNodeWhereTheOwnerPutsIt) {
    filters.Make(*owner, 5, [](int node) { return 10 * node + 1; });
    EXPECT_EQ(owner->ChildCount(), 4);
    for (int node = 1; node <= 4; ++node) {
        CCOMTANDUFilter* filter = filters.At(node);
        ASSERT_NE(filter, nullptr) << node;
        EXPECT_EQ(filter->GetParent(), owner.get()) << node;
        // The callback decides the address, so node 3 must carry 10 * 3 + 1 = 31.
        EXPECT_EQ(filter->GetAddressLevel(3), static_cast<std::uint32_t>(10 * node + 1)) << node;
        std::int16_t reported = 0;
        ASSERT_EQ(filter->get_Node(&reported), platform::com::S_OK);
        EXPECT_EQ(reported, node);
    }
    // Nodes count from 1, so 0 is outside like -1 and 5 and gives null.
    for (int outside : {-1, 0, 5}) EXPECT_EQ(filters.At(outside), nullptr) << outside;

    filters.Readdress([](int node) { return 100 - node; });
    for (int node = 1; node <= 4; ++node)
        EXPECT_EQ(filters.At(node)->GetAddressLevel(3), static_cast<std::uint32_t>(100 - node));
}

TEST_F(FilterChildrenTest, RemovingTakesEveryFilterOffTheOwnerOnce) {
    filters.Make(*owner, 5, [](int node) { return node; });
    // A filter a client still holds outlives the owner's hold, detached.
    ComPtr<ComObject<CCOMTANDUFilter>> kept(filters.At(2));
    filters.Remove(*owner);
    EXPECT_EQ(owner->ChildCount(), 0);
    EXPECT_EQ(kept->GetParent(), nullptr);
    for (int node = 1; node <= 4; ++node) EXPECT_EQ(filters.At(node), nullptr) << node;
    int visited = 0;
    // Emptied slots are skipped, not passed to the callback.
    filters.ForEach([&](CCOMTANDUFilter&, int) { ++visited; });
    EXPECT_EQ(visited, 0);

    filters.Remove(*owner);  // again: nothing left to remove
    EXPECT_EQ(owner->ChildCount(), 0);
}

}  // namespace
}  // namespace blocks_test
