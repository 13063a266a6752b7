#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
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

class Q47UnitTest : public UnitFixture<CCOMTANDUQ47> {
  protected:
    void Receive(const Q47UnitSettings& record) {
        UnitFixture::Receive(record, &SwapQ47UnitSettings);
    }
    float MicGain(int channel) {
        float gain = -1;
        EXPECT_EQ(unit_->Mic(channel)->get_Gain(&gain), S_OK);
        return gain;
    }
    struct Filter {
        EFilterType type;
        float frequency, gain, bandwidth;
    };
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

TEST_F(Q47UnitTest, NewUnitHoldsTheDefaultRecordAndItsBlocks) {
    Q47UnitSettings expected;
    InitQ47UnitSettings(expected);
    EXPECT_EQ(Bytes(unit_->Settings()), Bytes(expected));
    EXPECT_TRUE(unit_->IsDataValid());
    EXPECT_FALSE(unit_->IsDirty());
    EXPECT_EQ(unit_->TypeName(), "TANDUUnit");
    EXPECT_EQ(unit_->GetTypeID(), ID_TANDUQ47);
    EXPECT_EQ(unit_->ChildCount(), 1 + 1 + 2 + 2 + 2 + 9 + 3 + 10 + 1);

    platform::UString name;
    ASSERT_EQ(unit_->get_Name(&name), S_OK);
    EXPECT_EQ(platform::encodeCp1252(name), "VANTOREL");
    platform::UString user;
    ASSERT_EQ(unit_->get_TelnetUser(&user), S_OK);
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
    EXPECT_NE(unit_->get_TANDUOutput(4, nullptr), S_OK);
    EXPECT_EQ(LastErrorText(), "Channel must be 1 to 3.");
    float gain = 0;
    EXPECT_NE(unit_->get_Gain(1, GRP_PROC_BLOCK, &gain), S_OK);
    EXPECT_EQ(LastErrorText(), "Object not Found!");

    // Members of other models: success and nothing more.
    std::int16_t count = -1;
    ASSERT_EQ(unit_->get_ChannelCount(GRP_USB_IN, &count), S_OK);
    EXPECT_EQ(count, 0);
    ComPtr<ITANDUHeadsetIn> headset;
    EXPECT_EQ(unit_->get_TANDUHeadsetIn(1, &headset), S_OK);
    EXPECT_FALSE(headset);
    EXPECT_NE(unit_->AsyncUploadFirmwareM4X(u"x"), S_OK);
    EXPECT_EQ(LastErrorText(), "Invalid on this unit type!");
}

TEST_F(Q47UnitTest, ChannelMapReachesTheBlocks) {
    ASSERT_EQ(unit_->put_Gain(1, GRP_MIC, 3.0f), S_OK);
    EXPECT_FLOAT_EQ(MicGain(1), 3.0f);
    float gain = 0;
    ASSERT_EQ(unit_->get_Gain(1, GRP_MIC, &gain), S_OK);
    EXPECT_FLOAT_EQ(gain, 3.0f);
    EXPECT_NE(unit_->put_Gain(0, GRP_LINE_INPUT, 1.0f), S_OK);
    EXPECT_EQ(LastErrorText(), "Channel must be 1 to 2.");
    ComPtr<platform::com::IDispatch> target;
    EXPECT_NE(unit_->get_DropTarget(1, GRP_MIC, &target), S_OK);
    EXPECT_EQ(LastErrorText(), "Object not found.");
    ASSERT_EQ(unit_->get_DropTarget(2, GRP_OUTPUT, &target), S_OK);
    EXPECT_EQ(target.get(),
              static_cast<platform::com::IDispatch*>(static_cast<ITANDUOutput*>(unit_->Output(2))));
}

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
    std::size_t expectedErrors = 0;
    for (const auto& row : rows) {
        Q47UnitSettings record;
        InitQ47UnitSettings(record);
        std::strcpy(record.name, "ROOM-7");
        row.change(record);
        Receive(record);
        ++expectedErrors;
        ASSERT_TRUE(sink_->WaitFor([&] { return sink_->errors.size() >= expectedErrors; }))
            << row.what;
        std::lock_guard lock(sink_->mutex);
        EXPECT_EQ(sink_->errors.back().first, -110) << row.what;
        EXPECT_EQ(sink_->errors.back().second, "Group:U Invalid TANDU unit object") << row.what;
        EXPECT_EQ(Bytes(unit_->Settings()), before) << row.what;
    }
    EXPECT_EQ(unit_->OwnQuality(), QUALITY_CURRENT_ERROR);

