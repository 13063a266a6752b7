#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "server/core/kdp/KDPCommandIds.h"
#include "server/core/service/MemObjCollection.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes serialise(const CMemObjCollection& collection) {
    Bytes out(collection.GetStreamSize());
    EXPECT_EQ(collection.Write(out), out.size());
    return out;
}

CMemObj block(Bytes data, std::uint32_t type, std::uint32_t k0, std::uint32_t k1, std::uint32_t k2,
              std::uint32_t k3) {
    return CMemObj(std::move(data), type, k0, k1, k2, k3);
}

// type 7, keys 1..4, data 01 02 FF: 8 + 31 bytes, check value 258.
const Bytes kOneBlock = {
    0x88, 0xFF, 0x88, 0xFF, 0x01, 0x00, 0x00, 0x00,  // magic, count
    0x07, 0x00, 0x00, 0x00,                          // type
    0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,  // key 0, key 1
    0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,  // key 2, key 3
    0x03, 0x00, 0x00, 0x00,                          // length
    0x01, 0x02, 0xFF,                                // data
    0x02, 0x01, 0x00, 0x00,                          // check value 258
};

TEST(CMemObjCollection, OneBlockSerialisesByteForByteAndReadsBack) {
    CMemObjCollection collection;
    collection.AddHead(block({0x01, 0x02, 0xFF}, 7, 1, 2, 3, 4));
    EXPECT_EQ(collection.GetStreamSize(), 39u);
    EXPECT_EQ(serialise(collection), kOneBlock);

    Bytes small(38);
    EXPECT_EQ(collection.Write(small), 0u);

    CMemObjCollection copy;
    ASSERT_TRUE(copy.Read(kOneBlock));
    copy.IsLoaded(1);
    auto found = copy.Find(7, 0, 1, 2, 3, 4);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetData(), (Bytes{0x01, 0x02, 0xFF}));
    EXPECT_EQ(serialise(copy), kOneBlock);
}

TEST(CMemObjCollection, BlocksAreWrittenFromTheHead) {
    CMemObjCollection collection;
    collection.AddHead(block({0xAA}, 1, 0, 0, 0, 0));
    collection.AddHead(block({}, 2, 0, 0, 0, 0));
    Bytes bytes = serialise(collection);
    ASSERT_EQ(bytes.size(), 8u + 28u + 29u);
    EXPECT_EQ(bytes[4], 2);
    EXPECT_EQ(bytes[8], 2);       // newest first
    EXPECT_EQ(bytes[8 + 28], 1);  // then the older block
    EXPECT_EQ(bytes[8 + 28 + 24], 0xAA);
}

