/*
 * Tests the two headset blocks, input and output, from their record layout through puts and unit
 * reports to the events and notices these cause. One fixture template serves both: it hangs a
 * block under a unit stub, builds the packets a unit would send, and reads back what the block
 * sent. The tests rely on the stub's list of sent packets starting empty, so those that need a
 * connected block go through Connect first. Where the two blocks differ, as in how they treat an
 * equal report, each has its own test.
 */
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "platform/text/Utf.h"
#include "server/blocks/TANDUHeadsetIn.h"
#include "server/blocks/TANDUHeadsetOut.h"
#include "server/blocks/tests/BlockFixture.h"
#include "server/core/kdp/KDPBinPacket.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace blocks_test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Packet = std::shared_ptr<kdp::CKDPBinPacket>;

// One headset block under a Q45 unit stub, channel 1.
template <class Block>
class HeadsetTest : public BlockTest {
  protected:
    ComPtr<ComObject<ParentUnitStub>> unit = make<ParentUnitStub>();
    ComPtr<ComObject<Block>> block = make<Block>();

    // Unit type 13 stands for device type 20, which gives the wide gain range. The dirty flag is
    // cleared last, so that a test sees only the changes it makes itself.
    void SetUp() override {
        BlockTest::SetUp();
        unit->AddChild(block.get(), 1, 1);
        block->SetUnitType(13);
        block->SetChannel(1);
        block->SetDirty(false);
    }
    void TearDown() override {
        unit->RemoveChild(block.get());
        BlockTest::TearDown();
    }
    // Whatever the block sends on gaining the link is dropped, so a test can count packets and
    // notices from zero.
    void Connect() {
        block->SetHasComm(1);
        unit->Clear();
    }
    // Reads a field in host order from a copy of the record. The name must exist in the
    // descriptor, as the lookup result is used without a check.
    std::int64_t Field(const char* name) {
        const auto record = block->RecordBytes();
        return rows::RecordCodec::Read(*Block::Record().Find(name), record.data());
    }
    static Packet Report(std::uint16_t command, std::uint16_t value, std::uint32_t arg1 = 0) {
        auto packet = Packet(kdp::NewKDPCommand(command, 0));
        packet->SetAddress(1, Block::kGroup, value);
        // Argument 0 is the address word, so only commands with more than one argument have room
        // for arg1; for the others it is ignored.
        if (packet->GetArgCount() > 1) packet->SetArg(1, arg1);
        return packet;
    }
    // The defaults with some bytes changed, in network order as the unit sends them.
    static Packet UnitRecord(std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes) {
        Bytes record(Block::kSize);
        Block::InitSettings(record.data());
        // The offsets apply to the host-order record because the patch comes before the swap. That
        // makes no difference for the one-byte fields used here, but a wider field would have to
        // be given low byte first.
        for (const auto& [offset, value] : bytes) record[offset] = value;
        Block::SwapSettings(record.data());
        return Packet(
            kdp::NewKDPPutGetBlock(1, Block::kGroup, 0, record.data(), record.size(), 384));
    }
    Bytes SentData(std::size_t index) {
        // An index past the sent packets throws and fails the test at this point.
        const auto& packet = *unit->sent.at(index).packet;
        return Bytes(packet.GetData(), packet.GetData() + packet.GetDataLength());
    }
    // The address word and the value word of a sent command, as on the wire.
    Bytes SentAddress(std::size_t index) {
        const Bytes& frame = unit->sent.at(index).frame;
        // The address word follows the first 12 bytes of the frame and holds channel, group and
        // the value, high byte first.
        return Bytes(frame.begin() + 12, frame.begin() + 16);
    }
};

using HeadsetInTest = HeadsetTest<CCOMTANDUHeadsetIn>;
using HeadsetOutTest = HeadsetTest<CCOMTANDUHeadsetOut>;

// Builds the expected bytes by hand, apart from the descriptor, so a mistake in the descriptor
// cannot hide itself. The size is a big-endian 32-bit number, so a size below 256 shows only in
// byte 3. The label starts at 4 and has 33 bytes, 32 characters and the closing zero, and the
// remaining fields start at 37.
Bytes Golden(std::size_t size, const std::string& label, Bytes tail) {
    Bytes bytes(size, 0);
    bytes[3] = static_cast<std::uint8_t>(size);
    std::copy(label.begin(), label.end(), bytes.begin() + 4);
    std::copy(tail.begin(), tail.end(), bytes.begin() + 37);
    return bytes;
}

