// The telephone receive block: record, members, call actions, reports and documents.
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "server/blocks/TANDUTelcoRx.h"
#include "server/blocks/tests/BlockFixture.h"
#include "server/core/kdp/KDPCommandIds.h"
#include "server/model/ObjectClipboard.h"

namespace blocks_test {
namespace {

using namespace std::chrono_literals;

// Turns two hex digits into one byte, so "7c00" gives 124 and 0. The text may hold no spaces
// between pairs, and a single digit left at the end is dropped.
std::vector<std::uint8_t> Hex(const std::string& text) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// Reads a field by its name in the descriptor, from a record in the host's byte order. The name
// has to exist there, as the result of Find is used directly.
std::int64_t Read(const std::vector<std::uint8_t>& record, const char* field) {
    return rows::RecordCodec::Read(*TelcoRxSettingsDescriptor().Find(field), record.data());
}
// Stores straight into the bytes, past the block's setters. That lets a test build records the
// setters would refuse, such as a HookLength of 1001.
void Write(std::uint8_t* record, const char* field, std::int64_t value) {
    rows::RecordCodec::Write(*TelcoRxSettingsDescriptor().Find(field), record, value);
}

TEST(TelcoRxSettings, DefaultsAreByteExactAndChecksFollowTheModel) {
    ASSERT_TRUE(TelcoRxSettingsDescriptor().IsWellFormed());
    // The filler differs from every expected byte, so a byte that InitTelcoRxSettings leaves
    // untouched shows up in the comparison.
    std::vector<std::uint8_t> record(kTelcoRxSettingsSize, 0xEE);
    InitTelcoRxSettings(record.data());
    // Eight characters and 25 zero bytes make up the 33 bytes of the label, which starts at offset
    // 4.
    const std::string label = "54656c636f205258" + std::string(50, '0');  // "Telco RX"
    // Numbers are held low byte first: 7c000000 is the size 124, and 6400 at offset 42 is the hook
    // length 100. The two long runs of zeros are empty text fields, 45 bytes from offset 45 and 17
    // bytes from offset 97.
    EXPECT_EQ(record, Hex("7c000000" + label + "0000" + "00" + "00" + "03" + "6400" + "00" +
                          std::string(90, '0') + "00" + "00" + "00" + "02" + "01" + "0000" +
                          std::string(34, '0') + "01" + "01" + "06" + "0101010101" + "0000"));
    for (std::uint8_t type : {19, 20, 21}) EXPECT_TRUE(IsValidTelcoRxSettings(record.data(), type));

    struct Case {
        const char* field;
        std::int64_t value;
        // The expected verdicts for unit type 19 (q47) and unit type 20 (q45), which accept
        // different ranges for some fields.
        bool q47, q45;
    };
    // Levels are in hundredths, so -6500 stands for -65.00. Most rows sit right at an edge: 1000
    // passes as a hook length and 1001 does not. The size may be 122 as well as the default 124,
    // but not 123 between them.
    const Case cases[] = {
        {"Size", 122, true, true},
        {"Size", 123, false, false},
        {"Gain", -6500, false, true},
        {"Gain", 1800, true, true},
        {"HookLength", 1000, true, true},
        {"HookLength", 1001, false, false},
        {"AutoAnswerRings", 3, false, false},
        {"AutoAnswerRings", 4, true, true},
        {"RXBoostLevel", 9, true, true},
        {"RXBoostLevel", 10, false, false},
        {"DTMFLevel", -1400, true, true},
        {"DTMFLevel", -1500, false, true},
        {"Reserved116", 5, false, false},
        {"AutoDisconnect", 4, false, false},
    };
    for (const Case& c : cases) {
        // A fresh copy for each row keeps the edited field the only difference from the valid
        // defaults.
        std::vector<std::uint8_t> edited = record;
        Write(edited.data(), c.field, c.value);
        EXPECT_EQ(IsValidTelcoRxSettings(edited.data(), 19), c.q47) << c.field << " " << c.value;
        EXPECT_EQ(IsValidTelcoRxSettings(edited.data(), 20), c.q45) << c.field << " " << c.value;
    }
    // The numbers follow the dial rule and end inside their fields.
    std::vector<std::uint8_t> dial = record;
    // Seven characters go into a field of zeros, so the byte after them still ends the text.
    std::memcpy(dial.data() + 45, "0049,#*", 7);
    EXPECT_TRUE(IsValidTelcoRxSettings(dial.data(), 20));
    // Offset 46 is the second character of the number. One bad character is enough to refuse the
    // record.
    dial[46] = 'x';
    EXPECT_FALSE(IsValidTelcoRxSettings(dial.data(), 20));
    std::vector<std::uint8_t> unterminated = record;
    // Seventeen digits fill the field from offset 97 to 113 and leave no room for the terminating
    // zero. The digits themselves are allowed, so it is the missing end that fails.
    std::memset(unterminated.data() + 97, '1', 17);
    EXPECT_FALSE(IsValidTelcoRxSettings(unterminated.data(), 20));

    // Swaps in place to high byte first: the 124 moves from byte 0 to byte 3, and the 100 from
    // byte 42 to byte 43.
    SwapTelcoRxSettings(record.data());
    EXPECT_EQ(record[3], 124);
    EXPECT_EQ(record[42], 0);
    EXPECT_EQ(record[43], 100);
}

class TelcoRxTest : public BlockTest {
  protected:
    // Time stands still until a test advances it, so call durations come out exact. Declared
    // before scopedClock, which is built from it, and therefore destroyed after it.
    platform::ManualClock clock;
    platform::ScopedClock scopedClock{clock};
    // Stays the same through a whole test, while Build may replace the block. Its log of sent
    // packets is what most checks look at.
    ComPtr<ComObject<ParentUnitStub>> unit = make<ParentUnitStub>();
    // Empty until the first Build, hence the null checks before RemoveChild.
    ComPtr<ComObject<CCOMTANDUTelcoRx>> rx;

