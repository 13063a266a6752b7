// Line inputs and outputs: records, members, sends, reports and PUTGET replies.
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "server/blocks/TANDUInput.h"
#include "server/blocks/TANDUOutput.h"
#include "server/blocks/tests/BlockFixture.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace blocks_test {
namespace {

// Turns pairs of hex digits into bytes, two characters at a time, so "7300" gives {0x73, 0x00}. An
// odd digit at the end is dropped, because the loop needs i + 1 inside the text; std::stoi throws
// on a pair that does not start with a hex digit.
std::vector<std::uint8_t> Hex(const std::string& text) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// One fixture serves both line blocks. What differs between them comes from Block itself: its
// kGroup, its property table and its SwapSettings.
template <class Block>
class LineTest : public BlockTest {
  protected:
    ComPtr<ComObject<ParentUnitStub>> unit = make<ParentUnitStub>();
    ComPtr<ComObject<Block>> block;

    // Puts a fresh block with its defaults under the shared unit. It can be called repeatedly in
    // one test: the earlier block is detached first, so the unit never holds two. The unit's type
    // is set before the child is added, and the block is then given the same type and channel.
    void Build(int unitType, int channel) {
        if (block) unit->RemoveChild(block.get());
        unit->unitType = unitType;
        block = make<Block>();
        unit->AddChild(block.get(), 1, static_cast<std::uint32_t>(channel));
        block->SetUnitType(unitType);
        block->SetChannel(channel);
        // Setting up can leave marks of its own. Clearing the dirty flag and the unit's lists last
        // means that every send, notice or dirty flag a test sees comes from the test's own calls.
        block->SetDirty(false);
        unit->Clear();
    }
    // The block leaves the unit before the base fixture is torn down. A test that never called
    // Build has no block, hence the check.
    void TearDown() override {
        if (block) unit->RemoveChild(block.get());
        BlockTest::TearDown();
    }
    // Reads a field from the block's record as a raw integer: gains and EQ bands are in hundredths
    // of a dB, so -40 dB reads as -4000. The name must exist in the record, since the result of
    // Find is dereferenced directly.
    std::int64_t Field(const char* name) {
        const auto record = block->RecordBytes();
        return rows::RecordCodec::Read(*Block::Properties().Record().Find(name), record.data());
    }
    // Builds a report addressed to the current block's channel and group. For GAIN the value is
    // the gain itself; for EQ it is the high band, and arg1 packs the other two.
    std::shared_ptr<kdp::CKDPBinPacket> Report(std::uint16_t command, std::uint16_t value,
                                               std::uint32_t arg1 = 0) {
        auto packet = std::shared_ptr<kdp::CKDPBinPacket>(kdp::NewKDPCommand(command, 0));
        packet->SetAddress(static_cast<std::uint8_t>(block->Channel()), Block::kGroup, value);
        // Commands with a single argument have no slot for arg1, so it is written only where the
        // packet has room.
        if (packet->GetArgCount() > 1) packet->SetArg(1, arg1);
        return packet;
    }
    // The block's record changed by `edit`, in network order and cut to `length`, as
    // the unit's PUTGET reply.
    template <class Edit>
    std::shared_ptr<kdp::CKDPBinPacket> PutGetReply(std::size_t length, Edit edit) {
        // Works on a copy, so the held record changes only if the block accepts the reply. The
        // edit must come before the swap because Write and the tests' offsets use host order. The
        // length must not exceed the record's 115 bytes.
        std::vector<std::uint8_t> record = block->RecordBytes();
        edit(record.data());
        Block::SwapSettings(record.data());
        return std::shared_ptr<kdp::CKDPBinPacket>(
            kdp::NewKDPPutGetBlock(static_cast<std::uint8_t>(block->Channel()), Block::kGroup, 0,
                                   record.data(), length, 384));
    }
    void Write(std::uint8_t* record, const char* field, std::int64_t value) {
        rows::RecordCodec::Write(*Block::Properties().Record().Find(field), record, value);
    }
};

using InputTest = LineTest<CCOMTANDUInput>;
using OutputTest = LineTest<CCOMTANDUOutput>;

// ---- records ----

TEST(LineSettings, InputDefaultsAreByteExactAndSwapTheirNumbers) {
    ASSERT_TRUE(InputSettingsDescriptor().IsWellFormed());
    // The 0xEE fill shows that the initialiser writes every byte: one it skipped would stay 0xEE
    // and break the comparison below.
    std::vector<std::uint8_t> record(kInputSettingsSize, 0xEE);
    InitInputSettings(record.data(), 19, 1);
    // The label takes 33 bytes: 12 characters and 21 zero bytes. With the 4-byte size in front of
    // it, the gain starts at offset 37.
    const std::string label = "4c696e6520496e7075742031" + std::string(42, '0');  // "Line Input 1"
    // The leading 73000000 is the record's size, 115, low byte first. The last two bytes are the
    // device type, 3, at offset 113 and the stereo mix, 1, at offset 114.
    EXPECT_EQ(record, Hex("73000000" + label + "000000" + std::string(132, '0') + "00" +
                          "000000000000" + "03" + "01"));
    const auto& d = InputSettingsDescriptor();
    rows::RecordCodec::Write(*d.Find("Gain"), record.data(), -1400);
    rows::RecordCodec::Write(*d.Find("EQLow"), record.data(), 300);
    // The swap turns the multi-byte numbers to high byte first: the size becomes 00000073, -1400
    // becomes FA 88 at offset 37, and 300 becomes 01 2C at offset 111.
    SwapInputSettings(record.data());
    EXPECT_EQ(std::vector<std::uint8_t>(record.begin(), record.begin() + 4), Hex("00000073"));
    EXPECT_EQ(record[37], 0xFA);
    EXPECT_EQ(record[38], 0x88);
    EXPECT_EQ(record[111], 0x01);
    EXPECT_EQ(record[112], 0x2C);
    EXPECT_FALSE(IsValidInputSettings(nullptr, 20));
}

TEST(LineSettings, DefaultsPerModelAndChannel) {
    struct Case {
        std::uint8_t deviceType;
        int channel;
        int deviceTypeField, stereoMix;
    };
    // Types 19 and 21 give channel 1 device type 3 with stereo mix on, and 19 gives channel 2
    // device type 1 with it off. Type 20 has zero for both on either channel. Outputs share the
    // device type rule, but their last byte is NOM and starts at 1 in every row.
    for (const Case& c : {Case{19, 1, 3, 1}, Case{19, 2, 1, 0}, Case{21, 1, 3, 1},
                          Case{20, 1, 0, 0}, Case{20, 2, 0, 0}}) {
        std::vector<std::uint8_t> record(kInputSettingsSize);
        InitInputSettings(record.data(), c.deviceType, c.channel);
        EXPECT_EQ(record[113], c.deviceTypeField) << int(c.deviceType) << " " << c.channel;
        EXPECT_EQ(record[114], c.stereoMix) << int(c.deviceType) << " " << c.channel;
        EXPECT_TRUE(IsValidInputSettings(record.data(), c.deviceType));
        std::vector<std::uint8_t> output(kOutputSettingsSize);
        InitOutputSettings(output.data(), c.deviceType, c.channel);
        EXPECT_EQ(output[113], c.deviceTypeField);
        EXPECT_EQ(output[114], 1);  // NOM
        EXPECT_TRUE(IsValidOutputSettings(c.channel, output.data(), c.deviceType));
    }
}

TEST(LineSettings, NimbraLoudspeakerHasItsOwnEqualiserAndGainRange) {
    std::vector<std::uint8_t> speaker(kOutputSettingsSize);
    std::vector<std::uint8_t> first(kOutputSettingsSize);
    // The loudspeaker is output 2 of type 21. Output 1 of the same type is read beside it to show
    // that the special equaliser depends on the channel and not on the type alone.
    InitOutputSettings(speaker.data(), 21, 2);
    InitOutputSettings(first.data(), 21, 1);
    const auto& d = OutputSettingsDescriptor();
    auto read = [&](const std::vector<std::uint8_t>& r, const char* f) {
        return rows::RecordCodec::Read(*d.Find(f), r.data());
    };
    EXPECT_EQ(read(speaker, "EQHigh"), 600);
    EXPECT_EQ(read(speaker, "EQMid"), 0);
    EXPECT_EQ(read(speaker, "EQLow"), -600);
    EXPECT_EQ(read(first, "EQHigh"), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(&speaker[4]), "Output 2");
    struct Case {
        int channel;
        std::int64_t gain;
        bool valid;
    };
    // The rows stand on both sides of the limits. Output 2 takes -30.00 dB but not -30.01, and
    // refuses 13 dB. Output 1 refuses -25 dB and takes 18 dB, so neither range contains the other
    // and the channel must be passed to the check.
    for (const Case& c : {Case{2, -2500, true}, Case{2, -3000, true}, Case{2, -3001, false},
                          Case{2, 1300, false}, Case{1, -2500, false}, Case{1, 1800, true}}) {
        std::vector<std::uint8_t> record(kOutputSettingsSize);
        InitOutputSettings(record.data(), 21, c.channel);
        rows::RecordCodec::Write(*d.Find("Gain"), record.data(), c.gain);
        EXPECT_EQ(IsValidOutputSettings(c.channel, record.data(), 21), c.valid)
            << c.channel << " " << c.gain;
    }
    // Without a known model neither gain nor device type is examined.
    std::vector<std::uint8_t> loose(kOutputSettingsSize);
    InitOutputSettings(loose.data(), 0, 1);
    rows::RecordCodec::Write(*d.Find("Gain"), loose.data(), -6000);
    loose[113] = 9;
    EXPECT_TRUE(IsValidOutputSettings(1, loose.data(), 0));
    // The same bytes fail once the model is known: type 19 does not accept this pair of a -60 dB
    // gain and device type 9.
    EXPECT_FALSE(IsValidOutputSettings(1, loose.data(), 19));
}

// ---- members ----

TEST_F(InputTest, NewInputsHaveTheirModelsDefaults) {
    // Unit type 2 gives the same defaults as device type 19 in the record tests above, and unit
    // type 13 those of device type 20.
    Build(2, 1);
    EXPECT_EQ(Field("DeviceType"), 3);
    EXPECT_EQ(Field("StereoMix"), 1);
    Build(2, 2);
    EXPECT_EQ(Field("DeviceType"), 1);
    EXPECT_EQ(Field("StereoMix"), 0);
    Build(13, 1);
    EXPECT_EQ(Field("DeviceType"), 0);
    EXPECT_EQ(Field("StereoMix"), 0);
    EXPECT_TRUE(block->IsDataValid());
    platform::UString name;
    ASSERT_EQ(block->get_Name(&name), platform::com::S_OK);
    EXPECT_EQ(name, platform::decodeCp1252("Line Input 1"));
}

// Each row makes one put on a fresh block and checks four things together: the result and its
// error text, the stored value, the frame sent, and the dirty flag. A refused put must leave the
// last three as they were.
TEST_F(InputTest, PutsAreCheckedAgainstTheModelsRecord) {
    struct Case {
        const char* member;
        int unitType;
        double value;
        // In raw record units. For a refused put this is the default, which is 1 for the device
        // type of unit type 2 on channel 2 and 0 in the other refused rows.
        std::int64_t stored;
        // Null means that the put must succeed.
        const char* refusal;
        std::vector<std::uint8_t> tail;  // the sent frame's last four bytes; empty: nothing
    };
    // A tail is channel, group and a 16-bit value with the high byte first: -40 dB is -4000, or F0
    // 60. A toggle is resolved before it is sent, so Mute 2 on an unmuted input stores 1 and sends
    // 1. Device type 260 would become a valid 4 if cut to a byte, so the range check has to see
    // the full value.
    const Case cases[] = {
        {"Gain", 13, -40, -4000, nullptr, {2, 7, 0xF0, 0x60}},
        // The Q47's record holds -14..18 dB: a setter never stores what it refuses.
        {"Gain", 2, -40, 0, "Value must be between -14.00 and 18.00.", {}},
        {"Gain", 21, 18.5, 0, "Value must be between -14.00 and 18.00.", {}},
        {"Gain", 13, 20.01, 0, "Value must be between -65.00 and 20.00.", {}},
        {"Mute", 13, 2, 1, nullptr, {2, 7, 0, 1}},
        {"Mute", 13, 3, 0, "Value must be between OFF(0) and TOGGLE(2).", {}},
        {"EQSel", 13, 1, 1, nullptr, {2, 7, 0, 1}},
        {"EQSel", 13, -1, 0, "Value must be between OFF(0) and TOGGLE(2).", {}},
        {"DeviceType", 13, 4, 4, nullptr, {2, 7, 0, 4}},
        {"DeviceType", 13, 5, 0, "Value must be between 0 and 4.", {}},
        {"DeviceType", 2, 0, 1, "Value must be between 1 and 4.", {}},
        {"DeviceType", 2, 260, 1, "Value must be between 1 and 4.", {}},
    };
    for (const Case& c : cases) {
        Build(c.unitType, 2);
        const std::string member = c.member;
        // Starting from a failure means a row whose member matches none of the branches cannot
        // pass as an accepted put.
        HRESULT result = platform::com::E_FAIL;
        if (member == "Gain") result = block->put_Gain(static_cast<float>(c.value));
        if (member == "Mute") result = block->put_Mute(static_cast<EOnOffToggle>(c.value));
        if (member == "EQSel") result = block->put_EQSel(static_cast<EOnOffToggle>(c.value));
        if (member == "DeviceType")
            result = block->put_DeviceType(static_cast<std::int16_t>(c.value));
        const std::string where =
            member + " " + std::to_string(c.unitType) + " " + std::to_string(c.value);
        if (c.refusal == nullptr) {
            EXPECT_EQ(result, platform::com::S_OK) << where;
        } else {
            EXPECT_NE(result, platform::com::S_OK) << where;
            EXPECT_EQ(LastErrorText(), c.refusal) << where;
        }
        EXPECT_EQ(Field(c.member), c.stored) << where;
        if (c.tail.empty()) {
            EXPECT_TRUE(unit->sent.empty()) << where;
            EXPECT_FALSE(block->OwnDirty()) << where;
        } else {
            // The size is asserted, not just expected, because the lines below index the first
            // send.
            ASSERT_EQ(unit->sent.size(), 1u) << where;
            const auto& frame = unit->sent[0].frame;
            EXPECT_EQ(std::vector<std::uint8_t>(frame.end() - 4, frame.end()), c.tail) << where;
            EXPECT_EQ(unit->sent[0].priority, 2);
            EXPECT_TRUE(block->OwnDirty()) << where;
        }
    }
}

TEST_F(InputTest, EqSetSendsOnceAndStereoMixStoresAnyTrueAsOne) {
    Build(13, 3);
    // The second call has the same bands, so it succeeds without sending. The three bands travel
    // in one packet: high in the value, mid and low in the two halves of argument 1. Low is -300,
    // or FED4 in 16 bits.
    ASSERT_EQ(block->EQSet(3, 0, -3), platform::com::S_OK);
    ASSERT_EQ(block->EQSet(3, 0, -3), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 1u);
    const auto& eq = *unit->sent[0].packet;
    EXPECT_EQ(eq.GetCommand(), kdp::cmd::EQ);
    EXPECT_EQ(eq.GetChannel(), 3);
    EXPECT_EQ(eq.GetGroup(), 7u);
    EXPECT_EQ(eq.GetValue(), 300);
    EXPECT_EQ(eq.GetArg(1), 0x0000FED4u);  // mid 0 high, low -300 low
    float band = 0;
    block->get_EQLow(&band);
    EXPECT_FLOAT_EQ(band, -3.0f);

    // One band out of range refuses the whole call, and the high band keeps its 300.
    EXPECT_NE(block->EQSet(12.5f, 0, 0), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "EQ Values must be -12.0 to 12.0");
    EXPECT_EQ(Field("EQHigh"), 300);

    // The record holds 1 for any true value, so -1 is stored as 1 and the getter returns a raw 1,
    // not -1.
    ASSERT_EQ(block->put_StereoMix(platform::com::VariantBool{-1}), platform::com::S_OK);
    EXPECT_EQ(Field("StereoMix"), 1);
    platform::com::VariantBool mix;
    block->get_StereoMix(&mix);
    EXPECT_EQ(mix.raw, 1);
    ASSERT_EQ(unit->sent.size(), 2u);
    EXPECT_EQ(unit->sent[1].packet->GetCommand(), kdp::cmd::STEREOMIX);
    block->put_StereoMix(platform::com::VariantBool{5});  // still on: nothing sent
    EXPECT_EQ(unit->sent.size(), 2u);
    // Through dispatch as a client sees it: VARIANT_FALSE clears, 1 reads back.
    using platform::com::Variant;
    std::array<Variant, 1> off{Variant(platform::com::VARIANT_FALSE)};
    // Id 16 is StereoMix for both put and get. The value read back must be a VariantBool of 1 even
    // though VARIANT_TRUE, which is -1, was put.
    ASSERT_EQ(block->Invoke(16, platform::com::InvokeKind::PropertyPut, off, nullptr),
              platform::com::S_OK);
    EXPECT_EQ(Field("StereoMix"), 0);
    std::array<Variant, 1> on{Variant(platform::com::VARIANT_TRUE)};
    ASSERT_EQ(block->Invoke(16, platform::com::InvokeKind::PropertyPut, on, nullptr),
              platform::com::S_OK);
    Variant result;
    std::span<Variant> none;
    ASSERT_EQ(block->Invoke(16, platform::com::InvokeKind::PropertyGet, none, &result),
              platform::com::S_OK);
    EXPECT_EQ(result, Variant(platform::com::VariantBool{1}));
}

TEST_F(InputTest, MetersCountUsersAndRefuseOtherTypes) {
    Build(13, 1);
    // The unit's usage count stands at 1 after ON and TOGGLE, not 2, and is back at 0 after two
    // OFF calls. A change to the counting must keep these calls balanced, or the unit's count
    // would drift.
    EXPECT_EQ(block->put_MeterStatus(MT_POSTGAIN, TGL_ON), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(unit->sent[0].packet->GetCommand(), kdp::cmd::LVLREPORT);
    EXPECT_EQ(unit->sent[0].packet->GetGroup(), 7u);
    EXPECT_EQ(block->put_MeterStatus(MT_POSTGAIN, TGL_TOGGLE), platform::com::S_OK);
    EXPECT_EQ(unit->meterUsage, 1);
    EXPECT_EQ(block->put_MeterStatus(MT_POSTGAIN, TGL_OFF), platform::com::S_OK);
    EXPECT_EQ(block->put_MeterStatus(MT_POSTGAIN, TGL_OFF), platform::com::S_OK);
    EXPECT_EQ(unit->meterUsage, 0);
    EOnOffToggle status = TGL_ON;
    // The getter and the setter refuse the same meter type with different texts, and both texts
    // are pinned here.
    EXPECT_NE(block->get_MeterStatus(MT_ERL, &status), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Invalid Meter Type.");
    EXPECT_NE(block->put_MeterStatus(MT_ERL, TGL_ON), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Unknown Error");
    // The unit's level report reaches the block's sinks and the unit.
    auto events = record(block.get());
    // The level travels as signed hundredths in an unsigned argument: -1250 comes out as -12.5 dB
    // for the sinks, while the unit's notice keeps the raw -1250.
    EXPECT_TRUE(
        block->HandlePacket(Report(kdp::cmd::LVL, MT_INPUT, static_cast<std::uint32_t>(-1250))));
    ASSERT_EQ(events->Meters().size(), 1u);
    EXPECT_FLOAT_EQ(events->Meters()[0].second, -12.5f);
    EXPECT_EQ(unit->Notices("meter 1 7 1 -1250").size(), 1u);
}

// ---- reports and replies ----

TEST_F(InputTest, ReportsUpdateTheRecordAndTellTheUnit) {
    Build(13, 2);
    auto events = record(block.get());
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::GAIN, 0)));  // equal: nothing
    EXPECT_TRUE(events->Data().empty());
    // The cast carries -600 as its 16-bit pattern, FDA8, which the block must read as signed.
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::GAIN, static_cast<std::uint16_t>(-600))));
    EXPECT_EQ(Field("Gain"), -600);
    EXPECT_EQ(events->Data(), std::vector<EPropertyOrd>{PRP_GAIN});  // directly
    // The notices order their numbers differently: "volume" and "mute" give channel then group,
    // "property" and "name" give group then channel.
    EXPECT_EQ(unit->Notices("volume 2 7").size(), 1u);
    EXPECT_EQ(unit->Notices("property 7 2 49").size(), 1u);
    EXPECT_TRUE(block->OwnDirty());

    // An EQ report equal to the held bands raises nothing; a new one raises PRP_EQ.
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::EQ, 0, 0)));
    EXPECT_EQ(unit->Notices("property 7 2 70").size(), 0u);
    // FF38 is mid, -200, and 0064 is low, 100; the high band, 100, is the packet's value.
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::EQ, 100, 0xFF380064u)));
    EXPECT_EQ(Field("EQHigh"), 100);
    EXPECT_EQ(Field("EQMid"), -200);
    EXPECT_EQ(Field("EQLow"), 100);
    EXPECT_EQ(unit->Notices("property 7 2 70").size(), 1u);

    // The packet is kept in a variable because the block writes the resolved state into it: the 2
    // that went in reads back as 1.
    auto mute = Report(kdp::cmd::MUTE, 2);  // toggles, and the packet says what it came to
    EXPECT_TRUE(block->HandlePacket(mute));
    EXPECT_EQ(Field("Mute"), 1);
    EXPECT_EQ(mute->GetValue(), 1);
    EXPECT_EQ(unit->Notices("mute 2 7").size(), 1u);

    auto label = Report(kdp::cmd::LABEL, 0);
    label->SetArgText(1, "Podium", 32);
    EXPECT_TRUE(block->HandlePacket(label));
    EXPECT_EQ(unit->Notices("name 7 2 Podium").size(), 1u);

    // Other channels and groups are not the block's; a broadcast is taken but not kept.
    auto other = Report(kdp::cmd::GAIN, 100);
    other->SetAddress(3, 7, 100);
    EXPECT_FALSE(block->HandlePacket(other));
    other->SetAddress(2, 2, 100);
    EXPECT_FALSE(block->HandlePacket(other));
    // The broadcast returns false like the foreign addresses before it, yet the gain becomes 100.
    // False therefore does not mean that the record is unchanged.
    other->SetAddress(255, 7, 100);
    EXPECT_FALSE(block->HandlePacket(other));
    EXPECT_EQ(Field("Gain"), 100);
    // None of these reports is answered with a send, so a change made at the unit is not echoed
    // back to it.
    EXPECT_TRUE(unit->sent.empty());
}