// ---- records ----

TEST_F(HeadsetInTest, DefaultsGoOutAsTheGoldenRecordAndDocumentsHoldThemInHostOrder) {
    block->SendProperty(PRP_ALL);
    ASSERT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(unit->sent[0].packet->GetCommand(), kdp::cmd::PUTGET);
    EXPECT_EQ(SentAddress(0), (Bytes{1, 27, 1, 1}));
    // size 43, "Headset RX", gain 0, mute 0, level control, TLEC and TNLP on.
    const Bytes golden = Golden(43, "Headset RX", {0, 0, 0, 1, 1, 1});
    EXPECT_EQ(SentData(0), golden);
    Bytes host = golden;
    SwapHeadsetInSettings(host.data());
    // In host order the low byte of the size comes first, so 43 moves from byte 3 to byte 0.
    EXPECT_EQ(host[0], 43);
    EXPECT_EQ(block->StreamOf(CTANDUBaseObj::kDocumentMode), host);
    EXPECT_TRUE(block->IsDataValid());
    // A gain goes out big-endian.
    ASSERT_EQ(block->put_Gain(-12.5f), platform::com::S_OK);
    block->SendProperty(PRP_ALL);
    // Index 2, because the gain put itself sent the packet at index 1. Bytes 37 and 38 hold -1250,
    // which is 0xFB1E.
    const Bytes withGain = SentData(2);
    EXPECT_EQ(Bytes(withGain.begin() + 37, withGain.begin() + 39), (Bytes{0xFB, 0x1E}));
    // The swap is its own inverse.
    Bytes twice = golden;
    SwapHeadsetInSettings(twice.data());
    SwapHeadsetInSettings(twice.data());
    EXPECT_EQ(twice, golden);
}

TEST_F(HeadsetOutTest, DefaultsGoOutAsTheGoldenRecord) {
    block->SendProperty(PRP_ALL);
    ASSERT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(SentAddress(0), (Bytes{1, 26, 1, 1}));
    EXPECT_EQ(SentData(0), Golden(41, "Headset TX", {0, 0, 0, 1}));
    // The record has been sent but not yet answered, so its quality stays pending.
    EXPECT_EQ(block->OwnQuality(), QUALITY_PENDING_UP);
}

// Device type 20 allows -65.00 to 20.00 and type 19 only -14.00 to 18.00, both held in hundredths.
// The cases sit on the limits and one step beyond: -1400 passes for both, -1401 only for type 20.
TEST_F(HeadsetInTest, TheRecordCheckTakesTheGainRangeOfTheUnitsModel) {
    Bytes record(kHeadsetInSettingsSize);
    InitHeadsetInSettings(record.data());
    const auto& gain = *HeadsetInSettingsDescriptor().Find("Gain");
    struct Case {
        std::int16_t gain;
        bool q45;
        bool other;
    };
    const Case cases[] = {{2000, true, false},   {2001, false, false}, {-6500, true, false},
                          {-6501, false, false}, {1800, true, true},   {-1400, true, true},
                          {-1401, true, false}};
    for (const Case& c : cases) {
        rows::RecordCodec::Write(gain, record.data(), c.gain);
        EXPECT_EQ(IsValidHeadsetInSettings(record.data(), 20), c.q45) << c.gain;
        EXPECT_EQ(IsValidHeadsetInSettings(record.data(), 19), c.other) << c.gain;
    }
    Bytes out(kHeadsetOutSettingsSize);
    InitHeadsetOutSettings(out.data());
    // The output headset follows the same split by model.
    rows::RecordCodec::Write(gain, out.data(), -6500);
    EXPECT_TRUE(IsValidHeadsetOutSettings(out.data(), 20));
    EXPECT_FALSE(IsValidHeadsetOutSettings(out.data(), 19));
    // Level control has no rule; the on/off bytes do.
    rows::RecordCodec::Write(gain, record.data(), 0);
    // Byte 40 is the level control and byte 41 the TLEC switch. The gain is set back to 0 first so
    // that it cannot be the reason for a refusal.
    record[40] = 7;
    EXPECT_TRUE(IsValidHeadsetInSettings(record.data(), 20));
    record[41] = 2;
    EXPECT_FALSE(IsValidHeadsetInSettings(record.data(), 20));
}