    // A valid one is stored and announced.
    Q47UnitSettings record;
    InitQ47UnitSettings(record);
    std::strcpy(record.name, "ROOM-7");
    record.unitId = 0x01020304;
    Receive(record);
    EXPECT_EQ(Bytes(unit_->Settings()), Bytes(record));
    EXPECT_TRUE(sink_->Saw(PRP_ALL));
}

TEST_F(Q47UnitTest, TheWholeRecordAlwaysGoesWithLevelReportsOff) {
    engine_->comm = true;
    unit_->IncrementUsage();  // the first meter user turns level reports on
    ASSERT_EQ(unit_->Settings().levelReportEnable, 1);
    unit_->SendProperty(PRP_ALL);
    const auto blocks = Sent(18);
    ASSERT_FALSE(blocks.empty());
    const auto& block = blocks.back();
    EXPECT_EQ(block->GetDeviceType(), 19);
    EXPECT_EQ(block->GetGroup(), static_cast<std::uint32_t>(GRP_UNIT));
    ASSERT_GE(block->GetDataLength(), sizeof(Q47UnitSettings));
    EXPECT_EQ(block->GetData()[30], 0);
    EXPECT_EQ(block->GetData()[29], 1);    // the gate report stays as it is
    EXPECT_EQ(block->GetData()[3], 0x6B);  // the size, most significant byte first
    EXPECT_EQ(unit_->OwnQuality(), QUALITY_PENDING_UP);
}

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
        EXPECT_FLOAT_EQ(MicFilter(channel, 3).frequency, 0.0f);
    }
    for (int channel : {3, 7}) {
        EXPECT_FLOAT_EQ(MicGain(channel), 0.0f) << channel;
        EXPECT_FLOAT_EQ(MicFilter(channel, 1).frequency, 0.0f) << channel;
    }
    EXPECT_EQ(unit_->Settings().podType[1], POD_TYPE_POD);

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

TEST_F(Q47UnitTest, TelephoneSetOfflineTakesItsHeadsetSettings) {
    ASSERT_EQ(unit_->put_TELSET(4), S_OK);
    const Q47UnitSettings s = unit_->Settings();
    EXPECT_EQ(s.telSet, 4);
    std::uint16_t pinout = 0;
    std::memcpy(&pinout, reinterpret_cast<const std::uint8_t*>(&s) + 350, sizeof pinout);
    EXPECT_EQ(pinout, 1);
    EXPECT_EQ(s.headsetGainSpk, -12);
    EXPECT_EQ(s.headsetGainMic, -3);
    EXPECT_TRUE(sink_->Saw(PRP_HEADSETCONF));
    EOnOffToggle tec = TGL_OFF;
    ASSERT_EQ(unit_->TelcoRx()->get_TEC(&tec), S_OK);
    EXPECT_EQ(tec, TGL_ON);
    // A set the record refuses is refused here too.
    EXPECT_NE(unit_->put_TELSET(9), S_OK);
    EXPECT_EQ(unit_->Settings().telSet, 4);
}

