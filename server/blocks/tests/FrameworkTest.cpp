// The framework on a block that is nothing but tables: a ten-byte record and four
// properties drive defaults, checks, byte order, puts, sends and reports.
#include <cstring>

#include "server/blocks/BlockNumbering.h"
#include "server/blocks/MeterUsage.h"
#include "server/blocks/TTANDUBlock.h"
#include "server/blocks/tests/BlockFixture.h"
#include "server/core/kdp/KDPCommandTables.h"

namespace blocks_test {
namespace {

using namespace blocks;

inline constexpr platform::com::Guid kToyClsid =
    platform::com::makeGuid("{0C3A9B52-61D4-4E8F-8B7A-2F19D5E6A471}");

// The fields fill the ten bytes without a gap: Level 0-1, Switch 2, Label 3-7, Mode 8-9. The tests
// below index raw bytes by these offsets, so moving a field means changing them too. Mode alone
// depends on the device type: type 20 starts at 4 and allows 1 to 5, the others start at 1 and
// allow 1 to 3.
const rows::RecordDescriptor& ToyRecord() {
    static const rows::RecordDescriptor record{
        "ToySettings",
        10,
        {
            {.name = "Level",
             .offset = 0,
             .kind = rows::FieldKind::S16,
             .defaultValue = -300,
             .valid = rows::ValueRule::Range(-6000, 1200)},
            {.name = "Switch",
             .offset = 2,
             .kind = rows::FieldKind::U8,
             .valid = rows::ValueRule::Range(0, 1)},
            {.name = "Label",
             .offset = 3,
             .kind = rows::FieldKind::Text,
             .textSize = 5,
             .defaultText = "T%d",
             .labelRule = true},
            {.name = "Mode",
             .offset = 8,
             .kind = rows::FieldKind::U16,
             .defaultValue = 1,
             .defaultByDevice = {{20, 4}},
             .valid = rows::ValueRule::Range(1, 3),
             .validByDevice = {{20, rows::ValueRule::Range(1, 5)}}},
        }};
    return record;
}

// GAIN (5), MUTE (12), LABEL (8) and AGC (1) serve as the toy's commands.
const rows::PropertyTable& ToyProperties() {
    // Rows reach the record through the field name, so two rows may share one field: 4 and 5 both
    // use Mode, 3 and 6 both use Label. Level is held in hundredths (scale 100), and its putRule
    // is deliberately wider than the record's range, which lets the tests see which of the two
    // limits a put. Only the switch row counts equal reports, and only the level row raises its
    // event directly.
    static const rows::PropertyTable table(
        ToyRecord(), {
                         {.dispid = 1,
                          .name = "Level",
                          .field = "Level",
                          .scale = 100,
                          .putRule = rows::ValueRule::Range(-6500, 2000),
                          .message = "Value must be between %2.2lf and %2.2lf.",
                          .form = rows::MessageForm::Hundreds,
                          .ordinal = PRP_GAIN,
                          .command = kdp::cmd::GAIN,
                          .report = kdp::cmd::GAIN,
                          .directEvent = true},
                         {.dispid = 2,
                          .name = "Switch",
                          .field = "Switch",
                          .message = "Value must be between OFF(0) and TOGGLE(2).",
                          .form = rows::MessageForm::Fixed,
                          .toggle = true,
                          .ordinal = PRP_MUTE,
                          .command = kdp::cmd::MUTE,
                          .report = kdp::cmd::MUTE,
                          .equalReportCounts = true},
                         {.dispid = 3,
                          .name = "Label",
                          .field = "Label",
                          .ordinal = PRP_NAME,
                          .command = kdp::cmd::LABEL,
                          .report = kdp::cmd::LABEL},
                         {.dispid = 4,
                          .name = "Mode",
                          .field = "Mode",
                          .message = "Value must be between %d and %d.",
                          .ordinal = PRP_AGC,
                          .command = kdp::cmd::AGC},
                         // Commands past the command table's end: no
                         // packet can carry them.
                         {.dispid = 5,
                          .name = "FarMode",
                          .field = "Mode",
                          .message = "Value must be between %d and %d.",
                          .ordinal = PRP_NOM,
                          .command = kdp::kKdpCommandLimit},
                         {.dispid = 6,
                          .name = "FarLabel",
                          .field = "Label",
                          .ordinal = PRP_DEVICETYPE,
                          .command = 0xFFFF},
                     });
    return table;
}

// Opens the row helpers of the base to the tests and supplies what they ask of a block: the
// property table, the device type, the default channel and the packet routing. Puts end in
// SendPacket, reports come in through HandlePacket.
class ToyBlock : public TTANDUBlock<ToyBlock, ITANDUBaseObj, kToyClsid> {
  public:
    static constexpr const char* kTypeName = "Toy";
    static constexpr eObjectType kTypeId = ID_TANDUPreset;
    static const rows::PropertyTable& Properties() { return ToyProperties(); }