// ---- puts ----

TEST_F(HeadsetInTest, GainPutsAreHundredthsWithinMinus65To20) {
    ASSERT_EQ(block->put_Gain(20.0f), platform::com::S_OK);
    EXPECT_EQ(Field("Gain"), 2000);
    ASSERT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(unit->sent[0].packet->GetCommand(), kdp::cmd::GAIN);
    // 20.00 is sent as 2000, which is 0x07D0.
    EXPECT_EQ(SentAddress(0), (Bytes{1, 27, 0x07, 0xD0}));
    EXPECT_NE(block->put_Gain(20.01f), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between -65.00 and 20.00.");
    // -1.125 can be held exactly in binary, so the scaled -112.5 is a true tie and settles the
    // rounding direction.
    ASSERT_EQ(block->put_Gain(-1.125f), platform::com::S_OK);  // half away from zero
    EXPECT_EQ(Field("Gain"), -113);
    ASSERT_EQ(block->put_Gain(-65.0f), platform::com::S_OK);
    // Three accepted puts, three packets; the refused 20.01 sent none.
    EXPECT_EQ(unit->sent.size(), 3u);
    // Under another model the record's narrower range bounds the put.
    block->SetUnitType(2);
    // 19.00 was fine for type 13 but lies above the 18.00 of this model, so the range is looked up
    // at each put and not fixed beforehand.
    EXPECT_NE(block->put_Gain(19.0f), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between -14.00 and 18.00.");
}

// Runs the four switches through the same steps, first with the unit refusing packets and then
// with the link back. The event is checked without waiting, so it has to be raised within the put.
TEST_F(HeadsetInTest, OnOffPutsSendTheirCommandAndRaiseTheirOrdinalAtOnce) {
    struct Case {
        HRESULT (CCOMTANDUHeadsetIn::*put)(EOnOffToggle);
        const char* field;
        std::uint16_t command;
        EPropertyOrd ordinal;
    };
    const Case cases[] = {
        {&CCOMTANDUHeadsetIn::put_Mute, "Mute", kdp::cmd::MUTE, PRP_MUTE},
        {&CCOMTANDUHeadsetIn::put_LevelControl, "LevelControl", kdp::cmd::TELCOLVLCTRL,
         PRP_TELCOLVLCTRL},
        {&CCOMTANDUHeadsetIn::put_TLEC, "TLEC", kdp::cmd::TLEC, PRP_TLEC},
        {&CCOMTANDUHeadsetIn::put_TNLP, "TNLP", kdp::cmd::TNLP, PRP_TNLP},
    };
    // No unit link: the value is kept and the event raised all the same.
    unit->refuse = true;
    for (const Case& c : cases) {
        // A fresh recorder for each switch keeps the events of the earlier ones out of the
        // comparison.
        auto events = record(block.get());
        const std::int64_t held = Field(c.field);
        ASSERT_EQ(((*block).*c.put)(TGL_TOGGLE), platform::com::S_OK) << c.field;
        // Mute starts at 0 and the other three at 1, so the expected result is taken from the
        // value held before the toggle.
        EXPECT_EQ(Field(c.field), held == 1 ? 0 : 1) << c.field;
        EXPECT_EQ(events->Data(), std::vector<EPropertyOrd>{c.ordinal}) << c.field;
        EXPECT_NE(((*block).*c.put)(static_cast<EOnOffToggle>(3)), platform::com::S_OK);
        EXPECT_EQ(LastErrorText(), "Value must be between OFF(0) and TOGGLE(2).");
    }
    EXPECT_TRUE(block->OwnDirty());
    unit->refuse = false;
    for (const Case& c : cases) {
        unit->Clear();
        // The opposite of the held value, because a put has to change something for its command to
        // be expected here.
        const std::uint8_t value = Field(c.field) == 1 ? 0 : 1;
        ASSERT_EQ(((*block).*c.put)(static_cast<EOnOffToggle>(value)), platform::com::S_OK);
        ASSERT_EQ(unit->sent.size(), 1u) << c.field;
        EXPECT_EQ(unit->sent[0].packet->GetCommand(), c.command);
        EXPECT_EQ(SentAddress(0), (Bytes{1, 27, 0, value})) << c.field;
        // The notice names group, channel and ordinal, in that order.
        EXPECT_EQ(unit->Notices("property"),
                  std::vector<std::string>{"property 27 1 " + std::to_string(c.ordinal)});
    }
}

TEST_F(HeadsetOutTest, NomIsOnOffAndSendingRaisesNothing) {
    auto events = record(block.get());
    // NOM starts at 1, so 0 is a change and is sent.
    ASSERT_EQ(block->put_NOM(0), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(unit->sent[0].packet->GetCommand(), kdp::cmd::NOM);
    EXPECT_EQ(SentAddress(0), (Bytes{1, 26, 0, 0}));
    ASSERT_EQ(block->put_NOM(2), platform::com::S_OK);  // toggles
    EXPECT_EQ(Field("NOM"), 1);
    // The property is a plain number rather than a switch type, so larger and negative values can
    // be passed in and must be refused like any other.
    for (std::int16_t refused : {3, 7, -1}) {
        EXPECT_NE(block->put_NOM(refused), platform::com::S_OK) << refused;
        EXPECT_EQ(LastErrorText(), "Value must be between OFF(0) and TOGGLE(2).");
    }
    EXPECT_EQ(unit->sent.size(), 2u);
    EXPECT_TRUE(block->IsDataValid());
    EXPECT_TRUE(events->Data().empty());
}

// A valid name is sent at full field width whatever its length: after the 12 leading bytes come
// nine words, one for the address and eight for the 32 characters.
TEST_F(HeadsetInTest, NamesAreLabelsOfUpTo32Characters) {
    ASSERT_EQ(block->put_Name(u"Desk 2-left"), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(unit->sent[0].packet->GetCommand(), kdp::cmd::LABEL);
    EXPECT_EQ(unit->sent[0].packet->GetArgText(1, 32), "Desk 2-left");
    EXPECT_EQ(unit->sent[0].frame.size(), 12u + 9 * 4);
    // One character more than the field can hold next to its closing zero.
    EXPECT_NE(block->put_Name(platform::UString(33, u'a')), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Too many characters.");
    // The record check would refuse it, and with it every document holding it.
    EXPECT_NE(block->put_Name(u"a_b"), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Invalid character(s).");
    EXPECT_EQ(unit->sent.size(), 1u);
    EXPECT_TRUE(block->IsDataValid());
}

// Reading and switching a meter the block lacks fail with different messages, and the wording, odd
// as it looks, is compared exactly. Only the valid put gets as far as sending.
TEST_F(HeadsetOutTest, MetersLackingAreRefusedInTheSystemsWords) {
    EOnOffToggle status = TGL_ON;
    EXPECT_NE(block->get_MeterStatus(MT_OUTPUT, &status), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Outvalid Meter Type.");
    EXPECT_NE(block->put_MeterStatus(MT_OUTPUT, TGL_ON), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Unknown Error");
    EXPECT_NE(block->put_MeterStatus(MT_INPUT, static_cast<EOnOffToggle>(3)), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between OFF(0) and TOGGLE(2).");
    ASSERT_EQ(block->put_MeterStatus(MT_INPUT, TGL_ON), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(unit->sent[0].packet->GetCommand(), kdp::cmd::LVLREPORT);
    // The value word carries the meter type, and the on or off state travels in argument 1.
    EXPECT_EQ(SentAddress(0), (Bytes{1, 26, 0, 1}));
    EXPECT_EQ(unit->sent[0].packet->GetArg(1), 1u);
}

TEST_F(HeadsetInTest, MetersAreSwitchedAndCountedWithTheUnit) {
    EOnOffToggle status = TGL_ON;
    EXPECT_NE(block->get_MeterStatus(MT_OUTPUT, &status), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Invalid Meter Type.");
    unit->refuse = true;
    // A meter put fails when the unit will not take the packet, unlike the on/off properties,
    // which keep their new value in that case.
    EXPECT_NE(block->put_MeterStatus(MT_POSTGAIN, TGL_ON), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Unknown Error");
    unit->refuse = false;
    ASSERT_EQ(block->put_MeterStatus(MT_POSTGAIN, TGL_ON), platform::com::S_OK);
    EXPECT_EQ(SentAddress(0), (Bytes{1, 27, 0, 2}));
    // The unit's usage is checked after the unit confirms the meter, and it goes back to 0 when
    // the unit reports the meter off.
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::LVLREPORT, MT_POSTGAIN, 1)));
    EXPECT_EQ(unit->meterUsage, 1);
    auto events = record(block.get());
    EXPECT_TRUE(
        block->HandlePacket(Report(kdp::cmd::LVL, MT_POSTGAIN, static_cast<std::uint32_t>(-2050))));
    ASSERT_EQ(events->Meters().size(), 1u);
    // The level arrives in hundredths, so -2050 becomes -20.5 in the event, while the unit's
    // notice keeps the raw number.
    EXPECT_EQ(events->Meters()[0].second, -20.5f);
    EXPECT_EQ(unit->Notices("meter 1 27"), std::vector<std::string>{"meter 1 27 2 -2050"});
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::LVLREPORT, MT_POSTGAIN, 0)));
    EXPECT_EQ(unit->meterUsage, 0);
}

// ---- reports ----

TEST_F(HeadsetInTest, EveryReportRaisesItsEventChangedOrNot) {
    auto events = record(block.get());
    // 0 is the default gain, so nothing in the record changes, yet the event is raised and the
    // block is marked changed. The output headset does the opposite in its own test.
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::GAIN, 0)));  // the gain it holds
    ASSERT_TRUE(events->WaitForData(1));
    EXPECT_EQ(events->Data(), std::vector<EPropertyOrd>{PRP_GAIN});
    EXPECT_TRUE(block->OwnDirty());
    // Nothing changed, so the matrix hears nothing.
    EXPECT_TRUE(unit->Notices("volume").empty());
    // Level control has no rule: 7 is kept as the unit says.
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::TELCOLVLCTRL, 7)));
    EXPECT_EQ(Field("LevelControl"), 7);
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::TLEC, 0)));
    EXPECT_EQ(Field("TLEC"), 0);
    // All three have to be in before the comparison, or a late event would make it fail at random.
    ASSERT_TRUE(events->WaitForData(3));
    // Pooled events may overtake each other, so only the set is fixed.
    EXPECT_THAT(events->Data(),
                ::testing::UnorderedElementsAre(PRP_GAIN, PRP_TELCOLVLCTRL, PRP_TLEC));
}