// Reports that the record check refuses for the model are left out, EQ bands included.
TEST_F(InputTest, ReportsTheRecordRefusesAreNotStored) {
    Build(13, 2);
    auto events = record(block.get());
    const auto before = block->RecordBytes();
    // This gain is -66 dB, below the -65 dB that unit type 13 allows. Each refused report still
    // returns true: it was addressed to this block and is used up, even though nothing is stored,
    // raised or marked dirty.
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::GAIN, static_cast<std::uint16_t>(-6600))));
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::EQ, 1300, 0)));         // high band 13 dB
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::EQ, 0, 0xFB4F0000u)));  // mid band -12.01 dB
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::EQ, 0, 0x000004B1u)));  // low band 12.01 dB
    EXPECT_EQ(block->RecordBytes(), before);
    EXPECT_TRUE(block->IsDataValid());
    EXPECT_FALSE(block->OwnDirty());
    EXPECT_TRUE(events->Data().empty());
    EXPECT_EQ(unit->Notices("property 7 2 70").size(), 0u);
}

TEST_F(InputTest, PutGetRepliesOfTheRecordsSizeAloneAreTaken) {
    Build(2, 2);
    auto events = record(block.get());
    auto changed = [&](std::uint8_t* r) { Write(r, "Gain", 450); };
    // One byte short of the record's 115. The packet is taken, but the gain of 4.50 dB in it is
    // not.
    EXPECT_TRUE(block->HandlePacket(PutGetReply(114, changed)));
    EXPECT_EQ(Field("Gain"), 0);
    // A short record is a failed exchange: the quality says so.
    EXPECT_EQ(block->OwnQuality(), QUALITY_CURRENT_ERROR);

    EXPECT_TRUE(block->HandlePacket(PutGetReply(115, changed)));
    EXPECT_EQ(Field("Gain"), 450);
    // The sinks hear of a reply from another thread, so the test has to wait before it reads the
    // events; a single report, by contrast, raises its event before HandlePacket returns. A full
    // record raises one PRP_ALL, not one event per field.
    ASSERT_TRUE(events->WaitForData(1));  // through the pool
    EXPECT_EQ(events->Data(), std::vector<EPropertyOrd>{PRP_ALL});
    EXPECT_TRUE(block->OwnDirty());

    // -40 dB is beyond the Q47's record: reported, the held record kept.
    EXPECT_TRUE(
        block->HandlePacket(PutGetReply(115, [&](std::uint8_t* r) { Write(r, "Gain", -4000); })));
    EXPECT_EQ(unit->asyncErrors,
              std::vector<std::string>{"-110 Channel:2 Group:L Invalid Input object"});
    EXPECT_EQ(Field("Gain"), 450);
    EXPECT_EQ(block->OwnQuality(), QUALITY_CURRENT_ERROR);

    // A label from the unit reaches the unit's list of names.
    EXPECT_TRUE(block->HandlePacket(
        PutGetReply(115, [&](std::uint8_t* r) { std::memcpy(r + 4, "Lectern", 8); })));
    EXPECT_EQ(unit->Notices("name 7 2 Lectern").size(), 1u);
}

