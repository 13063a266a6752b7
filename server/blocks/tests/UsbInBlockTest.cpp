/*
 * Drives one USB input block from both sides and checks what comes out. Calls to its members end
 * as packets in the stub unit's sent list, while packets passed to HandlePacket change the block's
 * 86-byte record, raise events and leave notices or errors with the stub. The helpers build
 * packets for channel 1 and group 29, the address the block answers to, and read the record back
 * by field name. Within a test the order of steps matters, since sent packets, notices and events
 * pile up until they are cleared.
 */
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/text/Utf.h"
#include "server/blocks/TANDUUsbIn.h"
#include "server/blocks/tests/BlockFixture.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace blocks_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

class UsbInTest : public BlockTest {
  protected:
    // Declared before the block and so destroyed after it. TearDown takes the block out of the
    // unit while both still exist.
    ComPtr<ComObject<ParentUnitStub>> unit = make<ParentUnitStub>();
    ComPtr<ComObject<CCOMTANDUUsbIn>> usb = make<CCOMTANDUUsbIn>();

    // The dirty flag is cleared last, so a flag seen later comes from the test's own steps and not
    // from placing the block or setting its channel.
    void SetUp() override {
        BlockTest::SetUp();
        unit->AddChild(usb.get(), 1, 1);
        usb->SetChannel(1);
        usb->SetDirty(false);
    }
    void TearDown() override {
        unit->RemoveChild(usb.get());
        BlockTest::TearDown();
    }
    // The block with a link: the request it sends on connecting is dropped.
    void Connect() {
        usb->SetHasComm(1);
        unit->Clear();
    }
    // Gives the stored integer, not the value a client sees: a gain of 3 dB reads as 300. The
    // record is kept in a local because the codec reads through a raw pointer into it.
    std::int64_t Field(const char* name) {
        const auto record = usb->RecordBytes();
        return rows::RecordCodec::Read(*UsbInSettingsDescriptor().Find(name), record.data());
    }
    std::string Text(const char* name) {
        const auto record = usb->RecordBytes();
        return rows::RecordCodec::ReadText(*UsbInSettingsDescriptor().Find(name), record.data());
    }
    // Builds a report as it would come from the unit. The value travels in the address word beside
    // channel and group; arg1 is written just for commands with room for a second argument and is
    // dropped for the others.
    static std::shared_ptr<kdp::CKDPBinPacket> Report(std::uint16_t command, std::uint16_t value,
                                                      std::uint32_t arg1 = 0) {
        auto packet = std::shared_ptr<kdp::CKDPBinPacket>(kdp::NewKDPCommand(command, 0));
        packet->SetAddress(1, 29, value);
        if (packet->GetArgCount() > 1) packet->SetArg(1, arg1);
        return packet;
    }
    // The text starts at argument 1, after the address word, in a field of 44 characters, the same
    // place Dial uses when it sends.
    static std::shared_ptr<kdp::CKDPBinPacket> DialEcho(const std::string& text) {
        auto packet = Report(kdp::cmd::ZDIAL, 0);
        packet->SetArgText(1, text, 44);
        return packet;
    }
    // A record in network order as the unit sends it.
    static Bytes UnitRecord(std::int16_t gain, std::uint8_t call = 0) {
        Bytes record(kUsbInSettingsSize);
        InitUsbInSettings(record.data());
        // Written while the record is still in host order; the swap below then turns it with the
        // other multi-byte fields. Writing it after the swap would leave the gain in the wrong
        // byte order.
        rows::RecordCodec::Write(*UsbInSettingsDescriptor().Find("Gain"), record.data(), gain);
        // Byte 40 is the one read back as TelcoEnable.
        record[40] = call;
        SwapUsbInSettings(record.data());
        return record;
    }
    // The data goes out as given, so callers pass it in network order already. The value word is 0
    // here; a test that needs a failed exchange overwrites it with 0xFFFF.
    static std::shared_ptr<kdp::CKDPBinPacket> PutGetReply(const Bytes& data) {
        return std::shared_ptr<kdp::CKDPBinPacket>(
            kdp::NewKDPPutGetBlock(1, 29, 0, data.data(), data.size(), 384));
    }
};