TEST_F(Q47UnitTest, TelephoneSetConnectedSendsItAndKeepsTheHeadset) {
    engine_->comm = true;
    ASSERT_EQ(unit_->put_TELSET(4), S_OK);
    const Q47UnitSettings s = unit_->Settings();
    EXPECT_EQ(s.headsetGainSpk, 0);
    EXPECT_EQ(s.headsetGainMic, 0);
    const auto sent = Sent(148);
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

TEST_F(Q47UnitTest, VolumeIsClampedAndSetsTheReferenceOutput) {
    engine_->comm = true;
    ASSERT_EQ(unit_->put_Volume(30.0f), S_OK);
    EXPECT_FLOAT_EQ(unit_->VolumeValue(), 20.0f);
    EXPECT_FLOAT_EQ(unit_->Output(3)->GetGainValue(), 20.0f);
    EXPECT_FLOAT_EQ(unit_->Output(1)->GetGainValue(), 0.0f);
    float volume = 0;
    ASSERT_EQ(unit_->get_Volume(&volume), S_OK);
    EXPECT_FLOAT_EQ(volume, 20.0f);
    const auto sent = Sent(103);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->GetArg(0), 2000u);
    EXPECT_NE(unit_->put_Volume(100.0f), S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between -99.00 and 99.00.");

    // A client's gain on the reference output becomes the volume.
    ASSERT_EQ(unit_->Output(3)->put_Gain(-6.0f), S_OK);
    EXPECT_FLOAT_EQ(unit_->VolumeValue(), -6.0f);
    EXPECT_TRUE(sink_->Saw(PRP_VOLUME));
    // The unit's VOLUME report moves the output and the volume alike.
    Report(103, static_cast<std::uint32_t>(-1250));
    EXPECT_FLOAT_EQ(unit_->Output(3)->GetGainValue(), -12.5f);
    EXPECT_FLOAT_EQ(unit_->VolumeValue(), -12.5f);
}

TEST_F(Q47UnitTest, ReportsUpdateTheRecord) {
    Report(40, 5);                                // COUNTRY
    Report(123, (1u << 16) | (0xF4u << 8) | 6u);  // HCONF: pinout 1, -12 dB, +6 dB
    Report(130, 0x01020001u);                     // PODUPDATE
    Report(68, (2u << 16) | 2u);                  // AECREF output 2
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

TEST_F(Q47UnitTest, ALabelReportRenamesTheUnit) {
    std::shared_ptr<kdp::CKDPBinPacket> packet = kdp::NewKDPCommand(8, 0);
    packet->SetDeviceType(19);
    packet->SetAddress(0, GRP_UNIT, 0);
    packet->SetArgText(1, "LOBBY", 16);
    unit_->OnPacket(packet);
    platform::UString name;
    ASSERT_EQ(unit_->get_Name(&name), S_OK);
    EXPECT_EQ(platform::encodeCp1252(name), "LOBBY");
    EXPECT_TRUE(sink_->Saw(PRP_NAME));
    // A client's name is sent as LABEL from word 1, upper case.
    engine_->comm = true;
    ASSERT_EQ(unit_->put_Name(u"Room-2"), S_OK);
    const auto sent = Sent(8);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->GetArgText(1, 16), "ROOM-2");
    EXPECT_NE(unit_->put_Name(u"2ROOM"), S_OK);
    EXPECT_EQ(LastErrorText(), "Invalid character(s).");
}

TEST_F(Q47UnitTest, UnitMuteGoesToEveryMic) {
    engine_->comm = true;
    ASSERT_EQ(unit_->put_Mute(TGL_ON), S_OK);
    const auto sent = Sent(119);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->GetArg(0), (3u << 16) | 1u);
    for (int channel = 1; channel <= 9; ++channel)
        EXPECT_EQ(unit_->Mic(channel)->GetMuteValue(), 1) << channel;
    EXPECT_EQ(unit_->Settings().unitMute, 1);
    // One mic unmuted ends the unit's mute, once the mic tells its unit.
    ASSERT_EQ(unit_->Mic(5)->put_Mute(TGL_OFF), S_OK);
    unit_->OnMicMuteChanged();
    EXPECT_EQ(unit_->Settings().unitMute, 0);
    EXPECT_TRUE(sink_->Saw(PRP_MUTE));
}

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
    ASSERT_EQ(unit_->put_Room(u"Other"), S_OK);
    ASSERT_EQ(unit_->Paste(platform::com::VARIANT_FALSE), S_OK);
    const Q47UnitSettings s = unit_->Settings();
    EXPECT_STREQ(s.room, "Board room");
    EXPECT_EQ(std::uint32_t{s.unitId}, 0x0A0B0C0Du);
    EXPECT_EQ(s.version[2], 41);
    EXPECT_EQ(s.network.dhcp, 0);
}

TEST_F(Q47UnitTest, ConnectingAsksForTheRecordAndTheClock) {
    engine_->comm = true;
    unit_->OnCommStateChanged(1);
    const auto requests = Sent(18);
    const auto own = std::find_if(requests.begin(), requests.end(), [](const auto& packet) {
        return packet->GetGroup() == static_cast<std::uint32_t>(GRP_UNIT) &&
               packet->GetChannel() == 0 && packet->IsRequest();
    });
    ASSERT_NE(own, requests.end());
    EXPECT_EQ((*own)->GetDeviceType(), 19);
    EXPECT_FALSE(Sent(104).empty());
    EXPECT_EQ(unit_->OwnQuality(), QUALITY_PENDING_DOWN);
    Q47UnitSettings record;
    InitQ47UnitSettings(record);
    record.unitId = 77;
    Receive(record);
    EXPECT_EQ(std::uint32_t{unit_->Settings().unitId}, 77u);
    EXPECT_EQ(unit_->OwnQuality(), QUALITY_CURRENT);
}

TEST_F(Q47UnitTest, ADocumentBringsTheRecordBack) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("q47-doc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "unit.tnd").string();
    ASSERT_EQ(unit_->put_Room(u"Board room"), S_OK);
    ASSERT_EQ(unit_->put_CamPortBaud(19200), S_OK);
    ASSERT_EQ(unit_->put_Gain(2, GRP_OUTPUT, -4.0f), S_OK);
    const platform::UString name = platform::utf8ToUtf16(file);
    ASSERT_EQ(unit_->SaveDocument(name, platform::com::VARIANT_TRUE), S_OK);
    EXPECT_FALSE(unit_->IsDirty());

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
    EXPECT_TRUE(reboot.isTrue());
    other.reset();
    std::filesystem::remove_all(folder);
}

}  // namespace