TEST_F(InputTest, EmptyRepliesAreAskedAgainAFewTimesOnly) {
    Build(13, 1);
    // Five empty replies lead to three requests. The limit keeps a unit that answers with nothing
    // from being asked forever.
    for (int i = 0; i < 5; ++i) {
        auto empty =
            std::shared_ptr<kdp::CKDPBinPacket>(kdp::NewKDPPutGetBlock(1, 7, 0, nullptr, 0, 384));
        block->HandlePacket(empty);
    }
    ASSERT_EQ(unit->sent.size(), 3u);
    EXPECT_TRUE(unit->sent[0].packet->IsRequest());
    // Requests go out with priority 1, while the puts tested above use 2.
    EXPECT_EQ(unit->sent[0].priority, 1);
    EXPECT_EQ(unit->sent[0].packet->GetGroup(), 7u);
}

TEST_F(InputTest, DocumentsHoldTheRecordAndANewLabelIsAnnounced) {
    Build(13, 4);
    // In document mode the stream is exactly the record, with nothing before or after it and its
    // numbers in host order.
    EXPECT_EQ(block->StreamOf(CTANDUBaseObj::kDocumentMode), block->RecordBytes());
    std::vector<std::uint8_t> saved = block->RecordBytes();
    std::memcpy(saved.data() + 4, "Radio", 6);
    auto document = std::make_shared<CMemObjCollection>();
    // The saved object serves as a carrier: its data is replaced by the edited record, it is moved
    // into the collection, and the collection is marked loaded before the block reads from it.
    // memobj must not be used after the move.
    auto memobj = block->SaveToMemObj(nullptr, CTANDUBaseObj::kDocumentMode);
    memobj->AttachData(saved);
    document->AddHead(std::move(*memobj));
    document->IsLoaded(1);
    block->LoadFromDocument(0, 0, document);
    EXPECT_EQ(unit->Notices("name 7 4 Radio").size(), 1u);
    // The whole record is taken over byte for byte, including what is left of the old label behind
    // the new closing zero.
    EXPECT_EQ(block->RecordBytes(), saved);
}

