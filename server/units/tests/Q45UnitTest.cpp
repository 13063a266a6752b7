#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/text/Utf.h"
#include "server/units/TANDUQ45.h"
#include "server/units/tests/UnitFixture.h"

namespace {

using namespace TANDUServeLib;
using platform::com::ComPtr;
using platform::com::S_OK;
using platform::com::VARIANT_FALSE;
using platform::com::VARIANT_TRUE;

class Q45UnitTest : public UnitFixture<CCOMTANDUQ45> {
  protected:
    void Receive(const Q45UnitSettings& record) {
        UnitFixture::Receive(record, &SwapQ45UnitSettings);
    }
    std::int16_t MicCount() {
        std::int16_t count = -1;
        EXPECT_EQ(unit_->get_ChannelCount(GRP_MIC, &count), S_OK);
        return count;
    }
    std::uint32_t LastArg(std::uint16_t command) {
        const auto sent = Sent(command);
        EXPECT_FALSE(sent.empty()) << command;
        return sent.empty() ? 0xDEADBEEF : sent.back()->GetArg(0);
    }
};

TEST_F(Q45UnitTest, NewUnitHoldsTheDefaultRecordAndItsBlocks) {
    Q45UnitSettings expected;
    InitQ45UnitSettings(expected);
    EXPECT_EQ(Bytes(unit_->Settings()), Bytes(expected));
    EXPECT_FALSE(unit_->IsDirty());
    EXPECT_EQ(unit_->TypeName(), "TANDUQ45");
    EXPECT_EQ(unit_->GetTypeID(), ID_TANDUQ45);
    // Matrix, telephone rx and tx, 2 inputs, 8 mics, 8 outputs, phone book, 3 processing
    // blocks, 4 presets, 2 virtual references, USB in and out, headset in and out.
    EXPECT_EQ(unit_->ChildCount(), 1 + 2 + 2 + 8 + 8 + 1 + 3 + 4 + 2 + 2 + 2);

    const std::vector<std::pair<EGroup, std::int16_t>> counts = {
        {GRP_OUTPUT, 8},     {GRP_MIC, 8},       {GRP_PROC_BLOCK, 3}, {GRP_LINE_INPUT, 2},
        {GRP_MTRX, 1},       {GRP_TELCOTX, 1},   {GRP_TELCORX, 1},    {GRP_HEADSET_OUT, 1},
        {GRP_HEADSET_IN, 1}, {GRP_USB_OUT, 1},   {GRP_USB_IN, 1},     {GRP_VIRTUAL_REF, 2},
        {GRP_PRESET, 4},     {GRP_PHONEBOOK, 0}, {GRP_ZEMBRANET, 0},  {GRP_CAMERA, 0},
    };
    for (const auto& [group, count] : counts) {
        std::int16_t held = -1;
        ASSERT_EQ(unit_->get_ChannelCount(group, &held), S_OK);
        EXPECT_EQ(held, count) << group;
    }
    ComPtr<ITANDUProcBlock> proc;
    EXPECT_NE(unit_->get_TANDUProcBlock(4, &proc), S_OK);
    EXPECT_EQ(LastErrorText(), "Channel must be 1 to 3.");
    ComPtr<ITANDUPreset> preset;
    ASSERT_EQ(unit_->get_TANDUPreset(4, &preset), S_OK);
    EXPECT_TRUE(preset);
    ComPtr<ITANDUHeadsetIn> headset;
    ASSERT_EQ(unit_->get_TANDUHeadsetIn(7, &headset), S_OK);  // the channel is not looked at
    EXPECT_TRUE(headset);
    float gain = 0;
    ASSERT_EQ(unit_->put_Gain(2, GRP_PROC_BLOCK, -6.0f), S_OK);
    ASSERT_EQ(unit_->ProcBlock(2)->get_Gain(&gain), S_OK);
    EXPECT_FLOAT_EQ(gain, -6.0f);
    // Camera members of other models: success, nothing handed out.
    ComPtr<ITANDUCamera> camera;
    EXPECT_EQ(unit_->get_TANDUCamera(&camera), S_OK);
    EXPECT_FALSE(camera);
}

// The M4X comes and goes through the setter and the unit's report alike, and neither
// waits: the mics 9-16 are there at once and gone at once.
TEST_F(Q45UnitTest, TheM4XAddsAndTakesAwayMicsNineToSixteenWithoutWaiting) {
    ComPtr<ITANDUMic> mic;
    EXPECT_EQ(MicCount(), 8);
    EXPECT_NE(unit_->get_TANDUMic(9, &mic), S_OK);
    EXPECT_EQ(LastErrorText(), "Channel must be 1 to 8.");

    ASSERT_EQ(unit_->put_CorvadaM4XPresent(VARIANT_TRUE), S_OK);
    EXPECT_EQ(MicCount(), 16);
    ASSERT_EQ(unit_->get_TANDUMic(16, &mic), S_OK);
    ASSERT_TRUE(mic);
    std::int16_t channel = 0;
    mic->get_Channel(&channel);
    EXPECT_EQ(channel, 16);
    EXPECT_TRUE(unit_->IsDirty());
    // A packet still on its way for mic 16 while a client holds the mic.
    const std::weak_ptr<kdp::IKDPPacketSource> source = unit_->Mic(16)->PacketSource();

    ASSERT_EQ(unit_->put_CorvadaM4XPresent(VARIANT_FALSE), S_OK);
    const auto held = source.lock();
    EXPECT_TRUE(!held || !held->IsValid());
    mic.reset();
    EXPECT_EQ(MicCount(), 8);
    EXPECT_EQ(unit_->Mic(9), nullptr);
    EXPECT_NE(unit_->get_TANDUMic(9, &mic), S_OK);
    EXPECT_EQ(LastErrorText(), "Channel must be 1 to 8.");

    // The unit's report: the M4X byte in bits 24-31 brings the mics with communication
    // and asks for the M4X record (PUTGET channel 2 of group 9).
    engine_->comm = true;
    ClearSent();
    Report(kdp::cmd::PODUPDATE, 0x01000001u);
    ASSERT_NE(unit_->Mic(12), nullptr);
    EXPECT_TRUE(unit_->Mic(12)->GetHasComm());
    EXPECT_EQ(MicCount(), 16);
    VariantBool box;
    ASSERT_EQ(unit_->get_UsbBobPresent(&box), S_OK);
    EXPECT_TRUE(box.isTrue());
    std::vector<std::shared_ptr<kdp::CKDPBinPacket>> requests;
    for (const auto& sent : Sent(kdp::cmd::PUTGET))
        if (sent->GetGroup() == GRP_UNIT) requests.push_back(sent);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]->GetChannel(), 2);
    EXPECT_TRUE(sink_->Saw(PRP_PODTYPE));

    Report(kdp::cmd::PODUPDATE, 0);
    EXPECT_EQ(unit_->Mic(12), nullptr);
    EXPECT_EQ(MicCount(), 8);
}

