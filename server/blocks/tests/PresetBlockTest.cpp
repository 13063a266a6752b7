/*
 * Tests a preset block that holds a name, a description and a list of packed settings frames, and
 * moves them between memory, the unit's wire format and a document. The fixture hangs one preset
 * under a stub unit that records what is sent, and builds three row packets whose serialized
 * frames serve as the expected bytes. Several tests fill the rows, name the preset so that it is
 * sent, and compare or feed back the captured bytes. Damaged input is made by spoiling one spot in
 * a good block or stream, after which the earlier rows must still be there.
 */
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/text/Utf.h"
#include "server/blocks/TANDUPreset.h"
#include "server/blocks/tests/BlockFixture.h"
#include "server/core/kdp/KDPBinPacket.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace blocks_test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Packet = std::shared_ptr<kdp::CKDPBinPacket>;

// A settings block of some unit block whose whole frame is `wireSize` bytes.
Packet RowPacket(std::size_t wireSize, std::uint8_t fill) {
    // A frame carries 16 bytes before its data, so a 152-byte row holds 136 bytes of fill. A size
    // of 16 or less gives an empty block instead of letting the unsigned subtraction wrap.
    const Bytes data(wireSize > 16 ? wireSize - 16 : 0, fill);
    return Packet(kdp::NewKDPPutGetBlock(fill, 3, 0, data.data(), data.size(), 384));
}

// Sizes the buffer from the packet before serializing into it. A failure is recorded with EXPECT,
// since ASSERT returns without a value and cannot be used in a function that returns one.
Bytes FrameOf(kdp::CKDPBinPacket& packet) {
    Bytes frame(packet.GetWireSize());
    EXPECT_TRUE(packet.Serialize(frame.data(), frame.size()));
    return frame;
}