// ---- outputs ----

TEST_F(OutputTest, GainPutsTellTheUnitAndTheUnitsGainIsNotSent) {
    Build(13, 1);
    // A first put stores, sends an absolute gain and tells the unit once. Repeating it succeeds
    // but does none of this again.
    ASSERT_EQ(block->put_Gain(-30.0f), platform::com::S_OK);
    EXPECT_EQ(Field("Gain"), -3000);
    ASSERT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(unit->sent[0].packet->GetCommand(), kdp::cmd::GAIN);
    EXPECT_FALSE(unit->sent[0].packet->IsRelative());
    EXPECT_EQ(unit->Notices("outputgain"), std::vector<std::string>{"outputgain 1 -3000"});
    ASSERT_EQ(block->put_Gain(-30.0f), platform::com::S_OK);
    EXPECT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(unit->Notices("outputgain").size(), 1u);

    // The put above left the block dirty. Clearing the flag here lets the last check show that a
    // gain coming from the unit does not set it.
    block->SetDirty(false);
    auto events = record(block.get());
    // The result tells whether the gain changed: false for the -30 dB already held, true for
    // -12.5. A change is stored and raised to the sinks, but it is not sent, since it came from
    // the unit.
    EXPECT_FALSE(block->SetGainFromUnit(-30.0f));
    EXPECT_TRUE(events->Data().empty());
    EXPECT_TRUE(block->SetGainFromUnit(-12.5f));
    EXPECT_EQ(Field("Gain"), -1250);
    EXPECT_FLOAT_EQ(block->GetGainValue(), -12.5f);
    EXPECT_EQ(events->Data(), std::vector<EPropertyOrd>{PRP_GAIN});
    EXPECT_EQ(unit->sent.size(), 1u);
    EXPECT_FALSE(block->OwnDirty());

    Build(2, 1);
    EXPECT_NE(block->put_Gain(-30.0f), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between -14.00 and 18.00.");
}

TEST_F(OutputTest, NimbraLoudspeakerGainIsARelativeStep) {
    Build(21, 2);
    EXPECT_EQ(Field("EQHigh"), 600);
    // On this output a put is a step and not a level: 1.5 goes out as a relative 150. The record
    // keeps its gain, the block stays clean and the unit gets no "outputgain" notice.
    ASSERT_EQ(block->put_Gain(1.5f), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 1u);
    const auto& step = *unit->sent[0].packet;
    EXPECT_EQ(step.GetCommand(), kdp::cmd::GAIN);
    EXPECT_EQ(step.GetValue(), 150);
    EXPECT_TRUE(step.IsRelative());
    EXPECT_EQ(step.GetChannel(), 2);
    EXPECT_EQ(step.GetGroup(), 2u);
    // Starting at 1 shows that the getter really writes its 0.
    float gain = 1;
    block->get_Gain(&gain);
    EXPECT_FLOAT_EQ(gain, 0.0f);
    EXPECT_FALSE(block->OwnDirty());
    EXPECT_TRUE(unit->Notices("outputgain").empty());
    // The same step again is sent again: each is a step.
    ASSERT_EQ(block->put_Gain(1.5f), platform::com::S_OK);
    EXPECT_EQ(unit->sent.size(), 2u);
    // The limits here are those of a step, -2 to 2 dB, not those of the level in the record, which
    // reaches down to -30 dB.
    EXPECT_NE(block->put_Gain(2.5f), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between -2.00 and 2.00.");
    EXPECT_EQ(unit->sent.size(), 2u);

    // The record of output 2 holds -25 dB; output 1 refuses it.
    auto quiet = [&](std::uint8_t* r) { Write(r, "Gain", -2500); };
    EXPECT_TRUE(block->HandlePacket(PutGetReply(115, quiet)));
    EXPECT_EQ(Field("Gain"), -2500);
    Build(21, 1);
    EXPECT_NE(block->put_Gain(-25.0f), platform::com::S_OK);
    // PutGetReply reads the current block, so after the rebuild the same edit goes to output 1.
    // The refused put above reports through the last error text alone; just the refused reply
    // lands in asyncErrors.
    EXPECT_TRUE(block->HandlePacket(PutGetReply(115, quiet)));
    EXPECT_EQ(Field("Gain"), 0);
    EXPECT_EQ(unit->asyncErrors,
              std::vector<std::string>{"-110 Channel:1 Group:O Invalid Output object"});
}

TEST_F(OutputTest, NomTogglesAndEqualGainReportsStillCount) {
    Build(2, 3);
    EXPECT_STREQ(reinterpret_cast<const char*>(block->RecordBytes().data() + 4), "Output 3");
    EXPECT_EQ(Field("DeviceType"), 1);
    ASSERT_EQ(block->put_NOM(1), platform::com::S_OK);  // the default: nothing sent
    EXPECT_TRUE(unit->sent.empty());
    // 2 toggles: the held 1 becomes 0 and is sent. 3 and -1 lie outside 0 to 2 and are refused.
    ASSERT_EQ(block->put_NOM(2), platform::com::S_OK);
    EXPECT_EQ(Field("NOM"), 0);
    ASSERT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(unit->sent[0].packet->GetCommand(), kdp::cmd::NOM);
    EXPECT_NE(block->put_NOM(3), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between 0 and 2.");
    EXPECT_NE(block->put_NOM(-1), platform::com::S_OK);

    block->SetDirty(false);
    auto events = record(block.get());
    // An input ignores a gain report equal to what it holds. An output raises PRP_GAIN, sends the
    // "volume" notice and becomes dirty all the same, so the two handlers cannot share one
    // equality check.
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::GAIN, 0)));  // equal, yet it counts
    EXPECT_EQ(events->Data(), std::vector<EPropertyOrd>{PRP_GAIN});
    EXPECT_EQ(unit->Notices("volume 3 2").size(), 1u);
    EXPECT_TRUE(block->OwnDirty());
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::NOM, 1)));
    EXPECT_EQ(Field("NOM"), 1);
}