    // Type 19 has no entry of its own in the record, so Mode gets the general default 1 and the
    // general range 1 to 3.
    std::uint8_t deviceType = 19;

    HRESULT Put(platform::com::DispId dispid, double value) { return PutRow(dispid, value); }
    HRESULT PutText(platform::com::DispId dispid, const char* text) {
        return PutTextRow(dispid, platform::decodeCp1252(text));
    }
    // Drops the result code, so a dispid without a row reads as 0; use GetInto where the code
    // matters.
    double Get(platform::com::DispId dispid) {
        double value = 0;
        GetRow(dispid, &value);
        return value;
    }
    HRESULT GetInto(platform::com::DispId dispid, double* value) { return GetRow(dispid, value); }
    HRESULT GetText(platform::com::DispId dispid, platform::UString* value) {
        return GetTextRow(dispid, value);
    }

    void RequestFromUnit(int) override {}
    // Looks at the group only, not at the channel. False means the packet was not for this block;
    // true comes back even when a report's value is refused and nothing is stored.
    bool HandlePacket(const PacketPtr& packet) override {
        CTreeGuard guard(*this);
        if (packet->GetGroup() != kGroupProcessing) return false;
        return HandleRowReport(packet);
    }
    bool SendPacket(const PacketPtr& packet, int priority) override {
        // The row code fills in the value; the channel and group are added here, and the value has
        // to be passed through again because SetAddress writes all three together.
        packet->SetAddress(1, kGroupProcessing, packet->GetValue());
        return CTANDUBaseObj::SendPacket(packet, priority);
    }