TEST_F(UsbInTest, TheRecordGoesOutInNetworkOrderWithItsDefaults) {
    usb->SendProperty(PRP_ALL);
    ASSERT_EQ(unit->sent.size(), 1u);
    const auto& packet = *unit->sent[0].packet;
    EXPECT_EQ(packet.GetCommand(), kdp::cmd::PUTGET);
    EXPECT_EQ(packet.GetChannel(), 1);
    EXPECT_EQ(packet.GetGroup(), 29u);
    Bytes expected(86, 0);
    // The record opens with its own size as a four-byte number, high byte first: 86 gives 0, 0, 0,
    // 86. The label follows from byte 4 and the rest is zero.
    expected[3] = 86;
    const std::string label = "Usb RX";
    std::copy(label.begin(), label.end(), expected.begin() + 4);
    EXPECT_EQ(Bytes(packet.GetData(), packet.GetData() + packet.GetDataLength()), expected);
    // Documents hold the record as held (host order).
    Bytes held = expected;
    // The same swap serves both directions: UnitRecord uses it from host to network order, and
    // here it turns the expected bytes back to host order.
    SwapUsbInSettings(held.data());
    EXPECT_EQ(usb->StreamOf(CTANDUBaseObj::kDocumentMode), held);
    EXPECT_TRUE(usb->IsDataValid());
}