TEST_F(HeadsetOutTest, ReportsRaiseEventsOnlyOnChange) {
    auto events = record(block.get());
    // Both values equal the defaults, so neither report may mark the block changed or raise an
    // event; the single event further down proves the latter.
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::GAIN, 0)));
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::NOM, 1)));
    EXPECT_FALSE(block->OwnDirty());
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::GAIN, static_cast<std::uint16_t>(-300))));
    EXPECT_EQ(Field("Gain"), -300);
    ASSERT_TRUE(events->WaitForData(1));
    EXPECT_EQ(events->Data(), std::vector<EPropertyOrd>{PRP_GAIN});
    EXPECT_TRUE(block->OwnDirty());
    EXPECT_EQ(unit->Notices("volume"), std::vector<std::string>{"volume 1 26"});
    // Another channel or group is not this block's; a broadcast is taken and left.
    auto other = Report(kdp::cmd::GAIN, 100);
    other->SetAddress(2, 26, 100);
    EXPECT_FALSE(block->HandlePacket(other));
    other->SetAddress(1, 27, 100);
    EXPECT_FALSE(block->HandlePacket(other));
    // Channel 255 addresses every channel: the gain is stored, but the answer is false so that the
    // caller can offer the packet to other blocks as well.
    other->SetAddress(255, 26, 100);
    EXPECT_FALSE(block->HandlePacket(other));
    EXPECT_EQ(Field("Gain"), 100);
}

