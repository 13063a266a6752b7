/*
 * Builds archive images byte by byte and checks how TArchive reads or refuses them. The builders
 * write a header and items in big-endian order, and can declare a size or magic that does not fit
 * the contents. The bytes reach the shared archive_ through a file in a temporary folder with
 * Open, or straight from memory with OpenData. Tests of refusals also check that the archive ends
 * up closed and empty, because a failed open must leave nothing of an earlier one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "program/data/TArchive.h"
#include "program/data/tests/DataTestSupport.h"

namespace {

using data::ArchiveDateTime;
using data::TArchive;
using data::TArchiveItem;
using Bytes = std::vector<std::uint8_t>;

// Appends the lowest size bytes of value, highest first: 0x0587 with size 2 is shifted by 8, then
// by 0, giving 05 87. The shift must stay signed, since the loop ends when it drops to -8.
void PutBig(Bytes& out, std::uint64_t value, int size) {
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

struct ItemFixture {
    // The defaults let a test write {"a.xrw"} for a complete item with a valid date and no data.
    ItemFixture(std::string itemName, ArchiveDateTime itemDate = {2011, 3, 14, 9, 30},
                Bytes itemData = {}, std::optional<std::uint32_t> itemDeclaredSize = {})
        : name(std::move(itemName)),
          date(itemDate),
          data(std::move(itemData)),
          declaredSize(itemDeclaredSize) {}

    std::string name;
    ArchiveDateTime date;
    Bytes data;
    // When set, it is written in place of data.size(), so an item can promise more bytes than
    // follow it.
    std::optional<std::uint32_t> declaredSize;
};

const ArchiveDateTime kDate{2011, 3, 14, 9, 30};

// Lays an item out as name length, name, filler, two-byte year, month, day, hour, minute, filler,
// four-byte size, data. A 16-character name with 8 bytes of data takes 1+16+1+2+4+1+4+8 = 37
// bytes.
Bytes ItemBytes(const ItemFixture& item) {
    Bytes out;
    // The length has one byte, so a fixture name must stay within 255 characters.
    out.push_back(static_cast<std::uint8_t>(item.name.size()));
    out.insert(out.end(), item.name.begin(), item.name.end());
    // Being nonzero, the filler shows up if a reader fails to skip it: 2011 is 07 DB, and reading
    // one byte early would give 0xEE07.
    out.push_back(0xEE);  // unused
    PutBig(out, static_cast<std::uint64_t>(item.date.year), 2);
    out.push_back(static_cast<std::uint8_t>(item.date.month));
    out.push_back(static_cast<std::uint8_t>(item.date.day));
    out.push_back(static_cast<std::uint8_t>(item.date.hour));
    out.push_back(static_cast<std::uint8_t>(item.date.minute));
    out.push_back(0xEE);  // unused
    PutBig(out, item.declaredSize.value_or(static_cast<std::uint32_t>(item.data.size())), 4);
    out.insert(out.end(), item.data.begin(), item.data.end());
    return out;
}

Bytes ArchiveBytes(const std::vector<ItemFixture>& items, std::optional<int> declaredCount = {},
                   std::uint16_t magic = TArchive::kMagic) {
    Bytes out;
    PutBig(out, magic, 2);
    PutBig(out, static_cast<std::uint64_t>(declaredCount.value_or(static_cast<int>(items.size()))),
           2);
    for (const ItemFixture& item : items) {
        const Bytes bytes = ItemBytes(item);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class TArchiveTest : public ::testing::Test {
  protected:
    std::filesystem::path Write(const Bytes& bytes, const std::string& name = "firmware.rb") {
        const auto file = folder_.path() / name;
        // The stream is a temporary that is destroyed at the end of this statement, which flushes
        // and closes the file before its path is handed to Open. Writing again under the same name
        // replaces the former contents.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return file;
    }

    data::testing::TempFolder folder_;
    TArchive archive_;
};

TEST_F(TArchiveTest, ReadsNamesDatesAndImagesByteForByte) {
    const Bytes bytes = ArchiveBytes({
        {"OrvantaM7Xos.xrw", {2011, 3, 14, 9, 30}, Text("ZMBN") + Bytes{1, 2, 3, 4}},
        {"HTML.X", {2012, 2, 29, 23, 59}, {}},
    });
    // The header and the first item exactly as a file holds them.
    const Bytes head = {0x05, 0x87, 0x00, 0x02, 16};
    // After magic and count, the 16 is the length of the first item's name.
    ASSERT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));

    ASSERT_TRUE(archive_.Open(Write(bytes)));
    EXPECT_TRUE(archive_.IsOpen());
    ASSERT_EQ(archive_.Count(), 2);

    TArchiveItem* os = archive_.FindItem("OrvantaM7Xos.xrw");
    ASSERT_NE(os, nullptr);
    EXPECT_EQ(os->DateTime(), (ArchiveDateTime{2011, 3, 14, 9, 30}));
    EXPECT_EQ(os->Size(), 8u);
    // ReadLongWord puts the first stored byte lowest, so 5A 4D 42 4E arrives as 0x4E424D5A and has
    // to be swapped to read as the text does.
    EXPECT_EQ(data::LongWordFromBigEndian(os->ReadLongWord()), 0x5A4D424Eu);  // "ZMBN"
    EXPECT_EQ(os->ReadByte(), 1);
    EXPECT_EQ(os->ReadByte(), 2);
    EXPECT_FALSE(os->EndOfData());
    // The bytes as stored: the first one lowest.
    EXPECT_EQ(os->ReadByte(), 3);
    EXPECT_EQ(os->ReadByte(), 4);
    EXPECT_TRUE(os->EndOfData());
    // A read past the end gives 0 instead of failing, so a caller needs EndOfData to tell it from
    // a stored zero.
    EXPECT_EQ(os->ReadByte(), 0);  // past the end
    os->Rewind();
    EXPECT_EQ(os->ReadLongWord(), 0x4E424D5Au);

    // The lookup ignores case, and an item without data is at its end from the start.
    TArchiveItem* html = archive_.FindItem("html.x");
    ASSERT_NE(html, nullptr);
    EXPECT_EQ(html->DateTime(), (ArchiveDateTime{2012, 2, 29, 23, 59}));
    EXPECT_TRUE(html->EndOfData());
}

TEST_F(TArchiveTest, HoldsUpTo256Items) {
    std::vector<ItemFixture> items;
    for (int i = 0; i < 257; ++i)
        items.push_back(ItemFixture("image" + std::to_string(i), kDate, Bytes{1}));

    ASSERT_TRUE(archive_.Open(Write(ArchiveBytes({items.begin(), items.begin() + 256}))));
    EXPECT_EQ(archive_.Count(), 256);
    EXPECT_NE(archive_.FindItem("image255"), nullptr);

    // One item too many refuses the whole archive instead of keeping the first 256, and the
    // archive opened above is gone as well.
    EXPECT_FALSE(archive_.Open(Write(ArchiveBytes(items))));
    EXPECT_FALSE(archive_.IsOpen());
    EXPECT_EQ(archive_.Count(), 0);
}

TEST_F(TArchiveTest, AnEmptyArchiveOpensAndFindsNothing) {
    ASSERT_TRUE(archive_.Open(Write(ArchiveBytes({}))));
    EXPECT_TRUE(archive_.IsOpen());
    EXPECT_EQ(archive_.Count(), 0);
    EXPECT_EQ(archive_.FindItem("config.xrw"), nullptr);
    EXPECT_EQ(archive_.FindItem(""), nullptr);
}

TEST_F(TArchiveTest, NamesDifferingInCaseGiveTheFirst) {
    ASSERT_TRUE(archive_.Open(Write(ArchiveBytes({
        {"Config.XRW", kDate, Text("first")},
        {"config.xrw", kDate, Text("second")},
    }))));
    // Both names match without regard to case; the earlier one in the file wins. A mere prefix of
    // a name does not match.
    TArchiveItem* item = archive_.FindItem("CONFIG.xrw");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->ReadByte(), 'f');
    EXPECT_EQ(archive_.FindItem("config.xr"), nullptr);
}

TEST_F(TArchiveTest, EveryTruncationIsRefused) {
    const Bytes whole = ArchiveBytes({
        {"monitor.xrw", kDate, Text("ZMBN....[MONVERSION]x1234")},
        {"config.xrw", kDate, Text("ZMBN")},
    });
    // The cut moves through the header, names, dates, size fields and data. A cut exactly between
    // the two items is refused too, because the header still promises two.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(archive_.OpenData({whole.data(), size}));
        EXPECT_FALSE(archive_.IsOpen());
        EXPECT_EQ(archive_.Count(), 0);
    }
    // One truncated file through the file reader too.
    EXPECT_FALSE(archive_.Open(Write({whole.begin(), whole.end() - 1})));
    EXPECT_TRUE(archive_.Open(Write(whole)));
}

TEST_F(TArchiveTest, AHugeDeclaredSizeIsRefusedWithoutAllocatingIt) {
    // Under AddressSanitizer an allocation of the declared size would end the test.
    for (const std::uint32_t size : {0xFFFFFFFFu, 0x80000000u, 5u}) {
        // Four bytes of data are present, so 5 is too large by just one, while 0x80000000 would
        // turn negative in a signed 32-bit size.
        SCOPED_TRACE(size);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(archive_.Open(Write(ArchiveBytes({{"os.xrw", kDate, Text("ZMBN"), size}}))));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(archive_.Count(), 0);
    }
}

TEST_F(TArchiveTest, AWrongMagicIsRefusedAndAnImpossibleDateRaises) {
    // This is the right magic with its two bytes swapped.
    EXPECT_FALSE(archive_.OpenData(ArchiveBytes({}, {}, 0x8705)));
    struct Case {
        ArchiveDateTime date;
        bool valid;
    };
    // 2000 is a leap year as a multiple of 400, 1900 is not. Years run from 1 to 9999; 10000 still
    // fits the two-byte field, so the reader has to check it.
    const Case cases[] = {
        {{2012, 2, 29, 0, 0}, true},  {{2011, 2, 29, 0, 0}, false}, {{2000, 2, 29, 0, 0}, true},
        {{1900, 2, 29, 0, 0}, false}, {{2011, 0, 1, 0, 0}, false},  {{2011, 13, 1, 0, 0}, false},
        {{2011, 4, 31, 0, 0}, false}, {{2011, 1, 0, 0, 0}, false},  {{2011, 12, 31, 23, 59}, true},
        {{2011, 1, 1, 24, 0}, false}, {{2011, 1, 1, 0, 60}, false}, {{0, 1, 1, 0, 0}, false},
        {{9999, 1, 1, 0, 0}, true},   {{10000, 1, 1, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.date.year << "-" << c.date.month << "-" << c.date.day
                                        << " " << c.date.hour << ":" << c.date.minute);
        // An item before it, so a refusal also drops what was read already.
        const Bytes bytes = ArchiveBytes({{"first.xrw"}, {"x", c.date}});
        if (c.valid) {
            EXPECT_TRUE(archive_.OpenData(bytes));
            EXPECT_EQ(archive_.Count(), 2);
        } else {
            // A damaged structure makes the open return false, but a readable item with an
            // impossible date throws, so callers must handle both.
            EXPECT_THROW(archive_.OpenData(bytes), data::ArchiveError);
            EXPECT_EQ(archive_.Count(), 0);
            EXPECT_FALSE(archive_.IsOpen());
        }
    }
    // From a file the same, and the file is let go.
    try {
        archive_.Open(Write(ArchiveBytes({{"os.xrw", {2011, 2, 29, 9, 30}}})));
        ADD_FAILURE() << "an impossible date was taken";
    } catch (const data::ArchiveError& error) {
        EXPECT_STREQ(error.what(),
                     "The firmware archive's item \"os.xrw\" has no valid date (2011-2-29 9:30).");
    }
    EXPECT_FALSE(archive_.IsOpen());
    EXPECT_EQ(archive_.Count(), 0);
}

TEST_F(TArchiveTest, OpeningAgainDiscardsTheFormerItems) {
    ASSERT_TRUE(archive_.Open(Write(ArchiveBytes({{"a.xrw"}, {"b.xrw"}}), "one.rb")));
    ASSERT_TRUE(archive_.Open(Write(ArchiveBytes({{"c.xrw"}}), "two.rb")));
    EXPECT_EQ(archive_.Count(), 1);
    EXPECT_EQ(archive_.FindItem("a.xrw"), nullptr);
    EXPECT_NE(archive_.FindItem("c.xrw"), nullptr);

    // A failed open leaves nothing of the one before.
    EXPECT_FALSE(archive_.Open(Write(Bytes{0x05, 0x87, 0x00}, "short.rb")));
    EXPECT_EQ(archive_.FindItem("c.xrw"), nullptr);

    ASSERT_TRUE(archive_.Open(Write(ArchiveBytes({{"d.xrw"}}), "three.rb")));
    archive_.Clear();
    EXPECT_FALSE(archive_.IsOpen());
    EXPECT_EQ(archive_.Count(), 0);
}

TEST_F(TArchiveTest, AFileThatCannotBeOpenedThrows) {
    // A missing file throws, which keeps it apart from a file that is there but is no valid
    // archive.
    EXPECT_THROW(archive_.Open(folder_.path() / "missing.rb"), std::filesystem::filesystem_error);
    EXPECT_FALSE(archive_.IsOpen());
}

}  // namespace