TEST_F(Q45UnitTest, MaxMicsFollowsTheM4XInTheSetterAndTheRecordCheck) {
    EXPECT_NE(unit_->put_MaxMics(12), S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between 0 and 8.");
    ASSERT_EQ(unit_->put_CorvadaM4XPresent(VARIANT_TRUE), S_OK);
    ASSERT_EQ(unit_->put_MaxMics(12), S_OK);
    EXPECT_EQ(unit_->Settings().maxMics, 12);
    EXPECT_TRUE(unit_->IsDataValid());
    EXPECT_NE(unit_->put_MaxMics(17), S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between 0 and 16.");
    // Taking the M4X away takes the maximum down with it, so the record stays valid.
    engine_->comm = true;
    ASSERT_EQ(unit_->put_CorvadaM4XPresent(VARIANT_FALSE), S_OK);
    EXPECT_EQ(unit_->Settings().maxMics, 8);
    EXPECT_EQ(LastArg(100), 8u);
    EXPECT_TRUE(unit_->IsDataValid());
}

// A paste onto a connected unit sends the clipboard's settings, never the other unit's
// id, firmware versions, hardware address or network block.
TEST_F(Q45UnitTest, PasteOntoAConnectedUnitSendsItsOwnIdentityAndNetwork) {
    engine_->comm = true;
    Q45UnitSettings source = unit_->Settings();
    source.unitId = 0x0000A0A0;
    source.version[2] = 41;
    source.mac[5] = 0xA0;
    std::strcpy(source.hostDspVer, "A-DSP");
    std::strcpy(source.satDspVer, "A-SAT");
    std::strcpy(source.fpgaVer, "A-FPGA");
    source.network.dhcp = 0;
    source.network.ipAddress = 0x0302010A;  // 10.1.2.3
    source.network.subnetMask = 0x00FFFFFF;
    std::strcpy(source.room, "Board room");
    Receive(source);
    ASSERT_EQ(unit_->Copy(VARIANT_FALSE, VARIANT_TRUE), S_OK);

    Q45UnitSettings own = unit_->Settings();
    own.unitId = 0x0000B0B0;
    own.version[2] = 42;
    own.mac[5] = 0xB0;
    std::strcpy(own.hostDspVer, "B-DSP");
    std::strcpy(own.satDspVer, "B-SAT");
    std::strcpy(own.fpgaVer, "B-FPGA");
    own.network.dhcp = 1;
    own.network.ipAddress = 0;
    own.network.subnetMask = 0;
    std::strcpy(own.room, "Other");
    Receive(own);
    ClearSent();
    ASSERT_EQ(unit_->Paste(VARIANT_FALSE), S_OK);

    const Q45UnitSettings sent = SentRecord(&SwapQ45UnitSettings);
    EXPECT_STREQ(sent.room, "Board room");
    EXPECT_EQ(std::uint32_t{sent.unitId}, 0x0000B0B0u);
    EXPECT_EQ(sent.version[2], 42);
    EXPECT_EQ(sent.mac[5], 0xB0);
    EXPECT_STREQ(sent.hostDspVer, "B-DSP");
    EXPECT_STREQ(sent.satDspVer, "B-SAT");
    EXPECT_STREQ(sent.fpgaVer, "B-FPGA");
    EXPECT_EQ(Bytes(sent.network), Bytes(own.network));
    EXPECT_EQ(Bytes(unit_->Settings()), Bytes(sent));
}

// The M4X byte says which hardware the unit has: a paste from a unit with another
// fitting keeps the unit's own, its mics 9-16 with it, and a maximum of mics it holds.
TEST_F(Q45UnitTest, APasteKeepsTheUnitsOwnM4XAndItsMics) {
    struct Case {
        std::uint8_t sourceM4X;
        std::uint8_t sourceMaxMics;
        std::uint8_t ownM4X;
        std::uint8_t wantMaxMics;
    };
    const Case cases[] = {
        {1, 12, 0, 8},  // the other unit's 12 mics are more than this one holds
        {1, 6, 0, 6},
        {0, 5, 1, 5},  // this unit keeps its M4X mics
        {1, 14, 1, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.sourceM4X} << " onto " << int{c.ownM4X});
        engine_->comm = true;
        Q45UnitSettings source = unit_->Settings();
        source.m4xPresent = c.sourceM4X;
        source.maxMics = c.sourceMaxMics;
        std::strcpy(source.room, "Board room");
        Receive(source);
        ASSERT_EQ(MicCount(), c.sourceM4X != 0 ? 16 : 8);
        ASSERT_EQ(unit_->Copy(VARIANT_FALSE, VARIANT_TRUE), S_OK);

        Q45UnitSettings own = unit_->Settings();
        own.m4xPresent = c.ownM4X;
        own.maxMics = 4;
        std::strcpy(own.room, "Other");
        Receive(own);
        ASSERT_EQ(MicCount(), c.ownM4X != 0 ? 16 : 8);
        ClearSent();
        ASSERT_EQ(unit_->Paste(VARIANT_TRUE), S_OK);

        EXPECT_STREQ(unit_->Settings().room, "Board room");
        EXPECT_EQ(unit_->Settings().m4xPresent, c.ownM4X);
        EXPECT_EQ(unit_->Settings().maxMics, c.wantMaxMics);
        EXPECT_TRUE(unit_->IsDataValid());
        EXPECT_EQ(MicCount(), c.ownM4X != 0 ? 16 : 8);
        EXPECT_EQ(unit_->Mic(9) != nullptr, c.ownM4X != 0);
        VariantBool present;
        ASSERT_EQ(unit_->get_CorvadaM4XPresent(&present), S_OK);
        EXPECT_EQ(present.isTrue(), c.ownM4X != 0);
        const Q45UnitSettings sent = SentRecord(&SwapQ45UnitSettings);
        EXPECT_STREQ(sent.room, "Board room");
        EXPECT_EQ(sent.m4xPresent, c.ownM4X);
        EXPECT_EQ(sent.maxMics, c.wantMaxMics);
    }
}

// The matrix heads every column, the virtual references too, with the label the unit's
// lookup gives for that group and channel.
TEST_F(Q45UnitTest, MatrixColumnsAreLabelledUpToTheVirtualReferences) {
    ComPtr<ITANDUMatrix> matrix;
    ASSERT_EQ(unit_->get_TANDUMatrix(&matrix), S_OK);
    ASSERT_EQ(unit_->put_ChildLookup(GRP_VIRTUAL_REF, 2, u"Echo B"), S_OK);
    platform::UString text;
    ASSERT_EQ(unit_->get_ChildLookup(GRP_VIRTUAL_REF, 1, &text), S_OK);
    EXPECT_EQ(platform::encodeCp1252(text), "Virtual Ref 1");
    EXPECT_NE(unit_->get_ChildLookup(GRP_VIRTUAL_REF, 3, &text), S_OK);
    EXPECT_EQ(LastErrorText(), "Channel must be 1 to 2.");
    ComPtr<platform::com::IDispatch> object;
    ASSERT_EQ(unit_->GetChannelObject(1, GRP_VIRTUAL_REF, &object), S_OK);
    EXPECT_TRUE(object);

    SMatrixLabels labels;
    ASSERT_EQ(matrix->get_MatrixLabels(&labels), S_OK);
    for (int column = 0; column < 16; ++column) {
        ASSERT_EQ(matrix->get_ColumnLabel(static_cast<std::int16_t>(column), &text), S_OK);
        EXPECT_FALSE(text.empty()) << column;
        EXPECT_EQ(platform::encodeCp1252(labels.ColLabel[column]), platform::encodeCp1252(text))
            << column;
    }
    EXPECT_EQ(platform::encodeCp1252(labels.ColLabel[14]), "Virtual Ref 1");
    EXPECT_EQ(platform::encodeCp1252(labels.ColLabel[15]), "Echo B");
    EXPECT_TRUE(labels.ColLabel[16].empty());
}

// Before the unit sends its M4X record the getters show the record's defaults.
TEST_F(Q45UnitTest, TheM4XVersionReadsItsDefaultBeforeTheUnitReportsIt) {
    platform::UString text;
    ASSERT_EQ(unit_->get_VersionM4X(&text), S_OK);
    EXPECT_EQ(platform::encodeCp1252(text), "1.0.38.0");
    EXPECT_EQ(unit_->M4XRecord().word, 0xFFFFFFFFu);
}

TEST_F(Q45UnitTest, TheM4XRecordIsTakenOnlyWithItsSize) {
    M4XSettings m4x;
    InitM4XSettings(m4x);
    m4x.word = 0x01020304;
    const std::uint8_t version[4] = {2, 1, 0, 7};
    std::memcpy(m4x.version, version, 4);
    m4x.unitFlags = 3;
    std::strcpy(m4x.fpgaVer, "F1.2");
    UnitFixture::Receive(m4x, &SwapM4XSettings, 2);
    EXPECT_EQ(Bytes(unit_->M4XRecord()), Bytes(m4x));
    platform::UString text;
    ASSERT_EQ(unit_->get_VersionM4X(&text), S_OK);
    EXPECT_EQ(platform::encodeCp1252(text), "2.1.0.7");
    ASSERT_EQ(unit_->get_FPGAVerM4X(&text), S_OK);
    EXPECT_EQ(platform::encodeCp1252(text), "F1.2");

    M4XSettings wrong = m4x;
    wrong.recordSize = 70;
    wrong.unitFlags = 9;
    UnitFixture::Receive(wrong, &SwapM4XSettings, 2);
    EXPECT_EQ(unit_->M4XRecord().unitFlags, 3);
}

// A record that arrives while the unit is offline (a preset recalled from a document)
// brings the unit's settings but never its baud rate, network, login or time.
TEST_F(Q45UnitTest, AnOfflineRecordKeepsTheCommunicationFields) {
    const Q45UnitSettings held = unit_->Settings();
    Q45UnitSettings record;
    InitQ45UnitSettings(record);
    record.baudRate = 115200;
    record.flowControl = 0;
    std::strcpy(record.name, "OTHER");
    record.network.dhcp = 0;
    record.network.ipAddress = 0x0500000A;  // 10.0.0.5
    std::strcpy(record.telnetUser, "x");
    record.time1 = 0x0100007F;
    record.timeZone = 3600;
    record.daylight = 0;
    record.lastPreset = 3;
    std::strcpy(record.room, "BOARD");
    record.country = 7;
    record.unitMute = 1;

    Receive(record);
    const Q45UnitSettings now = unit_->Settings();
    EXPECT_EQ(+now.baudRate, +held.baudRate);
    EXPECT_EQ(now.flowControl, held.flowControl);
    EXPECT_STREQ(now.name, held.name);
    EXPECT_EQ(Bytes(now.network), Bytes(held.network));
    EXPECT_EQ(std::memcmp(now.telnetUser, held.telnetUser, sizeof now.telnetUser), 0);
    EXPECT_EQ(+now.time1, +held.time1);
    EXPECT_EQ(+now.timeZone, +held.timeZone);
    EXPECT_EQ(now.daylight, held.daylight);
    EXPECT_EQ(now.lastPreset, held.lastPreset);
    // The rest is the record's.
    EXPECT_STREQ(now.room, "BOARD");
    EXPECT_EQ(now.country, 7);
    EXPECT_EQ(now.unitMute, 1);
    EXPECT_TRUE(sink_->Saw(PRP_ALL));

    // Connected, the record is taken whole but for the last preset.
    engine_->comm = true;
    record.timeZone = 7200;
    Receive(record);
    EXPECT_EQ(+unit_->Settings().baudRate, 115200u);
    EXPECT_EQ(+unit_->Settings().timeZone, 7200);
    EXPECT_STREQ(unit_->Settings().name, "OTHER");
    EXPECT_EQ(unit_->Settings().lastPreset, held.lastPreset);
}

TEST_F(Q45UnitTest, AnInvalidRecordRaisesAsyncErrorAndIsNotStored) {
    const auto before = Bytes(unit_->Settings());
    Q45UnitSettings record;
    InitQ45UnitSettings(record);
    record.maxMics = 9;  // more than 8 without the M4X
    Receive(record);
    ASSERT_TRUE(sink_->WaitFor([&] { return !sink_->errors.empty(); }));
    {
        std::lock_guard lock(sink_->mutex);
        EXPECT_EQ(sink_->errors.back().first, -110);
        EXPECT_EQ(sink_->errors.back().second, "Group:U Invalid TANDU unit object");
    }
    EXPECT_EQ(Bytes(unit_->Settings()), before);

    // With the M4X byte set the same maximum passes, and the mics follow the record.
    record.m4xPresent = 1;
    engine_->comm = true;
    Receive(record);
    EXPECT_EQ(unit_->Settings().maxMics, 9);
    ASSERT_NE(unit_->Mic(16), nullptr);
}

// How each property is packed into its command's first argument.
TEST_F(Q45UnitTest, PropertiesArePackedIntoTheirCommands) {
    engine_->comm = true;
    ASSERT_EQ(unit_->PutHeadsetConf(1, -12, -3), S_OK);
    EXPECT_EQ(LastArg(kdp::cmd::HCONF), 0x0001F4FDu);
    ASSERT_EQ(unit_->PutVolumeChannelGroup(3, GRP_PROC_BLOCK), S_OK);
    EXPECT_EQ(LastArg(kdp::cmd::VOLBUT), 0x00030005u);
    ASSERT_EQ(unit_->AECRefChannelGroup(2, GRP_VIRTUAL_REF), S_OK);
    EXPECT_EQ(LastArg(kdp::cmd::AECREF), 0x00020014u);
    ASSERT_EQ(unit_->AECRefChannelGroup2(7, GRP_OUTPUT), S_OK);
    EXPECT_EQ(LastArg(kdp::cmd::AECREF2), 0x00070002u);
    ASSERT_EQ(unit_->put_Mute(TGL_ON), S_OK);
    EXPECT_EQ(LastArg(kdp::cmd::GMUTE), 0x00030001u);
    EXPECT_EQ(unit_->Mic(1)->GetMuteValue(), 1);
    // The volume goes to processing block 3 and to the unit in hundredths, rounded half
    // away from zero; past +20 dB it is held at 20.
    ASSERT_EQ(unit_->put_Volume(-10.555f), S_OK);
    EXPECT_EQ(static_cast<std::int32_t>(LastArg(kdp::cmd::VOLUME)), -1056);
    float gain = 0;
    ASSERT_EQ(unit_->ProcBlock(3)->get_Gain(&gain), S_OK);
    EXPECT_NEAR(gain, -10.56f, 0.001f);  // the block keeps hundredths
    ASSERT_EQ(unit_->put_Volume(30.0f), S_OK);
    EXPECT_EQ(static_cast<std::int32_t>(LastArg(kdp::cmd::VOLUME)), 2000);
    EXPECT_NE(unit_->put_Volume(100.0f), S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between -99.00 and 99.00.");

    // References the record would refuse are refused at the put and send nothing.
    ClearSent();
    EXPECT_NE(unit_->PutVolumeChannelGroup(4, GRP_PROC_BLOCK), S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between 1 and 3.");
    EXPECT_NE(unit_->PutVolumeChannelGroup(1, GRP_MIC), S_OK);
    EXPECT_EQ(LastErrorText(), "Invalid Volume Group");
    EXPECT_NE(unit_->AECRefChannelGroup(3, GRP_VIRTUAL_REF), S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between 1 and 2.");
    EXPECT_NE(unit_->AECRefChannelGroup2(1, GRP_PROC_BLOCK), S_OK);
    EXPECT_EQ(LastErrorText(), "AECRef is not valid");
    EXPECT_TRUE(Sent(kdp::cmd::VOLBUT).empty());
    EXPECT_TRUE(Sent(kdp::cmd::AECREF).empty());
    EXPECT_TRUE(Sent(kdp::cmd::AECREF2).empty());
    EXPECT_TRUE(unit_->IsDataValid());
}

TEST_F(Q45UnitTest, HeadsetConfIsCheckedPinoutThenSpeakerThenMic) {
    struct Row {
        int pinout, speaker, mic;
        const char* text;
    };
    const std::vector<Row> rows = {
        {3, 5, 5, "Pinout must be between 0 and 2."},
        {0, 5, 5, "Speaker Gain must be -12, -9, -6, -3, 0, 3, 6, or 9 dB."},
        {0, 0, 5, "Mic Gain must be -12, -9, -6, -3, 0, 3, 6, or 9 dB."},
        {-1, 0, 0, "Pinout must be between 0 and 2."},
    };
    engine_->comm = true;
    for (const auto& row : rows) {
        EXPECT_NE(unit_->PutHeadsetConf(row.pinout, row.speaker, row.mic), S_OK);
        EXPECT_EQ(LastErrorText(), row.text);
    }
    EXPECT_TRUE(Sent(kdp::cmd::HCONF).empty());
    EXPECT_EQ(+unit_->Settings().headsetPinout, 2);
    // The stored three again send nothing; a change sends once.
    ASSERT_EQ(unit_->PutHeadsetConf(2, 0, 0), S_OK);
    EXPECT_TRUE(Sent(kdp::cmd::HCONF).empty());
    ASSERT_EQ(unit_->PutHeadsetConf(0, 9, -12), S_OK);
    EXPECT_EQ(Sent(kdp::cmd::HCONF).size(), 1u);
}

TEST_F(Q45UnitTest, TelephoneSetAppliesItsHeadsetOfflineAndTheLineEchoCanceller) {
    ASSERT_EQ(unit_->put_TELSET(4), S_OK);  // Cisco 7900: pinout 1, -12 dB, -3 dB
    EXPECT_EQ(+unit_->Settings().headsetPinout, 1);
    EXPECT_EQ(unit_->Settings().headsetGainSpk, -12);
    EXPECT_EQ(unit_->Settings().headsetGainMic, -3);
    EXPECT_TRUE(sink_->Saw(PRP_HEADSETCONF));
    EOnOffToggle tlec = TGL_TOGGLE;
    ASSERT_EQ(unit_->HeadsetIn()->get_TLEC(&tlec), S_OK);
    EXPECT_EQ(tlec, TGL_ON);
    ASSERT_EQ(unit_->put_TELSET(2), S_OK);
    ASSERT_EQ(unit_->HeadsetIn()->get_TLEC(&tlec), S_OK);
    EXPECT_EQ(tlec, TGL_OFF);
    EXPECT_NE(unit_->put_TELSET(9), S_OK);
}

// Every telephone set brings its own headset pinout and gains offline, and sets the
// headset input's line echo canceller off for sets 1-3 and on from set 4.
TEST_F(Q45UnitTest, EveryTelephoneSetAppliesItsHeadsetOffline) {
    struct Row {
        std::int16_t set;
        int pinout, speaker, mic;
        EOnOffToggle tlec;
    };
    const Row rows[] = {
        {1, 2, 6, 0, TGL_OFF},   {2, 0, -9, 0, TGL_OFF}, {3, 0, 0, 0, TGL_OFF},
        {4, 1, -12, -3, TGL_ON}, {5, 2, 0, -9, TGL_ON},  {6, 2, 0, -3, TGL_ON},
        {7, 2, -12, 9, TGL_ON},  {8, 2, -12, 6, TGL_ON},
    };
    for (const Row& row : rows) {
        // Start each set from settings it does not hold, so each value is its own.
        ASSERT_EQ(unit_->PutHeadsetConf(1, 3, 3), S_OK);
        ASSERT_EQ(unit_->put_TELSET(row.set), S_OK) << row.set;
        const Q45UnitSettings s = unit_->Settings();
        EXPECT_EQ(s.telSet, row.set);
        EXPECT_EQ(+s.headsetPinout, row.pinout) << row.set;
        EXPECT_EQ(s.headsetGainSpk, row.speaker) << row.set;
        EXPECT_EQ(s.headsetGainMic, row.mic) << row.set;
        EOnOffToggle tlec = TGL_TOGGLE;
        ASSERT_EQ(unit_->HeadsetIn()->get_TLEC(&tlec), S_OK);
        EXPECT_EQ(tlec, row.tlec) << row.set;
    }
    // Set 0 (custom) keeps what the headset holds.
    ASSERT_EQ(unit_->PutHeadsetConf(1, 3, 3), S_OK);
    ASSERT_EQ(unit_->put_TELSET(0), S_OK);
    EXPECT_EQ(+unit_->Settings().headsetPinout, 1);
    EXPECT_EQ(unit_->Settings().headsetGainSpk, 3);
    EXPECT_EQ(unit_->Settings().headsetGainMic, 3);
}

TEST_F(Q45UnitTest, TimeLocaleReportStoresTheValuesItAnnounces) {
    engine_->comm = true;
    std::shared_ptr<kdp::CKDPBinPacket> packet = kdp::NewKDPCommand(kdp::cmd::TIMELOCALE, 0);
    packet->SetDeviceType(DeviceType());
    packet->SetArg(0, 1);
    packet->SetArg(1, static_cast<std::uint32_t>(-18000));
    packet->SetArgText(2, "EST", 32);
    unit_->OnPacket(packet);
    EXPECT_TRUE(sink_->Saw(PRP_TIMEZONE));
    std::int32_t zone = 0;
    ASSERT_EQ(unit_->get_TimeZone(&zone), S_OK);
    EXPECT_EQ(zone, -18000);
    platform::UString name;
    ASSERT_EQ(unit_->get_TimeZoneName(&name), S_OK);
    EXPECT_EQ(platform::encodeCp1252(name), "EST");

    // A zone the record refuses is not kept.
    packet = kdp::NewKDPCommand(kdp::cmd::TIMELOCALE, 0);
    packet->SetDeviceType(DeviceType());
    packet->SetArg(0, 0);
    packet->SetArg(1, 90000);
    unit_->OnPacket(packet);
    ASSERT_EQ(unit_->get_TimeZone(&zone), S_OK);
    EXPECT_EQ(zone, -18000);
}

TEST_F(Q45UnitTest, VolumeFollowsItsChannelAndTheUnitsReport) {
    engine_->comm = true;
    // The unit's VOLUME report sets output 8 (the default volume channel).
    Report(kdp::cmd::VOLUME, static_cast<std::uint32_t>(-1250));
    float volume = 0;
    ASSERT_EQ(unit_->get_Volume(&volume), S_OK);
    EXPECT_FLOAT_EQ(volume, -12.5f);
    EXPECT_FLOAT_EQ(unit_->Output(8)->GetGainValue(), -12.5f);
    EXPECT_TRUE(sink_->Saw(PRP_VOLUME));
    // A client's gain on the AEC reference output moves the volume too.
    ASSERT_EQ(unit_->Output(8)->put_Gain(-3.0f), S_OK);
    EXPECT_FLOAT_EQ(unit_->VolumeValue(), -3.0f);
}

// The volume stops at -65..20 dB, which an output and a processing block both hold on
// this model. A VOLUME report beyond the output's range is not taken: the output keeps
// passing its check.
TEST_F(Q45UnitTest, VolumeStopsAtTheRangeOfItsChannel) {
    engine_->comm = true;
    ASSERT_EQ(unit_->put_Volume(30.0f), S_OK);
    EXPECT_FLOAT_EQ(unit_->VolumeValue(), 20.0f);
    EXPECT_FLOAT_EQ(unit_->Output(8)->GetGainValue(), 20.0f);
    EXPECT_TRUE(unit_->Output(8)->IsDataValid());
    EXPECT_EQ(LastArg(kdp::cmd::VOLUME), 2000u);
    ASSERT_EQ(unit_->put_Volume(-70.0f), S_OK);
    EXPECT_FLOAT_EQ(unit_->Output(8)->GetGainValue(), -65.0f);
    EXPECT_EQ(LastArg(kdp::cmd::VOLUME), static_cast<std::uint32_t>(-6500));
    Report(kdp::cmd::VOLUME, 2100);
    EXPECT_FLOAT_EQ(unit_->Output(8)->GetGainValue(), -65.0f);
    EXPECT_TRUE(unit_->Output(8)->IsDataValid());

    ASSERT_EQ(unit_->PutVolumeChannelGroup(2, GRP_PROC_BLOCK), S_OK);
    ASSERT_EQ(unit_->put_Volume(30.0f), S_OK);
    float gain = 0;
    ASSERT_EQ(unit_->ProcBlock(2)->get_Gain(&gain), S_OK);
    EXPECT_FLOAT_EQ(gain, 20.0f);
    Report(kdp::cmd::VOLUME, 2100);
    ASSERT_EQ(unit_->ProcBlock(2)->get_Gain(&gain), S_OK);
    EXPECT_FLOAT_EQ(gain, 20.0f);
}

// A report of a value the record check refuses is not taken and raises nothing: the
// next whole-record send and every document saved from the record would carry one the
// unit and the server refuse.
TEST_F(Q45UnitTest, AReportTheRecordCheckRefusesIsNotStored) {
    struct Row {
        const char* what;
        std::uint16_t command;
        std::uint32_t argument;
    };
    const Row rows[] = {
        {"BAUD 9600", kdp::cmd::BAUD, 9600},
        {"COUNTRY 0", kdp::cmd::COUNTRY, 0},
        {"COUNTRY 14", kdp::cmd::COUNTRY, 14},
        {"VOLBUT output 9", kdp::cmd::VOLBUT, (9u << 16) | GRP_OUTPUT},
        {"VOLBUT a mic", kdp::cmd::VOLBUT, (1u << 16) | GRP_MIC},
        {"GMUTE 3", kdp::cmd::GMUTE, (GRP_MIC << 16) | 3u},
        {"HCONF speaker gain 1 dB", kdp::cmd::HCONF, (2u << 16) | (1u << 8)},
        {"HCONF pinout 3", kdp::cmd::HCONF, 3u << 16},
        {"PODUPDATE M4X 2", kdp::cmd::PODUPDATE, 0x02000000u},
        {"PODUPDATE box 2", kdp::cmd::PODUPDATE, 0x00000002u},
        {"FREQTABLE 9", kdp::cmd::FREQTABLE, 9},
        {"RID 0", kdp::cmd::RID, 0},
        {"TELSET 9", kdp::cmd::TELSET, 9},
        {"ENETDHCP 3", kdp::cmd::ENETDHCP, 3},
    };
    const auto before = Bytes(unit_->Settings());
    for (const Row& row : rows) {
        Report(row.command, row.argument);
        EXPECT_EQ(Bytes(unit_->Settings()), before) << row.what;
    }
    // The M4X flag refused, its mics did not come either.
    EXPECT_EQ(MicCount(), 8);
    EXPECT_EQ(unit_->Mic(9), nullptr);
    // A report in range is still taken after them.
    Report(kdp::cmd::COUNTRY, 13);
    EXPECT_EQ(unit_->Settings().country, 13);
    EXPECT_TRUE(sink_->Saw(PRP_COUNTRY));
    std::lock_guard lock(sink_->mutex);
    for (EPropertyOrd ordinal :
         {PRP_BAUDRATE, PRP_MUTE, PRP_HEADSETCONF, PRP_PODTYPE, PRP_FREQTABLE, PRP_TELSET})
        EXPECT_EQ(std::count(sink_->data.begin(), sink_->data.end(), ordinal), 0) << ordinal;
}

// The unit's own address, gateway and DNS addresses keep the address rule with DHCP on,
// when the network check as a whole lets any address pass; 0 still clears one.
TEST_F(Q45UnitTest, OwnAddressesKeepTheAddressRuleWithDhcpOn) {
    ASSERT_EQ(unit_->Settings().network.dhcp, 1);
    const auto before = Bytes(unit_->Settings());
    struct Row {
        std::function<HRESULT()> put;
        const char* text;
    };
    const Row rows[] = {
        {[&] { return unit_->put_IPAddr(u"10.0.0.255"); }, "Invalid IP Address."},
        {[&] { return unit_->put_IPAddr(u"0.1.2.3"); }, "Invalid IP Address."},
        {[&] { return unit_->put_Gateway(u"0.1.2.3"); }, "Invalid Gateway."},
        {[&] { return unit_->put_DNSAddr(1, u"10.1.2.0"); }, "Invalid DNS Address."},
        {[&] { return unit_->put_DNSAddr(2, u"10.1.2.255"); }, "Invalid DNS Address."},
    };
    for (const Row& row : rows) {
        EXPECT_NE(row.put(), S_OK) << row.text;
        EXPECT_EQ(LastErrorText(), row.text);
    }
    EXPECT_EQ(Bytes(unit_->Settings()), before);
    ASSERT_EQ(unit_->put_IPAddr(u"10.1.2.3"), S_OK);
    ASSERT_EQ(unit_->put_IPAddr(u"0.0.0.0"), S_OK);
    // Filters only need to be addresses.
    EXPECT_EQ(unit_->put_IPFilter(1, u"10.0.0.255"), S_OK);
}

TEST_F(Q45UnitTest, PresetsSaveAndRecallOffline) {
    EXPECT_NE(unit_->SavePreset(0), S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between 1 and 4.");
    ASSERT_EQ(unit_->put_Room(u"ROOM A"), S_OK);
    ASSERT_EQ(unit_->put_Gain(1, GRP_MIC, 6.0f), S_OK);
    ASSERT_EQ(unit_->SavePreset(2), S_OK);
    ComPtr<ITANDUPreset> preset;
    ASSERT_EQ(unit_->get_TANDUPreset(2, &preset), S_OK);
    VariantBool has;
    ASSERT_EQ(preset->get_HasPreset(&has), S_OK);
    EXPECT_TRUE(has.isTrue());

    ASSERT_EQ(unit_->put_Room(u"ROOM B"), S_OK);
    ASSERT_EQ(unit_->put_Gain(1, GRP_MIC, 0.0f), S_OK);
    ASSERT_EQ(unit_->RecallPreset(2), S_OK);
    platform::UString room;
    ASSERT_EQ(unit_->get_Room(&room), S_OK);
    EXPECT_EQ(platform::encodeCp1252(room), "ROOM A");
    float gain = 0;
    ASSERT_EQ(unit_->get_Gain(1, GRP_MIC, &gain), S_OK);
    EXPECT_FLOAT_EQ(gain, 6.0f);
    std::int16_t last = 0;
    ASSERT_EQ(unit_->get_LastPreset(&last), S_OK);
    EXPECT_EQ(last, 2);
}

TEST_F(Q45UnitTest, ADocumentBringsTheRecordAndTheM4XMicsBack) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("q45-doc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const platform::UString name = platform::utf8ToUtf16((folder / "unit.tnd").string());
    ASSERT_EQ(unit_->put_CorvadaM4XPresent(VARIANT_TRUE), S_OK);
    ASSERT_EQ(unit_->put_Gain(12, GRP_MIC, 6.0f), S_OK);
    ASSERT_EQ(unit_->put_Gain(3, GRP_PROC_BLOCK, -4.0f), S_OK);
    ASSERT_EQ(unit_->put_Room(u"Board room"), S_OK);
    ASSERT_EQ(unit_->SaveDocument(name, VARIANT_TRUE), S_OK);

    platform::com::ComPtr<platform::com::ComObject<CCOMTANDUQ45>> other;
    ASSERT_EQ(platform::com::ComObject<CCOMTANDUQ45>::create(
                  &other, CTANDUUnitObj::EngineFactory{[](kdp::CKDPProtocolCallback*) {
                      return std::unique_ptr<IUnitEngine>(new FakeUnitEngine);
                  }}),
              S_OK);
    ASSERT_EQ(other->OpenDocument(name, VARIANT_TRUE), S_OK);
    EXPECT_EQ(Bytes(other->Settings()), Bytes(unit_->Settings()));
    ASSERT_NE(other->Mic(12), nullptr);
    float gain = 0;
    ASSERT_EQ(other->Mic(12)->get_Gain(&gain), S_OK);
    EXPECT_FLOAT_EQ(gain, 6.0f);
    ASSERT_EQ(other->ProcBlock(3)->get_Gain(&gain), S_OK);
    EXPECT_FLOAT_EQ(gain, -4.0f);
    other.reset();
    std::filesystem::remove_all(folder);
}

}  // namespace