TEST_F(UsbInTest, AGainPutIsARelativeStepAndTheHeldGainWaitsForTheUnit) {
    ASSERT_EQ(usb->put_Gain(1.5f), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 1u);
    const auto& packet = *unit->sent[0].packet;
    EXPECT_EQ(packet.GetCommand(), kdp::cmd::GAIN);
    // Gains travel in hundredths of a dB, so 1.5 becomes 150.
    EXPECT_EQ(packet.GetValue(), 150);
    EXPECT_TRUE(packet.IsRelative());
    const Bytes& frame = unit->sent[0].frame;
    // The last four bytes are the address word: channel 1, group 29, then the value with its high
    // byte first.
    EXPECT_EQ(Bytes(frame.end() - 4, frame.end()), (Bytes{1, 29, 0, 150}));
    float gain = 1;
    usb->get_Gain(&gain);
    // Sending a step does not touch the record. The gain stays at 0 until the unit reports the
    // result, so the block never shows a level the unit has not confirmed.
    EXPECT_EQ(gain, 0.0f);

    ASSERT_EQ(usb->put_Gain(-1.125f), platform::com::S_OK);  // half away from zero
    // -1.125 has an exact binary form, so the product is a true half, -112.5, and tests the
    // rounding. As an unsigned word -113 reads 65423, hence the cast.
    EXPECT_EQ(unit->sent.back().packet->GetValue(), static_cast<std::uint16_t>(-113));
    EXPECT_NE(usb->put_Gain(2.5f), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between -2.00 and 2.00.");
    // Still the two accepted steps: a value out of range is refused before a packet is made.
    EXPECT_EQ(unit->sent.size(), 2u);

    // The unit's report of where the step took it.
    auto events = record(usb.get());
    // A report carries the absolute gain, unlike the step sent above: 150 sets 1.5 dB and is not
    // added to anything.
    EXPECT_TRUE(usb->HandlePacket(Report(kdp::cmd::GAIN, 150)));
    usb->get_Gain(&gain);
    EXPECT_EQ(gain, 1.5f);
    ASSERT_TRUE(events->WaitForData(1));
    EXPECT_EQ(unit->Notices("volume"), std::vector<std::string>{"volume 1 29"});
}

TEST_F(UsbInTest, EverySendRaisesItsOrdinalTakenOrNot) {
    auto events = record(usb.get());
    ASSERT_EQ(usb->ReDial(), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(unit->sent[0].packet->GetCommand(), kdp::cmd::ZREDIAL);
    // From here the stub turns packets down. SpeedDial still answers S_OK, raises its event and
    // keeps the index, in contrast to put_MeterStatus, which returns an error when the packet is
    // not taken.
    unit->refuse = true;
    ASSERT_EQ(usb->SpeedDial(20), platform::com::S_OK);
    EXPECT_EQ(events->Data(), (std::vector<EPropertyOrd>{PRP_REDIAL, PRP_SPEEDDIAL}));
    // These notices name the group first, then the channel, then the ordinal. Volume and mute
    // notices put the channel before the group.
    EXPECT_EQ(unit->Notices("property"),
              (std::vector<std::string>{"property 29 1 93", "property 29 1 92"}));
    EXPECT_EQ(usb->SpeedDialIndex(), 20);
}

TEST_F(UsbInTest, DialingChecksTheTextAndSendsItFromArgumentOne) {
    struct Case {
        std::string text;
        const char* refusal;
    };
    // A null refusal marks a text that must go out. The 45 and 44 character rows sit on both sides
    // of the limit, and 12e fails on its last character alone.
    const Case cases[] = {
        {std::string(45, '1'), "Dial Value must be 1-44 characters."},
        {std::string(44, '1'), nullptr},
        {"", nullptr},
        {"12A#*,", nullptr},
        {"12e", "DTMF Values must be 0-9, #, *, or comma."},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so the packet count speaks for this text only.
        unit->Clear();
        const HRESULT result = usb->Dial(platform::decodeCp1252(c.text));
        if (c.refusal != nullptr) {
            EXPECT_NE(result, platform::com::S_OK) << c.text;
            EXPECT_EQ(LastErrorText(), c.refusal) << c.text;
            EXPECT_TRUE(unit->sent.empty()) << c.text;
            continue;
        }
        ASSERT_EQ(result, platform::com::S_OK) << c.text;
        ASSERT_EQ(unit->sent.size(), 1u) << c.text;
        EXPECT_EQ(unit->sent[0].packet->GetCommand(), kdp::cmd::ZDIAL);
        EXPECT_EQ(unit->sent[0].packet->GetArgText(1, 44), c.text);
        // The size is the same for short and long texts: 12 bytes of header, then one address word
        // and 44 bytes of text, which make 12 words or 48 bytes.
        EXPECT_EQ(unit->sent[0].frame.size(), 12u + 12 * 4);
    }
    // 21 and 0 are the nearest values outside the range; 20 is accepted in the test above.
    EXPECT_NE(usb->SpeedDial(21), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Index must be between 1 and 20.");
    EXPECT_NE(usb->SpeedDial(0), platform::com::S_OK);
}

TEST_F(UsbInTest, DialEchoesBuildTheLastNumber) {
    struct Step {
        const char* echo;  // null: the call starts (ZTE on)
        const char* last;
    };
    // The steps share one block, so each expected text depends on the rows before it. After the
    // call starts, 5 replaces the 9 instead of making 95, and 6 is then appended. The echo 555
    // takes the place of 56, and 7 is appended to that.
    const Step steps[] = {
        {"9", "9"},
        {nullptr, "9"},
        {"5", "5"},
        {"6", "56"},
        {"555", "555"},
        {"7", "5557"},
        // Beyond the dial characters: the last number stays a number the record holds.
        {"9x", "5557"},
        {"A-1", "5557"},
    };
    for (const Step& step : steps) {
        if (step.echo == nullptr) {
            EXPECT_TRUE(usb->HandlePacket(Report(kdp::cmd::ZTE, 1)));
        } else {
            EXPECT_TRUE(usb->HandlePacket(DialEcho(step.echo)));
            // The dial buffer takes the echo as it came, even 9x, which the last number turns
            // away.
            EXPECT_EQ(usb->DialBuffer(), step.echo);
        }
        EXPECT_EQ(Text("LastNumber"), step.last) << (step.echo ? step.echo : "call");
    }
    // The last number never grows past 44 characters.
    for (int i = 0; i < 30; ++i) usb->HandlePacket(DialEcho("12"));
    EXPECT_EQ(Text("LastNumber").size(), 44u);
    EXPECT_TRUE(usb->IsDataValid());
}

TEST_F(UsbInTest, RecordsFromTheUnitAreCheckedAndAFailedReplyIsNoInvalidRecord) {
    Connect();
    // Recording starts after Connect, so the events seen below come from the replies.
    auto events = record(usb.get());
    // Too short: nothing changes.
    Bytes shortBlock = UnitRecord(300);
    // One byte less than the 86 of a full record. The packet still counts as handled, but its gain
    // of 300 must not reach the record.
    shortBlock.resize(85);
    EXPECT_TRUE(usb->HandlePacket(PutGetReply(shortBlock)));
    EXPECT_EQ(Field("Gain"), 0);

    EXPECT_TRUE(usb->HandlePacket(PutGetReply(UnitRecord(300))));
    EXPECT_EQ(Field("Gain"), 300);
    EXPECT_EQ(usb->OwnQuality(), QUALITY_CURRENT);
    ASSERT_TRUE(events->WaitForData(1));
    EXPECT_EQ(events->Data(), std::vector<EPropertyOrd>{PRP_ALL});

    // 13 dB is beyond the record's range: dropped and reported.
    EXPECT_TRUE(usb->HandlePacket(PutGetReply(UnitRecord(1300))));
    // The held 300 survives: a record is checked as a whole before it replaces anything, so a bad
    // one leaves no partial change.
    EXPECT_EQ(Field("Gain"), 300);
    EXPECT_EQ(unit->asyncErrors,
              std::vector<std::string>{"-110 Channel:1 Group:W Invalid USB in object"});
    EXPECT_EQ(usb->OwnQuality(), QUALITY_CURRENT_ERROR);

    // A reply with the value word -1 marks the exchange failed and reports nothing.
    usb->HandlePacket(PutGetReply(UnitRecord(300)));
    auto failed = PutGetReply(Bytes(86, 0));
    failed->SetAddress(1, 29, 0xFFFF);
    EXPECT_TRUE(usb->HandlePacket(failed));
    EXPECT_EQ(usb->OwnQuality(), QUALITY_CURRENT_ERROR);
    EXPECT_EQ(unit->asyncErrors.size(), 1u);
    // The failed reply carried a full-sized block with a gain of 0. The gain still being 300 shows
    // that its data was not used.
    EXPECT_EQ(Field("Gain"), 300);

    // Empty replies are asked again a few times, then the exchange counts as failed.
    unit->Clear();
    usb->HandlePacket(PutGetReply(UnitRecord(300)));
    // Five empty replies lead to just kMaxEmptyReplies new requests. Without that limit a unit
    // answering with nothing would be asked forever.
    for (int i = 0; i < 5; ++i) usb->HandlePacket(PutGetReply({}));
    EXPECT_EQ(unit->sent.size(), static_cast<std::size_t>(CCOMTANDUUsbIn::kMaxEmptyReplies));
    EXPECT_TRUE(unit->sent[0].packet->IsRequest());
    EXPECT_EQ(usb->OwnQuality(), QUALITY_CURRENT_ERROR);
}

TEST_F(UsbInTest, ARecordStartingACallStartsANewLastNumber) {
    usb->HandlePacket(DialEcho("1"));
    // A call can start through a whole record with byte 40 set, not just through a ZTE report, and
    // the next echo has to begin a new number in this case too.
    usb->HandlePacket(PutGetReply(UnitRecord(0, 1)));
    EXPECT_EQ(Field("TelcoEnable"), 1);
    usb->HandlePacket(DialEcho("4"));
    EXPECT_EQ(Text("LastNumber"), "4");
}

TEST_F(UsbInTest, DocumentsNeverCarryTheCallAndLeaveItAsItIs) {
    // mkdtemp writes the chosen name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/usbin-documents-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    const platform::UString path = platform::utf8ToUtf16(folder + "/usb.doc");

    ASSERT_EQ(usb->put_TelcoEnable(TGL_ON), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(unit->sent[0].packet->GetCommand(), kdp::cmd::ZTE);
    const Bytes stream = usb->StreamOf(CTANDUBaseObj::kDocumentMode);
    // The call is on in the block at this point, yet its byte in the stream is 0.
    EXPECT_EQ(stream.at(40), 0);
    ASSERT_EQ(usb->SaveDocument(path, platform::com::VARIANT_TRUE), platform::com::S_OK);
    EOnOffToggle call = TGL_OFF;
    // Saving leaves the running call on; the zero belongs to the stream and not to the live
    // record.
    usb->get_TelcoEnable(&call);
    EXPECT_EQ(call, TGL_ON);

    // Opening it changes the label but not the call, whichever way the call went.
    auto other = make<CCOMTANDUUsbIn>();
    unit->AddChild(other.get(), 1, 1);
    other->SetChannel(1);
    // Call and label both differ from the document, which holds call 0 and the label Usb RX. After
    // opening, the label must follow the document and the call must not.
    ASSERT_EQ(other->put_TelcoEnable(TGL_ON), platform::com::S_OK);
    ASSERT_EQ(other->put_Name(u"Changed"), platform::com::S_OK);
    ASSERT_EQ(other->OpenDocument(path, platform::com::VARIANT_TRUE), platform::com::S_OK);
    platform::UString name;
    other->get_Name(&name);
    EXPECT_EQ(name, u"Usb RX");
    other->get_TelcoEnable(&call);
    EXPECT_EQ(call, TGL_ON);
    // TearDown removes just the fixture's own block, so this one has to leave the unit before its
    // pointer goes out of scope.
    unit->RemoveChild(other.get());
    std::filesystem::remove_all(folder);
}

TEST_F(UsbInTest, MetersAreSwitchedOnceAndCountedWithTheUnit) {
    EOnOffToggle status = TGL_ON;
    EXPECT_NE(usb->get_MeterStatus(MT_OUTPUT, &status), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Invalid Meter Type.");
    EXPECT_NE(usb->put_MeterStatus(MT_OUTPUT, TGL_ON), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Invalid Meter Type.");
    EXPECT_NE(usb->put_MeterStatus(MT_INPUT, static_cast<EOnOffToggle>(3)), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between OFF(0) and TOGGLE(2).");

    // Not taken: refused, and the flag stays off so a later put asks again.
    unit->refuse = true;
    EXPECT_NE(usb->put_MeterStatus(MT_POSTGAIN, TGL_ON), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Unknown Error");
    unit->refuse = false;
    ASSERT_EQ(usb->put_MeterStatus(MT_POSTGAIN, TGL_ON), platform::com::S_OK);
    // One packet, the accepted one: a packet the stub refuses is not kept in its list.
    ASSERT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(unit->sent[0].packet->GetCommand(), kdp::cmd::LVLREPORT);
    EXPECT_EQ(unit->sent[0].packet->GetValue(), MT_POSTGAIN);
    // The meter type is the value and the switch is argument 1, with 1 for on.
    EXPECT_EQ(unit->sent[0].packet->GetArg(1), 1u);
    usb->get_MeterStatus(MT_POSTGAIN, &status);
    EXPECT_EQ(status, TGL_ON);

    // The unit's echo counts the first user; a meter report goes to the client and unit.
    EXPECT_TRUE(usb->HandlePacket(Report(kdp::cmd::LVLREPORT, MT_POSTGAIN, 1)));
    EXPECT_EQ(unit->meterUsage, 1);
    auto events = record(usb.get());
    EXPECT_TRUE(
        usb->HandlePacket(Report(kdp::cmd::LVL, MT_POSTGAIN, static_cast<std::uint32_t>(-1250))));
    ASSERT_EQ(events->Meters().size(), 1u);
    // Levels are signed hundredths of a dB carried in an unsigned argument: -1250 becomes -12.5
    // for the client, while the notice to the unit keeps the raw number.
    EXPECT_EQ(events->Meters()[0].second, -12.5f);
    EXPECT_EQ(unit->Notices("meter 1 29"), std::vector<std::string>{"meter 1 29 2 -1250"});
    EXPECT_TRUE(usb->HandlePacket(Report(kdp::cmd::LVLREPORT, MT_POSTGAIN, 0)));
    EXPECT_EQ(unit->meterUsage, 0);
}

TEST_F(UsbInTest, ReportsUpdateTheCallRingAndSpeedDialAndOthersAreLeft) {
    auto events = record(usb.get());
    EXPECT_TRUE(usb->HandlePacket(Report(kdp::cmd::ZRING, 1)));
    ERingCycle ring = RC_STOP;
    usb->get_RingCycle(&ring);
    EXPECT_EQ(ring, RC_BEGIN);
    EXPECT_TRUE(usb->HandlePacket(Report(kdp::cmd::ZSPEEDDIAL, 7)));
    EXPECT_EQ(usb->SpeedDialIndex(), 7);
    // Mute starts at 0, so the toggle value 2 turns it to 1.
    EXPECT_TRUE(usb->HandlePacket(Report(kdp::cmd::MUTE, 2)));  // toggles
    EXPECT_EQ(Field("Mute"), 1);
    // One event each for the ring, the speed dial and the mute.
    ASSERT_TRUE(events->WaitForData(3));
    EXPECT_TRUE(usb->OwnDirty());
    EXPECT_EQ(unit->Notices("mute"), std::vector<std::string>{"mute 1 29"});
    // Another channel, another group or another command is not this block's.
    auto other = Report(kdp::cmd::GAIN, 100);
    other->SetAddress(2, 29, 100);
    EXPECT_FALSE(usb->HandlePacket(other));
    other->SetAddress(1, 28, 100);
    EXPECT_FALSE(usb->HandlePacket(other));
    EXPECT_FALSE(usb->HandlePacket(Report(kdp::cmd::AGC, 1)));
    // A broadcast is taken but left for the others too.
    other->SetAddress(255, 29, 100);
    // The result false tells the caller to go on offering the packet to other blocks, although
    // this one has already taken the gain of 100.
    EXPECT_FALSE(usb->HandlePacket(other));
    EXPECT_EQ(Field("Gain"), 100);
}

}  // namespace
}  // namespace blocks_test
