/*
 * Exercises a CCOMTANDUQ47 unit from both sides: clients calling its interface and packets
 * arriving from the device. A put passes through the unit's checks into its settings record and,
 * when engine_->comm is set, out as a packet that the engine keeps for inspection. A received
 * record or report takes the opposite way, into the record and on to sink_ as a property change or
 * an error. Tests that expect packets therefore set comm first, and tests that read the sink's or
 * engine's lists directly hold that object's mutex.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/ErrorInfo.h"
#include "platform/text/Utf.h"
#include "server/core/service/FireEvent.h"
#include "server/core/service/InvokeThreadColl.h"
#include "server/units/TANDUQ47.h"
#include "server/units/tests/UnitFixture.h"

namespace {

using namespace TANDUServeLib;
using platform::com::ComObject;
using platform::com::ComPtr;
using platform::com::HRESULT;
using platform::com::S_OK;

// Binds the shared unit fixture to the Q47 and adds short readers for the microphone values that
// the pod tests compare.
class Q47UnitTest : public UnitFixture<CCOMTANDUQ47> {
  protected:
    // Takes the record in host order and hands the fixture the Q47's own swap, so tests can
    // compare what they passed in directly with Settings().
    void Receive(const Q47UnitSettings& record) {
        UnitFixture::Receive(record, &SwapQ47UnitSettings);
    }
    // Starts at -1, a value none of these tests expects, so a getter that reports success without
    // writing is noticed.
    float MicGain(int channel) {
        float gain = -1;
        EXPECT_EQ(unit_->Mic(channel)->get_Gain(&gain), S_OK);
        return gain;
    }
    // A plain copy of one filter's values, usable after the interface pointer that supplied them
    // has been released.
    struct Filter {
        EFilterType type;
        float frequency, gain, bandwidth;
    };
    // Nodes count from 1. The filter is used straight after the lookup, so the node asked for must
    // exist; the tests use 1 to 3.
    Filter MicFilter(int channel, int node) {
        ComPtr<ITANDUFilter> filter;
        EXPECT_EQ(unit_->Mic(channel)->get_GetFilter(static_cast<std::int16_t>(node), &filter),
                  S_OK);
        Filter f{};
        filter->get_Type(&f.type);
        filter->get_Frequency(&f.frequency);
        filter->get_GainSlope(&f.gain);
        filter->get_Bandwidth(&f.bandwidth);
        return f;
    }
};

// A freshly made unit must equal the default record, be valid and not dirty, and own its full set
// of child blocks before anything is received.
TEST_F(Q47UnitTest, NewUnitHoldsTheDefaultRecordAndItsBlocks) {
    Q47UnitSettings expected;
    InitQ47UnitSettings(expected);
    EXPECT_EQ(Bytes(unit_->Settings()), Bytes(expected));
    EXPECT_TRUE(unit_->IsDataValid());
    EXPECT_FALSE(unit_->IsDirty());
    EXPECT_EQ(unit_->TypeName(), "TANDUUnit");
    EXPECT_EQ(unit_->GetTypeID(), ID_TANDUQ47);
    // The groups add up to 31 children, among them nine microphones, three outputs and ten camera
    // presets.
    EXPECT_EQ(unit_->ChildCount(), 1 + 1 + 2 + 2 + 2 + 9 + 3 + 10 + 1);

    platform::UString name;
    ASSERT_EQ(unit_->get_Name(&name), S_OK);
    EXPECT_EQ(platform::encodeCp1252(name), "VANTOREL");
    platform::UString user;
    ASSERT_EQ(unit_->get_TelnetUser(&user), S_OK);
    // The record keeps this text with the halves of each byte exchanged; the getter must return it
    // readable.
    EXPECT_EQ(platform::encodeCp1252(user), "vantorel");
    std::int16_t rate = 0;
    ASSERT_EQ(unit_->get_LastReportRate(&rate), S_OK);
    EXPECT_EQ(rate, 100);

    // The channel map: nine mics, two inputs, three outputs, ten camera presets.
    for (int channel = 1; channel <= 9; ++channel) {
        ComPtr<ITANDUMic> mic;
        ASSERT_EQ(unit_->get_TANDUMic(static_cast<std::int16_t>(channel), &mic), S_OK);
        std::int16_t held = 0;
        mic->get_Channel(&held);
        EXPECT_EQ(held, channel);
    }
    ComPtr<ITANDUMic> none;
    EXPECT_NE(unit_->get_TANDUMic(10, &none), S_OK);
    EXPECT_EQ(LastErrorText(), "Channel must be 1 to 9.");
    ComPtr<ITANDUCamPreset> preset;
    EXPECT_EQ(unit_->get_TANDUCamPreset(10, &preset), S_OK);
    EXPECT_TRUE(preset);
    // The null out pointer goes in together with a bad channel, and the channel refusal is what
    // must be reported.
    EXPECT_NE(unit_->get_TANDUOutput(4, nullptr), S_OK);
    EXPECT_EQ(LastErrorText(), "Channel must be 1 to 3.");
    float gain = 0;
    EXPECT_NE(unit_->get_Gain(1, GRP_PROC_BLOCK, &gain), S_OK);
    EXPECT_EQ(LastErrorText(), "Object not Found!");

    // Members of other models: success and nothing more.
    std::int16_t count = -1;
    // The count starts at -1 so that the 0 checked next is known to have been written by the call.
    ASSERT_EQ(unit_->get_ChannelCount(GRP_USB_IN, &count), S_OK);
    EXPECT_EQ(count, 0);
    ComPtr<ITANDUHeadsetIn> headset;
    EXPECT_EQ(unit_->get_TANDUHeadsetIn(1, &headset), S_OK);
    // Success comes with an empty pointer here, so a caller has to test the pointer and not just
    // the result.
    EXPECT_FALSE(headset);
    EXPECT_NE(unit_->AsyncUploadFirmwareM4X(u"x"), S_OK);
    EXPECT_EQ(LastErrorText(), "Invalid on this unit type!");
}

// The Q45's echo reference, volume channel and M4X read as none here: each getter writes
// 0 over what its out value held.
TEST_F(Q47UnitTest, TheQ45sChannelMembersReadNone) {
    std::int16_t channel = 7;
    ASSERT_EQ(unit_->get_AECRefChannel(&channel), S_OK);
    EXPECT_EQ(channel, 0);
    // Set back to 7 because the previous getter left 0, which would hide a getter that writes
    // nothing.
    channel = 7;
    ASSERT_EQ(unit_->get_VolumeChannel(&channel), S_OK);
    EXPECT_EQ(channel, 0);
    EGroup group = GRP_OUTPUT;
    ASSERT_EQ(unit_->get_AECRefGroup(&group), S_OK);
    EXPECT_EQ(group, 0);
    group = GRP_OUTPUT;
    ASSERT_EQ(unit_->get_VolumeGroup(&group), S_OK);
    EXPECT_EQ(group, 0);
    platform::com::VariantBool present = platform::com::VARIANT_TRUE;
    ASSERT_EQ(unit_->get_CorvadaM4XPresent(&present), S_OK);
    EXPECT_FALSE(present.isTrue());
}

// The model's fixed count per group; a group outside the table (here the USB input,
// which the unit has but the table leaves out) counts 0.
TEST_F(Q47UnitTest, ChannelCountAnswersByItsTable) {
    // These are answers from a table, not counts of blocks: the camera group answers 9 although
    // preset 10 can be fetched from the same unit.
    const std::pair<EGroup, std::int16_t> rows[] = {
        {GRP_I, 11},     {GRP_OUTPUT, 3},    {GRP_MIC, 9},     {GRP_LINE_INPUT, 2},
        {GRP_MTRX, 1},   {GRP_ZEMBRANET, 3}, {GRP_TELCOTX, 1}, {GRP_TELCORX, 1},
        {GRP_CAMERA, 9}, {GRP_USB_IN, 0},
    };
    for (const auto& [group, expected] : rows) {
        std::int16_t count = -1;
        ASSERT_EQ(unit_->get_ChannelCount(group, &count), S_OK) << group;
        EXPECT_EQ(count, expected) << group;
    }
}

// A gain put through the unit by channel and group must land in the block itself, and the unit
// must read the same value back from there.
TEST_F(Q47UnitTest, ChannelMapReachesTheBlocks) {
    ASSERT_EQ(unit_->put_Gain(1, GRP_MIC, 3.0f), S_OK);
    EXPECT_FLOAT_EQ(MicGain(1), 3.0f);
    float gain = 0;
    ASSERT_EQ(unit_->get_Gain(1, GRP_MIC, &gain), S_OK);
    EXPECT_FLOAT_EQ(gain, 3.0f);
    // Channels count from 1, so 0 is refused, and the text names the range of the group asked for,
    // here the two line inputs.
    EXPECT_NE(unit_->put_Gain(0, GRP_LINE_INPUT, 1.0f), S_OK);
    EXPECT_EQ(LastErrorText(), "Channel must be 1 to 2.");
    ComPtr<platform::com::IDispatch> target;
    // A microphone offers no drop target on this unit, while an output answers with its own
    // interface.
    EXPECT_NE(unit_->get_DropTarget(1, GRP_MIC, &target), S_OK);
    EXPECT_EQ(LastErrorText(), "Object not found.");
    ASSERT_EQ(unit_->get_DropTarget(2, GRP_OUTPUT, &target), S_OK);
    // An object with several interfaces can hold more than one IDispatch base. The two-step cast
    // picks the one belonging to ITANDUOutput, without which the pointers could differ for the
    // same block.
    EXPECT_EQ(target.get(),
              static_cast<platform::com::IDispatch*>(static_cast<ITANDUOutput*>(unit_->Output(2))));
}

// One bad field in a received record, with a label for the failure message.
struct ReceivedRow {
    const char* what;
    std::function<void(Q47UnitSettings&)> change;
};

TEST_F(Q47UnitTest, AnInvalidReceivedRecordIsReportedAndNotStored) {
    const std::vector<ReceivedRow> rows = {
        {"camera baud 2400", [](Q47UnitSettings& s) { s.camPortBaud = 2400; }},
        {"serial baud 9600", [](Q47UnitSettings& s) { s.baudRate = 9600; }},
        {"country 0", [](Q47UnitSettings& s) { s.country = 0; }},
        {"pod type 3", [](Q47UnitSettings& s) { s.podType[1] = 3; }},
        {"headset gain 1 dB", [](Q47UnitSettings& s) { s.headsetGainSpk = 1; }},
    };
    const auto before = Bytes(unit_->Settings());
    // The sink keeps its errors from row to row, so each row waits for one more than before
    // instead of looking for any error at all.
    std::size_t expectedErrors = 0;
    for (const auto& row : rows) {
        Q47UnitSettings record;
        InitQ47UnitSettings(record);
        // A valid new name goes along with the bad field. If the unit stored part of a refused
        // record, the name would change and the byte comparison would fail.
        std::strcpy(record.name, "ROOM-7");
        row.change(record);
        Receive(record);
        ++expectedErrors;
        ASSERT_TRUE(sink_->WaitFor([&] { return sink_->errors.size() >= expectedErrors; }))
            << row.what;
        // Held only until the end of the row, so the sink's mutex is free again when the next
        // record is received.
        std::lock_guard lock(sink_->mutex);
        EXPECT_EQ(sink_->errors.back().first, -110) << row.what;
        EXPECT_EQ(sink_->errors.back().second, "Group:U Invalid TANDU unit object") << row.what;
        EXPECT_EQ(Bytes(unit_->Settings()), before) << row.what;
    }
    EXPECT_EQ(unit_->OwnQuality(), QUALITY_CURRENT_ERROR);

    // A valid one is stored and announced.
    Q47UnitSettings record;
    // The same name is accepted once no bad field comes with it, which shows that the refusals did
    // not stem from the name and do not block later records.
    InitQ47UnitSettings(record);
    std::strcpy(record.name, "ROOM-7");
    // Four different bytes make a wrong swap visible: turned round, the id would read 0x04030201.
    record.unitId = 0x01020304;
    Receive(record);
    EXPECT_EQ(Bytes(unit_->Settings()), Bytes(record));
    EXPECT_TRUE(sink_->Saw(PRP_ALL));
}

// Level reports follow the number of meter users, so a whole record must not switch them on at the
// device. The unit's own record keeps 1 while the copy that is sent carries 0.
TEST_F(Q47UnitTest, TheWholeRecordAlwaysGoesWithLevelReportsOff) {
    engine_->comm = true;
    unit_->IncrementUsage();  // the first meter user turns level reports on
    ASSERT_EQ(unit_->Settings().levelReportEnable, 1);
    unit_->SendProperty(PRP_ALL);
    const auto blocks = Sent(kdp::cmd::PUTGET);
    ASSERT_FALSE(blocks.empty());
    // The last block is the one SendProperty just produced, whatever turning on the level reports
    // sent before it.
    const auto& block = blocks.back();
    EXPECT_EQ(block->GetDeviceType(), 19);
    EXPECT_EQ(block->GetGroup(), static_cast<std::uint32_t>(GRP_UNIT));
    ASSERT_GE(block->GetDataLength(), sizeof(Q47UnitSettings));
    // Offset 30 is levelReportEnable, which was 1 in the unit's record a moment ago.
    EXPECT_EQ(block->GetData()[30], 0);
    EXPECT_EQ(block->GetData()[29], 1);    // the gate report stays as it is
    EXPECT_EQ(block->GetData()[3], 0x6B);  // the size, most significant byte first
    EXPECT_EQ(unit_->OwnQuality(), QUALITY_PENDING_UP);
}

// Pod n covers microphones 3n-2 to 3n, so pod 2 means channels 4, 5 and 6. Choosing a pod type
// gives those microphones a gain and two equalizer filters, and taking the pod away clears them.
TEST_F(Q47UnitTest, PodTypeSetsTheMicsOfThatPod) {
    ASSERT_EQ(unit_->put_PodType(2, POD_TYPE_POD), S_OK);
    for (int channel = 4; channel <= 6; ++channel) {
        EXPECT_FLOAT_EQ(MicGain(channel), 12.0f) << channel;
        const Filter low = MicFilter(channel, 1);
        EXPECT_EQ(low.type, FT_PARAMETRICEQ);
        EXPECT_FLOAT_EQ(low.frequency, 128.0f);
        EXPECT_FLOAT_EQ(low.gain, 6.0f);
        EXPECT_FLOAT_EQ(low.bandwidth, 3.3f);
        const Filter high = MicFilter(channel, 2);
        EXPECT_EQ(high.type, FT_PARAMETRICEQ);
        EXPECT_FLOAT_EQ(high.frequency, 7062.0f);
        EXPECT_FLOAT_EQ(high.gain, -11.0f);
        EXPECT_FLOAT_EQ(high.bandwidth, 5.0f);
        // The pod uses the first two filter nodes; the third stays empty.
        EXPECT_FLOAT_EQ(MicFilter(channel, 3).frequency, 0.0f);
    }
    // The neighbours on either side, the last microphone of pod 1 and the first of pod 3, catch a
    // range that is off by one.
    for (int channel : {3, 7}) {
        EXPECT_FLOAT_EQ(MicGain(channel), 0.0f) << channel;
        EXPECT_FLOAT_EQ(MicFilter(channel, 1).frequency, 0.0f) << channel;
    }
    EXPECT_EQ(unit_->Settings().podType[1], POD_TYPE_POD);

    // Removing the pod must undo the gain and reset all three filter nodes, not just those the pod
    // type filled.
    ASSERT_EQ(unit_->put_PodType(2, POD_TYPE_NONE), S_OK);
    for (int channel = 4; channel <= 6; ++channel) {
        EXPECT_FLOAT_EQ(MicGain(channel), 0.0f) << channel;
        for (int node = 1; node <= 3; ++node) {
            const Filter f = MicFilter(channel, node);
            EXPECT_EQ(f.type, 0) << channel << " " << node;
            EXPECT_FLOAT_EQ(f.frequency, 0.0f);
            EXPECT_FLOAT_EQ(f.gain, 0.0f);
        }
    }
    EXPECT_NE(unit_->put_PodType(4, POD_TYPE_POD), S_OK);
    EXPECT_EQ(LastErrorText(), "Index must be between 1 and 3.");
    // A type the record refuses is refused here too, and nothing changes.
    EXPECT_NE(unit_->put_PodType(1, POD_TYPE_M4X), S_OK);
    EXPECT_EQ(unit_->Settings().podType[0], 0);
    EXPECT_TRUE(unit_->IsDataValid());
}

// The pods and the echo reference are rows of the unit's table: a pod type the record
// refuses is refused in its words, a change marks the unit dirty, the reference goes to
// the unit once per change; a DNS address report clears the address after it.
TEST_F(Q47UnitTest, PodsAndTheEchoReferencePutThroughTheirRows) {
    engine_->comm = true;
    // Cleared first, so that a dirty mark seen later can only come from the put under test.
    static_cast<CTANDUBaseObj&>(*unit_).SetDirty(false);
    EXPECT_NE(unit_->put_PodType(2, static_cast<EPodType>(3)), S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between 0 and 2.");
    EXPECT_FALSE(unit_->IsDirty());
    ASSERT_EQ(unit_->put_PodType(3, static_cast<EPodType>(2)), S_OK);
    EXPECT_TRUE(unit_->IsDirty());

    static_cast<CTANDUBaseObj&>(*unit_).SetDirty(false);
    ClearSent();
    ASSERT_EQ(unit_->put_AECRef(2), S_OK);
    // The same value again is no change and must send nothing; the single packet expected below
    // belongs to the first put.
    ASSERT_EQ(unit_->put_AECRef(2), S_OK);
    const auto sent = Sent(kdp::cmd::AECREF);
    ASSERT_EQ(sent.size(), 1u);
    // The output number sits in the upper 16 bits and its group in the lower, so reference 2
    // travels as 0x00020002.
    EXPECT_EQ(sent[0]->GetArg(0), (2u << 16) | GRP_OUTPUT);
    EXPECT_TRUE(unit_->IsDirty());
    std::int16_t ref = 0;
    ASSERT_EQ(unit_->get_AECRef(&ref), S_OK);
    EXPECT_EQ(ref, 2);

    // The DNS address and the other after it, as the record holds them.
    auto dnsAddresses = [&] {
        // Reads both DNS addresses as eight raw octets, since the second one has to be checked
        // along with the first. The network block is copied out of the packed record before its
        // bytes are taken.
        const NetworkSettings network = unit_->Settings().network;
        std::array<std::uint8_t, 8> bytes{};
        std::memcpy(
            bytes.data(),
            reinterpret_cast<const std::uint8_t*>(&network) + offsetof(NetworkSettings, dnsAddress),
            8);
        return bytes;
    };
    ASSERT_EQ(unit_->put_DNSAddr(2, u"10.1.2.4"), S_OK);
    // Index 2 fills the second address and leaves the first at 0.0.0.0.
    ASSERT_EQ(dnsAddresses(), (std::array<std::uint8_t, 8>{0, 0, 0, 0, 10, 1, 2, 4}));
    Report(kdp::cmd::ENETDNSA, 0x0A010209u);
    EXPECT_EQ(dnsAddresses(), (std::array<std::uint8_t, 8>{10, 1, 2, 9, 0, 0, 0, 0}));
}

// The camera's switching delay is seconds on the interface and hundredths in the record
// and on the wire, so half seconds survive the round.
TEST_F(Q47UnitTest, SwitchTimeLagIsSecondsKeptInHundredths) {
    engine_->comm = true;
    struct Row {
        float seconds;
        std::uint16_t hundredths;
    };
    // 2.999 seconds is 299.9 hundredths and must round to 300 rather than be cut to 299, and 5.0
    // is the upper limit. The record starts at 0, so 0.0 comes last, where it is a real change.
    const Row rows[] = {{0.5f, 50}, {1.25f, 125}, {2.999f, 300}, {5.0f, 500}, {0.0f, 0}};
    for (const Row& row : rows) {
        ClearSent();
        ASSERT_EQ(unit_->put_SwitchTimeLag(row.seconds), S_OK) << row.seconds;
        // The braces make a plain copy. The field lies at odd offset 45 of the packed record, and
        // the comparison macro takes its arguments by reference, which needs an aligned object.
        EXPECT_EQ(std::uint16_t{unit_->Settings().switchTimeLag}, row.hundredths) << row.seconds;
        float seconds = -1;
        ASSERT_EQ(unit_->get_SwitchTimeLag(&seconds), S_OK);
        // The getter answers from the stored hundredths, so 2.999 comes back as 3.00.
        EXPECT_FLOAT_EQ(seconds, row.hundredths / 100.0f) << row.seconds;
        const auto sent = Sent(kdp::cmd::CAMSWITCHLAG);
        ASSERT_EQ(sent.size(), 1u) << row.seconds;
        EXPECT_EQ(sent[0]->GetArg(0), row.hundredths) << row.seconds;
    }
    // A record from the unit with 2.5 s reads as 2.5 s.
    Q47UnitSettings record = unit_->Settings();
    record.switchTimeLag = 250;
    Receive(record);
    float seconds = 0;
    ASSERT_EQ(unit_->get_SwitchTimeLag(&seconds), S_OK);
    EXPECT_FLOAT_EQ(seconds, 2.5f);
}

// Without a connection the unit itself applies what the telephone set implies: set 4 brings pinout
// 1, speaker gain -12 dB and microphone gain -3 dB. The connected case further down leaves those
// fields alone.
TEST_F(Q47UnitTest, TelephoneSetOfflineTakesItsHeadsetSettings) {
    ASSERT_EQ(unit_->put_TELSET(4), S_OK);
    const Q47UnitSettings s = unit_->Settings();
    EXPECT_EQ(s.telSet, 4);
    std::uint16_t pinout = 0;
    // Copies the two bytes at offset 350 into an aligned variable instead of using the packed
    // field in place.
    std::memcpy(&pinout, reinterpret_cast<const std::uint8_t*>(&s) + 350, sizeof pinout);
    EXPECT_EQ(pinout, 1);
    EXPECT_EQ(s.headsetGainSpk, -12);
    EXPECT_EQ(s.headsetGainMic, -3);
    EXPECT_TRUE(sink_->Saw(PRP_HEADSETCONF));
    EOnOffToggle tec = TGL_OFF;
    ASSERT_EQ(unit_->TelcoRx()->get_TEC(&tec), S_OK);
    // Set 4 also turns this switch on in the receive block; tec started as TGL_OFF, so the value
    // comes from the getter.
    EXPECT_EQ(tec, TGL_ON);
    // A set the record refuses is refused here too.
    EXPECT_NE(unit_->put_TELSET(9), S_OK);
    EXPECT_EQ(unit_->Settings().telSet, 4);
}

// Each pod reads its own byte of the record; an index past the three pods is refused.
TEST_F(Q47UnitTest, PodTypeReadsEachPodsByte) {
    ASSERT_EQ(unit_->put_PodType(2, static_cast<EPodType>(1)), S_OK);
    ASSERT_EQ(unit_->put_PodType(3, static_cast<EPodType>(2)), S_OK);
    // The three pods now hold different values, so a getter that read a neighbour's byte would
    // fail.
    ExpectPodTypes({0, 1, 2});
}

// The gate report switch takes 2 to turn the held value over and refuses what lies past
// it; the telnet port takes any number and travels in the whole record.
TEST_F(Q47UnitTest, GateReportTogglesAndTheTelnetPortTravelsInTheRecord) {
    engine_->comm = true;
    // The 2 is an instruction and is never stored: the record goes from 0 to 1 and then back to 0,
    // and the packets carry the resulting value.
    ASSERT_EQ(unit_->put_GateReport(platform::com::VariantBool{2}), S_OK);
    EXPECT_EQ(unit_->Settings().gateReport, 1);
    ASSERT_EQ(unit_->put_GateReport(platform::com::VariantBool{2}), S_OK);
    EXPECT_EQ(unit_->Settings().gateReport, 0);
    const auto sent = Sent(kdp::cmd::GREPORT);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]->GetArg(0), 1u);
    EXPECT_EQ(sent[1]->GetArg(0), 0u);
    EXPECT_NE(unit_->put_GateReport(platform::com::VariantBool{3}), S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between OFF(0) and TOGGLE(2).");
    // Still the two packets from the toggles, so the refused 3 sent nothing.
    EXPECT_EQ(Sent(kdp::cmd::GREPORT).size(), 2u);

    // 65535 would turn negative in a signed 16-bit value, so it shows that the port stays unsigned
    // all the way, and 0 is taken like any other number.
    for (const std::int32_t port : {65535, 0, 2323}) {
        ASSERT_EQ(unit_->put_TelnetPort(port), S_OK) << port;
        // Copied into an int first, because the port is a packed field at an odd offset and cannot
        // be bound to the macro's reference.
        const int sentPort = SentRecord(&SwapQ47UnitSettings).telnetPort;
        EXPECT_EQ(sentPort, port);
    }
}

// With a connection the set goes out as a single TELSET command, and the headset gains stay at
// their default 0 instead of taking the -12 and -3 dB of the offline case.
TEST_F(Q47UnitTest, TelephoneSetConnectedSendsItAndKeepsTheHeadset) {
    engine_->comm = true;
    ASSERT_EQ(unit_->put_TELSET(4), S_OK);
    const Q47UnitSettings s = unit_->Settings();
    EXPECT_EQ(s.headsetGainSpk, 0);
    EXPECT_EQ(s.headsetGainMic, 0);
    const auto sent = Sent(kdp::cmd::TELSET);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->GetArg(0), 4u);
    EOnOffToggle tec = TGL_OFF;
    ASSERT_EQ(unit_->TelcoRx()->get_TEC(&tec), S_OK);
    EXPECT_EQ(tec, TGL_ON);
    // Sets 1-3 turn it off again.
    ASSERT_EQ(unit_->put_TELSET(2), S_OK);
    ASSERT_EQ(unit_->TelcoRx()->get_TEC(&tec), S_OK);
    EXPECT_EQ(tec, TGL_OFF);
}

// The volume is clamped to -65..20 dB and then to what the reference output's record
// holds on this model (-14..18 dB): 20 dB would leave output 3 failing its own check,
// so the unit and a document reopened from it would refuse the output.
TEST_F(Q47UnitTest, VolumeIsClampedAndSetsTheReferenceOutput) {
    engine_->comm = true;
    ASSERT_EQ(unit_->put_Volume(30.0f), S_OK);
    // 30 dB is cut to 20 by the volume's own limit and then to 18 by the output's.
    EXPECT_FLOAT_EQ(unit_->VolumeValue(), 18.0f);
    EXPECT_FLOAT_EQ(unit_->Output(3)->GetGainValue(), 18.0f);
    EXPECT_TRUE(unit_->Output(3)->IsDataValid());
    // Output 1 is not the reference and must not follow the volume.
    EXPECT_FLOAT_EQ(unit_->Output(1)->GetGainValue(), 0.0f);
    float volume = 0;
    ASSERT_EQ(unit_->get_Volume(&volume), S_OK);
    EXPECT_FLOAT_EQ(volume, 18.0f);
    const auto sent = Sent(kdp::cmd::VOLUME);
    ASSERT_EQ(sent.size(), 1u);
    // The argument is in hundredths of a decibel: 18 dB is 1800.
    EXPECT_EQ(sent[0]->GetArg(0), 1800u);
    ASSERT_EQ(unit_->put_Volume(-30.0f), S_OK);
    EXPECT_FLOAT_EQ(unit_->Output(3)->GetGainValue(), -14.0f);
    // A negative volume travels as two's complement in the unsigned word, here -14 dB as -1400.
    // The -30 dB asked for lies within -65 to 20 and is cut only by the output's lower limit.
    EXPECT_EQ(Sent(kdp::cmd::VOLUME).back()->GetArg(0), static_cast<std::uint32_t>(-1400));
    // Beyond 99 dB a value is refused outright; clamping applies only to values inside -99 to 99.
    EXPECT_NE(unit_->put_Volume(100.0f), S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between -99.00 and 99.00.");

    // A client's gain on the reference output becomes the volume.
    ASSERT_EQ(unit_->Output(3)->put_Gain(-6.0f), S_OK);
    EXPECT_FLOAT_EQ(unit_->VolumeValue(), -6.0f);
    EXPECT_TRUE(sink_->Saw(PRP_VOLUME));
    // The unit's VOLUME report moves the output and the volume alike.
    Report(kdp::cmd::VOLUME, static_cast<std::uint32_t>(-1250));
    EXPECT_FLOAT_EQ(unit_->Output(3)->GetGainValue(), -12.5f);
    EXPECT_FLOAT_EQ(unit_->VolumeValue(), -12.5f);
    // A VOLUME report beyond the output's record is not taken.
    Report(kdp::cmd::VOLUME, 2000);
    // 2000 means 20 dB. A put of that size is clamped to 18, but a report is dropped whole, so the
    // earlier -12.5 dB stays.
    EXPECT_FLOAT_EQ(unit_->Output(3)->GetGainValue(), -12.5f);
    EXPECT_TRUE(unit_->Output(3)->IsDataValid());
}

// A volume outside -99..99 dB, or none at all, is refused and changes nothing; 99 dB is
// taken and held to what the unit plays.
TEST_F(Q47UnitTest, AVolumeOutsideItsRangeIsRefused) {
    engine_->comm = true;
    // NaN compares false with both limits, so a range check that only asks whether a value is too
    // small or too large would let it through.
    for (const float refused : {100.0f, -99.5f, std::nanf("")}) {
        EXPECT_NE(unit_->put_Volume(refused), S_OK) << refused;
        EXPECT_EQ(LastErrorText(), "Value must be between -99.00 and 99.00.");
    }
    EXPECT_FLOAT_EQ(unit_->VolumeValue(), 0.0f);
    // The refusal has to come before anything is sent, not just before the value is stored.
    EXPECT_TRUE(Sent(kdp::cmd::VOLUME).empty());
    ASSERT_EQ(unit_->put_Volume(99.0f), S_OK);
    EXPECT_FLOAT_EQ(unit_->VolumeValue(), 18.0f);
}

// The volume follows the reference through Output(), which names no block outside the
// unit's outputs.
TEST_F(Q47UnitTest, OutputNamesNoBlockOutsideTheUnitsOutputs) {
    for (const int channel : {-1, 0, 4}) EXPECT_EQ(unit_->Output(channel), nullptr) << channel;
    for (const int channel : {1, 2, 3}) EXPECT_NE(unit_->Output(channel), nullptr) << channel;
}

// A VOLUME report the reference output refuses changes nothing, so the clients hear of
// no volume change either.
TEST_F(Q47UnitTest, AVolumeReportTheReferenceOutputRefusesRaisesNothing) {
    Report(kdp::cmd::VOLUME, 2500);  // 25 dB, beyond output 3's record
    Report(kdp::cmd::COUNTRY, 5);    // COUNTRY, heard after it
    // COUNTRY acts as a marker. It was reported after the volume, so once it has been seen,
    // finding no volume change is a result and not just a matter of looking too early.
    ASSERT_TRUE(sink_->Saw(PRP_COUNTRY));
    {
        std::lock_guard lock(sink_->mutex);
        EXPECT_EQ(std::count(sink_->data.begin(), sink_->data.end(), PRP_VOLUME), 0);
    }
    EXPECT_FLOAT_EQ(unit_->Output(3)->GetGainValue(), 0.0f);
    EXPECT_FLOAT_EQ(unit_->VolumeValue(), 0.0f);
}

// Reports pack several values into one word, and each must reach its own field of the record.
TEST_F(Q47UnitTest, ReportsUpdateTheRecord) {
    Report(kdp::cmd::COUNTRY, 5);
    Report(kdp::cmd::HCONF, (1u << 16) | (0xF4u << 8) | 6u);  // HCONF: pinout 1, -12 dB, +6 dB
    // Read from the highest byte down, the word holds pod 1, pod 2, pod 3 and the USB breakout:
    // types 1, 2 and 0, with the breakout present.
    Report(kdp::cmd::PODUPDATE, 0x01020001u);
    Report(kdp::cmd::AECREF, (2u << 16) | 2u);  // AECREF output 2
    const Q47UnitSettings s = unit_->Settings();
    EXPECT_EQ(s.country, 5);
    EXPECT_EQ(s.headsetGainSpk, -12);
    EXPECT_EQ(s.headsetGainMic, 6);
    EXPECT_EQ(s.podType[0], 1);
    EXPECT_EQ(s.podType[1], 2);
    EXPECT_EQ(s.podType[2], 0);
    EXPECT_EQ(s.usbBobPresent, 1);
    EXPECT_EQ(s.aecRef, 2);
    EXPECT_TRUE(sink_->Saw(PRP_COUNTRY));
    EXPECT_TRUE(sink_->Saw(PRP_PODTYPE));
}

// A report of a value the record check refuses is not taken: the record would no
// longer pass its own check, so the next whole-record send and every document saved
// from it would carry a record the unit and the server refuse.
// Every unit command a property sends, from a record whose every field differs from its
// default: the command, its argument words and time-out, and priority 2.
TEST_F(Q47UnitTest, EachPropertySendsItsCommandWithTheRecordsValue) {
    // Starts from the unit's own record and alters fields one by one, so a command built from a
    // default or from the wrong field carries a wrong number.
    Q47UnitSettings r = unit_->Settings();
    r.baudRate = 115200;
    r.flowControl = 0;
    r.gateReport = 1;
    r.levelReportEnable = 1;
    r.country = 7;
    r.aecRef = 2;
    r.camTrack = 1;
    r.camCtrlMode = 1;
    r.camPortBaud = 19200;
    r.camPortFlow = 1;
    r.switchTimeLag = 250;
    r.silenceView = 4;
    auto* bytes = reinterpret_cast<std::uint8_t*>(&r);
    const std::uint8_t network[] = {0, 10,  1, 2,  3, 255, 255, 255, 0, 10, 1,
                                    2, 254, 1, 10, 1, 2,   9,   0,   0, 0,  0};
    std::memcpy(bytes + 48, network, sizeof network);
    r.daylight = 0;
    r.timeZone = 3600;
    std::strcpy(r.timeZoneName, "Europe/Berlin");
    r.logMask = 0x1234;
    r.telcoMode = 1;
    r.headsetPinout = 1;
    r.headsetGainSpk = -9;
    r.headsetGainMic = 6;
    r.freqTable = 5;
    r.radioId = 11;
    r.tcCtrlMode = 1;
    r.radioEnable = 0;
    r.radioStatsEnable = 1;
    r.telSet = 6;
    // Had the record been refused, the unit would still hold its defaults and the rows below would
    // fail for the wrong reason, so these checks stop the test at once.
    ASSERT_TRUE(IsValidQ47UnitSettings(r));
    Receive(r);
    ASSERT_EQ(Bytes(unit_->Settings()), Bytes(r));
    engine_->comm = true;

    // What one property must send. Only the leading argument words listed are compared, and the
    // time-out is 3000 unless a row says otherwise.
    struct Row {
        EPropertyOrd ordinal;
        std::uint16_t command;
        std::vector<std::uint32_t> args;  // leading argument words
        std::uint32_t timeout = 3000;
    };
    // In the headset row -9 dB is the byte 0xF7, which with pinout 1 and 6 dB makes 0x0001F706.
    // Daylight and time zone share one command that carries both values, so either property sends
    // the same packet.
    const Row rows[] = {
        {PRP_BAUDRATE, kdp::cmd::BAUD, {115200}},
        {PRP_FLOWCONTROL, kdp::cmd::FLOW, {0}},
        {PRP_GATEREPORT, kdp::cmd::GREPORT, {1}, 6000},
        {PRP_REPORTRATE, kdp::cmd::LVLREPORTEN, {1}, 6000},
        {PRP_COUNTRY, kdp::cmd::COUNTRY, {7}},
        {PRP_AECREF, kdp::cmd::AECREF, {(2u << 16) | 2u}},
        {PRP_CAMTRACKENABLE, kdp::cmd::CAMTRACK, {1}},
        {PRP_CAMCTRLMODE, kdp::cmd::CAMCTRLMODE, {1}},
        {PRP_CAMPORTBAUD, kdp::cmd::CAMBAUD, {19200}},
        {PRP_CAMPORTFLOW, kdp::cmd::CAMFLOW, {1}},
        {PRP_SWITCHTIMELAG, kdp::cmd::CAMSWITCHLAG, {250}},
        {PRP_SILENCEVIEW, kdp::cmd::SILENCEPRST, {4}},
        {PRP_IPDHCP, kdp::cmd::ENETDHCP, {0}},
        {PRP_IPADDR, kdp::cmd::ENETADDR, {0x0A010203u}},
        {PRP_IPSUBNET, kdp::cmd::ENETSUBN, {0xFFFFFF00u}},
        {PRP_IPGATEWAY, kdp::cmd::ENETGATE, {0x0A0102FEu}},
        {PRP_IPDNSADDR, kdp::cmd::ENETDNSA, {0x0A010209u}},
        {PRP_IPDNS, kdp::cmd::ENETDNS, {1}},
        {PRP_DAYLIGHT, kdp::cmd::TIMELOCALE, {0, 3600}},
        {PRP_TIMEZONE, kdp::cmd::TIMELOCALE, {0, 3600}},
        {PRP_LOGMASK, kdp::cmd::LOGMASK, {0x1234}},
        {PRP_TELCOMODE, kdp::cmd::TM, {1}},
        {PRP_HEADSETCONF, kdp::cmd::HCONF, {(1u << 16) | (0xF7u << 8) | 6u}},
        {PRP_FREQTABLE, kdp::cmd::FREQTABLE, {5}},
        {PRP_RID, kdp::cmd::RID, {11}},
        {PRP_TCCTRLMODE, kdp::cmd::CONTROLMODE, {1}},
        {PRP_RADIOEN, kdp::cmd::RADIOEN, {0}},
        {PRP_RADIOSTATEN, kdp::cmd::RADIOSTATEN, {1}},
        {PRP_RADIOSCAN, kdp::cmd::RADIOSCAN, {0}},
        {PRP_TELSET, kdp::cmd::TELSET, {6}},
    };
    for (const Row& row : rows) {
        {
            // The lock has its own block, because SendProperty adds to this list and the mutex
            // must be free by then.
            std::lock_guard lock(engine_->mutex);
            engine_->sent.clear();
        }
        unit_->SendProperty(row.ordinal);
        std::lock_guard lock(engine_->mutex);
        // Exactly one packet per property; a second one would mean that a put also sends something
        // it should not.
        ASSERT_EQ(engine_->sent.size(), 1u) << row.ordinal;
        const auto& packet = *engine_->sent[0].packet;
        EXPECT_EQ(engine_->sent[0].priority, 2) << row.ordinal;
        EXPECT_EQ(packet.GetCommand(), row.command) << row.ordinal;
        EXPECT_EQ(packet.GetDeviceType(), 19) << row.ordinal;
        EXPECT_EQ(packet.GetTimeout(), row.timeout) << row.ordinal;
        for (std::size_t i = 0; i < row.args.size(); ++i)
            EXPECT_EQ(packet.GetArg(static_cast<int>(i)), row.args[i]) << row.ordinal << " " << i;
        // The zone's name follows the two number words as a 32-byte text that starts at word 2.
        if (row.command == kdp::cmd::TIMELOCALE) {
            EXPECT_EQ(packet.GetArgText(2, 32), "Europe/Berlin");
        }
    }

    // The log is cleared with a one-byte block of channel 1, item 1.
    {
        std::lock_guard lock(engine_->mutex);
        engine_->sent.clear();
    }
    unit_->SendProperty(PRP_LOG);
    {
        std::lock_guard lock(engine_->mutex);
        ASSERT_EQ(engine_->sent.size(), 1u);
        const auto& packet = *engine_->sent[0].packet;
        EXPECT_EQ(packet.GetCommand(), kdp::cmd::PUTGET);
        EXPECT_EQ(packet.GetChannel(), 1);
        EXPECT_EQ(packet.GetGroup(), static_cast<std::uint32_t>(GRP_UNIT));
        EXPECT_EQ(packet.GetValue(), 0x0101);
        // The block's content is a single zero byte, where a whole record would be 363 bytes.
        ASSERT_EQ(packet.GetDataLength(), 1u);
        EXPECT_EQ(*packet.GetData(), 0);
        engine_->sent.clear();
    }
    // Members held in the whole record send it whole; the rest send nothing.
    for (EPropertyOrd ordinal :
         {PRP_COMPANY, PRP_LOCATION, PRP_ROOM, PRP_TELNETUSER, PRP_TELNETPASS, PRP_IPFILTER,
          PRP_TIME1, PRP_TIME2, PRP_TELNETPORT})
        unit_->SendProperty(ordinal);
    // These six add nothing to the list, so the total of nine checked below proves both loops
    // together: one whole record for each of the first nine, none for these.
    for (EPropertyOrd ordinal :
         {PRP_DESCRIPTION, PRP_UNITID, PRP_DEVICEID, PRP_GATESTATUS, PRP_CLOCK, PRP_PODTYPE})
        unit_->SendProperty(ordinal);
    std::lock_guard lock(engine_->mutex);
    ASSERT_EQ(engine_->sent.size(), 9u);
    for (const auto& sent : engine_->sent) {
        EXPECT_EQ(sent.packet->GetCommand(), kdp::cmd::PUTGET);
        // Channel 0 marks the whole record; the log block above used channel 1.
        EXPECT_EQ(sent.packet->GetChannel(), 0);
        EXPECT_EQ(sent.packet->GetDataLength(), 363u);
    }
}

// Each refusal in the system's own words; a refused put stores and sends nothing.
TEST_F(Q47UnitTest, RefusedPutsGiveTheirTextAndChangeNothing) {
    engine_->comm = true;
    // DHCP on: the network check passes whatever the addresses, the address rule of the
    // members still holds.
    ASSERT_EQ(unit_->Settings().network.dhcp, 1);
    // Taken once before all rows and compared once after them, so a field altered by any refused
    // put shows up at the end.
    const auto before = Bytes(unit_->Settings());
    // The put is wrapped in a function so that it runs inside the loop, right before its error
    // text is read and before another call can replace it.
    struct Row {
        std::function<HRESULT()> put;
        const char* text;
    };
    const Row rows[] = {
        {[&] { return unit_->put_AECRef(0); }, "Value must be between 1 and 3."},
        {[&] { return unit_->put_AECRef(4); }, "Value must be between 1 and 3."},
        {[&] { return unit_->put_LastReportRate(9); },
         "Last Report rate must be 0 (off), 1 (wipe), 10-10000ms."},
        {[&] { return unit_->put_LastReportRate(10001); },
         "Last Report rate must be 0 (off), 1 (wipe), 10-10000ms."},
        {[&] { return unit_->put_ReportRate(3); },
         "Report rate must be 0 (off), 1 (on), or 2 (clear)."},
        {[&] { return unit_->put_TimeZone(86401); },
         "Time Zone must be between -86400 and 86400 seconds from UDT."},
        {[&] { return unit_->put_TimeZone(-86401); },
         "Time Zone must be between -86400 and 86400 seconds from UDT."},
        {[&] { return unit_->put_CamCtrlMode(static_cast<ECamCtrlMode>(2)); },
         "Value must be between CM_SONY(0) and CM_CANON(1)."},
        {[&] { return unit_->put_SwitchTimeLag(6); }, "Value must be between 0.00 and 5.00."},
        {[&] { return unit_->put_SwitchTimeLag(5.01f); }, "Value must be between 0.00 and 5.00."},
        {[&] { return unit_->put_SwitchTimeLag(-0.01f); }, "Value must be between 0.00 and 5.00."},
        {[&] { return unit_->put_SwitchTimeLag(std::nanf("")); },
         "Value must be between 0.00 and 5.00."},
        {[&] { return unit_->put_TelcoMode(static_cast<ETelcoMode>(2)); },
         "Value must be between 0 and 1."},
        {[&] { return unit_->put_HeadsetPinout(static_cast<EHeadsetPinout>(3)); },
         "Value must be between 0 and 2."},
        {[&] { return unit_->put_HeadsetGainSpk(1); },
         "Value must be -12, -9, -6, -3, 0, 3, 6, or 9 dB."},
        {[&] { return unit_->put_HeadsetGainMic(12); },
         "Value must be -12, -9, -6, -3, 0, 3, 6, or 9 dB."},
        {[&] { return unit_->put_FreqTable(9); }, "Value must be between 1 and 8."},
        {[&] { return unit_->put_RfId(13); }, "Value must be between 1 and 12."},
        {[&] { return unit_->put_RfId(0); }, "Value must be between 1 and 12."},
        {[&] { return unit_->put_IPAddr(u"10.1.2"); }, "Invalid IP Address."},
        {[&] { return unit_->put_IPAddr(u"10.0.0.255"); }, "Invalid IP Address."},
        {[&] { return unit_->put_IPAddr(u"255.255.255.255x"); }, "Too many characters."},
        {[&] { return unit_->put_Subnet(u"255.0.255.0"); }, "Invalid Subnet."},
        {[&] { return unit_->put_Gateway(u"0.1.2.3"); }, "Invalid Gateway."},
        {[&] { return unit_->put_DNSAddr(1, u"10.1.2.0"); }, "Invalid DNS Address."},
        {[&] { return unit_->put_DNSAddr(3, u"10.1.2.3"); }, "Index must be between 1 and 2."},
        {[&] { return unit_->PutTelnetUserPass(u"abcdefghijklm", u"x"); },
         "Value must be <= 12 Bytes."},
        {[&] { return unit_->put_Volume(-99.5f); }, "Value must be between -99.00 and 99.00."},
    };
    for (const Row& row : rows) {
        EXPECT_NE(row.put(), S_OK) << row.text;
        EXPECT_EQ(LastErrorText(), row.text);
    }
    EXPECT_EQ(Bytes(unit_->Settings()), before);
    std::lock_guard lock(engine_->mutex);
    EXPECT_TRUE(engine_->sent.empty());
}

// The unit's own reports, each as it comes off the wire: the field it sets and the
// change it raises.
TEST_F(Q47UnitTest, EachUnitReportSetsItsFieldAndRaisesItsProperty) {
    // Builds a report, serializes it and parses the bytes again before delivery, so the wire form
    // is tested along with the handler. An ASSERT that fails in here leaves just the lambda, and
    // the test goes on.
    auto wire = [&](std::uint16_t command, std::vector<std::uint32_t> args) {
        std::shared_ptr<kdp::CKDPBinPacket> packet = kdp::NewKDPCommand(command, 0);
        packet->SetDeviceType(19);
        for (std::size_t i = 0; i < args.size(); ++i) packet->SetArg(static_cast<int>(i), args[i]);
        std::vector<std::uint8_t> bytes(packet->GetWireSize());
        ASSERT_TRUE(packet->Serialize(bytes.data(), bytes.size()));
        std::shared_ptr<kdp::CKDPBinPacket> read =
            kdp::NewKDPPacketFromBytes(bytes.data(), bytes.size());
        ASSERT_TRUE(read);
        unit_->OnPacket(read);
    };
    // Reads up to four bytes of the record as a number in host order. Shorter fields fill the low
    // bytes on a little-endian host, and the zeroed rest keeps the value exact.
    auto at = [&](std::size_t offset, std::size_t width) {
        const auto record = Bytes(unit_->Settings());
        std::uint32_t value = 0;
        std::memcpy(&value, record.data() + offset, width);
        return value;
    };
    // Gives the field by offset and width and the number expected there, so the rows check the
    // record's layout as well as its values.
    struct Row {
        const char* what;
        std::uint16_t command;
        std::vector<std::uint32_t> args;
        std::size_t offset;
        std::size_t width;
        std::uint32_t stored;
        EPropertyOrd raised;
    };
    // Addresses are stored as octets: 0x0A010203 becomes 10, 1, 2, 3 in memory and reads back as
    // 0x0302010A. The headset row covers four bytes, pinout 0 in two, then 0xFD for -3 dB and 9,
    // which read as 0x09FD0000.
    const Row rows[] = {
        {"BAUD", kdp::cmd::BAUD, {38400}, 31, 4, 38400, PRP_BAUDRATE},
        {"FLOW", kdp::cmd::FLOW, {0}, 35, 1, 0, PRP_FLOWCONTROL},
        {"GREPORT", kdp::cmd::GREPORT, {1}, 29, 1, 1, PRP_GATEREPORT},
        {"UID", kdp::cmd::UID, {0x12345678}, 21, 4, 0x12345678, PRP_UNITID},
        {"LVLREPORTEN", kdp::cmd::LVLREPORTEN, {1}, 30, 1, 1, PRP_REPORTRATE},
        {"ENETDHCP", kdp::cmd::ENETDHCP, {0}, 48, 1, 0, PRP_IPDHCP},
        {"ENETADDR", kdp::cmd::ENETADDR, {0x0A010203}, 49, 4, 0x0302010A, PRP_IPADDR},
        {"ENETSUBN", kdp::cmd::ENETSUBN, {0xFFFFFF00}, 53, 4, 0x00FFFFFF, PRP_IPSUBNET},
        {"ENETGATE", kdp::cmd::ENETGATE, {0x0A0102FE}, 57, 4, 0xFE02010A, PRP_IPGATEWAY},
        {"ENETDNS", kdp::cmd::ENETDNS, {1}, 61, 1, 1, PRP_IPDNS},
        {"ENETDNSA", kdp::cmd::ENETDNSA, {0x0A010209}, 62, 4, 0x0902010A, PRP_IPDNSADDR},
        {"COUNTRY", kdp::cmd::COUNTRY, {9}, 36, 1, 9, PRP_COUNTRY},
        {"CAMCTRLMODE", kdp::cmd::CAMCTRLMODE, {1}, 39, 1, 1, PRP_CAMCTRLMODE},
        {"CAMTRACK", kdp::cmd::CAMTRACK, {1}, 38, 1, 1, PRP_CAMTRACKENABLE},
        {"FREQTABLE", kdp::cmd::FREQTABLE, {8}, 354, 1, 8, PRP_FREQTABLE},
        {"CAMBAUD", kdp::cmd::CAMBAUD, {4800}, 40, 4, 4800, PRP_CAMPORTBAUD},
        {"CAMFLOW", kdp::cmd::CAMFLOW, {1}, 44, 1, 1, PRP_CAMPORTFLOW},
        {"AECREF", kdp::cmd::AECREF, {(1u << 16) | 2u}, 37, 1, 1, PRP_AECREF},
        {"SILENCEPRST", kdp::cmd::SILENCEPRST, {0}, 47, 1, 0, PRP_SILENCEVIEW},
        {"CAMSWITCHLAG", kdp::cmd::CAMSWITCHLAG, {500}, 45, 2, 500, PRP_SWITCHTIMELAG},
        {"LOGMASK", kdp::cmd::LOGMASK, {0xBEEF}, 187, 2, 0xBEEF, PRP_LOGMASK},
        {"GMUTE", kdp::cmd::GMUTE, {(3u << 16) | 1u}, 344, 1, 1, PRP_MUTE},
        {"TM", kdp::cmd::TM, {1}, 349, 1, 1, PRP_TELCOMODE},
        {"HCONF",
         kdp::cmd::HCONF,
         {(0u << 16) | (0xFDu << 8) | 9u},
         350,
         4,
         0x09FD0000,
         PRP_HEADSETCONF},
        {"RID", kdp::cmd::RID, {12}, 355, 1, 12, PRP_RID},
        {"CONTROLMODE", kdp::cmd::CONTROLMODE, {1}, 358, 1, 1, PRP_TCCTRLMODE},
        {"RADIOEN", kdp::cmd::RADIOEN, {0}, 359, 1, 0, PRP_RADIOEN},
        {"RADIOSTATEN", kdp::cmd::RADIOSTATEN, {1}, 360, 1, 1, PRP_RADIOSTATEN},
        {"TELSET", kdp::cmd::TELSET, {7}, 361, 1, 7, PRP_TELSET},
    };
    // The unit is not reset between rows, so after the loop it holds all these values together;
    // the repeated reports below build on that.
    for (const Row& row : rows) {
        wire(row.command, row.args);
        EXPECT_EQ(at(row.offset, row.width), row.stored) << row.what;
        EXPECT_TRUE(sink_->Saw(row.raised)) << row.what;
    }
    // A DNS address report clears the second one.
    EXPECT_EQ(at(66, 4), 0u);

    // Equal reports raise nothing, except a telephone set, which is always raised.
    auto count = [&](EPropertyOrd ordinal) {
        std::lock_guard lock(sink_->mutex);
        return std::count(sink_->data.begin(), sink_->data.end(), ordinal);
    };
    // The telephone set is 7 already, yet it must be raised a second time, so two notices are
    // expected.
    wire(148, {7});
    EXPECT_TRUE(sink_->WaitFor(
        [&] { return std::count(sink_->data.begin(), sink_->data.end(), PRP_TELSET) == 2; }));
    // Both repeat what the table has stored, country 9 and camera flow 1, and their counts must
    // stay at one.
    wire(40, {9});
    wire(61, {1});
    // The time locale is compared, never stored.
    const auto before = Bytes(unit_->Settings());
    // The first report matches the default still held, daylight on and -25200, and raises nothing.
    // The second differs and raises one time zone change, though the record stays as it is.
    wire(101, {1, static_cast<std::uint32_t>(-25200)});
    wire(101, {0, 3600});
    EXPECT_EQ(Bytes(unit_->Settings()), before);
    EXPECT_TRUE(sink_->WaitFor(
        [&] { return std::count(sink_->data.begin(), sink_->data.end(), PRP_TIMEZONE) == 1; }));
    // Counted only after the time zone notice has arrived. That report came last, so notices
    // raised by the repeated reports would be in the list by now.
    EXPECT_EQ(count(PRP_COUNTRY), 1);
    EXPECT_EQ(count(PRP_CAMPORTFLOW), 1);
    // A CLOCK report makes the unit ask for its clock.
    engine_->comm = true;
    // The report carries no arguments; it just prompts the request, which can go out because comm
    // was set right before.
    wire(64, {});
    EXPECT_EQ(Sent(kdp::cmd::UCLOCK).size(), 1u);
}

TEST_F(Q47UnitTest, AReportTheRecordCheckRefusesIsNotStored) {
    struct Row {
        const char* what;
        std::uint16_t command;
        std::uint32_t argument;
    };
    // Each word has one bad part and is otherwise acceptable, such as pinout 2 with a speaker gain
    // of 1 dB, which is not one of the allowed steps. In the pod row the second byte from the top
    // is pod 2.
    const Row rows[] = {
        {"BAUD 9600", kdp::cmd::BAUD, 9600},
        {"COUNTRY 0", kdp::cmd::COUNTRY, 0},
        {"COUNTRY 14", kdp::cmd::COUNTRY, 14},
        {"AECREF output 4", kdp::cmd::AECREF, (4u << 16) | 2u},
        {"CAMBAUD 2400", kdp::cmd::CAMBAUD, 2400},
        {"CAMSWITCHLAG 501", kdp::cmd::CAMSWITCHLAG, 501},
        {"SILENCEPRST 11", kdp::cmd::SILENCEPRST, 11},
        {"GMUTE 3", kdp::cmd::GMUTE, (3u << 16) | 3u},
        {"HCONF speaker gain 1 dB", kdp::cmd::HCONF, (2u << 16) | (1u << 8)},
        {"HCONF pinout 3", kdp::cmd::HCONF, 3u << 16},
        {"PODUPDATE pod 2 type 3", kdp::cmd::PODUPDATE, 0x00030000u},
        {"FREQTABLE 9", kdp::cmd::FREQTABLE, 9},
        {"RID 0", kdp::cmd::RID, 0},
        {"TELSET 9", kdp::cmd::TELSET, 9},
        {"ENETDHCP 3", kdp::cmd::ENETDHCP, 3},
    };
    const auto before = Bytes(unit_->Settings());
    for (const Row& row : rows) {
        Report(row.command, row.argument);
        // Compared after each report, so a failure names the report that got through.
        EXPECT_EQ(Bytes(unit_->Settings()), before) << row.what;
    }
    // A report in range is still taken after them.
    Report(kdp::cmd::COUNTRY, 13);
    EXPECT_EQ(unit_->Settings().country, 13);
    // The country change came last, so once it is seen the refused reports have had their chance
    // to raise something, and the zero counts below mean what they say.
    EXPECT_TRUE(sink_->Saw(PRP_COUNTRY));
    std::lock_guard lock(sink_->mutex);
    for (EPropertyOrd ordinal : {PRP_BAUDRATE, PRP_AECREF, PRP_CAMPORTBAUD, PRP_MUTE,
                                 PRP_HEADSETCONF, PRP_PODTYPE, PRP_FREQTABLE, PRP_TELSET})
        EXPECT_EQ(std::count(sink_->data.begin(), sink_->data.end(), ordinal), 0) << ordinal;
}

// The microphones follow only the pods the record keeps: a pod type the record refuses
// makes none of them read its settings again, a kept one makes its three do so.
TEST_F(Q47UnitTest, APodReportTheRecordRefusesAsksNoMicrophone) {
    engine_->comm = true;
    // Pod 1 is the highest byte. Type 3 is outside the record's 0 to 2, so neither the record nor
    // the microphones may react.
    Report(kdp::cmd::PODUPDATE, 0x03000000u);  // PODUPDATE pod 1 type 3
    EXPECT_EQ(unit_->Settings().podType[0], 0);
    EXPECT_TRUE(Sent(kdp::cmd::PUTGET).empty());
    Report(kdp::cmd::PODUPDATE, 0x01000000u);  // PODUPDATE pod 1 type 1
    EXPECT_EQ(unit_->Settings().podType[0], 1);
    // Pod 1 covers three microphones, hence three requests, all of them for the microphone group.
    const auto asked = Sent(kdp::cmd::PUTGET);
    ASSERT_EQ(asked.size(), 3u);
    for (std::size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(asked[i]->GetGroup(), GRP_MIC);
}

// Labels work in both directions: a report renames the unit and tells the clients, and a client's
// name goes out as the same command.
TEST_F(Q47UnitTest, ALabelReportRenamesTheUnit) {
    std::shared_ptr<kdp::CKDPBinPacket> packet = kdp::NewKDPCommand(kdp::cmd::LABEL, 0);
    packet->SetDeviceType(19);
    packet->SetAddress(0, GRP_UNIT, 0);
    // The text starts at word 1 in a field of 16 bytes, the same place where the unit puts it when
    // sending.
    packet->SetArgText(1, "LOBBY", 16);
    unit_->OnPacket(packet);
    platform::UString name;
    ASSERT_EQ(unit_->get_Name(&name), S_OK);
    EXPECT_EQ(platform::encodeCp1252(name), "LOBBY");
    EXPECT_TRUE(sink_->Saw(PRP_NAME));
    // A client's name is sent as LABEL from word 1, upper case.
    engine_->comm = true;
    ASSERT_EQ(unit_->put_Name(u"Room-2"), S_OK);
    const auto sent = Sent(kdp::cmd::LABEL);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->GetArgText(1, 16), "ROOM-2");
    // The digit in front breaks the same rule that the record check applies to names, so such a
    // name is stopped at the setter.
    EXPECT_NE(unit_->put_Name(u"2ROOM"), S_OK);
    EXPECT_EQ(LastErrorText(), "Invalid character(s).");
}

// Muting the unit sends one command for the whole group and sets the state of all nine microphones
// locally, without a command for each.
TEST_F(Q47UnitTest, UnitMuteGoesToEveryMic) {
    engine_->comm = true;
    ASSERT_EQ(unit_->put_Mute(TGL_ON), S_OK);
    const auto sent = Sent(kdp::cmd::GMUTE);
    ASSERT_EQ(sent.size(), 1u);
    // The upper half holds the group value 3 and the lower half the new state, 1 for muted.
    EXPECT_EQ(sent[0]->GetArg(0), (3u << 16) | 1u);
    for (int channel = 1; channel <= 9; ++channel)
        EXPECT_EQ(unit_->Mic(channel)->GetMuteValue(), 1) << channel;
    EXPECT_EQ(unit_->Settings().unitMute, 1);
    // One mic unmuted ends the unit's mute, once the mic tells its unit.
    ASSERT_EQ(unit_->Mic(5)->put_Mute(TGL_OFF), S_OK);
    // Called by hand here in place of the notice from the microphone. The unit then finds channel
    // 5 open and drops its own mute.
    unit_->OnMicMuteChanged();
    EXPECT_EQ(unit_->Settings().unitMute, 0);
    EXPECT_TRUE(sink_->Saw(PRP_MUTE));
}

// A paste brings over content such as the room, but unit id, version and network block belong to
// the device and stay. The copy is made first and both kinds of field are changed afterwards, so a
// wrongly pasted or wrongly kept one is visible.
TEST_F(Q47UnitTest, PasteKeepsTheUnitsIdentity) {
    ASSERT_EQ(unit_->put_Room(u"Board room"), S_OK);
    ASSERT_EQ(unit_->Copy(platform::com::VARIANT_FALSE, platform::com::VARIANT_TRUE), S_OK);
    // The unit reports its own identity and network block; a paste leaves them.
    Q47UnitSettings record = unit_->Settings();
    record.unitId = 0x0A0B0C0D;
    record.version[2] = 41;
    record.network.dhcp = 0;
    Receive(record);
    ASSERT_EQ(std::uint32_t{unit_->Settings().unitId}, 0x0A0B0C0Du);
    // Without a different room in between, the room check after the paste would pass even if the
    // paste did nothing.
    ASSERT_EQ(unit_->put_Room(u"Other"), S_OK);
    ASSERT_EQ(unit_->Paste(platform::com::VARIANT_FALSE), S_OK);
    const Q47UnitSettings s = unit_->Settings();
    EXPECT_STREQ(s.room, "Board room");
    EXPECT_EQ(std::uint32_t{s.unitId}, 0x0A0B0C0Du);
    EXPECT_EQ(s.version[2], 41);
    EXPECT_EQ(s.network.dhcp, 0);
}

// Connected, the record the paste sends is already the unit's own identity and network.
TEST_F(Q47UnitTest, PasteOntoAConnectedUnitSendsItsOwnIdentityAndNetwork) {
    engine_->comm = true;
    Q47UnitSettings source = unit_->Settings();
    source.unitId = 0x0000A0A0;
    source.network.dhcp = 0;
    source.network.ipAddress = 0x0302010A;  // 10.1.2.3
    source.mac[5] = 0xA0;
    std::strcpy(source.room, "Board room");
    Receive(source);
    ASSERT_EQ(unit_->Copy(platform::com::VARIANT_FALSE, platform::com::VARIANT_TRUE), S_OK);
    // The target differs from the copied source in id, network, hardware address and room, so each
    // field in the sent record shows which side it came from.
    Q47UnitSettings own = unit_->Settings();
    own.unitId = 0x0000B0B0;
    own.network.dhcp = 1;
    own.network.ipAddress = 0;
    own.mac[5] = 0xB0;
    std::strcpy(own.room, "Other");
    Receive(own);
    // Drops what the steps so far have sent, so the record read below is the one from the paste.
    ClearSent();
    ASSERT_EQ(unit_->Paste(platform::com::VARIANT_FALSE), S_OK);
    // The swap function turns the sent bytes back into host order, which makes the fields
    // comparable with those of the local records.
    const Q47UnitSettings sent = SentRecord(&SwapQ47UnitSettings);
    EXPECT_STREQ(sent.room, "Board room");
    EXPECT_EQ(std::uint32_t{sent.unitId}, 0x0000B0B0u);
    EXPECT_EQ(sent.mac[5], 0xB0);
    EXPECT_EQ(Bytes(sent.network), Bytes(own.network));
}

// Coming online makes the unit ask for its record and its clock. Its quality stays pending until a
// valid record arrives and then becomes current.
TEST_F(Q47UnitTest, ConnectingAsksForTheRecordAndTheClock) {
    engine_->comm = true;
    unit_->OnCommStateChanged(1);
    const auto requests = Sent(kdp::cmd::PUTGET);
    // Other blocks can ask with the same command, so the unit's own request is picked out by its
    // group, channel 0 and the request mark.
    const auto own = std::find_if(requests.begin(), requests.end(), [](const auto& packet) {
        return packet->GetGroup() == static_cast<std::uint32_t>(GRP_UNIT) &&
               packet->GetChannel() == 0 && packet->IsRequest();
    });
    ASSERT_NE(own, requests.end());
    EXPECT_EQ((*own)->GetDeviceType(), 19);
    EXPECT_FALSE(Sent(kdp::cmd::UCLOCK).empty());
    EXPECT_EQ(unit_->OwnQuality(), QUALITY_PENDING_DOWN);
    Q47UnitSettings record;
    InitQ47UnitSettings(record);
    record.unitId = 77;
    Receive(record);
    EXPECT_EQ(std::uint32_t{unit_->Settings().unitId}, 77u);
    // The arrival of the record is what ends the pending state; the request alone must not.
    EXPECT_EQ(unit_->OwnQuality(), QUALITY_CURRENT);
}

// Saves a unit to a file and opens it in a second one, which must end up with the same record and
// the same block values.
TEST_F(Q47UnitTest, ADocumentBringsTheRecordBack) {
    // The process id in the folder's name keeps test runs going on at the same time from using
    // each other's file.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("q47-doc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "unit.tnd").string();
    ASSERT_EQ(unit_->put_Room(u"Board room"), S_OK);
    ASSERT_EQ(unit_->put_CamPortBaud(19200), S_OK);
    // An output's gain is kept in its own block and not in the unit's record, so this shows that
    // the document carries the child blocks too.
    ASSERT_EQ(unit_->put_Gain(2, GRP_OUTPUT, -4.0f), S_OK);
    const platform::UString name = platform::utf8ToUtf16(file);
    ASSERT_EQ(unit_->SaveDocument(name, platform::com::VARIANT_TRUE), S_OK);
    // Saving clears the dirty mark that the puts above had set.
    EXPECT_FALSE(unit_->IsDirty());

    // The second unit gets an engine of its own, so the file is the only way for values to reach
    // it.
    ComPtr<ComObject<CCOMTANDUQ47>> other;
    ASSERT_EQ(ComObject<CCOMTANDUQ47>::create(
                  &other, CTANDUUnitObj::EngineFactory{[](kdp::CKDPProtocolCallback*) {
                      return std::unique_ptr<IUnitEngine>(new FakeUnitEngine);
                  }}),
              S_OK);
    ASSERT_EQ(other->OpenDocument(name, platform::com::VARIANT_TRUE), S_OK);
    EXPECT_EQ(Bytes(other->Settings()), Bytes(unit_->Settings()));
    EXPECT_FLOAT_EQ(other->Output(2)->GetGainValue(), -4.0f);
    platform::com::VariantBool reboot{};
    ASSERT_EQ(other->get_SuggestReboot(&reboot), S_OK);
    // Opening a document also leaves the reboot suggestion set, which tells a client that the
    // loaded settings may need a restart.
    EXPECT_TRUE(reboot.isTrue());
    // The second unit is released before its document's folder is deleted, so it no longer exists
    // when the file goes.
    other.reset();
    std::filesystem::remove_all(folder);
}

}  // namespace
