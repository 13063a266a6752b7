/*
 * Checks the USB output block by calling its members and feeding it unit packets, then looking at
 * the stub unit's lists, the events and the 41-byte record. Gain steps wait for the unit's report
 * before the record changes, while the NOM switch changes it at once. Records arriving from the
 * unit and records read from a stream meet the same range rules, though at different moments: the
 * first are checked on arrival, the second when IsDataValid is asked. The helpers use channel 1
 * and group 28.
 */
#include <string>
#include <vector>

#include "server/blocks/TANDUUsbOut.h"
#include "server/blocks/tests/BlockFixture.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace blocks_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

class UsbOutTest : public BlockTest {
  protected:
    ComPtr<ComObject<ParentUnitStub>> unit = make<ParentUnitStub>();
    ComPtr<ComObject<CCOMTANDUUsbOut>> usb = make<CCOMTANDUUsbOut>();

    void SetUp() override {
        BlockTest::SetUp();
        // The unit type is set on the stub before the block joins it, and on the block as well;
        // the held block made later in a test needs its own call for the same reason.
        unit->unitType = 2;
        unit->AddChild(usb.get(), 1, 1);
        usb->SetUnitType(2);
        usb->SetChannel(1);
        usb->SetDirty(false);
    }
    void TearDown() override {
        unit->RemoveChild(usb.get());
        BlockTest::TearDown();
    }
    std::int64_t Field(const char* name) {
        const auto record = usb->RecordBytes();
        return rows::RecordCodec::Read(*UsbOutSettingsDescriptor().Find(name), record.data());
    }
    // A record in host order with the gain and NOM mode given.
    static Bytes Record(std::int16_t gain, std::uint8_t nom) {
        // -
        Bytes record(kUsbOutSettingsSize);
        InitUsbOutSettings(record.data(), 19);
        rows::RecordCodec::Write(*UsbOutSettingsDescriptor().Find("Gain"), record.data(), gain);
        // NOM is the last of the 41 bytes, and a single byte, so the later swap does not move it.
        record[40] = nom;
        return record;
    }
    // Takes host order and swaps its own copy, so the caller's bytes stay as they were and can be
    // compared later. A block already in network order must not be passed here.
    static std::shared_ptr<kdp::CKDPBinPacket> PutGetReply(Bytes data) {
        SwapUsbOutSettings(data.data());
        return std::shared_ptr<kdp::CKDPBinPacket>(
            kdp::NewKDPPutGetBlock(1, 28, 0, data.data(), data.size(), 384));
    }
};

TEST_F(UsbOutTest, TheRecordGoesOutInNetworkOrderWithItsDefaults) {
    usb->SendProperty(PRP_ALL);
    ASSERT_EQ(unit->sent.size(), 1u);
    const auto& packet = *unit->sent[0].packet;
    EXPECT_EQ(packet.GetCommand(), kdp::cmd::PUTGET);
    EXPECT_EQ(packet.GetChannel(), 1);
    EXPECT_EQ(packet.GetGroup(), 28u);
    Bytes expected(41, 0);
    // The size stands in front with its high byte first, 0, 0, 0, 41, then comes the label.
    expected[3] = 41;
    const std::string label = "Usb TX";
    std::copy(label.begin(), label.end(), expected.begin() + 4);
    // NOM is on by default, the one setting here that does not start at zero.
    expected[40] = 1;
    EXPECT_EQ(Bytes(packet.GetData(), packet.GetData() + packet.GetDataLength()), expected);
}

