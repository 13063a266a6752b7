/*
 * Drives a whole Nimbra unit object through its COM members and through packets, with a fake
 * engine in place of the connection. Tests put values or feed in records and reports, then look at
 * the settings record, the child channels, the packets the engine kept in sent and the events the
 * sink gathered. Many compare the record byte for byte before and after, since a refused value
 * must leave no trace. Packets are mostly of interest only once engine_->comm is set, so tests
 * about sending set it first.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "server/units/TANDUNimbra.h"
#include "server/units/tests/UnitFixture.h"

namespace {

using namespace TANDUServeLib;
using platform::com::ComObject;
using platform::com::ComPtr;
using platform::com::HRESULT;
using platform::com::S_OK;

// Adds to the shared fixture what is particular to this model: its record type with the matching
// swap, and a copy of the events seen.
class NimbraUnitTest : public UnitFixture<CCOMTANDUNimbra> {
  protected:
    // The swap function goes along with the record because the tests fill it in host order while
    // the unit takes it in the order it travels in. A smaller size plays a record that arrives cut
    // short.
    void Receive(const NimbraUnitSettings& record, std::size_t size = sizeof(NimbraUnitSettings)) {
        UnitFixture::Receive(record, SwapNimbraUnitSettings, 0, size);
    }
    // Copies the list under the sink's lock, as events can be added from another thread while a
    // test counts them.
    std::vector<EPropertyOrd> Data() {
        std::lock_guard lock(sink_->mutex);
        return sink_->data;
    }
};

// A new unit differs from the bare default record in one byte: pod position 1 is already set to a
// pod. That is why microphones 1 to 3 are expected on a pod and 4 to 6 are not.
TEST_F(NimbraUnitTest, InitBuildsTheNimbrasBlocksWithPodOneInPlace) {
    NimbraUnitSettings expected;
    InitNimbraUnitSettings(expected);
    expected.podType[0] = POD_TYPE_POD;
    EXPECT_EQ(Bytes(unit_->Settings()), Bytes(expected));
    EXPECT_TRUE(unit_->IsDataValid());
    EXPECT_FALSE(unit_->IsDirty());
    EXPECT_EQ(unit_->TypeName(), "TANDUNimbraUnit");
    EXPECT_EQ(unit_->GetTypeID(), ID_TANDUNimbra);
    // Matrix, USB in and out, telephone in and out, one line input, six mics, two outputs.
    EXPECT_EQ(unit_->ChildCount(), 1 + 2 + 2 + 1 + 6 + 2);
    ASSERT_NE(unit_->NimbraUsbIn(), nullptr);
    EXPECT_EQ(unit_->NimbraUsbIn()->GetTypeID(), ID_TANDUNimbraUsbIn);

    platform::UString text;
    ASSERT_EQ(unit_->get_Version(&text), S_OK);
    EXPECT_EQ(text, u"1.0.40.0");
    std::int16_t aec = 0;
    ASSERT_EQ(unit_->get_AECRef(&aec), S_OK);
    EXPECT_EQ(aec, 2);

    ComPtr<ITANDUMatrix> matrix;
    ASSERT_EQ(unit_->get_TANDUMatrix(&matrix), S_OK);
    std::int16_t rows = 0, columns = 0;
    matrix->get_NumRows(&rows);
    matrix->get_NumCols(&columns);
    EXPECT_EQ(rows, 13);
    EXPECT_EQ(columns, 5);
    // Rows count from 0: the six microphones take 0 to 5, the line input 9, the telephone 11 and
    // USB 12. Rows 6 to 8 and 10 keep their place in the matrix but answer with the zero group.
    const EGroup rowGroups[13] = {GRP_MIC,  GRP_MIC,     GRP_MIC,   GRP_MIC,  GRP_MIC,
                                  GRP_MIC,  EGroup{},    EGroup{},  EGroup{}, GRP_LINE_INPUT,
                                  EGroup{}, GRP_TELCORX, GRP_USB_IN};
    for (std::int16_t row = 0; row < 13; ++row) {
        EGroup group = GRP_UNIT;
        matrix->get_GetRowGroup(row, &group);
        EXPECT_EQ(group, rowGroups[row]) << "row " << row;
    }
    // The two outputs sit in columns 0 and 2, with a column of the zero group between them, so an
    // output's number does not give its column by subtracting one.
    const EGroup columnGroups[5] = {GRP_OUTPUT, EGroup{}, GRP_OUTPUT, GRP_TELCOTX, GRP_USB_OUT};
    for (std::int16_t column = 0; column < 5; ++column) {
        EGroup group = GRP_UNIT;
        matrix->get_GetColGroup(column, &group);
        EXPECT_EQ(group, columnGroups[column]) << "column " << column;
    }

    for (int channel = 1; channel <= 6; ++channel)
        EXPECT_EQ(unit_->Mic(channel)->IsOnPod(), channel <= 3) << "mic " << channel;
    // The pod's microphones start from the pod's settings.
    float gain = 0;
    unit_->Mic(1)->get_Gain(&gain);
    EXPECT_FLOAT_EQ(gain, 12.0f);
}

// Two different refusals are told apart here: 0x80040002 for a channel outside the group's range,
// with the range in the text, and 0x80040001 for a channel or group that has no object behind it.
TEST_F(NimbraUnitTest, LookupsCoverTheUnitsChannels) {
    struct Case {
        std::int16_t channel;
        EGroup group;
        HRESULT wanted;
        const char* text;
    };
    const Case cases[] = {
        {6, GRP_MIC, S_OK, ""},
        {7, GRP_MIC, platform::com::HRESULT(0x80040002), "Channel must be 1 to 6."},
        {2, GRP_OUTPUT, S_OK, ""},
        // The range names three outputs; the third is not there to answer.
        {3, GRP_OUTPUT, platform::com::HRESULT(0x80040001), "Object not Found!"},
        {4, GRP_OUTPUT, platform::com::HRESULT(0x80040002), "Channel must be 1 to 3."},
        {2, GRP_LINE_INPUT, platform::com::HRESULT(0x80040002), "Channel must be 1 to 1."},
        {1, GRP_USB_IN, S_OK, ""},
        {1, GRP_PROC_BLOCK, platform::com::HRESULT(0x80040001), "Object not Found!"},
    };
    // The gain member and the object lookup must agree on each case. The text is read straight
    // after get_Gain, before the second call can replace it.
    for (const Case& c : cases) {
        float gain = 0;
        EXPECT_EQ(unit_->get_Gain(c.channel, c.group, &gain), c.wanted) << c.channel;
        if (c.wanted != S_OK) {
            EXPECT_EQ(LastErrorText(), c.text) << c.channel;
        }
        ComPtr<platform::com::IDispatch> object;
        EXPECT_EQ(unit_->GetChannelObject(c.channel, c.group, &object), c.wanted) << c.channel;
    }
    ComPtr<ITANDUOutput> output;
    EXPECT_EQ(unit_->get_TANDUOutput(3, &output), platform::com::HRESULT(0x80040001));
    EXPECT_EQ(LastErrorText(), "Object not Found!");
    EXPECT_FALSE(output);
    ComPtr<ITANDUNimbraUsbIn> usb;
    // Unlike the outputs, the USB input is handed out even for channel 9.
    ASSERT_EQ(unit_->get_TANDUNimbraUsbIn(9, &usb), S_OK);
    EXPECT_TRUE(usb);
    std::int16_t count = 0;
    // The count gives the outputs that exist, 2, and not the 3 that the range text names.
    unit_->get_ChannelCount(GRP_OUTPUT, &count);
    EXPECT_EQ(count, 2);
    unit_->get_ChannelCount(static_cast<EGroup>(19), &count);
    EXPECT_EQ(count, 9);
}

// Members of other models succeed and leave everything, the out value included, as it was.
TEST_F(NimbraUnitTest, MembersOfOtherModelsDoNothing) {
    using Call = std::function<HRESULT(CCOMTANDUNimbra&)>;
    // Each call would be a real change if it took effect; the USB box flag, for one, is 1 in the
    // default record and is put to false here.
    const std::vector<std::pair<const char*, Call>> calls = {
        {"DHCP", [](CCOMTANDUNimbra& u) { return u.put_DHCP(platform::com::VARIANT_TRUE); }},
        {"IPAddr", [](CCOMTANDUNimbra& u) { return u.put_IPAddr(u"10.0.0.1"); }},
        {"TelnetPort", [](CCOMTANDUNimbra& u) { return u.put_TelnetPort(99); }},
        {"CamCtrlMode", [](CCOMTANDUNimbra& u) { return u.put_CamCtrlMode(CM_CANON); }},
        {"HeadsetConf",
         [](CCOMTANDUNimbra& u) { return u.put_HeadsetConf(static_cast<EHeadsetIndex>(3)); }},
        {"TELSET", [](CCOMTANDUNimbra& u) { return u.put_TELSET(4); }},
        {"UsbBobPresent",
         [](CCOMTANDUNimbra& u) { return u.put_UsbBobPresent(platform::com::VARIANT_FALSE); }},
        {"SavePreset", [](CCOMTANDUNimbra& u) { return u.SavePreset(1); }},
        {"PutTelnetUserPass", [](CCOMTANDUNimbra& u) { return u.PutTelnetUserPass(u"a", u"b"); }},
    };
    // Emptied first, so that the check for no packets below sees only what these calls might send.
    engine_->sent.clear();
    const auto before = Bytes(unit_->Settings());
    for (const auto& [name, call] : calls) EXPECT_EQ(call(*unit_), S_OK) << name;
    EXPECT_EQ(Bytes(unit_->Settings()), before);
    EXPECT_FALSE(unit_->IsDirty());
    EXPECT_TRUE(engine_->sent.empty());

    // The out values start from marks such as "kept", 77 and 5, so a getter that wrote anything,
    // even an empty text or a zero, would be caught.
    platform::UString text = u"kept";
    EXPECT_EQ(unit_->get_IPAddr(&text), S_OK);
    EXPECT_EQ(unit_->get_MacAddress(&text), S_OK);
    EXPECT_EQ(text, u"kept");
    std::int32_t number = 77;
    EXPECT_EQ(unit_->get_CamPortBaud(&number), S_OK);
    EXPECT_EQ(unit_->get_TelnetPort(&number), S_OK);
    EXPECT_EQ(number, 77);
    std::int16_t small = 5;
    EXPECT_EQ(unit_->get_TELSET(&small), S_OK);
    EXPECT_EQ(small, 5);
    ComPtr<ITANDUUsbIn> usb;
    EXPECT_EQ(unit_->get_TANDUUsbIn(1, &usb), S_OK);
    EXPECT_FALSE(usb);
    // Those that answer 0 instead.
    EXPECT_EQ(unit_->get_VolumeChannel(&small), S_OK);
    EXPECT_EQ(small, 0);
    // The firmware upload is the exception among these members: it fails with a text instead of
    // quietly succeeding.
    EXPECT_NE(unit_->AsyncUploadFirmwareM4X(u"x"), S_OK);
    EXPECT_EQ(LastErrorText(), "Invalid on this unit type!");
}

// Pod position 3 has no microphones but its byte reads as the other two do; an index
// past it is refused.
TEST_F(NimbraUnitTest, PodTypeReadsEachPositionsByte) {
    ExpectPodTypes({POD_TYPE_POD, 0, 0});
}

// Five refused puts come first, and only after them is the record checked to be valid and not
// dirty, so none of the five may have stored its value.
TEST_F(NimbraUnitTest, SettersKeepTheRecordOneTheUnitAccepts) {
    EXPECT_NE(unit_->put_TelcoMode(static_cast<ETelcoMode>(1)), S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between 0 and 0.");
    EXPECT_NE(unit_->put_AECRef(3), S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between 1 and 2.");
    // Position 3 can be read, and a unit's report can set it, but a client's put stops at position
    // 2.
    EXPECT_NE(unit_->put_PodType(3, POD_TYPE_POD), S_OK);
    EXPECT_EQ(LastErrorText(), "Index must be between 1 and 2.");
    EXPECT_NE(unit_->put_RadioEnable(platform::com::VariantBool{3}), S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between OFF(0) and TOGGLE(2).");
    EXPECT_NE(unit_->put_FreqTable(9), S_OK);
    EXPECT_TRUE(unit_->IsDataValid());
    EXPECT_FALSE(unit_->IsDirty());

    // 2 means toggle and is never stored: statistics are off in a new record, so the field becomes
    // 1.
    ASSERT_EQ(unit_->put_RadioStatsEnable(platform::com::VariantBool{2}), S_OK);
    EXPECT_EQ(unit_->Settings().radioStatsEnable, 1);
    // Position 2 stands for microphones 4 to 6, so putting a pod there moves microphone 5 onto it
    // at once.
    ASSERT_EQ(unit_->put_PodType(2, POD_TYPE_POD), S_OK);
    EXPECT_TRUE(unit_->Mic(5)->IsOnPod());
}

// The held record and the sent one differ on purpose in one byte: level reports are on in the unit
// while it is in use, yet the block that goes out carries 0 for them.
TEST_F(NimbraUnitTest, TheWholeRecordGoesWithLevelReportsOff) {
    engine_->comm = true;
    unit_->IncrementUsage();
    // A new record has this flag at 0, so the 1 comes from taking the unit into use while
    // connected.
    ASSERT_EQ(unit_->Settings().levelReportEnable, 1);
    unit_->SendProperty(PRP_ALL);
    const auto blocks = Sent(kdp::cmd::PUTGET);
    ASSERT_FALSE(blocks.empty());
    // Taking the unit into use may already have sent blocks, so the last one is the record that
    // SendProperty caused.
    const auto& block = *blocks.back();
    ASSERT_EQ(block.GetDataLength(), 252u);
    EXPECT_EQ(block.GetData()[30], 0);
    EXPECT_EQ(block.GetData()[38], 1);  // daylight as held
    // The size travels with its high byte first, so 252 shows up in the last of its four bytes.
    EXPECT_EQ(block.GetData()[3], 252);
    EXPECT_EQ(block.GetGroup(), 9u);
}

// Connected, the record the paste sends keeps the unit's own id and firmware versions.
TEST_F(NimbraUnitTest, PasteOntoAConnectedUnitSendsItsOwnIdentity) {
    engine_->comm = true;
    // This record plays unit A. Receiving it makes it the unit's own state, which is what Copy
    // then picks up.
    NimbraUnitSettings source = unit_->Settings();
    source.unitId = 0x0000A0A0;
    source.version[2] = 41;
    std::strcpy(source.fpgaVer, "A-FPGA");
    std::strcpy(source.hostDspVer, "A-DSP");
    std::strcpy(source.satDspVer, "A-SAT");
    std::strcpy(source.room, "Board room");
    Receive(source);
    ASSERT_EQ(unit_->Copy(platform::com::VARIANT_FALSE, platform::com::VARIANT_TRUE), S_OK);
    // Unit B starts as a copy of A and differs in its id, versions and room, so each field in the
    // sent record shows which side it came from.
    NimbraUnitSettings own = unit_->Settings();
    own.unitId = 0x0000B0B0;
    own.version[2] = 42;
    std::strcpy(own.fpgaVer, "B-FPGA");
    std::strcpy(own.hostDspVer, "B-DSP");
    std::strcpy(own.satDspVer, "B-SAT");
    std::strcpy(own.room, "Other");
    Receive(own);
    // Drops the packets sent so far, so that the record read back below is the one Paste sent.
    ClearSent();
    ASSERT_EQ(unit_->Paste(platform::com::VARIANT_FALSE), S_OK);
    const NimbraUnitSettings sent = SentRecord(&SwapNimbraUnitSettings);
    EXPECT_STREQ(sent.room, "Board room");
    // The id lies at offset 21, off a four-byte boundary, so it is copied to a temporary before
    // the macro takes it by reference.
    EXPECT_EQ(std::uint32_t{sent.unitId}, 0x0000B0B0u);
    EXPECT_EQ(sent.version[2], 42);
    EXPECT_STREQ(sent.fpgaVer, "B-FPGA");
    EXPECT_STREQ(sent.hostDspVer, "B-DSP");
    EXPECT_STREQ(sent.satDspVer, "B-SAT");
}

// Three records arrive in turn: one with a refused value, one cut short and one that is accepted.
// The first two must leave the held bytes alone, and the first must also raise an error event and
// mark the unit's quality.
TEST_F(NimbraUnitTest, ReceivedRecordsAreCheckedAndApplyTheirPods) {
    NimbraUnitSettings record;
    InitNimbraUnitSettings(record);
    record.telcoMode = 1;
    const auto before = Bytes(unit_->Settings());
    Receive(record);
    // The error event is waited for, since it need not have reached the sink when Receive returns.
    ASSERT_TRUE(sink_->WaitFor([&] { return !sink_->errors.empty(); }));
    {
        std::lock_guard lock(sink_->mutex);
        EXPECT_EQ(sink_->errors.back(),
                  std::make_pair(-110, std::string("Group:U Invalid Nimbra unit object")));
    }
    EXPECT_EQ(Bytes(unit_->Settings()), before);
    EXPECT_EQ(unit_->OwnQuality(), QUALITY_CURRENT_ERROR);

    // One byte short: nothing is taken.
    InitNimbraUnitSettings(record);
    // The new name makes this record differ from the held one; otherwise taking it by mistake
    // could go unnoticed.
    std::strcpy(record.name, "ROOM-7");
    Receive(record, 251);
    EXPECT_EQ(Bytes(unit_->Settings()), before);

    // A valid record with both pods: the second pod's mics join it, keeping their gain.
    record.podType[1] = POD_TYPE_POD;
    record.unitMute = 1;
    Receive(record);
    EXPECT_EQ(Bytes(unit_->Settings()), Bytes(record));
    EXPECT_TRUE(unit_->Mic(4)->IsOnPod());
    // Starts at 1 so that the 0 must come from the call. Microphone 1 of a new unit stands at 12,
    // so the 0 also shows that joining a pod through a received record does not bring in the pod's
    // starting gain.
    float gain = 1;
    unit_->Mic(4)->get_Gain(&gain);
    EXPECT_FLOAT_EQ(gain, 0.0f);
    EOnOffToggle mute = TGL_OFF;
    unit_->get_Mute(&mute);
    EXPECT_EQ(mute, TGL_ON);
    EXPECT_TRUE(sink_->Saw(PRP_ALL));
}

// Progress may only rise: after 40, a report of 30 changes nothing and raises no event. A finished
// upload reads 100 percent whatever came before.
TEST_F(NimbraUnitTest, UploadProgressNeverGoesBack) {
    // Packs one progress report. Bits 16 to 23 hold the channel and the low byte the percentage,
    // so the first word below, 0x22030128, is channel 3 at 40 percent.
    auto upload = [&](std::uint32_t word) {
        std::shared_ptr<kdp::CKDPBinPacket> packet = kdp::NewKDPCommand(kdp::cmd::DUPDATE, 0);
        packet->SetDeviceType(21);
        packet->SetArg(0, word);
        packet->SetArgText(1, "flash", 60);
        unit_->OnPacket(packet);
    };
    auto percent = [&] {
        std::int16_t value = -1;
        unit_->get_UploadPercent(&value);
        return value;
    };
    // Counts the upload events so far; the total goes from 1 to 2 over the test, as only accepted
    // reports add to it.
    auto uploads = [&] {
        const auto data = Data();
        return std::count(data.begin(), data.end(), PRP_UPLOADUPD);
    };
    upload((0x22u << 24) | (3u << 16) | (1u << 8) | 40);
    EXPECT_EQ(percent(), 40);
    upload((0x22u << 24) | (3u << 16) | (1u << 8) | 30);
    EXPECT_EQ(percent(), 40);
    EXPECT_EQ(uploads(), 1);
    std::int16_t channel = 0;
    unit_->get_UploadChannel(&channel);
    EXPECT_EQ(channel, 3);

    // 255 in bits 8 to 15 marks the end of the upload. The low byte is then the status, here 7,
    // and no longer a percentage.
    upload((3u << 16) | (255u << 8) | 7);
    EXPECT_EQ(percent(), 100);
    VariantBool finished{};
    unit_->get_UploadFinished(&finished);
    EXPECT_TRUE(finished.isTrue());
    std::int16_t status = 0;
    unit_->get_UploadStatus(&status);
    EXPECT_EQ(status, 7);
    EXPECT_EQ(uploads(), 2);
    // Channels from 5 on are not the unit's uploads.
    upload((5u << 16) | 50);
    EXPECT_EQ(uploads(), 2);
}

TEST_F(NimbraUnitTest, AVolumeReportMovesTheReferenceOutput) {
    // Gains travel in hundredths: -650 is -6.5. The cast keeps the two's complement bits,
    // 0xFFFFFD76, which the unit must read back as a signed number.
    Report(kdp::cmd::VOLUME, static_cast<std::uint32_t>(-650));
    // Both come through the event pool, in any order.
    ASSERT_TRUE(sink_->Saw(PRP_NONE));
    ASSERT_TRUE(sink_->Saw(PRP_VOLUME));
    const auto data = Data();
    EXPECT_EQ(std::count(data.begin(), data.end(), PRP_VOLUME), 1);
    EXPECT_EQ(std::count(data.begin(), data.end(), PRP_NONE), 1);
    // Output 2 moves because a new record names it as the reference output.
    EXPECT_FLOAT_EQ(unit_->Output(2)->GetGainValue(), -6.5f);
    EXPECT_FLOAT_EQ(unit_->VolumeValue(), -6.5f);
    float volume = 0;
    ASSERT_EQ(unit_->get_Volume(&volume), S_OK);
    EXPECT_FLOAT_EQ(volume, -6.5f);

    // A report of no reference output is one the record refuses: the volume still reads
    // from output 2.
    Report(kdp::cmd::AECREF, 0);
    ASSERT_EQ(unit_->get_Volume(&volume), S_OK);
    EXPECT_FLOAT_EQ(volume, -6.5f);
}

// The volume lands on the reference output: it stops at what that output's record holds
// (the loudspeaker, output 2, has a range of its own), and a reported gain the output
// refuses changes nothing.
TEST_F(NimbraUnitTest, TheVolumeStaysInsideItsReferenceOutputsRange) {
    // 20 stops at 12 and -60 at -30 on output 2. With output 1 as the reference, the same 20 stops
    // at 18, so the limit follows the reference and is not one fixed for the volume.
    ASSERT_EQ(unit_->put_Volume(20.0f), S_OK);
    EXPECT_FLOAT_EQ(unit_->VolumeValue(), 12.0f);
    EXPECT_FLOAT_EQ(unit_->Output(2)->GetGainValue(), 12.0f);
    ASSERT_EQ(unit_->put_Volume(-60.0f), S_OK);
    EXPECT_FLOAT_EQ(unit_->Output(2)->GetGainValue(), -30.0f);
    ASSERT_EQ(unit_->put_AECRef(1), S_OK);
    ASSERT_EQ(unit_->put_Volume(20.0f), S_OK);
    EXPECT_FLOAT_EQ(unit_->Output(1)->GetGainValue(), 18.0f);
    EXPECT_TRUE(unit_->Output(1)->IsDataValid());
    EXPECT_TRUE(unit_->Output(2)->IsDataValid());

    // The puts above left the unit dirty, so the flag is cleared to show whether the report sets
    // it again.
    static_cast<CTANDUBaseObj&>(*unit_).SetDirty(false);
    Report(kdp::cmd::VOLUME, static_cast<std::uint32_t>(-2000));
    EXPECT_FLOAT_EQ(unit_->Output(1)->GetGainValue(), 18.0f);
    EXPECT_TRUE(unit_->Output(1)->IsDataValid());
    EXPECT_FALSE(unit_->IsDirty());
    const auto data = Data();
    EXPECT_EQ(std::count(data.begin(), data.end(), PRP_NONE), 0);
}

// A report whose value the record check refuses is left out: the record, the mics, the
// dirty flag and the clients stay as they were.
TEST_F(NimbraUnitTest, ReportsTheRecordRefusesAreLeftOut) {
    // With the engine connected, a pod change that got through would ask the microphones for their
    // settings, so the check for no PUTGET packets has something to catch.
    engine_->comm = true;
    const auto before = Bytes(unit_->Settings());
    // A PODUPDATE argument holds the USB flag in its top byte and then positions 1 to 3 in an
    // order of its own: position 2 in bits 16 to 23 and position 3 in the low byte. Both words
    // here also carry 1 for position 3, held as 0, so unchanged bytes show that the report is
    // dropped whole and not field by field.
    const struct {
        std::uint16_t command;
        std::uint32_t argument;
    } reports[] = {
        {kdp::cmd::TM, 1},             // telephone mode 1
        {kdp::cmd::AECREF, 3u << 16},  // AEC reference output 3
        {kdp::cmd::PODUPDATE,
         (1u << 24) | (2u << 16) | (1u << 8) | 1u},  // pod type 2 on position 2
        {kdp::cmd::PODUPDATE, (2u << 24) | (0u << 16) | (1u << 8) | 1u},  // the USB flag 2
    };
    for (const auto& report : reports) {
        Report(report.command, report.argument);
        EXPECT_EQ(Bytes(unit_->Settings()), before) << report.command;
    }
    EXPECT_TRUE(unit_->IsDataValid());
    EXPECT_FALSE(unit_->IsDirty());
    EXPECT_FALSE(unit_->Mic(4)->IsOnPod());
    EXPECT_TRUE(Sent(kdp::cmd::PUTGET).empty());
    const auto data = Data();
    for (EPropertyOrd ordinal : {PRP_TELCOMODE, PRP_AECREF, PRP_PODTYPE})
        EXPECT_EQ(std::count(data.begin(), data.end(), ordinal), 0) << ordinal;
}

TEST_F(NimbraUnitTest, APodReportOfPositionThreeTouchesNoMicrophone) {
    engine_->comm = true;
    // The word is 0x00000101: no USB box, nothing on position 2, pods on positions 1 and 3.
    // Position 1 already had its pod, so there is nothing new to ask the microphones for.
    Report(kdp::cmd::PODUPDATE, (0u << 24) | (0u << 16) | (1u << 8) | 1u);
    EXPECT_EQ(unit_->Settings().podType[2], 1);
    EXPECT_TRUE(Sent(kdp::cmd::PUTGET).empty());
    EXPECT_FALSE(unit_->Mic(4)->IsOnPod());

    // Position 2 as a pod: its mics are on it and asked for their settings.
    Report(kdp::cmd::PODUPDATE, (1u << 24) | (1u << 16) | (1u << 8) | 1u);
    EXPECT_TRUE(unit_->Mic(6)->IsOnPod());
    // No PUTGET packet had gone out before this report, so all six come from the pod on position
    // 2.
    EXPECT_EQ(Sent(kdp::cmd::PUTGET).size(), 6u);
}

// Saves a changed unit to a file and opens it in a second, fresh unit. The changes cover the
// settings record and a child's own setting, so both parts must survive the round trip.
TEST_F(NimbraUnitTest, ADocumentBringsTheUnitBackWithoutAskingForAReboot) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("nimbra-doc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "unit.tnd").string();
    ASSERT_EQ(unit_->put_Room(u"Huddle"), S_OK);
    ASSERT_EQ(unit_->put_PodType(2, POD_TYPE_POD), S_OK);
    ASSERT_EQ(unit_->NimbraUsbIn()->put_OCSVideoSize(OCS_VIDEOSIZE_LARGESCREEN), S_OK);
    const platform::UString name = platform::utf8ToUtf16(file);
    ASSERT_EQ(unit_->SaveDocument(name, platform::com::VARIANT_TRUE), S_OK);
    // Kind 3 in the header: a Nimbra's document.
    std::ifstream in(file, std::ios::binary);
    char header[6] = {};
    in.read(header, sizeof header);
    EXPECT_EQ(header[5], 3);

    ComPtr<ComObject<CCOMTANDUNimbra>> other;
    // The second unit gets a fake engine of its own, so its state can only come from the document.
    ASSERT_EQ(ComObject<CCOMTANDUNimbra>::create(
                  &other, CTANDUUnitObj::EngineFactory{[](kdp::CKDPProtocolCallback*) {
                      return std::unique_ptr<IUnitEngine>(new FakeUnitEngine);
                  }}),
              S_OK);
    ASSERT_EQ(other->OpenDocument(name, platform::com::VARIANT_TRUE), S_OK);
    EXPECT_EQ(Bytes(other->Settings()), Bytes(unit_->Settings()));
    // Starts from another size than the saved one, so the match below must come from the getter.
    EOCSVideoSize size = OCS_VIDEOSIZE_FULLSCREEN;
    other->NimbraUsbIn()->get_OCSVideoSize(&size);
    EXPECT_EQ(size, OCS_VIDEOSIZE_LARGESCREEN);
    platform::com::VariantBool reboot{};
    ASSERT_EQ(other->get_SuggestReboot(&reboot), S_OK);
    EXPECT_FALSE(reboot.isTrue());
    // Releases the second unit before the folder with its document is removed.
    other.reset();
    std::filesystem::remove_all(folder);
}

}  // namespace
