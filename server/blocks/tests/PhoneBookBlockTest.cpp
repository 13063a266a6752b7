/*
 * Tests the phone book block, which keeps up to 20 entries of 63 bytes in a table, the used ones
 * at the front and zeros behind them. Entries arrive by client calls, by packets from the unit and
 * by documents. A bad client addition is refused with an error text, a bad entry from the unit is
 * left out, and a bad document makes the block report invalid data. Additions go in by name order,
 * while a reply with the whole table keeps the unit's order. The tests look at Entries and Table
 * for the result and at unit->sent for what went out.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "server/blocks/TANDUPhoneBook.h"
#include "server/blocks/tests/BlockFixture.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace blocks_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The phone book's address is channel 0 and group 13. Replies are built with it, and one with
// channel 1 is not taken.
class PhoneBookTest : public BlockTest {
  protected:
    ComPtr<ComObject<ParentUnitStub>> unit = make<ParentUnitStub>();
    ComPtr<ComObject<CCOMTANDUPhoneBook>> book = make<CCOMTANDUPhoneBook>();

    void SetUp() override {
        BlockTest::SetUp();
        unit->AddChild(book.get(), 1, 0);
        unit->Clear();
    }
    void TearDown() override {
        unit->RemoveChild(book.get());
        BlockTest::TearDown();
    }
    HRESULT Add(int slot, const std::string& name, const std::string& number) {
        // Names and numbers are given as Windows-1252 bytes, so this helper cannot pass on a
        // character outside that code page; the test of such texts calls AddEntry directly. The
        // cast keeps a slot of -1 as it is.
        return book->AddEntry(static_cast<std::int16_t>(slot), platform::decodeCp1252(name),
                              platform::decodeCp1252(number));
    }
    // "name/slot" for each entry in use, in place order.
    std::vector<std::string> Entries() {
        std::vector<std::string> out;
        const auto table = book->Table();
        // Reading stops at Count, since the places behind it hold zeros and would show up as
        // entries without a name.
        for (int i = 0; i < book->Count(); ++i) {
            const auto entry = PhoneBookEntry::Read(table.data() + i * kPhoneBookEntrySize);
            out.push_back(entry.name + "/" + std::to_string(entry.slot));
        }
        return out;
    }
    static Bytes Entry(int slot, const std::string& name, const std::string& number) {
        Bytes bytes(kPhoneBookEntrySize);
        // The bytes come from PhoneBookEntry itself, so comparing with them would not reveal a
        // changed layout. The tests also check fixed offsets for that reason.
        PhoneBookEntry{static_cast<std::uint8_t>(slot), name, number}.Write(bytes.data());
        return bytes;
    }
    static std::shared_ptr<kdp::CKDPBinPacket> Reply(const Bytes& data) {
        return std::shared_ptr<kdp::CKDPBinPacket>(
            kdp::NewKDPPutGetBlock(0, 13, 0, data.data(), data.size(), 384));
    }
};

TEST_F(PhoneBookTest, InsertionsKeepNameOrderAndRefuseWithoutRemovingAnything) {
    struct Step {
        int slot;
        const char* name;
        const char* refusal;               // null: added
        std::vector<std::string> entries;  // afterwards
    };
    // Each step works on what the one before it left. Order and equality ignore case, which is why
    // alice comes before Bob and BOB counts as Bob. A slot from 1 to 20 belongs to one entry at a
    // time, while slot 0 can be shared, as alice and carol do.
    const Step steps[] = {
        {0, "carol", nullptr, {"carol/0"}},
        {5, "Bob", nullptr, {"Bob/5", "carol/0"}},
        {0, "alice", nullptr, {"alice/0", "Bob/5", "carol/0"}},
        // Bob again with another slot: refused, Bob keeps slot 5.
        {3, "BOB", "Unable to add phone book entry.", {"alice/0", "Bob/5", "carol/0"}},
        // Slot 5 held by Bob, name used by carol: refused, Bob stays.
        {5, "Carol", "Unable to add phone book entry.", {"alice/0", "Bob/5", "carol/0"}},
        // Ann takes slot 5 from Bob.
        {5, "Ann", nullptr, {"alice/0", "Ann/5", "carol/0"}},
        // The slot holder's own name: it is replaced.
        {5, "ann", nullptr, {"alice/0", "ann/5", "carol/0"}},
        {21, "Dan", "Index must be between 0 and 20.", {"alice/0", "ann/5", "carol/0"}},
        {-1, "Dan", "Index must be between 0 and 20.", {"alice/0", "ann/5", "carol/0"}},
        {0, "Seventeen letters", "Name too long.", {"alice/0", "ann/5", "carol/0"}},
        {0, "", "Must specify name.", {"alice/0", "ann/5", "carol/0"}},
    };
    for (const Step& step : steps) {
        const HRESULT result = Add(step.slot, step.name, "555");
        if (step.refusal == nullptr) {
            EXPECT_EQ(result, platform::com::S_OK) << step.name;
        } else {
            EXPECT_NE(result, platform::com::S_OK) << step.name;
            EXPECT_EQ(LastErrorText(), step.refusal) << step.name;
        }
        // The entries are compared after a refusal as well. With slot 5 and the name Carol, the
        // clash with carol must be found before Bob is taken out, or a refused call would lose an
        // entry.
        EXPECT_EQ(Entries(), step.entries) << step.name;
    }
    struct Number {
        std::string number;
        const char* refusal;
    };
    // 45 digits are one more than a number may have, just as the name "Seventeen letters" is one
    // over the 16 a name may have.
    const Number numbers[] = {
        {std::string(45, '1'), "Number too long."},
        {"12x", "DTMF Values must be 0-9, #, *, or comma."},
        {"", "Must specify number."},
    };
    for (const Number& n : numbers) {
        EXPECT_NE(Add(0, "Eve", n.number), platform::com::S_OK) << n.number;
        EXPECT_EQ(LastErrorText(), n.refusal) << n.number;
    }
    EXPECT_EQ(book->Count(), 3);
    EXPECT_TRUE(book->IsDataValid());

    // A full table refuses a new name; a new slot holder still replaces its old one.
    book->SetDefaults();
    // This fills slots 1 to 20 with N100 to N119. Zed with slot 0 has no entry to replace and is
    // refused. With slot 7 it replaces N106, so the count stays 20, and as the last name in order
    // it goes to the end.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(Add(i + 1, "N" + std::to_string(100 + i), "1"), platform::com::S_OK);
    EXPECT_NE(Add(0, "Zed", "1"), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Unable to add phone book entry.");
    EXPECT_EQ(Add(7, "Zed", "1"), platform::com::S_OK);
    EXPECT_EQ(book->Count(), 20);
    EXPECT_EQ(Entries().back(), "Zed/7");
}

// The unit holds Windows-1252: a name it cannot hold would be kept as question marks,
// and a zero would end it early. Such texts are refused; nothing is stored or sent.
TEST_F(PhoneBookTest, TextsTheUnitCannotHoldAreRefusedAndNothingIsStoredOrSent) {
    using platform::UString;
    struct Case {
        UString name;
        UString number;
        const char* refusal;
    };
    // The texts with a zero inside give their length, since a plain literal would end at the zero
    // and leave just "Ann" or "555". A bad sign in a number gets the DTMF message and not the one
    // about characters, because a number has its own small set of permitted signs.
    const Case cases[] = {
        {u"Γραμματεία", u"555", "Invalid character(s)."},
        {u"Desk \U0001F4DE", u"555", "Invalid character(s)."},  // a pair: one character
        {UString(u"Ann\0Bob", 7), u"555", "Invalid character(s)."},
        {u"Ann", u"555\u0662", "DTMF Values must be 0-9, #, *, or comma."},  // Arabic two
        {u"Ann", UString(u"555\0#", 5), "DTMF Values must be 0-9, #, *, or comma."},
    };
    for (const Case& c : cases) {
        EXPECT_NE(book->AddEntry(0, c.name, c.number), platform::com::S_OK);
        EXPECT_EQ(LastErrorText(), c.refusal);
        EXPECT_EQ(book->Count(), 0);
        EXPECT_TRUE(unit->sent.empty());
        EXPECT_FALSE(book->OwnDirty());
    }
    // What the code page holds, its own question mark too, is kept as it was given.
    ASSERT_EQ(book->AddEntry(0, u"Café Œuvre?", u"555"), platform::com::S_OK);
    // In Windows-1252 é is the byte E9 and Œ is 8C. The table holds these bytes, and
    // get_EntryName, whose index starts at 1, turns them back into the text that was given.
    EXPECT_EQ(Entries(), std::vector<std::string>{"Caf\xE9 \x8Cuvre?/0"});
    UString name;
    ASSERT_EQ(book->get_EntryName(1, &name), platform::com::S_OK);
    EXPECT_EQ(name, u"Café Œuvre?");

    // An old document's question marks are no Greek name's: neither found nor deleted.
    const std::string marks(10, '?');
    Bytes reply = Entry(0, marks, "777");
    EXPECT_TRUE(book->HandlePacket(Reply(reply)));
    unit->Clear();
    UString number;
    // A lookup with a name the code page cannot hold succeeds with an empty text, while a deletion
    // with the same name is an error.
    ASSERT_EQ(book->get_NumberByName(u"Γραμματεία", &number), platform::com::S_OK);
    EXPECT_EQ(number, u"");
    EXPECT_NE(book->DeleteEntry(u"Γραμματεία"), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Invalid character(s).");
    EXPECT_TRUE(unit->sent.empty());
    EXPECT_EQ(Entries(), std::vector<std::string>{marks + "/0"});
}

TEST_F(PhoneBookTest, AdditionsAndDeletionsGoToTheUnitEntryByEntry) {
    auto events = record(book.get());
    ASSERT_EQ(Add(3, "Bob", "0123456789"), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 1u);
    const Bytes& frame = unit->sent[0].frame;
    // Twelve header bytes are followed by 16 arguments of 4 bytes. The slot is argument 0, high
    // byte first. The number takes the 44 bytes of arguments 1 to 11, and the name the last 16, so
    // it starts at 4 + 44 = 48.
    ASSERT_EQ(frame.size(), 12u + 16 * 4);
    Bytes expected(64, 0);
    expected[3] = 3;
    const std::string number = "0123456789";
    std::copy(number.begin(), number.end(), expected.begin() + 4);
    expected[48] = 'B';
    expected[49] = 'o';
    expected[50] = 'b';
    EXPECT_EQ(Bytes(frame.begin() + 12, frame.end()), expected);
    EXPECT_EQ(unit->sent[0].priority, 1);
    EXPECT_TRUE(book->OwnDirty());
    ASSERT_TRUE(events->WaitForData(1));
    EXPECT_EQ(events->Data(), std::vector<EPropertyOrd>{PRP_ALL});

    // Cleared so that the deletion of an unknown name can be seen to leave the mark alone.
    book->SetDirty(false);
    EXPECT_NE(book->DeleteEntry(u""), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Must specify name.");
    ASSERT_EQ(book->DeleteEntry(u"nobody"), platform::com::S_OK);  // told to the unit anyway
    // One packet is the addition and one the deletion of "nobody": the empty name was refused
    // before anything was sent.
    ASSERT_EQ(unit->sent.size(), 2u);
    EXPECT_FALSE(book->OwnDirty());
    ASSERT_EQ(book->DeleteEntry(u"BOBBY"), platform::com::S_OK);  // another name
    EXPECT_EQ(book->Count(), 1);
    ASSERT_EQ(book->DeleteEntry(u"BOB"), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 4u);
    // The name goes out as the caller wrote it, BOB and not the stored Bob, filled up with zeros
    // to 16 bytes.
    EXPECT_EQ(Bytes(unit->sent[3].frame.begin() + 12, unit->sent[3].frame.end()),
              (Bytes{'B', 'O', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(book->Count(), 0);
    EXPECT_TRUE(book->OwnDirty());
    ASSERT_TRUE(events->WaitForData(2));
    EXPECT_EQ(events->Data().back(), PRP_PHONEBOOK);

    // Not taken: the local change stays.
    unit->refuse = true;
    EXPECT_EQ(Add(0, "Ann", "1"), platform::com::S_OK);
    EXPECT_EQ(book->Count(), 1);
}

TEST_F(PhoneBookTest, TheWholeTableTravelsAsTheEntriesInUse) {
    book->SendProperty(PRP_ALL);
    ASSERT_EQ(unit->sent.size(), 1u);
    const auto& empty = *unit->sent[0].packet;
    EXPECT_EQ(empty.GetCommand(), kdp::cmd::PUTGET);
    EXPECT_EQ(empty.GetChannel(), 0);
    EXPECT_EQ(empty.GetGroup(), 13u);
    // An empty table goes out as four zero bytes and not as a block without data.
    EXPECT_EQ(Bytes(empty.GetData(), empty.GetData() + empty.GetDataLength()), Bytes(4, 0));
    EXPECT_EQ(unit->sent[0].priority, 2);
    EXPECT_EQ(book->OwnQuality(), QUALITY_PENDING_UP);
    // The request asks for page 1 of the block, as a query.
    unit->Clear();
    book->RequestFromUnit(PRP_ALL);
    ASSERT_EQ(unit->sent.size(), 1u);
    // Whole frames are compared, so the header is checked along with the page number.
    const auto request = kdp::NewKDPPutGetRequest(0, 13, 0, 1);
    Bytes expectedRequest(request->GetWireSize());
    ASSERT_TRUE(request->Serialize(expectedRequest.data(), expectedRequest.size()));
    EXPECT_EQ(unit->sent[0].frame, expectedRequest);
    EXPECT_EQ(unit->sent[0].priority, 1);
    EXPECT_EQ(book->OwnQuality(), QUALITY_PENDING_DOWN);

    // Bob is added first, yet Al leads in the packet, because the table is kept in name order and
    // is sent in that order.
    ASSERT_EQ(Add(2, "Bob", "12"), platform::com::S_OK);
    ASSERT_EQ(Add(0, "Al", "3#"), platform::com::S_OK);
    unit->Clear();
    book->SendProperty(PRP_ALL);
    ASSERT_EQ(unit->sent.size(), 1u);
    const auto& two = *unit->sent[0].packet;
    Bytes expected = Entry(0, "Al", "3#");
    const Bytes bob = Entry(2, "Bob", "12");
    expected.insert(expected.end(), bob.begin(), bob.end());
    EXPECT_EQ(Bytes(two.GetData(), two.GetData() + two.GetDataLength()), expected);
    // These offsets pin down the layout: the slot at 0, the name from 1 with room for 16 letters
    // and a zero, the number from 18 with room for 44 signs and a zero, and the next entry at 63.
    EXPECT_EQ(expected[0], 0);
    EXPECT_EQ(expected[1], 'A');
    EXPECT_EQ(expected[18], '3');
    EXPECT_EQ(expected[63], 2);

    // Documents: all 1260 bytes, then the count.
    const Bytes stream = book->StreamOf(CTANDUBaseObj::kDocumentMode);
    // Unlike the packet, a document holds the unused places too: 20 * 63 + 4 = 1264 bytes.
    ASSERT_EQ(stream.size(), 1264u);
    EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 126), expected);
    EXPECT_EQ(Bytes(stream.end() - 4, stream.end()), (Bytes{2, 0, 0, 0}));
}

TEST_F(PhoneBookTest, RepliesKeepEveryGoodEntryAndTheUnitsOrder) {
    auto events = record(book.get());
    Bytes reply;
    // Two of the six entries are bad: one has no number, the other has slot 21. They are skipped
    // and the later ones move up, so four remain. zed stays in front, since a reply is not sorted
    // by name.
    for (const Bytes& entry :
         {Entry(0, "zed", "1"), Entry(1, "amy", "2"), Entry(0, "bad", ""), Entry(2, "kim", "3"),
          Entry(21, "worse", "4"), Entry(0, "lou", "5")}) {
        reply.insert(reply.end(), entry.begin(), entry.end());
    }
    reply.resize(reply.size() + 20);  // a part entry at the end is no entry
    EXPECT_TRUE(book->HandlePacket(Reply(reply)));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"zed/0", "amy/1", "kim/2", "lou/0"}));
    EXPECT_EQ(book->OwnQuality(), QUALITY_CURRENT);
    ASSERT_TRUE(events->WaitForData(1));
    EXPECT_EQ(events->Data(), std::vector<EPropertyOrd>{PRP_PHONEBOOK});
    // The places behind the entries in use hold nothing.
    const auto table = book->Table();
    EXPECT_EQ(Bytes(table.begin() + 4 * 63, table.end()), Bytes(1260 - 4 * 63, 0));
    platform::UString number;
    book->get_NumberByName(u"KIM", &number);
    EXPECT_EQ(number, u"3");
    book->get_NumberByName(u"kimberly", &number);
    EXPECT_EQ(number, u"");
    // zed and lou both have slot 0, and the first of them in place order gives the number.
    book->get_NumberBySpeedDial(0, &number);
    EXPECT_EQ(number, u"1");
    book->get_NumberBySpeedDial(9, &number);
    EXPECT_EQ(number, u"");

    // A removal moves the others down and clears the place it vacates.
    EXPECT_TRUE(book->HandlePacket([] {
        auto packet =
            std::shared_ptr<kdp::CKDPBinPacket>(kdp::NewKDPCommand(kdp::cmd::PHONEBOOKDEL, 0));
        packet->SetArgText(0, "AMY", 16);
        return packet;
    }()));
    platform::UString name;
    book->get_EntryName(2, &name);
    EXPECT_EQ(name, u"kim");
    book->get_EntryName(4, &name);
    EXPECT_EQ(name, u"");
    EXPECT_NE(book->get_EntryName(21, &name), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Index must be between 1 and 20.");

    // A short reply empties the list; one with the value word -1 leaves it alone.
    EXPECT_TRUE(book->HandlePacket(Reply(Bytes(10, 0))));
    EXPECT_EQ(book->Count(), 0);
    EXPECT_EQ(book->OwnQuality(), QUALITY_CURRENT);
    EXPECT_TRUE(book->HandlePacket(Reply(Bytes(40, 0))));
    EXPECT_EQ(book->Count(), 0);
    EXPECT_EQ(book->OwnQuality(), QUALITY_CURRENT_ERROR);
    // One entry is put back first, so that there is something to lose. The failed reply is as long
    // as a full entry, so it is the value word 0xFFFF, which is -1 in 16 bits, that decides and
    // not the length.
    book->HandlePacket(Reply(Entry(0, "one", "1")));
    auto failed = Reply(Bytes(63, 0));
    failed->SetAddress(0, 13, 0xFFFF);
    EXPECT_TRUE(book->HandlePacket(failed));
    EXPECT_EQ(book->Count(), 1);
    EXPECT_EQ(book->OwnQuality(), QUALITY_CURRENT_ERROR);
    // Replies for other blocks are not the phone book's.
    auto other = Reply(Entry(0, "x", "1"));
    // The value word is handed back unchanged, so the channel is the one thing that differs.
    other->SetAddress(1, 13, other->GetValue());
    EXPECT_FALSE(book->HandlePacket(other));
}

TEST_F(PhoneBookTest, UnitAdditionsFollowTheInsertionRulesAndBadOnesAreLeftOut) {
    // The arguments lie as in the additions the block sends: the slot in 0, the number from 1, the
    // name from 12.
    auto add = [](int slot, const std::string& name, const std::string& number) {
        auto packet =
            std::shared_ptr<kdp::CKDPBinPacket>(kdp::NewKDPCommand(kdp::cmd::PHONEBOOKADD, 0));
        packet->SetArg(0, static_cast<std::uint32_t>(slot));
        packet->SetArgText(1, number, 44);
        packet->SetArgText(12, name, 16);
        return packet;
    };
    // Al has no number and Cy has a slot above 20, so their packets are accepted as the phone
    // book's own but add nothing. Ann then takes slot 4 from Bob, which leaves one entry. None of
    // this is sent back to the unit.
    EXPECT_TRUE(book->HandlePacket(add(4, "Bob", "77")));
    EXPECT_TRUE(book->HandlePacket(add(0, "Al", "")));
    EXPECT_TRUE(book->HandlePacket(add(30, "Cy", "1")));
    EXPECT_TRUE(book->HandlePacket(add(4, "Ann", "88")));
    EXPECT_EQ(Entries(), std::vector<std::string>{"Ann/4"});
    EXPECT_TRUE(book->IsDataValid());
    EXPECT_TRUE(unit->sent.empty());
}

TEST_F(PhoneBookTest, DocumentsWithABadCountOrEntryAreRefused) {
    ASSERT_EQ(Add(1, "Bob", "12"), platform::com::S_OK);
    Bytes stream = book->StreamOf(CTANDUBaseObj::kDocumentMode);
    struct Case {
        std::uint8_t count;
        bool blankNumber;
        bool valid;
    };
    // Byte 1260 is the low byte of the count, and byte 18 starts the first entry's number. The
    // last case is valid in spite of its blank number: a count of 0 puts the entry out of use, and
    // places past the count are not examined.
    for (const Case c : {Case{1, false, true}, Case{21, false, false}, Case{255, false, false},
                         Case{1, true, false}, Case{0, true, true}}) {
        Bytes copy = stream;
        copy[1260] = c.count;
        if (c.blankNumber) copy[18] = 0;
        auto other = make<CCOMTANDUPhoneBook>();
        other->Serialize(CTANDUBaseObj::kRead, CTANDUBaseObj::kDocumentMode, copy.data(),
                         static_cast<std::int32_t>(copy.size()));
        EXPECT_EQ(other->IsDataValid(), c.valid) << int{c.count} << " " << c.blankNumber;
        // Even after a bad document the count stays within the 20 places, so a caller that walks
        // the entries up to Count does not run past the table.
        EXPECT_LE(other->Count(), 20);
        std::int16_t count = -1;
        other->get_EntryCount(&count);
        EXPECT_LE(count, 20);
    }
}

// Client additions, lookups and the unit's replies and additions from their own
// threads: the table stays whole (ASan/UBSan watch every access).
TEST_F(PhoneBookTest, AdditionsRacingRepliesKeepTheTableWhole) {
    Bytes reply;
    for (int i = 0; i < 12; ++i) {
        // Twelve proper entries, U0 to U11 with slots 0 to 11, so a reply made of them brings the
        // table to twelve whatever it held before.
        const Bytes entry = Entry(i % 21, "U" + std::to_string(i), std::to_string(1000 + i));
        reply.insert(reply.end(), entry.begin(), entry.end());
    }
    std::atomic<bool> go{false};
    // The threads wait here until go is set, so that they work at the same time instead of one
    // finishing while the next is still being created.
    auto wait = [&] {
        while (!go.load()) std::this_thread::yield();
    };
    std::thread client([&] {
        wait();
        // The results are ignored, because whether a call succeeds depends on what the other
        // threads did just before. As 7 and 40 have no common factor, the deletions reach all
        // forty names, but in another order than the additions.
        for (int i = 0; i < 200; ++i) {
            Add(i % 21, "C" + std::to_string(i % 40), std::to_string(i));
            book->DeleteEntry(platform::decodeCp1252("C" + std::to_string((i * 7) % 40)));
        }
    });
    std::thread reader([&] {
        wait();
        platform::UString text;
        std::int16_t count = 0;
        for (int i = 0; i < 400; ++i) {
            // The slots run from 0 to 20 and the places from 1 to 20, so these calls get past the
            // range checks and really read the table.
            book->get_NumberByName(u"U3", &text);
            book->get_NumberBySpeedDial(static_cast<std::int16_t>(i % 21), &text);
            book->get_EntryName(static_cast<std::int16_t>(1 + i % 20), &text);
            book->get_EntryCount(&count);
            EXPECT_LE(count, 20);
        }
    });
    std::thread link([&] {
        wait();
        auto add = [](int i) {
            auto packet =
                std::shared_ptr<kdp::CKDPBinPacket>(kdp::NewKDPCommand(kdp::cmd::PHONEBOOKADD, 0));
            packet->SetArg(0, static_cast<std::uint32_t>(i % 21));
            packet->SetArgText(1, std::to_string(i), 44);
            packet->SetArgText(12, "L" + std::to_string(i % 30), 16);
            return packet;
        };
        // Every third packet replaces the whole table and the others insert a single entry.
        // SendProperty then reads the table for sending while the other threads may be changing
        // it.
        for (int i = 0; i < 200; ++i) {
            book->HandlePacket(i % 3 == 0 ? Reply(reply) : add(i));
            book->SendProperty(PRP_ALL);
        }
    });
    go = true;
    // The threads use locals of this test by reference, so they must end before those go out of
    // scope, and before the final state is read.
    client.join();
    reader.join();
    link.join();
    // Which entries remain depends on timing, so the checks cover what must hold in any order:
    // valid data, at most 20 entries, and zeros from the last used entry to the end of the table.
    EXPECT_TRUE(book->IsDataValid());
    const int count = book->Count();
    ASSERT_LE(count, 20);
    const auto table = book->Table();
    EXPECT_EQ(Bytes(table.begin() + count * 63, table.end()),
              Bytes(static_cast<std::size_t>(1260 - count * 63), 0));
}

}  // namespace
}  // namespace blocks_test