TEST_F(OutputTest, RepliesAlwaysSetTheQuality) {
    Build(13, 1);
    // The request is the first send and marks the quality as pending; the empty reply below causes
    // the second.
    block->RequestFromUnit(0);
    EXPECT_EQ(block->OwnQuality(), QUALITY_PENDING_DOWN);
    auto empty =
        std::shared_ptr<kdp::CKDPBinPacket>(kdp::NewKDPPutGetBlock(1, 2, 0, nullptr, 0, 384));
    EXPECT_TRUE(block->HandlePacket(empty));
    EXPECT_EQ(unit->sent.size(), 2u);  // asked again
    EXPECT_EQ(block->OwnQuality(), QUALITY_CURRENT_ERROR);
    // The edit does nothing, so the length alone decides between the error quality at 114 bytes
    // and the default at 115.
    EXPECT_TRUE(block->HandlePacket(PutGetReply(114, [](std::uint8_t*) {})));
    EXPECT_EQ(block->OwnQuality(), QUALITY_CURRENT_ERROR);
    EXPECT_TRUE(block->HandlePacket(PutGetReply(115, [](std::uint8_t*) {})));
    EXPECT_EQ(block->OwnQuality(), QUALITY_DEFAULT);  // the base quality without a link
    // The whole record goes out as one PUTGET block of group 2.
    block->SendProperty(PRP_ALL);
    const auto& all = *unit->sent.back().packet;
    EXPECT_EQ(all.GetCommand(), kdp::cmd::PUTGET);
    EXPECT_EQ(all.GetGroup(), 2u);
    EXPECT_EQ(all.GetDataLength(), 115u);
    // The size field goes out with its high byte first, so 115 sits in its fourth byte; in host
    // order it would be in the first.
    EXPECT_EQ(all.GetData()[3], 115);
    EXPECT_EQ(block->OwnQuality(), QUALITY_PENDING_UP);
}

}  // namespace
}  // namespace blocks_test