TEST_F(UsbOutTest, MembersSendStepsAndCheckedValuesWithoutEvents) {
    auto events = record(usb.get());
    // The limit itself is allowed: -2.0 goes out as -200, while -2.01 just below is refused. The
    // held gain stays 0, as the packet is a relative step and the unit has yet to report the
    // result.
    ASSERT_EQ(usb->put_Gain(-2.0f), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(unit->sent[0].packet->GetCommand(), kdp::cmd::GAIN);
    EXPECT_EQ(unit->sent[0].packet->GetValue(), static_cast<std::uint16_t>(-200));
    EXPECT_TRUE(unit->sent[0].packet->IsRelative());
    EXPECT_EQ(Field("Gain"), 0);
    EXPECT_NE(usb->put_Gain(-2.01f), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between -2.00 and 2.00.");

    // NOM starts at 1, so 0 is a real change and is sent. The toggle value 2 then inverts the held
    // 0 and gives 1.
    ASSERT_EQ(usb->put_NOM(0), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 2u);
    EXPECT_EQ(unit->sent[1].packet->GetCommand(), kdp::cmd::NOM);
    EXPECT_EQ(unit->sent[1].packet->GetValue(), 0);
    ASSERT_EQ(usb->put_NOM(2), platform::com::S_OK);  // toggles back on
    EXPECT_EQ(Field("NOM"), 1);
    EXPECT_NE(usb->put_NOM(7), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between OFF(0) and TOGGLE(2).");
    EXPECT_EQ(Field("NOM"), 1);
    // One gain step and two NOM changes. The refused 7 added no packet and left the held 1 alone.
    EXPECT_EQ(unit->sent.size(), 3u);
    EXPECT_TRUE(usb->IsDataValid());

    EOnOffToggle status = TGL_ON;
    EXPECT_NE(usb->get_MeterStatus(MT_OUTPUT, &status), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Outvalid Meter Type.");
    EXPECT_NE(usb->put_MeterStatus(MT_OUTPUT, TGL_ON), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Outvalid Meter Type.");
    ASSERT_EQ(usb->put_MeterStatus(MT_INPUT, TGL_ON), platform::com::S_OK);
    EXPECT_EQ(unit->sent.back().packet->GetCommand(), kdp::cmd::LVLREPORT);
    // None of the accepted puts above raised an event for the client, unlike the USB input block's
    // redial and speed dial, which raise theirs on sending.
    EXPECT_TRUE(events->Data().empty());
}

TEST_F(UsbOutTest, HeldAndReceivedRecordsAreCheckedAlike) {
    usb->SetHasComm(1);
    unit->Clear();
    auto events = record(usb.get());
    // Each record breaks one rule alone: the first has a gain of 13 dB with a valid NOM, the
    // second a valid gain with NOM 7. Either fault must be enough to have the record refused.
    for (const Bytes& bad : {Record(1300, 1), Record(0, 7)}) {
        // From the unit: dropped and reported.
        EXPECT_TRUE(usb->HandlePacket(PutGetReply(bad)));
        EXPECT_EQ(usb->OwnQuality(), QUALITY_CURRENT_ERROR);
        // Held: the record check refuses it as well.
        auto held = make<CCOMTANDUUsbOut>();
        held->SetUnitType(2);
        // Serialize takes a pointer to writable bytes, so it gets a copy and the original stays
        // fit for the comparison below.
        Bytes copy = bad;
        held->Serialize(CTANDUBaseObj::kRead, CTANDUBaseObj::kDocumentMode, copy.data(),
                        static_cast<std::int32_t>(copy.size()));
        // Reading a stream stores the bytes unchecked. The range check is a separate step, and
        // code that loads a record has to ask IsDataValid before relying on it.
        EXPECT_EQ(held->RecordBytes(), bad);
        EXPECT_FALSE(held->IsDataValid());
    }
    // One report for each bad record, so two equal lines.
    EXPECT_EQ(unit->asyncErrors,
              std::vector<std::string>(2, "-110 Channel:1 Group:D Invalid USB out object"));
    EXPECT_EQ(Field("Gain"), 0);

    // A record that differs in the NOM byte alone replaces the held one.
    EXPECT_TRUE(usb->HandlePacket(PutGetReply(Record(0, 0))));
    EXPECT_EQ(Field("NOM"), 0);
    EXPECT_EQ(usb->OwnQuality(), QUALITY_CURRENT);
    ASSERT_TRUE(events->WaitForData(1));
    // A single event: the two dropped records raised none. In the unit's notice PRP_ALL appears as
    // ordinal 0.
    EXPECT_EQ(events->Data(), std::vector<EPropertyOrd>{PRP_ALL});
    EXPECT_EQ(unit->Notices("property"), std::vector<std::string>{"property 28 1 0"});
    EXPECT_TRUE(usb->OwnDirty());

    // A reply with the value word -1 fails the exchange without a report.
    auto failed = PutGetReply(Record(0, 0));
    failed->SetAddress(1, 28, 0xFFFF);
    EXPECT_TRUE(usb->HandlePacket(failed));
    EXPECT_EQ(usb->OwnQuality(), QUALITY_CURRENT_ERROR);
    EXPECT_EQ(unit->asyncErrors.size(), 2u);
}

TEST_F(UsbOutTest, ReportsUpdateTheRecordAndTellTheUnit) {
    auto events = record(usb.get());
    auto report = [](std::uint16_t command, std::uint16_t value) {
        auto packet = std::shared_ptr<kdp::CKDPBinPacket>(kdp::NewKDPCommand(command, 0));
        packet->SetAddress(1, 28, value);
        return packet;
    };
    // -450 is -4.5 dB, beyond the 2 dB limit of put_Gain. That limit applies to a single step,
    // whereas a report gives the absolute level.
    EXPECT_TRUE(usb->HandlePacket(report(5, static_cast<std::uint16_t>(-450))));
    EXPECT_TRUE(usb->HandlePacket(report(12, 2)));
    // NOM starts at 1, so the toggle makes it 0 and the following report of 0 has nothing left to
    // change.
    EXPECT_TRUE(usb->HandlePacket(report(84, 2)));
    EXPECT_TRUE(usb->HandlePacket(report(84, 0)));  // equal: nothing
    EXPECT_EQ(Field("Gain"), -450);
    EXPECT_EQ(Field("Mute"), 1);
    EXPECT_EQ(Field("NOM"), 0);
    ASSERT_TRUE(events->WaitForData(3));
    EXPECT_EQ(unit->Notices("volume"), std::vector<std::string>{"volume 1 28"});
    EXPECT_EQ(unit->Notices("mute"), std::vector<std::string>{"mute 1 28"});
    // One property notice for each of the three changes; gain and mute add their own volume and
    // mute notices. The equal NOM report adds nothing.
    EXPECT_EQ(unit->Notices("property").size(), 3u);
    EXPECT_FALSE(usb->HandlePacket(report(1, 1)));
}

}  // namespace
}  // namespace blocks_test