  protected:
    std::uint8_t DeviceType() override { return deviceType; }
    // The default label "T%d" is formatted with this number, so an untouched toy is called "T7".
    int DefaultChannel() override { return 7; }
};

// Takes ints so that byte lists can mix hex values and characters without a cast on each one.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

TEST(RecordCodec, DefaultsChecksSwapAndCompareComeFromTheDescriptor) {
    const rows::RecordCodec codec(ToyRecord());
    ASSERT_TRUE(ToyRecord().IsWellFormed());
    std::vector<std::uint8_t> record(10);
    codec.Init(record.data(), 19, 7);
    // Host order is little-endian: -300 is 0xFED4 and is stored as D4 FE. The label is 'T', '7'
    // and zero padding up to byte 7, and Mode 1 follows as 01 00.
    EXPECT_EQ(record, Bytes({0xD4, 0xFE, 0, 'T', '7', 0, 0, 0, 1, 0}));
    codec.Init(record.data(), 20, 7);
    EXPECT_EQ(record[8], 4);
    EXPECT_FALSE(codec.IsValid(record.data(), 19));  // mode 4 is the Q45's alone
    EXPECT_TRUE(codec.IsValid(record.data(), 20));
    EXPECT_FALSE(codec.IsValid(nullptr, 20));

    std::vector<std::uint8_t> swapped = record;
    // Swapping reverses the bytes inside each number. A second swap has to restore the record
    // exactly, which also shows that the label bytes come through in their own order.
    codec.Swap(swapped.data());
    EXPECT_EQ(swapped[0], 0xFE);
    EXPECT_EQ(swapped[1], 0xD4);
    EXPECT_EQ(swapped[8], 0);
    EXPECT_EQ(swapped[9], 4);
    codec.Swap(swapped.data());
    EXPECT_EQ(swapped, record);

    // Texts compare as texts: bytes after the terminator do not count.
    std::vector<std::uint8_t> other = record;
    // The text "T7" ends with the zero at byte 5, so byte 6 is leftover space. Byte 2, changed
    // next, is the Switch and does count.
    other[6] = 'x';
    EXPECT_TRUE(codec.Equal(record.data(), other.data()));
    other[2] = 1;
    EXPECT_FALSE(codec.Equal(record.data(), other.data()));

    // A text without its terminator inside the field, or outside the label rule, fails.
    other = record;
    // Five letters fill bytes 3 to 7 and leave no room for the zero.
    std::memcpy(&other[3], "ABCDE", 5);
    EXPECT_FALSE(codec.IsValid(other.data(), 20));
    // This one is terminated at byte 6, so only the underscore can make it fail.
    std::memcpy(&other[3], "A_B\0", 4);
    EXPECT_FALSE(codec.IsValid(other.data(), 20));
}

// A signed 32-bit field (the units' records have them) keeps its sign through the
// default, the check, a write and the byte order, and takes four bytes of the layout.
TEST(RecordCodec, ASigned32BitFieldKeepsItsSign) {
    // The lower limit of -70000 does not fit in 16 bits, so a path that narrows the number would
    // show up here.
    const rows::RecordDescriptor record{"Signed",
                                        4,
                                        {rows::NumberField("Offset", 0, rows::FieldKind::S32, -5,
                                                           rows::ValueRule::Range(-70000, 0))}};
    ASSERT_TRUE(record.IsWellFormed());
    const rows::RecordCodec codec(record);
    std::vector<std::uint8_t> bytes(4);
    codec.Init(bytes.data(), 19, 1);
    EXPECT_EQ(rows::RecordCodec::Read(record.fields[0], bytes.data()), -5);
    EXPECT_TRUE(codec.IsValid(bytes.data(), 19));
    rows::RecordCodec::Write(record.fields[0], bytes.data(), -70000);
    EXPECT_EQ(rows::RecordCodec::Read(record.fields[0], bytes.data()), -70000);
    EXPECT_TRUE(codec.IsValid(bytes.data(), 19));
    codec.Swap(bytes.data());
    // -70000 is 0xFFFEEE90 in two's complement, and the swap puts its highest byte first.
    EXPECT_EQ(bytes, Bytes({0xFF, 0xFE, 0xEE, 0x90}));
    rows::RecordDescriptor shorter = record;
    shorter.size = 3;
    EXPECT_FALSE(shorter.IsWellFormed());
}

TEST(RecordCodec, OverlappingOrOverlongFieldsAreNotWellFormed) {
    rows::RecordDescriptor record = ToyRecord();
    // Offset 1 puts the Switch on the high byte of Level, which occupies bytes 0 and 1.
    record.fields[1].offset = 1;
    EXPECT_FALSE(record.IsWellFormed());
    record = ToyRecord();
    // Mode needs bytes 8 and 9, so a size of nine cuts it in half.
    record.size = 9;
    EXPECT_FALSE(record.IsWellFormed());
}

// A put is scaled, rounded and then held against both ranges. 12.01 becomes 1201, which the member
// would take but the record's limit of 1200 does not. 0.125 becomes 12.5 and rounds away from zero
// to 13, and -0.125 likewise to -13. The message names the range that really applies, not the
// member's own.
TEST(PropertyTable, ThePutCheckIsTheTighterOfMemberAndRecordRange) {
    std::vector<std::uint8_t> record(10);
    rows::RecordCodec(ToyRecord()).Init(record.data(), 19, 1);
    const rows::PropertySpec& level = *ToyProperties().ByDispid(1);
    struct Case {
        double value;
        bool accepted;
        std::int64_t stored;
    };
    // The member allows -65..20, the record -60..12: the record holds.
    for (const Case& c : {Case{12.0, true, 1200}, Case{-60.0, true, -6000}, Case{12.01, false, 0},
                          Case{-60.5, false, 0}, Case{0.125, true, 13}, Case{-0.125, true, -13},
                          Case{1e300, false, 0}, Case{-1e300, false, 0}}) {
        const rows::PutCheck check = ToyProperties().Check(level, c.value, record.data(), 19);
        EXPECT_EQ(check.accepted, c.accepted) << c.value;
        if (c.accepted)
            EXPECT_EQ(check.stored, c.stored) << c.value;
        else
            EXPECT_EQ(check.message, "Value must be between -60.00 and 12.00.") << c.value;
    }
    // NaN compares false with both limits, so a test for too low or too high alone would let it
    // through. The infinite-looking 1e300 cases above need the range settled before any conversion
    // to an integer.
    const rows::PutCheck nan =
        ToyProperties().Check(level, std::numeric_limits<double>::quiet_NaN(), record.data(), 19);
    EXPECT_FALSE(nan.accepted);
    // The mode's range follows the device type.
    const rows::PropertySpec& mode = *ToyProperties().ByDispid(4);
    // The record is the same in all three calls; only the device type passed in turns 5 from
    // refused (1 to 3) into accepted (1 to 5).
    EXPECT_FALSE(ToyProperties().Check(mode, 5, record.data(), 19).accepted);
    EXPECT_EQ(ToyProperties().Check(mode, 5, record.data(), 19).message,
              "Value must be between 1 and 3.");
    EXPECT_TRUE(ToyProperties().Check(mode, 5, record.data(), 20).accepted);
}

// Puts the toy under a unit stub that records what is sent, so a test can follow a put from the
// call down to the frame bytes.
class ToyBlockTest : public BlockTest {
  protected:
    ComPtr<ComObject<ParentUnitStub>> unit = make<ParentUnitStub>();
    ComPtr<ComObject<ToyBlock>> toy = make<ToyBlock>();