void Append(Bytes& to, const Bytes& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

class PresetTest : public BlockTest {
  protected:
    // Declared before the preset so that it is destroyed after it; members go in reverse order of
    // declaration.
    ComPtr<ComObject<ParentUnitStub>> unit = make<ParentUnitStub>();
    ComPtr<ComObject<CCOMTANDUPreset>> preset = make<CCOMTANDUPreset>();
    // Rows of 152, 64 and 200 bytes.
    std::vector<Packet> packets{RowPacket(152, 1), RowPacket(64, 2), RowPacket(200, 3)};

    void SetUp() override {
        BlockTest::SetUp();
        preset->SetPresetNo(2);
        preset->SetUnitType(13);
        unit->AddChild(preset.get(), 1, 2);
        // Comes last, so that nothing done above counts as a change in a test.
        preset->SetDirty(false);
    }
    void TearDown() override {
        unit->RemoveChild(preset.get());
        BlockTest::TearDown();
    }
    // A failed ASSERT returns from this helper alone; the calling test goes on with the failure
    // recorded.
    void AddRows(CCOMTANDUPreset& to) {
        for (const auto& packet : packets) ASSERT_TRUE(to.AddPacketRow(*packet));
    }
    // Serializes the same packets without going through a preset, which gives an independent
    // picture of the rows it should hold.
    CCOMTANDUPreset::Rows Frames() {
        CCOMTANDUPreset::Rows frames;
        for (const auto& packet : packets) frames.push_back(FrameOf(*packet));
        return frames;
    }
    Bytes SentData(std::size_t index) {
        const auto& packet = *unit->sent.at(index).packet;
        return Bytes(packet.GetData(), packet.GetData() + packet.GetDataLength());
    }
    // The channel byte carries the preset number, 2 for the fixture's preset; 25 is the group that
    // presets are sent under.
    static Packet Reply(const Bytes& data, std::uint8_t channel = 2) {
        return Packet(kdp::NewKDPPutGetBlock(channel, 25, 0, data.data(), data.size(), 384));
    }
    std::string Name(CCOMTANDUPreset& of) {
        platform::UString name;
        of.get_Name(&name);
        return platform::utf16ToUtf8(name);
    }
};

TEST_F(PresetTest, ANewPresetIsEmpty) {
    VariantBool has = platform::com::VARIANT_TRUE;
    ASSERT_EQ(preset->get_HasPreset(&has), platform::com::S_OK);
    EXPECT_EQ(has, platform::com::VARIANT_FALSE);
    platform::UString text = u"x";
    preset->get_Description(&text);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(Name(*preset), "");
    std::int16_t number = 0;
    preset->get_PresetNo(&number);
    EXPECT_EQ(number, 2);
    EXPECT_TRUE(preset->IsDataValid());
    // The record is 55 bytes: a size of 4, a name field of 17, row bytes of 2 and a description
    // field of 32. In memory the size is in host order, so 55 stands in byte 0 here but in byte 3
    // on the wire.
    Bytes header(55, 0);
    header[0] = 55;
    EXPECT_EQ(preset->RecordBytes(), header);
}

TEST_F(PresetTest, ThreeRowsGoOutAsTheGolden472Bytes) {
    AddRows(*preset);
    ASSERT_EQ(preset->put_Description(u"All mics on"), platform::com::S_OK);
    // A description is only stored; setting the name is what sends the preset, so the description
    // has to be set first to be part of the block.
    EXPECT_TRUE(unit->sent.empty());
    ASSERT_EQ(preset->put_Name(u"Morning"), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 1u);
    const auto& packet = *unit->sent[0].packet;
    EXPECT_EQ(packet.GetCommand(), kdp::cmd::PUTGET);
    EXPECT_EQ(Bytes(unit->sent[0].frame.begin() + 12, unit->sent[0].frame.begin() + 16),
              (Bytes{2, 25, 2, 1}));  // preset 2, group 25, two blocks of 384
    // The block is the 55-byte header, 152 + 64 + 200 = 416 row bytes and one closing zero, 472 in
    // all. That is more than one block of 384, hence the count of two in the address word.
    Bytes expected(55, 0);
    expected[3] = 55;
    std::memcpy(expected.data() + 4, "Morning", 7);
    expected[21] = 0x01;  // 416 row bytes
    expected[22] = 0xA0;
    std::memcpy(expected.data() + 23, "All mics on", 11);
    for (const Bytes& frame : Frames()) Append(expected, frame);
    expected.push_back(0);
    ASSERT_EQ(expected.size(), 472u);
    EXPECT_EQ(SentData(0), expected);
    EXPECT_EQ(preset->OwnQuality(), QUALITY_PENDING_UP);

    // The same name again still sends the whole preset; too long a name or
    // description is refused and sends nothing.
    ASSERT_EQ(preset->put_Name(u"Morning"), platform::com::S_OK);
    EXPECT_EQ(unit->sent.size(), 2u);
    EXPECT_NE(preset->put_Name(platform::UString(17, u'a')), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be 1-16 characters.");
    EXPECT_NE(preset->put_Name(u"a_b"), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Invalid character(s).");
    // Texts the unit's code page cannot hold, or that a zero would cut, are refused whole.
    EXPECT_NE(preset->put_Name(platform::UString(u"Even\0ing", 8)), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Invalid character(s).");
    EXPECT_NE(preset->put_Description(u"Όλα τα μικρόφωνα"), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Invalid character(s).");
    platform::UString description;
    ASSERT_EQ(preset->get_Description(&description), platform::com::S_OK);
    EXPECT_EQ(description, u"All mics on");
    // The limits leave room for a closing zero in the fixed fields: 31 characters in 32 bytes
    // here, 16 in 17 for the name.
    EXPECT_NE(preset->put_Description(platform::UString(32, u'a')), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be 1-31 characters.");
    ASSERT_EQ(preset->put_Description(platform::UString(31, u'a')), platform::com::S_OK);
    EXPECT_EQ(unit->sent.size(), 2u);
    ASSERT_EQ(preset->put_Name(platform::UString(16, u'b')), platform::com::S_OK);
    EXPECT_EQ(Name(*preset), std::string(16, 'b'));
    EXPECT_TRUE(preset->IsDataValid());
}

TEST_F(PresetTest, APresetWaitsAPauseOnTheClockBeforeItGoes) {
    platform::ManualClock clock;
    platform::ScopedClock installed(clock);
    // SendAll blocks on the clock, so it runs on a thread of its own. Waiting until it is
    // registered there makes the empty check below mean that nothing left before the pause ended,
    // and the join makes the captured list complete before it is read.
    std::thread sender([&] { preset->SendAll(); });
    ASSERT_TRUE(clock.awaitWaiters(1));
    EXPECT_TRUE(unit->sent.empty());
    clock.advance(std::chrono::milliseconds(100));
    sender.join();
    ASSERT_EQ(unit->sent.size(), 1u);
    // No rows: the header and the closing byte.
    EXPECT_EQ(SentData(0).size(), 56u);
}

TEST_F(PresetTest, RowsAreOwnedAndStayWithin32767Bytes) {
    AddRows(*preset);
    // CopyRowsTo appends: three rows from this preset and three from the other one make the six
    // counted below.
    CCOMTANDUPreset::Rows copies;
    preset->CopyRowsTo(copies);
    preset->ClearRows();
    EXPECT_EQ(copies, Frames());
    copies[0][0] = 0;
    {
        auto other = make<CCOMTANDUPreset>();
        AddRows(*other);
        other->CopyRowsTo(copies);
    }  // the other preset and its rows are gone; the copies stay whole
    EXPECT_EQ(copies.size(), 6u);
    EXPECT_EQ(copies[5], Frames()[2]);
    EXPECT_EQ(preset->RowBytes(), 0u);

    // Four rows of 8016 make 32064; a fifth would make 40080 and is refused without changing the
    // sum. The 64-byte row still fits, at 32128, so a refusal does not close the preset to smaller
    // rows.
    const Packet big = RowPacket(8016, 9);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(preset->AddPacketRow(*big));
    EXPECT_FALSE(preset->AddPacketRow(*big));
    EXPECT_EQ(preset->RowBytes(), 4u * 8016);
    EXPECT_TRUE(preset->AddPacketRow(*packets[1]));
}

TEST_F(PresetTest, AReplyIsReadBackIntoItsRows) {
    AddRows(*preset);
    ASSERT_EQ(preset->put_Name(u"Morning"), platform::com::S_OK);
    // The block one preset sent doubles as the unit's reply to the other, so writing and reading
    // are checked against each other.
    const Bytes block = SentData(0);

    auto other = make<CCOMTANDUPreset>();
    other->SetPresetNo(2);
    unit->AddChild(other.get(), 1, 3);
    other->SetHasComm(1);
    other->SetDirty(false);
    auto events = record(other.get());
    EXPECT_TRUE(other->HandlePacket(Reply(block)));
    EXPECT_EQ(other->GetRows(), Frames());
    EXPECT_EQ(Name(*other), "Morning");
    EXPECT_EQ(other->OwnQuality(), QUALITY_CURRENT);
    // Taking a reply marks the preset dirty, yet raises no data event.
    EXPECT_TRUE(other->OwnDirty());
    EXPECT_TRUE(events->Data().empty());

    // Another preset number, a short block or another command is not this preset's.
    EXPECT_FALSE(other->HandlePacket(Reply(block, 3)));
    EXPECT_FALSE(other->HandlePacket(Reply(Bytes(54, 0))));

    // Row bytes 0: an empty header, the rows kept.
    Bytes empty(56, 0);
    empty[3] = 55;
    EXPECT_TRUE(other->HandlePacket(Reply(empty)));
    EXPECT_EQ(Name(*other), "");
    EXPECT_EQ(other->GetRows().size(), 3u);
    unit->RemoveChild(other.get());
}

TEST_F(PresetTest, BadRowsStopSafelyAndLeaveThePresetAsItWas) {
    AddRows(*preset);
    ASSERT_EQ(preset->put_Name(u"Morning"), platform::com::S_OK);
    // The cases edit copies of this 472-byte block. Bytes 21 and 22 are the row bytes and the rows
    // start at 55. Within a frame, bytes 6 and 7 hold the command and 8 and 9 the length in words,
    // so 55 + 152 + 8 is the high byte of the second frame's length.
    const Bytes good = SentData(0);
    struct Case {
        const char* what;
        std::function<void(Bytes&)> spoil;
    };
    const Case cases[] = {
        {"cut short", [](Bytes& b) { b.erase(b.begin() + 300, b.end()); }},
        {"row bytes end inside a frame", [](Bytes& b) { b[21] = 0, b[22] = 100; }},
        {"row bytes past the block", [](Bytes& b) { b[21] = 0x7F, b[22] = 0xFF; }},
        {"a frame longer than the rest", [](Bytes& b) { b[55 + 152 + 8] = 0xFF; }},
        {"a frame of no command", [](Bytes& b) { b[55 + 6] = 0, b[55 + 7] = 0; }},
        {"a header the check refuses", [](Bytes& b) { b[3] = 5; }},
        {"a bad name", [](Bytes& b) { b[4] = '_'; }},
    };
    auto other = make<CCOMTANDUPreset>();
    other->SetPresetNo(2);
    unit->AddChild(other.get(), 1, 3);
    // A row and a name of its own give this preset a state that a partly applied reply would
    // visibly change.
    ASSERT_TRUE(other->AddPacketRow(*packets[1]));
    ASSERT_EQ(other->put_Name(u"Kept"), platform::com::S_OK);
    other->SetHasComm(1);
    for (const Case& c : cases) {
        Bytes bad = good;
        c.spoil(bad);
        // The packet is addressed to this preset, so it is claimed even when its content is
        // refused; the refusal shows in the error text and the quality.
        EXPECT_TRUE(other->HandlePacket(Reply(bad))) << c.what;
        EXPECT_EQ(LastErrorText(), "Error reading preset putget") << c.what;
        EXPECT_EQ(other->GetRows(), CCOMTANDUPreset::Rows{Frames()[1]}) << c.what;
        EXPECT_EQ(Name(*other), "Kept") << c.what;
        EXPECT_EQ(other->OwnQuality(), QUALITY_CURRENT_ERROR) << c.what;
    }
    EXPECT_TRUE(other->HandlePacket(Reply(good)));
    EXPECT_EQ(other->GetRows(), Frames());
    unit->RemoveChild(other.get());
}

TEST_F(PresetTest, DocumentsHoldNameRowBytesDescriptionAndTheRows) {
    AddRows(*preset);
    ASSERT_EQ(preset->put_Description(u"All mics on"), platform::com::S_OK);
    ASSERT_EQ(preset->put_Name(u"Evening"), platform::com::S_OK);
    // Unlike the wire block, a document puts a 16-bit length before each text and stores numbers
    // low byte first, so 416 row bytes read A0 01. Each row follows a 32-bit length of its own.
    Bytes expected{7, 0};
    Append(expected, Bytes{'E', 'v', 'e', 'n', 'i', 'n', 'g'});
    Append(expected, Bytes{0xA0, 0x01, 11, 0});
    const std::string description = "All mics on";
    Append(expected, Bytes(description.begin(), description.end()));
    for (const Bytes& frame : Frames()) {
        Append(expected, Bytes{static_cast<std::uint8_t>(frame.size()), 0, 0, 0});
        Append(expected, frame);
    }
    const Bytes stream = preset->StreamOf(CTANDUBaseObj::kDocumentMode);
    EXPECT_EQ(stream, expected);

    // mkdtemp writes the real name over the X's, so the pattern must be a writable array and not a
    // literal.
    char pattern[] = "/tmp/preset-documents-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    const platform::UString path = platform::utf8ToUtf16(folder + "/preset.doc");
    ASSERT_EQ(preset->SaveDocument(path, platform::com::VARIANT_TRUE), platform::com::S_OK);
    auto other = make<CCOMTANDUPreset>();
    other->SetPresetNo(2);
    unit->AddChild(other.get(), 1, 2);
    ASSERT_EQ(other->OpenDocument(path, platform::com::VARIANT_TRUE), platform::com::S_OK);
    EXPECT_EQ(other->GetRows(), Frames());
    EXPECT_EQ(Name(*other), "Evening");
    platform::UString text;
    other->get_Description(&text);
    EXPECT_EQ(text, u"All mics on");
    std::filesystem::remove_all(folder);

    // Row lengths are checked against the row bytes, the stream and the frame they hold.
    struct Case {
        const char* what;
        std::function<void(Bytes&)> spoil;
    };
    // Offset 24, where the first row's length begins; its frame starts 4 bytes later. Setting byte
    // 25 to 0x10 makes that length 4096 + 152 = 4248. The row bytes sit at 9 and 10, so 0x80 in
    // byte 10 makes them negative.
    const std::size_t firstRow = 2 + 7 + 2 + 2 + 11;
    const Case cases[] = {
        {"cut inside a row", [](Bytes& b) { b.erase(b.end() - 10, b.end()); }},
        {"a length past the row bytes", [&](Bytes& b) { b[firstRow + 1] = 0x10; }},
        {"a length of 0", [&](Bytes& b) { std::memset(b.data() + firstRow, 0, 4); }},
        {"a negative length", [&](Bytes& b) { b[firstRow + 3] = 0x80; }},
        {"negative row bytes", [](Bytes& b) { b[10] = 0x80; }},
        {"a row that is no frame", [&](Bytes& b) { b[firstRow + 4 + 7] = 0; }},
    };
    for (const Case& c : cases) {
        Bytes bad = stream;
        c.spoil(bad);
        EXPECT_EQ(other->Serialize(CTANDUBaseObj::kRead, CTANDUBaseObj::kDocumentMode, bad.data(),
                                   static_cast<std::int32_t>(bad.size())),
                  -1)
            << c.what;
        // A failed read marks the data invalid but keeps the earlier rows. The good read after the
        // loop returns the number of bytes used and makes the preset valid again.
        EXPECT_FALSE(other->IsDataValid()) << c.what;
        EXPECT_EQ(other->GetRows(), Frames()) << c.what;
    }
    Bytes good = stream;
    EXPECT_EQ(other->Serialize(CTANDUBaseObj::kRead, CTANDUBaseObj::kDocumentMode, good.data(),
                               static_cast<std::int32_t>(good.size())),
              static_cast<std::int32_t>(good.size()));
    EXPECT_TRUE(other->IsDataValid());
    unit->RemoveChild(other.get());
}

}  // namespace
}  // namespace blocks_test