    // Replaces the block by a new one with default settings on a unit of the given type. The old
    // block is detached first, while rx still holds it. The dirty flag and the unit's log are
    // reset last, so a test sees only what it causes itself.
    void Build(int unitType) {
        if (rx) unit->RemoveChild(rx.get());
        unit->unitType = unitType;
        rx = make<CCOMTANDUTelcoRx>();
        unit->AddChild(rx.get(), 1, 1);
        rx->SetUnitType(unitType);
        rx->SetChannel(1);
        rx->SetDirty(false);
        unit->Clear();
    }
    // The base fixture is set up before any block is made. Type 13 takes the wider gain and DTMF
    // ranges in the setter cases below.
    void SetUp() override {
        BlockTest::SetUp();
        Build(13);
    }
    // Undoes SetUp in reverse, detaching the block before the base fixture is taken down.
    void TearDown() override {
        if (rx) unit->RemoveChild(rx.get());
        BlockTest::TearDown();
    }
    // Looks at the record itself rather than through a getter, so it shows what was really stored,
    // in hundredths for levels.
    std::int64_t Field(const char* name) { return Read(rx->RecordBytes(), name); }
    // Narrows each UTF-16 unit to a char, which loses nothing for the ASCII dial characters.
    std::string LastNumber() {
        platform::UString text;
        rx->get_LastNumber(&text);
        return std::string(text.begin(), text.end());
    }
    // A packet as the unit would send it to this block: channel 1, group 17, with one value word.
    std::shared_ptr<kdp::CKDPBinPacket> Report(std::uint16_t command, std::uint16_t value) {
        auto packet = std::shared_ptr<kdp::CKDPBinPacket>(kdp::NewKDPCommand(command, 0));
        packet->SetAddress(1, 17, value);
        return packet;
    }
    // The value word is 0 and the text goes in as argument 1 with the given length, 44 for dial
    // echoes and 8 for call durations.
    std::shared_ptr<kdp::CKDPBinPacket> TextReport(std::uint16_t command, const std::string& text,
                                                   std::size_t length) {
        auto packet = Report(command, 0);
        packet->SetArgText(1, text, length);
        return packet;
    }
    // Builds a reply from the block's current record, so an edit that does nothing gives exactly
    // what the block already holds. The edit has to come before the swap because Write works in
    // host order. A length below 124 cuts the record short.
    template <class Edit>
    std::shared_ptr<kdp::CKDPBinPacket> PutGetReply(std::size_t length, Edit edit) {
        std::vector<std::uint8_t> record = rx->RecordBytes();
        edit(record.data());
        SwapTelcoRxSettings(record.data());
        return std::shared_ptr<kdp::CKDPBinPacket>(
            kdp::NewKDPPutGetBlock(1, 17, 0, record.data(), length, 384));
    }
};

TEST_F(TelcoRxTest, SettersRefuseWhatTheRecordRefuses) {
    struct Case {
        const char* what;
        int unitType;
        // Calls one setter on the block. Its result is judged by the refusal field.
        std::function<HRESULT(CCOMTANDUTelcoRx&)> put;
        const char* field;
        // The expected record value after the call. For a refused value it is the default, which
        // shows that the refusal changed nothing.
        std::int64_t stored;
        // The expected error text, or null when the setter has to succeed.
        const char* refusal;
        std::uint16_t command;  // sent on success; 0: nothing sent
    };
    using R = CCOMTANDUTelcoRx;
    // Setters take levels in whole units and store hundredths, so a gain of -20 is stored as
    // -2000. Type 13 accepts it, while types 2 and 21 stop at -14.00. A toggle is settled before
    // it is stored and sent: mute starts at 0, so TGL_TOGGLE gives 1.
    const Case cases[] = {
        {"hook 1000", 13, [](R& b) { return b.put_HookLength(1000); }, "HookLength", 1000, nullptr,
         kdp::cmd::HOOKD},
        {"hook 1500", 13, [](R& b) { return b.put_HookLength(1500); }, "HookLength", 100,
         "Value must be between 50 and 1000.", 0},
        {"rings 3", 13, [](R& b) { return b.put_AutoAnswerRings(3); }, "AutoAnswerRings", 2,
         "Value must be 2 or 4.", 0},
        {"rings 5", 13, [](R& b) { return b.put_AutoAnswerRings(5); }, "AutoAnswerRings", 2,
         "Value must be 2 or 4.", 0},
        {"rings 4", 13, [](R& b) { return b.put_AutoAnswerRings(4); }, "AutoAnswerRings", 4,
         nullptr, kdp::cmd::AARINGS},
        {"disconnect 4", 13,
         [](R& b) { return b.put_AutoDisconnect(static_cast<EAutoDiscType>(4)); }, "AutoDisconnect",
         3, "Value must be between 0 and 3.", 0},
        {"disconnect 0", 13, [](R& b) { return b.put_AutoDisconnect(AT_OFF); }, "AutoDisconnect", 0,
         nullptr, kdp::cmd::AD},
        {"boost 4", 13, [](R& b) { return b.put_RXBoostLevel(4); }, "RXBoostLevel", 0,
         "Value must be 0,3,6,9, or 12.", 0},
        {"boost 12", 13, [](R& b) { return b.put_RXBoostLevel(12); }, "RXBoostLevel", 12, nullptr,
         kdp::cmd::RXBOOST},
        {"ringer sel 0", 13, [](R& b) { return b.put_RingerSel(0); }, "RingerSel", 1,
         "Value must be between 1 and 3.", 0},
        {"ringer lvl", 13, [](R& b) { return b.put_RingerLvl(4.01f); }, "RingerLvl", 0,
         "Value must be between -12.00 and 4.00.", 0},
        {"gain nimbra", 21, [](R& b) { return b.put_Gain(19); }, "Gain", 0,
         "Value must be between -14.00 and 18.00.", 0},
        {"gain q47", 2, [](R& b) { return b.put_Gain(-20); }, "Gain", 0,
         "Value must be between -14.00 and 18.00.", 0},
        {"gain q45", 13, [](R& b) { return b.put_Gain(-20); }, "Gain", -2000, nullptr,
         kdp::cmd::GAIN},
        {"dtmf q45", 13, [](R& b) { return b.put_DTMFLevel(-40); }, "DTMFLevel", -4000, nullptr,
         kdp::cmd::DTMFLVL},
        {"dtmf q47", 2, [](R& b) { return b.put_DTMFLevel(-13); }, "DTMFLevel", 0,
         "Value must be between -12.00 and 0.00.", 0},
        {"mute 2", 13, [](R& b) { return b.put_Mute(TGL_TOGGLE); }, "Mute", 1, nullptr,
         kdp::cmd::MUTE},
        {"tec 3", 13, [](R& b) { return b.put_TEC(static_cast<EOnOffToggle>(3)); }, "TEC", 1,
         "Value must be between OFF(0) and TOGGLE(2).", 0},
        {"tnlp off", 13, [](R& b) { return b.put_TNLP(TGL_OFF); }, "TNLP", 0, nullptr,
         kdp::cmd::TNLP},
    };
    for (const Case& c : cases) {
        // Starts from defaults and an empty log in each case. Without it the stored values and the
        // packet counts would depend on the cases before.
        Build(c.unitType);
        const HRESULT result = c.put(*rx);
        if (c.refusal == nullptr) {
            EXPECT_EQ(result, platform::com::S_OK) << c.what;
        } else {
            EXPECT_NE(result, platform::com::S_OK) << c.what;
            EXPECT_EQ(LastErrorText(), c.refusal) << c.what;
        }
        EXPECT_EQ(Field(c.field), c.stored) << c.what;
        // A refused value must not reach the unit either.
        if (c.command == 0) {
            EXPECT_TRUE(unit->sent.empty()) << c.what;
        } else {
            ASSERT_EQ(unit->sent.size(), 1u) << c.what;
            EXPECT_EQ(unit->sent[0].packet->GetCommand(), c.command) << c.what;
            EXPECT_EQ(unit->sent[0].packet->GetGroup(), 17u) << c.what;
            // The value word has 16 bits, so a negative level travels in two's complement: -2000
            // is sent as 0xF830.
            EXPECT_EQ(unit->sent[0].packet->GetValue(), static_cast<std::uint16_t>(c.stored))
                << c.what;
        }
    }
}

TEST_F(TelcoRxTest, EachMemberSendsItsCommandAndTheRecordTravelsInNetworkOrder) {
    using platform::com::Variant;
    struct Case {
        platform::com::DispId dispid;
        Variant value;
        std::uint16_t command;
        int word;  // the value word; -1 for texts
    };
    // The rows all run on one block, and their values add up to the record that is checked after
    // the loop. Changing a value here means changing the expected bytes there too. Levels are
    // given as floats and sent in hundredths, so -7.5 becomes -750.
    const Case cases[] = {
        {1, Variant(u"Desk 2"), kdp::cmd::LABEL, -1},
        {4, Variant(std::int32_t{1}), kdp::cmd::AA, 1},
        {5, Variant(std::int32_t{1}), kdp::cmd::AD, 1},
        {6, Variant(std::int16_t{300}), kdp::cmd::HOOKD, 300},
        {9, Variant(std::int16_t{6}), kdp::cmd::RXBOOST, 6},
        {10, Variant(std::int32_t{1}), kdp::cmd::RXBSTEN, 1},
        {11, Variant(std::int32_t{1}), kdp::cmd::RXRD, 1},
        {12, Variant(std::int16_t{4}), kdp::cmd::AARINGS, 4},
        {13, Variant(std::int16_t{3}), kdp::cmd::RINGERSEL, 3},
        {14, Variant(-6.0f), kdp::cmd::RINGERLVL, -600},
        {15, Variant(u"4711"), kdp::cmd::LOCALNUM, -1},
        {16, Variant(std::int32_t{0}), kdp::cmd::SONVEXA, 0},
        {17, Variant(-7.5f), kdp::cmd::GAIN, -750},
        {28, Variant(std::int32_t{0}), kdp::cmd::ACONN, 0},
        {29, Variant(std::int32_t{0}), kdp::cmd::TELCOLVLCTRL, 0},
        {30, Variant(std::int32_t{1}), kdp::cmd::MUTE, 1},
        {31, Variant(std::int32_t{0}), kdp::cmd::TLEC, 0},
        {32, Variant(std::int32_t{0}), kdp::cmd::RINGEREN, 0},
        {33, Variant(std::int32_t{0}), kdp::cmd::TNLP, 0},
        {34, Variant(-9.0f), kdp::cmd::DTMFLVL, -900},
    };
    for (const Case& c : cases) {
        // Empties the log so that the count of one below belongs to this member alone.
        unit->Clear();
        std::array<Variant, 1> args{c.value};
        ASSERT_EQ(rx->Invoke(c.dispid, platform::com::InvokeKind::PropertyPut, args, nullptr),
                  platform::com::S_OK)
            << c.dispid;
        ASSERT_EQ(unit->sent.size(), 1u) << c.dispid;
        const auto& sent = *unit->sent[0].packet;
        EXPECT_EQ(sent.GetCommand(), c.command) << c.dispid;
        EXPECT_EQ(sent.GetChannel(), 1) << c.dispid;
        EXPECT_EQ(sent.GetGroup(), 17u) << c.dispid;
        // No row expects a word of -1, which leaves that number free to mark the texts.
        if (c.word != -1) {
            EXPECT_EQ(sent.GetValue(), static_cast<std::uint16_t>(c.word)) << c.dispid;
        }
    }

    // The whole record, in network order: sizes and levels swapped, bytes as they are.
    const std::vector<std::uint8_t> expected =
        Hex("0000007c" + std::string("4465736b2032") + std::string(54, '0') + "fd12" + "010101" +
            "012c" + "00" + std::string(90, '0') + "0106010403" + "fda8" + "34373131" +
            std::string(26, '0') + "000106" + "0000000000" + "fc7c");
    // Checks the hex text itself before it is used. In it the high byte comes first: fd12 is the
    // gain -750, 012c the hook length 300, fda8 the ringer level -600 and fc7c the DTMF level
    // -900.
    ASSERT_EQ(expected.size(), kTelcoRxSettingsSize);
    const auto packet = rx->BuildPutGetPacket();
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->GetCommand(), kdp::cmd::PUTGET);
    EXPECT_EQ(packet->GetGroup(), 17u);
    EXPECT_EQ(
        std::vector<std::uint8_t>(packet->GetData(), packet->GetData() + packet->GetDataLength()),
        expected);
    // The unit's reply of those bytes gives the same record back.
    const std::vector<std::uint8_t> held = rx->RecordBytes();
    // The new block holds defaults, so the records can match only if the reply was really taken
    // in.
    Build(13);
    EXPECT_TRUE(rx->HandlePacket(std::shared_ptr<kdp::CKDPBinPacket>(
        kdp::NewKDPPutGetBlock(1, 17, 0, expected.data(), expected.size(), 384))));
    EXPECT_EQ(rx->RecordBytes(), held);
    EXPECT_TRUE(unit->asyncErrors.empty());
}

TEST_F(TelcoRxTest, DialActionsCheckTheirTextAndAnnounceTheSend) {
    auto events = record(rx.get());
    // Exactly the longest text allowed. One more digit is refused, the 44 themselves are sent.
    const std::string longest(44, '9');
    EXPECT_NE(rx->put_Dial(platform::decodeCp1252(longest + "9")), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Dial Value must be 1-44 characters.");
    EXPECT_NE(rx->put_Dial(platform::decodeCp1252("555-1234")), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "DTMF Values must be 0-9, #, *, or comma.");
    EXPECT_TRUE(unit->sent.empty());
    ASSERT_EQ(rx->put_Dial(platform::decodeCp1252(longest)), platform::com::S_OK);
    ASSERT_EQ(rx->put_Dial(platform::UString()), platform::com::S_OK);
    // Two packets for four puts: the refused texts left nothing in the log.
    ASSERT_EQ(unit->sent.size(), 2u);
    EXPECT_EQ(unit->sent[0].packet->GetCommand(), kdp::cmd::DIAL);
    EXPECT_EQ(unit->sent[0].packet->GetArgText(1, 44), longest);
    EXPECT_EQ(unit->sent[1].packet->GetArgText(1, 44), "");
    EXPECT_EQ(rx->DialBuffer(), "");

    // 21 is one past the upper bound and 20 is the last index taken.
    EXPECT_NE(rx->put_SpeedDial(21), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Index must be between 1 and 20.");
    ASSERT_EQ(rx->put_SpeedDial(20), platform::com::S_OK);
    EXPECT_EQ(unit->sent.back().packet->GetCommand(), kdp::cmd::SPEEDDIAL);
    EXPECT_EQ(unit->sent.back().packet->GetValue(), 20);
    rx->HookFlash();
    rx->ReDial();
    rx->RingerTest();
    // Gathers the commands of the whole test so far, in order. The refused puts must leave no
    // trace among them.
    std::vector<std::uint16_t> commands;
    for (const auto& sent : unit->sent) commands.push_back(sent.packet->GetCommand());
    EXPECT_EQ(commands,
              (std::vector<std::uint16_t>{kdp::cmd::DIAL, kdp::cmd::DIAL, kdp::cmd::SPEEDDIAL,
                                          kdp::cmd::HOOK, kdp::cmd::REDIAL, kdp::cmd::RINGERTEST}));
    // Each send is announced directly, taken or not.
    unit->refuse = true;
    // The unit takes no packets now, yet this call still adds the last PRP_HOOKFLASH to the events
    // below.
    rx->HookFlash();
    // Read without waiting, as the events are raised within the calls. There are seven: six for
    // the sends that were taken and one for the refused hook flash.
    EXPECT_EQ(events->Data(),
              (std::vector<EPropertyOrd>{PRP_DIAL, PRP_DIAL, PRP_SPEEDDIAL, PRP_HOOKFLASH,
                                         PRP_REDIAL, PRP_RINGERTEST, PRP_HOOKFLASH}));

    // The field has 17 bytes and needs one for the terminating zero, so 16 digits are the most it
    // can hold.
    EXPECT_NE(rx->put_LocalNumber(platform::decodeCp1252(std::string(17, '1'))),
              platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Too many characters.");
    EXPECT_NE(rx->put_LocalNumber(platform::decodeCp1252("12a")), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Invalid Phone Number.");
}

TEST_F(TelcoRxTest, DialEchoesRebuildTheLastNumber) {
    ASSERT_EQ(rx->put_TelcoEnable(TGL_ON), platform::com::S_OK);  // a new call
    auto events = record(rx.get());
    struct Step {
        const char* echo;
        const char* last;
    };
    // Short echoes are added to the number: "5" and "6" give "56". The echo "555" replaces that
    // instead of giving "56555", and "12" is then added to make "55512".
    for (const Step& step :
         {Step{"5", "5"}, Step{"6", "56"}, Step{"555", "555"}, Step{"12", "55512"}}) {
        EXPECT_TRUE(rx->HandlePacket(TextReport(kdp::cmd::DIAL, step.echo, 44)));
        EXPECT_EQ(LastNumber(), step.last) << step.echo;
        // Unlike the last number, the dial buffer holds just the latest echo.
        EXPECT_EQ(rx->DialBuffer(), step.echo);
    }
    // Waits until all four events have arrived before the list is compared. The echo that replaced
    // the number raises the same event as those that extend it.
    ASSERT_TRUE(events->WaitForData(4));
    EXPECT_EQ(events->Data(), std::vector<EPropertyOrd>(4, PRP_DIAL));
    // The unit raises each echo as well.
    auto unitEvents = record(unit.get());
    rx->HandlePacket(TextReport(kdp::cmd::DIAL, "7", 44));
    EXPECT_EQ(unitEvents->Data(), std::vector<EPropertyOrd>{PRP_DIAL});

    // The last number never grows past 44 characters.
    rx->HandlePacket(TextReport(kdp::cmd::DIAL, std::string(44, '1'), 44));
    // Adding "22" would make 46 characters. The echo is dropped as a whole, not cut to fit, so the
    // 44 ones stay as they were.
    for (int i = 0; i < 3; ++i) rx->HandlePacket(TextReport(kdp::cmd::DIAL, "22", 44));
    EXPECT_EQ(LastNumber(), std::string(44, '1'));
    EXPECT_TRUE(rx->IsDataValid());
    // An echo beyond the dial characters leaves the last number alone.
    rx->HandlePacket(TextReport(kdp::cmd::DIAL, "9x", 44));
    EXPECT_EQ(LastNumber(), std::string(44, '1'));
    // Echoes that do not fit or cannot be dialled are passed over without an error being raised.
    EXPECT_TRUE(unit->asyncErrors.empty());
}

TEST_F(TelcoRxTest, TheCallClockFollowsOffHookAndStrictCallDurations) {
    // Starts at a value no duration has, so a getter that wrote nothing would be noticed.
    std::int32_t seconds = -1;
    rx->get_CallDuration(&seconds);
    EXPECT_EQ(seconds, 0);
    EXPECT_TRUE(rx->HandlePacket(Report(kdp::cmd::TE, 1)));  // off hook
    // With the manual clock the ten seconds pass at once and are counted exactly.
    clock.advance(10s);
    rx->get_CallDuration(&seconds);
    EXPECT_EQ(seconds, 10);
    EXPECT_FALSE(rx->HandlePacket(TextReport(kdp::cmd::CALLDUR, "01:02:03", 8)));  // never taken
    rx->get_CallDuration(&seconds);
    // One hour, two minutes and three seconds make 3600 + 120 + 3 = 3723. The reported duration
    // replaces the ten seconds counted so far, even though HandlePacket answered false.
    EXPECT_EQ(seconds, 3723);
    clock.advance(2s);
    // Each text breaks the HH:MM:SS form in another way: single digits, a letter, wrong
    // separators, 60 minutes, no separators at all. The clock goes on from 3723, two seconds
    // later, so 3725 has to remain.
    for (const char* bad : {"1:2:3", "01:02:3x", "01-02-03", "01:60:00", "0102030405"}) {
        rx->HandlePacket(TextReport(kdp::cmd::CALLDUR, bad, 8));
        rx->get_CallDuration(&seconds);
        EXPECT_EQ(seconds, 3725) << bad;
    }
    // An echo of the line still off hook leaves the clock alone.
    rx->HandlePacket(Report(kdp::cmd::TE, 1));
    // A restart of the clock by the repeated report would show as 0 here.
    rx->get_CallDuration(&seconds);
    EXPECT_EQ(seconds, 3725);
    // Following the unit's own line reports is not a change to the settings, so the block stays
    // unmodified.
    EXPECT_FALSE(rx->OwnDirty());
    // Back on hook ends the call and the duration returns to 0.
    rx->HandlePacket(Report(kdp::cmd::TE, 0));
    rx->get_CallDuration(&seconds);
    EXPECT_EQ(seconds, 0);
    // A put that takes the line off hook starts the clock.
    ASSERT_EQ(rx->put_TelcoEnable(TGL_TOGGLE), platform::com::S_OK);
    clock.advance(5s);
    rx->get_CallDuration(&seconds);
    EXPECT_EQ(seconds, 5);
    // The one packet is from the put, so none of the reports above was sent back to the unit. Its
    // value is 1, the settled state, and not the toggle.
    ASSERT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(unit->sent[0].packet->GetCommand(), kdp::cmd::TE);
    EXPECT_EQ(unit->sent[0].packet->GetValue(), 1);
}

TEST_F(TelcoRxTest, DocumentsAndPastesNeverCarryTheLineState) {
    // Puts the line off hook first, since the checks below would prove nothing with a byte that is
    // already 0.
    rx->HandlePacket(Report(kdp::cmd::TE, 1));
    ASSERT_EQ(Field("TelcoEnable"), 1);
    std::vector<std::uint8_t> saved = rx->StreamOf(CTANDUBaseObj::kDocumentMode);
    ASSERT_EQ(saved.size(), kTelcoRxSettingsSize);
    EXPECT_EQ(saved[kTelcoRxOffHookOffset], 0);
    // The byte is cleared in the saved copy alone. The live record must keep it, or saving a
    // document would alter a running call.
    EXPECT_EQ(Field("TelcoEnable"), 1);

    // Opening it (with a new label) keeps the line off hook.
    std::memcpy(saved.data() + 4, "Desk", 5);
    auto document = std::make_shared<CMemObjCollection>();
    // Saving gives a block object of the right kind, and AttachData then puts the edited bytes in.
    // It is moved into the document and must not be used after that.
    auto block = rx->SaveToMemObj(nullptr, CTANDUBaseObj::kDocumentMode);
    block->AttachData(saved);
    document->AddHead(std::move(*block));
    document->IsLoaded(1);
    rx->LoadFromDocument(0, 0, document);
    EXPECT_EQ(rx->RecordBytes()[4], 'D');
    EXPECT_EQ(Field("TelcoEnable"), 1);
    // The new label is announced to the unit exactly once.
    EXPECT_EQ(unit->Notices("name 17 1 Desk").size(), 1u);
}

TEST_F(TelcoRxTest, APasteKeepsTheLineStateAndAnnouncesTheLabel) {
    auto clipboard = std::make_shared<CMemObjCollection>();
    // Install hands back the clipboard that was there before, which the end of the test puts back
    // for the tests that follow.
    auto previous = ObjectClipboard::Install(clipboard);
    // Copied before the rename and before the line goes off hook, so the clipboard holds the
    // default label and an on-hook state. Both differ from the block at the time of the paste.
    ASSERT_EQ(rx->Copy(platform::com::VARIANT_FALSE, platform::com::VARIANT_TRUE),
              platform::com::S_OK);
    ASSERT_EQ(rx->put_Name(platform::decodeCp1252("Hall")), platform::com::S_OK);
    rx->HandlePacket(Report(kdp::cmd::TE, 1));
    // Drops the packet and the notice of the rename, leaving just what the paste causes.
    unit->Clear();
    ASSERT_EQ(rx->Paste(platform::com::VARIANT_FALSE), platform::com::S_OK);
    EXPECT_EQ(Field("TelcoEnable"), 1);
    EXPECT_EQ(unit->Notices("name 17 1 Telco RX").size(), 1u);
    // Connected: the pasted record goes out whole, still off hook.
    ASSERT_FALSE(unit->sent.empty());
    const auto& sent = *unit->sent[0].packet;
    EXPECT_EQ(sent.GetCommand(), kdp::cmd::PUTGET);
    // The state is a single byte, so swapping to network order leaves it at the same offset.
    EXPECT_EQ(sent.GetData()[kTelcoRxOffHookOffset], 1);
    // The clipboard is shared beyond this test, so the earlier one goes back in place.
    ObjectClipboard::Install(previous);
}

TEST_F(TelcoRxTest, RecordsFromTheUnit) {
    auto events = record(rx.get());
    auto unitEvents = record(unit.get());
    // Too short: ignored; the quality is set all the same.
    EXPECT_TRUE(rx->HandlePacket(PutGetReply(123, [](std::uint8_t* r) { Write(r, "Gain", 100); })));
    EXPECT_EQ(Field("Gain"), 0);
    EXPECT_EQ(rx->OwnQuality(), QUALITY_CURRENT_ERROR);

    // The length is right this time, but 1001 is one above the highest hook length. The record is
    // refused as a whole, and the unit gets an error in place of a change.
    EXPECT_TRUE(
        rx->HandlePacket(PutGetReply(124, [](std::uint8_t* r) { Write(r, "HookLength", 1001); })));
    EXPECT_EQ(unit->asyncErrors,
              std::vector<std::string>{"-110 Channel:1 Group:R Invalid Telco object"});
    EXPECT_EQ(Field("HookLength"), 100);

    // Online the off-hook byte comes in; the unit raises the change too.
    EXPECT_TRUE(rx->HandlePacket(PutGetReply(124, [](std::uint8_t* r) {
        Write(r, "TelcoEnable", 1);
        Write(r, "AutoDisconnect", 0);
    })));
    EXPECT_EQ(Field("TelcoEnable"), 1);
    EXPECT_EQ(Field("AutoDisconnect"), 0);
    // One PRP_ALL stands for the whole record, although two fields changed. The two refused
    // records before it raised nothing.
    EXPECT_EQ(events->Data(), std::vector<EPropertyOrd>{PRP_ALL});
    EXPECT_EQ(unitEvents->Data(), std::vector<EPropertyOrd>{PRP_ALL});
    EXPECT_EQ(rx->OwnQuality(), QUALITY_DEFAULT);
    // The same record again changes nothing.
    EXPECT_TRUE(rx->HandlePacket(PutGetReply(124, [](std::uint8_t*) {})));
    // Still one event, because the reply held the bytes the block already had.
    EXPECT_EQ(events->Data().size(), 1u);

    // Offline (a preset applied without the unit) the call state stays as it is.
    unit->refuse = true;
    // Offline, both TelcoEnable and AutoDisconnect keep their held values. Nothing else differs in
    // this reply, so there is no event either.
    EXPECT_TRUE(rx->HandlePacket(PutGetReply(124, [](std::uint8_t* r) {
        Write(r, "TelcoEnable", 0);
        Write(r, "AutoDisconnect", 3);
    })));
    EXPECT_EQ(Field("TelcoEnable"), 1);
    EXPECT_EQ(Field("AutoDisconnect"), 0);
    EXPECT_EQ(events->Data().size(), 1u);
    // Here RingerSel differs as well. The record is taken in with the new ringer, while the line
    // state still stays off hook.
    EXPECT_TRUE(rx->HandlePacket(PutGetReply(124, [](std::uint8_t* r) {
        Write(r, "TelcoEnable", 0);
        Write(r, "RingerSel", 3);
    })));
    EXPECT_EQ(Field("TelcoEnable"), 1);
    EXPECT_EQ(Field("RingerSel"), 3);
}

TEST_F(TelcoRxTest, RequestsAskForTheRecordAndTheCallsDuration) {
    // The label is part of the record and has no request of its own here, so asking for the name
    // sends nothing.
    rx->RequestFromUnit(PRP_NAME);
    EXPECT_TRUE(unit->sent.empty());
    rx->RequestFromUnit(PRP_ALL);
    // Two requests, because the duration of a call is not part of the record and has to be asked
    // for separately.
    ASSERT_EQ(unit->sent.size(), 2u);
    EXPECT_EQ(unit->sent[0].packet->GetCommand(), kdp::cmd::PUTGET);
    EXPECT_EQ(unit->sent[1].packet->GetCommand(), kdp::cmd::CALLDUR);
    EXPECT_TRUE(unit->sent[1].packet->IsRequest());
    EXPECT_EQ(unit->sent[1].packet->GetGroup(), 17u);
    EXPECT_EQ(rx->OwnQuality(), QUALITY_PENDING_DOWN);
    // Empty replies ask again a few times only.
    for (int i = 0; i < 5; ++i)
        rx->HandlePacket(
            std::shared_ptr<kdp::CKDPBinPacket>(kdp::NewKDPPutGetBlock(1, 17, 0, nullptr, 0, 384)));
    // Each repeat asks for both again, which gives two packets per counted reply on top of the
    // first two. The five replies must outnumber kMaxEmptyReplies for the limit, and the error
    // quality after it, to show.
    EXPECT_EQ(unit->sent.size(), 2u + 2u * CCOMTANDUTelcoRx::kMaxEmptyReplies);
    EXPECT_EQ(rx->OwnQuality(), QUALITY_CURRENT_ERROR);
}

TEST_F(TelcoRxTest, ReportsMetersAndTheRingCycle) {
    auto events = record(rx.get());
    auto unitEvents = record(unit.get());
    EXPECT_TRUE(rx->HandlePacket(Report(kdp::cmd::RING, 1)));
    EXPECT_TRUE(rx->HandlePacket(Report(kdp::cmd::RING, 1)));  // unchanged
    // Set to the other state first, so that RC_BEGIN can only come from the getter.
    ERingCycle cycle = RC_STOP;
    rx->get_RingCycle(&cycle);
    EXPECT_EQ(cycle, RC_BEGIN);
    // Two reports gave one event: the second changed nothing and stayed silent, though it was
    // still answered with true.
    EXPECT_EQ(unitEvents->Data(), std::vector<EPropertyOrd>{PRP_RING});
    // The word arrives unsigned and has to be read as signed again: 0xFED4 is -300, a gain of
    // -3.00.
    EXPECT_TRUE(rx->HandlePacket(Report(kdp::cmd::GAIN, static_cast<std::uint16_t>(-300))));
    EXPECT_EQ(Field("Gain"), -300);
    EXPECT_EQ(unit->Notices("volume 1 17").size(), 1u);
    // The value 2 flips the held state, and TNLP is 1 by default, so it becomes 0.
    EXPECT_TRUE(rx->HandlePacket(Report(kdp::cmd::TNLP, 2)));  // toggles
    EXPECT_EQ(Field("TNLP"), 0);
    // Unlike the line reports in the call clock test, a changed setting marks the block as
    // modified.
    EXPECT_TRUE(rx->OwnDirty());
    auto broadcast = Report(kdp::cmd::MUTE, 1);
    // Channel 255 addresses all channels. The block applies the mute but answers false, where it
    // answers true to a report for its own channel.
    broadcast->SetAddress(255, 17, 1);
    EXPECT_FALSE(rx->HandlePacket(broadcast));
    EXPECT_EQ(Field("Mute"), 1);
    EXPECT_EQ(unit->Notices("mute 1 17").size(), 1u);

    EOnOffToggle status = TGL_ON;
    // The input meter does not belong to this block, and both the get and the put refuse it with
    // the same text.
    EXPECT_NE(rx->get_MeterStatus(MT_INPUT, &status), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Invalid Meter Type.");
    EXPECT_NE(rx->put_MeterStatus(MT_INPUT, TGL_ON), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Invalid Meter Type.");
    unit->Clear();
    ASSERT_EQ(rx->put_MeterStatus(MT_POSTGAIN, TGL_ON), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(unit->sent[0].packet->GetCommand(), kdp::cmd::LVLREPORT);
    // Switching on a meter that is already on must not count again, so the usage stays at 1.
    ASSERT_EQ(rx->put_MeterStatus(MT_POSTGAIN, TGL_ON), platform::com::S_OK);
    EXPECT_EQ(unit->meterUsage, 1);
    unit->refuse = true;
    // With the unit refusing packets, the change cannot be sent and the put fails instead of
    // passing in silence.
    EXPECT_NE(rx->put_MeterStatus(MT_POSTGAIN, TGL_OFF), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Unknown Error");
}

TEST_F(TelcoRxTest, CallMembersAnswerThroughDispatch) {
    using platform::com::InvokeKind;
    using platform::com::Variant;
    std::array<Variant, 1> number{Variant(u"0049301234")};
    // The number has to arrive whole as the text argument of the packet, leading zeros included.
    ASSERT_EQ(rx->Invoke(21, InvokeKind::PropertyPut, number, nullptr), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(unit->sent[0].packet->GetArgText(1, 44), "0049301234");
    std::span<Variant> none;
    ASSERT_EQ(rx->Invoke(22, InvokeKind::Method, none, nullptr), platform::com::S_OK);
    EXPECT_EQ(unit->sent.back().packet->GetCommand(), kdp::cmd::HOOK);
    Variant result;
    ASSERT_EQ(rx->Invoke(25, InvokeKind::PropertyGet, none, &result), platform::com::S_OK);
    // No call is running, so the duration is 0, and it comes back as a 32-bit integer.
    EXPECT_EQ(result, Variant(std::int32_t{0}));
    // The meter property is indexed, so even the get takes an argument: the type of meter asked
    // for.
    std::array<Variant, 1> meter{Variant(MT_POSTGAIN)};
    ASSERT_EQ(rx->Invoke(24, InvokeKind::PropertyGet, meter, &result), platform::com::S_OK);
    // The meter was not switched on in this test, so its status is off.
    EXPECT_EQ(result, Variant(TGL_OFF));
}

}  // namespace
}  // namespace blocks_test