    void SetUp() override {
        BlockTest::SetUp();
        unit->AddChild(toy.get(), 1, 1);
    }
    void TearDown() override {
        // The child is taken off while unit and toy both still exist, and before the base fixture
        // is torn down.
        unit->RemoveChild(toy.get());
        BlockTest::TearDown();
    }
};

// Follows one put all the way: -12.5 is scaled to -1250, whose 16 bits read 0xFB1E. A put equal to
// the held value must neither send nor mark the block changed.
TEST_F(ToyBlockTest, APutStoresSendsTheFramedCommandAndAnEqualPutSendsNothing) {
    ASSERT_EQ(toy->Put(1, -12.5), platform::com::S_OK);
    EXPECT_EQ(toy->Get(1), -12.5);
    EXPECT_TRUE(toy->OwnDirty());
    ASSERT_EQ(unit->sent.size(), 1u);
    const auto& packet = *unit->sent[0].packet;
    EXPECT_EQ(unit->sent[0].priority, 2);
    EXPECT_EQ(packet.GetCommand(), kdp::cmd::GAIN);
    EXPECT_EQ(packet.GetChannel(), 1);
    EXPECT_EQ(packet.GetGroup(), kGroupProcessing);
    EXPECT_EQ(packet.GetValue(), 0xFB1E);
    // The address word closes the frame: channel, group, the value big-endian.
    const auto& frame = unit->sent[0].frame;
    ASSERT_GE(frame.size(), 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(frame.end() - 4, frame.end()), Bytes({1, 5, 0xFB, 0x1E}));

    // The first put left the flag set; without clearing it, the check after the equal put could
    // not tell whether that put had touched it.
    toy->SetDirty(false);
    EXPECT_EQ(toy->Put(1, -12.5), platform::com::S_OK);
    EXPECT_EQ(unit->sent.size(), 1u);
    EXPECT_FALSE(toy->OwnDirty());

    // 13 is inside the member's range up to 20 but above the record's 12, and the refusal must
    // leave both the held value and the wire as they were.
    EXPECT_NE(toy->Put(1, 13), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between -60.00 and 12.00.");
    EXPECT_EQ(toy->Get(1), -12.5);
    EXPECT_EQ(unit->sent.size(), 1u);
}

TEST_F(ToyBlockTest, AMemberTheTableLacksIsNotImplementedAndChangesNothing) {
    constexpr platform::com::DispId kNoRow = 77;
    // Both outputs start with a recognisable content, so a getter that writes before it finds its
    // row missing would be noticed.
    double number = 4;
    platform::UString text = platform::decodeCp1252("kept");
    EXPECT_EQ(toy->Put(kNoRow, 1), platform::com::E_NOTIMPL);
    EXPECT_EQ(toy->PutText(kNoRow, "x"), platform::com::E_NOTIMPL);
    EXPECT_EQ(toy->GetInto(kNoRow, &number), platform::com::E_NOTIMPL);
    EXPECT_EQ(toy->GetText(kNoRow, &text), platform::com::E_NOTIMPL);
    EXPECT_EQ(number, 4);
    EXPECT_EQ(text, platform::decodeCp1252("kept"));
    EXPECT_TRUE(unit->sent.empty());
    EXPECT_FALSE(toy->OwnDirty());
}

// Stored and marked changed while nothing could be sent, such a put would look taken;
// it is refused with the reason, and the held value, the dirty flag and the wire stay.
TEST_F(ToyBlockTest, APutOnARowWhoseCommandNoPacketCarriesIsRefusedAndKeepsEverything) {
    // 2 is valid for Mode and differs from the default 1, so the command number is the only thing
    // left that can stop this put.
    EXPECT_NE(toy->Put(5, 2), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "The value cannot be sent: the unit has no command 220.");
    EXPECT_EQ(toy->Get(5), 1);
    EXPECT_NE(toy->PutText(6, "Ab"), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "The value cannot be sent: the unit has no command 65535.");
    platform::UString text;
    ASSERT_EQ(toy->GetText(6, &text), platform::com::S_OK);
    // The text is read through the same far row: reading needs no command and still works, and it
    // gives the default label unchanged.
    EXPECT_EQ(text, platform::decodeCp1252("T7"));
    EXPECT_TRUE(unit->sent.empty());
    EXPECT_FALSE(toy->OwnDirty());
    // The rows beside them still put and send as before.
    EXPECT_EQ(toy->Put(4, 2), platform::com::S_OK);
    // Row 5 reads the field that row 4 has just written, since both name Mode.
    EXPECT_EQ(toy->Get(5), 2);
    EXPECT_EQ(unit->sent.size(), 1u);
}

// 2 is an instruction, not a value: it turns 0 into 1 and 1 into 0. The record and the packet must
// both carry the outcome, because a 2 sent on would leave the result to whatever state the
// receiver holds.
TEST_F(ToyBlockTest, APutOfTwoTogglesAndStoresWhatItCameTo) {
    EXPECT_EQ(toy->Put(2, 2), platform::com::S_OK);
    EXPECT_EQ(toy->Get(2), 1);
    EXPECT_EQ(toy->Put(2, 2), platform::com::S_OK);
    EXPECT_EQ(toy->Get(2), 0);
    ASSERT_EQ(unit->sent.size(), 2u);
    EXPECT_EQ(unit->sent[0].packet->GetValue(), 1);
    EXPECT_EQ(unit->sent[1].packet->GetValue(), 0);
    EXPECT_NE(toy->Put(2, 3), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between OFF(0) and TOGGLE(2).");
}

// The label field has five bytes, one of them for the closing zero, so four characters fit and
// five are refused.
TEST_F(ToyBlockTest, TextPutsAreCutToTheirFieldOrRefused) {
    EXPECT_EQ(toy->PutText(3, "Abcd"), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(unit->sent[0].packet->GetArgText(1, 4), "Abcd");
    EXPECT_NE(toy->PutText(3, "Abcde"), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Too many characters.");
    // Sends nothing only because the refused put left "Abcd" in place; a partly stored "Abcde"
    // would make this put a change.
    EXPECT_EQ(toy->PutText(3, "Abcd"), platform::com::S_OK);
    EXPECT_EQ(unit->sent.size(), 1u);
}

// The record must keep passing its own check, or a document saved from it would not
// load back: a label the rule refuses is refused like an overlong one.
TEST_F(ToyBlockTest, ATextPutOutsideTheLabelRuleIsRefusedAndSendsNothing) {
    // The last text is decoded from code page 1252, where E9 is an accented letter; the rule
    // refuses it along with the underscore and the dot.
    for (const char* text : {"A_B", "Ab.c", "\xE9t\xE9"}) {
        EXPECT_NE(toy->PutText(3, text), platform::com::S_OK) << text;
        EXPECT_EQ(LastErrorText(), "Invalid character(s).") << text;
    }
    EXPECT_EQ(toy->RecordBytes()[3], 'T');
    EXPECT_TRUE(unit->sent.empty());
    EXPECT_FALSE(toy->OwnDirty());
    // Hyphen, space and digit pass, and so does the empty text; each differs from the label held
    // before it, so both are sent.
    EXPECT_EQ(toy->PutText(3, "A- 1"), platform::com::S_OK);
    EXPECT_EQ(toy->PutText(3, ""), platform::com::S_OK);
    EXPECT_EQ(unit->sent.size(), 2u);
}

// A report the record's rule refuses for the unit's type is not stored: the held
// record stays one that passes its check, and no change is raised.
TEST_F(ToyBlockTest, AReportOutsideTheFieldsRangeIsIgnored) {
    auto events = record(toy.get());
    // The cast keeps the low 16 bits, the form in which the value travels: -6001 goes in as 0xE88F
    // and is read back as signed.
    auto report = [&](std::uint16_t command, std::uint32_t value) {
        auto packet = std::shared_ptr<kdp::CKDPBinPacket>(kdp::NewKDPCommand(command, 0));
        packet->SetAddress(1, kGroupProcessing, static_cast<std::uint16_t>(value));
        return toy->HandlePacket(packet);
    };
    auto label = [&](const char* text) {
        auto packet = std::shared_ptr<kdp::CKDPBinPacket>(kdp::NewKDPCommand(kdp::cmd::LABEL, 0));
        packet->SetAddress(1, kGroupProcessing, 0);
        packet->SetArgText(1, text, 4);
        return toy->HandlePacket(packet);
    };
    // Comparing the whole record catches a refused value that lands in a neighbouring field as
    // well.
    const std::vector<std::uint8_t> before = toy->RecordBytes();
    // True means the report was this block's to handle, not that its value was stored.
    EXPECT_TRUE(report(5, 1201));                               // above 12.00 dB
    EXPECT_TRUE(report(5, static_cast<std::uint32_t>(-6001)));  // below -60.00 dB
    EXPECT_TRUE(report(12, 3));                                 // a switch is 0 or 1
    EXPECT_TRUE(label("A_B"));
    EXPECT_EQ(toy->RecordBytes(), before);
    EXPECT_TRUE(toy->IsDataValid());
    EXPECT_FALSE(toy->OwnDirty());
    EXPECT_TRUE(events->Data().empty());
    // The edges still count.
    EXPECT_TRUE(report(5, 1200));
    EXPECT_EQ(toy->Get(1), 12.0);
    EXPECT_TRUE(label("A-B"));
    ASSERT_TRUE(events->WaitForData(2));
    // The order is certain here because the gain event is raised directly, before its report
    // returns, so it is in the list before the label report is even made.
    EXPECT_EQ(events->Data(), (std::vector<EPropertyOrd>{PRP_GAIN, PRP_NAME}));
}

TEST_F(ToyBlockTest, ReportsStoreRaiseTheirEventAndEqualOnesCountOnlyWhenTheRowSaysSo) {
    auto events = record(toy.get());
    auto report = [&](std::uint16_t command, std::uint32_t value) {
        auto packet = std::shared_ptr<kdp::CKDPBinPacket>(kdp::NewKDPCommand(command, 0));
        packet->SetAddress(1, kGroupProcessing, static_cast<std::uint16_t>(value));
        return toy->HandlePacket(packet);
    };
    // -300 is the default level, and the level row does not count equal reports, so there is
    // neither an event nor a change.
    EXPECT_TRUE(report(5, static_cast<std::uint32_t>(-300)));  // equal to the default
    EXPECT_TRUE(events->Data().empty());
    EXPECT_FALSE(toy->OwnDirty());
    EXPECT_TRUE(report(5, 450));
    // No wait is needed, since the direct event has arrived by the time HandlePacket returns. The
    // switch events below come later and have to be waited for.
    EXPECT_EQ(events->Data(), std::vector<EPropertyOrd>{PRP_GAIN});  // direct
    EXPECT_EQ(toy->Get(1), 4.5);
    EXPECT_TRUE(report(12, 0));  // equal, but the switch counts every report
    ASSERT_TRUE(events->WaitForData(2));
    // A reported 2 is resolved against the held 0, just as a put would be, and stored as 1.
    EXPECT_TRUE(report(12, 2));  // toggles to 1
    ASSERT_TRUE(events->WaitForData(3));
    EXPECT_EQ(toy->Get(2), 1);
    EXPECT_TRUE(unit->sent.empty());  // reports send nothing back
}

TEST(BlockNumbering, UnitTypesAndGroupLetters) {
    EXPECT_EQ(DeviceTypeOfUnit(2), 19);
    EXPECT_EQ(DeviceTypeOfUnit(13), 20);
    EXPECT_EQ(DeviceTypeOfUnit(21), 21);
    // A unit type without a device type gives 0.
    EXPECT_EQ(DeviceTypeOfUnit(6), 0);
    EXPECT_EQ(ChannelGroupText(4, kGroupMics), "Channel:4 Group:M ");
    // Channel 0 drops the channel part of the text altogether, leaving the group letter and the
    // trailing space.
    EXPECT_EQ(ChannelGroupText(0, kGroupMatrix), "Group:X ");
}

// Up is true only when the count leaves zero and Down only when it returns there, so a caller can
// act on the first and last user alone. The surplus Down must not push the count to -1, or the
// next Up would reach 0 and not be seen as the first.
TEST(MeterUsage, CountsFirstAndLastUsersAndNeverGoesBelowZero) {
    MeterUsage meters{1, 2};
    EXPECT_TRUE(meters.Up());
    EXPECT_FALSE(meters.Up());
    EXPECT_FALSE(meters.Down());
    EXPECT_TRUE(meters.Down());
    EXPECT_FALSE(meters.Down());
    EXPECT_EQ(meters.Count(), 0);
    EXPECT_TRUE(meters.Up());
    // The counter was built with flags 1 and 2. Setting any other is refused, and reading it gives
    // 0.
    EXPECT_FALSE(meters.SetFlag(3, 1));
    EXPECT_TRUE(meters.SetFlag(2, 1));
    EXPECT_EQ(meters.Flag(2), 1);
    EXPECT_EQ(meters.Flag(3), 0);
}

}  // namespace
}  // namespace blocks_test