// Two good blocks followed by a damaged third; reading keeps the first two.
TEST(CMemObjCollection, DamagedInputFailsAndKeepsTheBlocksReadBefore) {
    CMemObjCollection source;
    source.AddHead(block({0x10, 0x20, 0x30}, 3, 0, 0, 0, 2));
    source.AddHead(block({0x40}, 3, 0, 0, 0, 1));
    source.AddHead(block({0x01, 0x02, 0xFF}, 3, 0, 0, 0, 0));
    const Bytes good = serialise(source);
    const std::size_t third = 8 + 31 + 29;  // offset of the third block

    auto withCheckOffByOne = good;
    withCheckOffByOne[third + 24 + 3] += 1;
    auto truncated = Bytes(good.begin(), good.end() - 1);
    auto hugeLength = good;
    for (int i = 0; i < 4; ++i) hugeLength[third + 20 + i] = 0xFF;
    auto lengthOneTooLong = good;
    lengthOneTooLong[third + 20] = 4;
    auto countTooHigh = good;
    countTooHigh[4] = 0xFF;
    countTooHigh[7] = 0x7F;

    struct Case {
        const char* name;
        Bytes input;
        std::size_t blocksKept;
    } cases[] = {
        {"check value off by one", withCheckOffByOne, 2},
        {"truncated", truncated, 2},
        {"huge length", hugeLength, 2},
        {"length one past the end", lengthOneTooLong, 2},
        {"count promises more blocks", countTooHigh, 3},
        {"too short for the header", Bytes(good.begin(), good.begin() + 7), 0},
        {"wrong magic", Bytes{0x88, 0xFF, 0x88, 0xFE, 0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMemObjCollection collection;
        EXPECT_FALSE(collection.Read(c.input));
        EXPECT_EQ(collection.GetCount(), c.blocksKept);
    }
    CMemObjCollection collection;
    EXPECT_TRUE(collection.Read(good));
    EXPECT_EQ(collection.GetCount(), 3u);
}

TEST(CMemObj, MatchesComparesKeysFromSkipOnWithTheWildcard) {
    const CMemObj stored(kdp::cmd::LVL, 5, 1, 2, 3);
    struct Case {
        std::uint32_t type;
        int skip;
        std::uint32_t k0, k1, k2, k3;
        bool matches;
    } cases[] = {
        {9, 0, 5, 1, 2, 3, true},
        {8, 0, 5, 1, 2, 3, false},
        {9, 0, 9, 1, 2, 3, false},
        {9, 1, 9, 1, 2, 3, true},  // skip 1 ignores key 0
        {9, 1, 9, 1, 2, 4, false},
        {9, -3, 9, 1, 2, 3, false},  // a negative skip compares all
        {9, 4, 0, 0, 0, 0, true},    // skip 4 compares none
        {8, 4, 0, 0, 0, 0, false},
        {9, 0, 0xFFFF, 1, 0xFFFF, 3, true},
        {9, 0, 0xFFFF, 0xFFFF, 0xFFFF, 7, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stored.Matches(c.type, c.skip, c.k0, c.k1, c.k2, c.k3), c.matches)
            << c.type << " skip " << c.skip << " " << c.k0 << "," << c.k1 << "," << c.k2 << ","
            << c.k3;
    }
    CMemObj withSub(9, 5, 1, 2, 3);
    withSub.SetSubKey(13);
    EXPECT_TRUE(withSub.MatchesWithSubKey(13, 9, 0, 5, 1, 2, 3));
    EXPECT_FALSE(withSub.MatchesWithSubKey(2, 9, 0, 5, 1, 2, 3));
}

TEST(CMemObj, SameDataAndReadFromTheLengthField) {
    CMemObj a({1, 2, 3}, 1, 0, 0, 0, 0);
    CMemObj b({1, 2, 3}, 2, 9, 9, 9, 9);
    CMemObj c({1, 2}, 1, 0, 0, 0, 0);
    EXPECT_TRUE(a.SameData(&b));
    EXPECT_FALSE(a.SameData(&c));
    EXPECT_TRUE(a.SameData(nullptr));

    // Without the header the block keeps its type and keys and takes the data.
    CMemObj keyed(4, 1, 2, 3, 4);
    const Bytes fromLength = {0x02, 0, 0, 0, 0x05, 0x06, 0x0B, 0, 0, 0};
    EXPECT_EQ(keyed.Read(fromLength, false), fromLength.size());
    EXPECT_EQ(keyed.GetType(), 4u);
    EXPECT_EQ(keyed.GetKey(3), 4u);
    EXPECT_EQ(keyed.GetData(), (Bytes{0x05, 0x06}));

    keyed.SetData(nullptr, 5);
    EXPECT_EQ(keyed.GetLength(), 0u);
}

class CollectionSearch : public ::testing::Test {
  protected:
    void SetUp() override {
        // List order from the head: d, c, b, a.
        a_ = collection_.AddHead(block({0xA}, 1, 5, 1, 2, 3));
        b_ = collection_.AddHead(block({0xB}, 1, 6, 1, 2, 3));
        c_ = collection_.AddHead(block({0xC}, 2, 0, 0, 0, 0));
        d_ = collection_.AddHead(block({0xD}, 1, 7, 1, 2, 3));
        collection_.IsLoaded(1);
    }

    CMemObjCollection collection_;
    CMemObjCollection::Block a_, b_, c_, d_;
};

TEST_F(CollectionSearch, FindStartsAtTheLastHitAndWraps) {
    EXPECT_EQ(collection_.Find(1, 0, 5, 1, 2, 3), a_);
    EXPECT_EQ(collection_.Find(1, 1, 9, 1, 2, 3), a_);  // the current block is tested first
    EXPECT_EQ(collection_.Find(1, 0, 0xFFFF, 1, 2, 3), a_);
    EXPECT_EQ(collection_.Find(2, 0, 0, 0, 0, 0), c_);  // wraps past the end
    EXPECT_EQ(collection_.Find(1, 1, 9, 1, 2, 3), b_);  // c is current: b is the next like it
    EXPECT_EQ(collection_.Find(1, 0, 8, 1, 2, 3), nullptr);
    EXPECT_TRUE(collection_.Contains(1, 0, 6, 1, 2, 3));
    EXPECT_FALSE(collection_.Contains(3, 4, 0, 0, 0, 0));

    CMemObj withSubKey(*c_);
    withSubKey.SetSubKey(21);
    c_ = collection_.Replace(c_, withSubKey);
    EXPECT_EQ(collection_.FindWithSubKey(21, 2, 0, 0, 0, 0, 0), c_);
    EXPECT_FALSE(collection_.ContainsWithSubKey(20, 2, 0, 0, 0, 0, 0));
}

TEST_F(CollectionSearch, FindLikeStartsAfterTheCurrentBlockAndWraps) {
    const CMemObj anyOfType1(1, 0xFFFF, 1, 2, 3);
    EXPECT_EQ(collection_.FindLike(anyOfType1, 0), d_);  // no current block: from the head
    EXPECT_EQ(collection_.FindLike(anyOfType1, 0), b_);  // skips c
    EXPECT_EQ(collection_.FindLike(anyOfType1, 0), a_);
    EXPECT_EQ(collection_.FindLike(anyOfType1, 0), d_);  // wraps
    // The current block itself is not tested.
    EXPECT_EQ(collection_.FindLike(CMemObj(1, 7, 1, 2, 3), 0), nullptr);

    CMemObjCollection single;
    single.AddHead(block({}, 1, 7, 1, 2, 3));
    single.IsLoaded(1);
    ASSERT_TRUE(single.FindLike(CMemObj(1, 7, 1, 2, 3), 0));
    EXPECT_TRUE(single.FindLike(CMemObj(1, 7, 1, 2, 3), 0));  // the only block, tested again
}

TEST_F(CollectionSearch, RemoveAndRemoveAll) {
    auto held = collection_.Find(1, 0, 5, 1, 2, 3);
    EXPECT_FALSE(collection_.Remove(1, 5, 1, 2, 4));
    EXPECT_TRUE(collection_.Remove(1, 5, 1, 2, 3));
    EXPECT_EQ(collection_.GetCount(), 3u);
    EXPECT_EQ(held->GetData(), Bytes{0xA});  // a handle outlives the removal
    EXPECT_EQ(collection_.Find(1, 0, 5, 1, 2, 3), nullptr);
    EXPECT_EQ(collection_.Find(2, 0, 0, 0, 0, 0), c_);

    collection_.RemoveAll();
    EXPECT_EQ(collection_.GetCount(), 0u);
    EXPECT_FALSE(collection_.IsLoaded());
    EXPECT_EQ(collection_.GetStreamSize(), 8u);
}

TEST_F(CollectionSearch, UnloadedCollectionFindsNothing) {
    CMemObjCollection unloaded;
    unloaded.AddHead(block({}, 1, 5, 1, 2, 3));
    EXPECT_EQ(unloaded.Find(1, 0, 5, 1, 2, 3), nullptr);
    EXPECT_EQ(unloaded.FindLike(CMemObj(1, 5, 1, 2, 3), 0), nullptr);
    EXPECT_FALSE(unloaded.Contains(1, 4, 0, 0, 0, 0));
    EXPECT_TRUE(unloaded.IsLoaded(1));
    EXPECT_TRUE(unloaded.Contains(1, 0, 5, 1, 2, 3));
}

TEST_F(CollectionSearch, ReadingMergesIntoLikeBlocksOnlyWhenLoaded) {
    CMemObjCollection update;
    update.AddHead(block({0xEE}, 1, 6, 1, 2, 3));  // like b
    update.AddHead(block({0x77}, 9, 0, 0, 0, 0));  // new
    const Bytes bytes = serialise(update);

    // b is the current block: it is still found and takes the new data in place.
    auto before = collection_.Find(1, 0, 6, 1, 2, 3);
    ASSERT_TRUE(collection_.Read(bytes));
    EXPECT_EQ(collection_.GetCount(), 5u);
    EXPECT_EQ(collection_.Find(1, 0, 6, 1, 2, 3)->GetData(), Bytes{0xEE});
    EXPECT_EQ(before->GetData(), Bytes{0xB});  // an earlier handle keeps what it saw
    EXPECT_EQ(collection_.Find(9, 0, 0, 0, 0, 0)->GetData(), Bytes{0x77});

    CMemObjCollection unloaded;
    ASSERT_TRUE(unloaded.Read(bytes));
    ASSERT_TRUE(unloaded.Read(bytes));
    EXPECT_EQ(unloaded.GetCount(), 4u);  // every block added, duplicates too
}

// Clients share the clipboard: what one holds or has filed cannot change under
// another's write. Handles are read-only, and a change is a new block put in place.
static_assert(std::is_const_v<CMemObjCollection::Block::element_type>);

TEST_F(CollectionSearch, BlocksChangeOnlyByReplacingThemWhileHandlesKeepWhatTheySaw) {
    const Bytes before = serialise(collection_);
    // A block once filed is the collection's own: changing the caller's copy does nothing.
    CMemObj mine = block({0x01}, 3, 0, 0, 0, 0);
    CMemObjCollection::Block filed = collection_.AddHead(mine);
    mine.SetData(Bytes{0x02, 0x03}.data(), 2);
    mine.SetKeys(4, 4, 4, 4);
    EXPECT_EQ(collection_.Find(3, 0, 0, 0, 0, 0)->GetData(), Bytes{0x01});
    EXPECT_TRUE(collection_.Remove(3, 0, 0, 0, 0));
    EXPECT_EQ(serialise(collection_), before);
    EXPECT_EQ(filed->GetData(), Bytes{0x01});

    // A replacement takes the place of the block it replaces, current position included.
    CMemObjCollection::Block found = collection_.Find(1, 0, 6, 1, 2, 3);
    ASSERT_EQ(found, b_);
    CMemObj changed(*found);
    changed.SetData(Bytes{0xBB, 0xBB}.data(), 2);
    CMemObjCollection::Block replaced = collection_.Replace(found, changed);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(found->GetData(), Bytes{0xB});
    EXPECT_EQ(collection_.Find(1, 1, 0, 1, 2, 3), replaced);  // still the current block
    EXPECT_EQ(collection_.GetCount(), 4u);
    EXPECT_EQ(serialise(collection_).size(), before.size() + 1);

    // A block no longer held is not brought back.
    EXPECT_EQ(collection_.Replace(found, changed), nullptr);
    EXPECT_TRUE(collection_.Remove(1, 6, 1, 2, 3));
    EXPECT_EQ(collection_.Replace(replaced, changed), nullptr);
    EXPECT_EQ(collection_.GetCount(), 3u);
}

}  // namespace