// A mute the unit reports reaches the matrix through the unit, for either headset.
TEST_F(HeadsetOutTest, AMuteReportReachesTheMatrix) {
    auto events = record(block.get());
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::MUTE, 1)));
    ASSERT_TRUE(events->WaitForData(1));
    EXPECT_EQ(events->Data(), std::vector<EPropertyOrd>{PRP_MUTE});
    EXPECT_EQ(unit->Notices("mute"), std::vector<std::string>{"mute 1 26"});
    // The second report equals the held mute, so the notice count stays at one.
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::MUTE, 1)));
    EXPECT_EQ(unit->Notices("mute").size(), 1u);
}

TEST_F(HeadsetInTest, AMuteReportReachesTheMatrix) {
    // The report asks for a toggle, and the held 0 becomes 1 as it would with a put.
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::MUTE, 2)));  // toggles
    EXPECT_EQ(Field("Mute"), 1);
    EXPECT_EQ(unit->Notices("mute"), std::vector<std::string>{"mute 1 27"});
    // The packet carries no text, so the name becomes empty and the notice ends right after the
    // channel.
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::LABEL, 0)));
    EXPECT_EQ(unit->Notices("name"), std::vector<std::string>{"name 27 1 "});
}

TEST_F(HeadsetInTest, RecordsFromTheUnitAreCheckedForTheModel) {
    Connect();
    auto events = record(block.get());
    // Byte 40 is the level control, which has no rule, so 7 is taken over and the record counts as
    // current.
    EXPECT_TRUE(block->HandlePacket(UnitRecord({{40, 7}})));
    EXPECT_EQ(Field("LevelControl"), 7);
    EXPECT_EQ(block->OwnQuality(), QUALITY_CURRENT);
    ASSERT_TRUE(events->WaitForData(1));
    EXPECT_EQ(events->Data(), std::vector<EPropertyOrd>{PRP_ALL});

    // A single bad byte makes the whole record unusable: TLEC stays at 1, the error is reported
    // through the unit, and the quality shows it.
    EXPECT_TRUE(block->HandlePacket(UnitRecord({{41, 2}})));
    EXPECT_EQ(Field("TLEC"), 1);
    EXPECT_EQ(unit->asyncErrors,
              std::vector<std::string>{"-110 Channel:1 Group:N Invalid Headset in object"});
    EXPECT_EQ(block->OwnQuality(), QUALITY_CURRENT_ERROR);

    // An equal record changes nothing; a short one is ignored; -1 fails the exchange.
    EXPECT_TRUE(block->HandlePacket(UnitRecord({{40, 7}})));
    EXPECT_EQ(block->OwnQuality(), QUALITY_CURRENT);
    // 42 bytes are one short of the record's 43.
    auto shortReply = Packet(kdp::NewKDPPutGetBlock(1, 27, 0, Bytes(42, 0).data(), 42, 384));
    EXPECT_TRUE(block->HandlePacket(shortReply));
    auto failed = UnitRecord({});
    // 0xFFFF is -1 in the 16-bit value word. The data is a valid default record, so level control
    // still being 7 shows that it was not read.
    failed->SetAddress(1, 27, 0xFFFF);
    EXPECT_TRUE(block->HandlePacket(failed));
    EXPECT_EQ(block->OwnQuality(), QUALITY_CURRENT_ERROR);
    EXPECT_EQ(Field("LevelControl"), 7);
    // Neither the short reply nor the failed exchange adds an error to the one from the bad
    // record.
    EXPECT_EQ(unit->asyncErrors.size(), 1u);
    EXPECT_EQ(events->Data().size(), 1u);

    // Empty replies are asked again a few times, no more.
    unit->Clear();
    // Sends more empty replies than the block will answer, so the number of new requests shows the
    // limit; without one, a unit that keeps answering empty would be asked forever.
    for (int i = 0; i < 5; ++i)
        block->HandlePacket(Packet(kdp::NewKDPPutGetBlock(1, 27, 0, nullptr, 0, 384)));
    EXPECT_EQ(unit->sent.size(), static_cast<std::size_t>(CCOMTANDUHeadsetIn::kMaxEmptyReplies));
    EXPECT_TRUE(unit->sent[0].packet->IsRequest());
    EXPECT_EQ(SentAddress(0), (Bytes{1, 27, 1, 1}));
}

// Byte 40 is NOM in this record. A change in this last field alone must be enough for the record
// to count as different, and a NOM of 7 is refused while the held 0 stays.
TEST_F(HeadsetOutTest, ARecordDifferingOnlyInNomReplacesTheHeldOne) {
    Connect();
    auto events = record(block.get());
    EXPECT_TRUE(block->HandlePacket(UnitRecord({{40, 0}})));
    EXPECT_EQ(Field("NOM"), 0);
    ASSERT_TRUE(events->WaitForData(1));
    EXPECT_EQ(events->Data(), std::vector<EPropertyOrd>{PRP_ALL});
    EXPECT_TRUE(block->HandlePacket(UnitRecord({{40, 7}})));
    EXPECT_EQ(Field("NOM"), 0);
    EXPECT_EQ(unit->asyncErrors,
              std::vector<std::string>{"-110 Channel:1 Group:H Invalid Headset out object"});
}

}  // namespace
}  // namespace blocks_test
