/*
 * Checks the microphone block against a stubbed parent unit: client puts that are stored, refused
 * or sent, replies and reports coming from the unit, the mic's three filters, and the events and
 * notices that follow. Build makes a new mic for a unit type and channel and leaves it not dirty,
 * with no packets recorded, so what a test finds afterwards is its own doing. Packets go in
 * through HandlePacket and come out in the stub's sent list. Values are mostly compared in stored
 * form, such as 1850 for a gain of 18.5 dB.
 */
#include <cstring>
#include <string>
#include <vector>

#include "server/blocks/TANDUMatrix.h"
#include "server/blocks/TANDUMic.h"
#include "server/blocks/tests/BlockFixture.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace blocks_test {
namespace {

class MicTest : public BlockTest {
  protected:
    ComPtr<ComObject<ParentUnitStub>> unit = make<ParentUnitStub>();
    // Empty until the first Build, which is why Build and TearDown test it before removing it from
    // the unit.
    ComPtr<ComObject<CCOMTANDUMIC>> mic;

    // May be called again within a test: the old mic leaves the unit before the pointer is
    // replaced. The type is given both to the unit and to the mic.
    void Build(int unitType, int channel) {
        if (mic) unit->RemoveChild(mic.get());
        unit->unitType = unitType;
        mic = make<CCOMTANDUMIC>();
        unit->AddChild(mic.get(), 1, static_cast<std::uint32_t>(channel));
        mic->SetUnitType(unitType);
        mic->SetChannel(channel);
        // The dirty mark and the packet list are reset last, so that traces of the setup do not
        // count in the test.
        mic->SetDirty(false);
        unit->Clear();
    }
    void TearDown() override {
        if (mic) unit->RemoveChild(mic.get());
        BlockTest::TearDown();
    }
    // Reads the held record and not a getter, so the result is in stored units. The name has to be
    // one the descriptor knows, because the result of Find is dereferenced at once.
    std::int64_t Field(const char* name) {
        const auto record = mic->RecordBytes();
        return rows::RecordCodec::Read(*MicSettingsDescriptor().Find(name), record.data());
    }
    // The report comes from channel 2 of group 3, so it fits a mic built on channel 2. A negative
    // value is passed as its 16-bit pattern.
    std::shared_ptr<kdp::CKDPBinPacket> Report(std::uint16_t command, std::uint16_t value,
                                               std::uint32_t arg1 = 0) {
        auto packet = std::shared_ptr<kdp::CKDPBinPacket>(kdp::NewKDPCommand(command, 0));
        packet->SetAddress(2, 3, value);
        // Argument 1 is written only when the command has one.
        if (packet->GetArgCount() > 1) packet->SetArg(1, arg1);
        return packet;
    }
    // A PUTGET reply whose data is the mic's block in network order, cut to `length`.
    std::shared_ptr<kdp::CKDPBinPacket> PutGetReply(const std::vector<std::uint8_t>& block,
                                                    std::size_t length) {
        // The length is given apart from the vector so that a test can cut the block short. It
        // must not exceed the size of the vector.
        return std::shared_ptr<kdp::CKDPBinPacket>(
            kdp::NewKDPPutGetBlock(2, 3, 0, block.data(), length, 384));
    }
};

TEST_F(MicTest, MembersStoreRefuseOrSendByModel) {
    struct Case {
        const char* member;
        int unitType;
        double value;
        // After a refusal this is the value the new mic started with, such as 8 for CoarseGain.
        std::int64_t stored;             // the field afterwards
        const char* refusal;             // null: accepted
        // The bytes are channel, group and the value as 16 bits, high byte first: 18.5 dB is 1850
        // or 0x073A, and -65 dB is -6500 or 0xE69C.
        std::vector<std::uint8_t> tail;  // the sent frame's last four bytes; empty: nothing sent
    };
    // Mute 2 is a toggle: from 0 it stores and sends 1, not 2. AmbientLevel -45.5 is stored as
    // -4550 but leaves as 4550, which is 0x11C6.
    const Case cases[] = {
        {"Gain", 13, 18.5, 1850, nullptr, {2, 3, 0x07, 0x3A}},
        {"Gain", 21, 18.5, 0, "Value must be between -14.00 and 18.00.", {}},
        // The Q47's record holds -14..18 dB: its record range wins over the member's own.
        {"Gain", 2, -30, 0, "Value must be between -14.00 and 18.00.", {}},
        {"Gain", 13, -65, -6500, nullptr, {2, 3, 0xE6, 0x9C}},
        {"Gain", 13, 0, 0, nullptr, {}},  // equal: nothing sent
        {"Mute", 13, 2, 1, nullptr, {2, 3, 0, 1}},
        {"Mute", 13, 3, 0, "Value must be between OFF(0) and TOGGLE(2).", {}},
        {"CoarseGain", 13, 0, 0, nullptr, {2, 3, 0, 0}},
        {"CoarseGain", 13, 9, 8, "Value must be between 1 and 8.", {}},
        {"CameraPreset", 13, 11, 2, "Value must be between 0 and 10.", {}},
        {"CameraPreset", 13, -1, 2, "Value must be between 0 and 10.", {}},
        {"NC", 13, 5, 6, "Value must be between 6 and 15.", {}},
        {"GatingMode", 13, 4, 0, "Value must be between AUTO(0) and OVERRIDE(3).", {}},
        {"DecayRate", 13, 0, 2, "Value must be between SLOW(1) and FAST(3).", {}},
        {"HoldTime", 13, 0.095, 30, "Value must be between 0.10 and 8.00.", {}},
        {"HoldTime", 13, 8, 800, nullptr, {2, 3, 0x03, 0x20}},
        {"OffAttenuation", 13, 60.01, 1200, "Value must be between 0.00 and 60.00.", {}},
        {"PushToTalk", 13, 2, 0, "Value must be between 0 and 1.", {}},
        {"PushToTalkThreshold", 13, -101, -9000, "Value must be between -100 and 0.", {}},
        {"PushToTalkThreshold", 13, -100, -10000, nullptr, {2, 3, 0xD8, 0xF0}},
        // No check of their own: the record's ranges hold.
        {"GateThreshold", 13, 51, 15, "Value must be between 0 and 50.", {}},
        {"SpeechLevel", 13, 1, -6, "Value must be between -18 and 0.", {}},
        {"NLP", 13, 4, 1, "Value must be between 0 and 3.", {}},
        // Only listed types are taken: the text lists them.
        {"DeviceType", 2, 6, 0, "Value must be 0 or 5.", {}},
        {"DeviceType", 2, 3, 0, "Value must be 0 or 5.", {}},
        {"DeviceType", 13, 3, 0, "Value must be 0, 5 or 6.", {}},
        {"DeviceType", 13, 6, 6, nullptr, {2, 3, 0, 6}},
        // Sent negated, stored as given.
        {"AmbientLevel", 13, -45.5, -4550, nullptr, {2, 3, 0x11, 0xC6}},
        {"AmbientLevel", 13, 0.5, -3000, "Value must be between -80.00 and 0.00.", {}},
    };
    // Each row gets a new mic, so no row depends on what an earlier one stored.
    for (const Case& c : cases) {
        Build(c.unitType, 2);
        // The property table supplies the command that the member's packet is compared with below.
        // A name it does not know ends the test here.
        const auto* row = CCOMTANDUMIC::Properties().ByName(c.member);
        ASSERT_NE(row, nullptr) << c.member;
        // Starting from a failure, an accepted row whose name is missing from the chain below
        // cannot pass.
        HRESULT result = platform::com::E_FAIL;
        const std::string member = c.member;
        if (member == "Gain")
            result = mic->put_Gain(static_cast<float>(c.value));
        else if (member == "Mute")
            result = mic->put_Mute(static_cast<EOnOffToggle>(c.value));
        else if (member == "CoarseGain")
            result = mic->put_CoarseGain(static_cast<ECoarseGain>(c.value));
        else if (member == "CameraPreset")
            result = mic->put_CameraPreset(static_cast<std::int16_t>(c.value));
        else if (member == "NC")
            result = mic->put_NC(static_cast<std::int16_t>(c.value));
        else if (member == "GatingMode")
            result = mic->put_GatingMode(static_cast<EAutoManual>(c.value));
        else if (member == "DecayRate")
            result = mic->put_DecayRate(static_cast<ERate>(c.value));
        else if (member == "HoldTime")
            result = mic->put_HoldTime(static_cast<float>(c.value));
        else if (member == "OffAttenuation")
            result = mic->put_OffAttenuation(static_cast<float>(c.value));
        else if (member == "PushToTalk")
            result = mic->put_PushToTalk(static_cast<std::int16_t>(c.value));
        else if (member == "PushToTalkThreshold")
            result = mic->put_PushToTalkThreshold(static_cast<std::int16_t>(c.value));
        else if (member == "GateThreshold")
            result = mic->put_GateThreshold(static_cast<std::int16_t>(c.value));
        else if (member == "SpeechLevel")
            result = mic->put_SpeechLevel(static_cast<std::int16_t>(c.value));
        else if (member == "NLP")
            result = mic->put_NLP(static_cast<ENLPType>(c.value));
        else if (member == "DeviceType")
            result = mic->put_DeviceType(static_cast<std::int16_t>(c.value));
        else if (member == "AmbientLevel")
            result = mic->put_AmbientLevel(static_cast<float>(c.value));
        // Added to the messages because the checks run in a loop and would not otherwise say which
        // row failed.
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
            // A refusal and a put of the value already held look alike here: no packet goes out
            // and the mic is not marked as changed.
            EXPECT_TRUE(unit->sent.empty()) << where;
            EXPECT_FALSE(mic->OwnDirty()) << where;
        } else {
            // An assertion and not an expectation, because the next lines index the first packet.
            ASSERT_EQ(unit->sent.size(), 1u) << where;
            const auto& frame = unit->sent[0].frame;
            EXPECT_EQ(unit->sent[0].packet->GetCommand(), row->command) << where;
            EXPECT_EQ(std::vector<std::uint8_t>(frame.end() - 4, frame.end()), c.tail) << where;
            EXPECT_TRUE(mic->OwnDirty()) << where;
        }
    }
}

TEST_F(MicTest, NamesAndTextsAreCutOrRefusedAndSentFromArgumentOne) {
    Build(13, 2);
    // 32 characters is the longest name taken. One more and the name is refused whole, not cut to
    // fit.
    const std::string label32(32, 'L');
    EXPECT_NE(mic->put_Name(platform::decodeCp1252(label32 + "L")), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Too many characters.");
    ASSERT_EQ(mic->put_Name(platform::decodeCp1252(label32)), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(unit->sent[0].packet->GetCommand(), kdp::cmd::LABEL);
    EXPECT_EQ(unit->sent[0].packet->GetArgText(1, 32), label32);
    // The mark left by the first put is cleared, so the second can show that an equal name neither
    // sends nor marks.
    mic->SetDirty(false);
    ASSERT_EQ(mic->put_Name(platform::decodeCp1252(label32)), platform::com::S_OK);
    EXPECT_EQ(unit->sent.size(), 1u);
    EXPECT_FALSE(mic->OwnDirty());
    // Documents and the clipboard hold the record as held.
    EXPECT_EQ(mic->StreamOf(CTANDUBaseObj::kDocumentMode), mic->RecordBytes());
}

TEST_F(MicTest, FiltersAreAddressedByChannelAndReachedByNode) {
    Build(13, 2);
    // The address depends on channel and node together: channel 2 has 36, 38 and 40 for nodes 1 to
    // 3, while channel 1 has 33 for node 1 and 35 for node 3.
    EXPECT_EQ(mic->Filter(1)->GetAddressLevel(3), 36u);
    EXPECT_EQ(mic->Filter(2)->GetAddressLevel(3), 38u);
    EXPECT_EQ(mic->Filter(3)->GetAddressLevel(3), 40u);
    Build(13, 1);
    EXPECT_EQ(mic->Filter(1)->GetAddressLevel(3), 33u);
    EXPECT_EQ(mic->Filter(3)->GetAddressLevel(3), 35u);
    ComPtr<ITANDUFilter> filter;
    // Nodes count from 1 and the mic has three, so both 0 and 4 are refused.
    EXPECT_NE(mic->get_GetFilter(0, &filter), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Node must be 1-n.");
    EXPECT_NE(mic->get_GetFilter(4, &filter), platform::com::S_OK);
    ASSERT_EQ(mic->get_GetFilter(3, &filter), platform::com::S_OK);
    EXPECT_TRUE(filter);
    // A filter's FILTER goes out stamped with the mic's channel and group.
    ASSERT_EQ(mic->Filter(2)->SetAll(FT_PARAMETRICEQ, 1000, 3, 2), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(unit->sent[0].packet->GetChannel(), 1);
    EXPECT_EQ(unit->sent[0].packet->GetGroup(), 3u);
    // The high part of the value is the node, which tells the mic's filters apart.
    EXPECT_EQ(unit->sent[0].packet->GetValueHigh(), 2);
}

TEST_F(MicTest, PutGetRepliesTakeTheRecordAndAsManyFiltersAsTheyHold) {
    Build(13, 2);
    // The unit's block: gain 3.00 dB, filters with frequencies 100, 200 and 300 Hz.
    std::vector<std::uint8_t> block(166);
    InitMicSettings(block.data(), 20, 2);
    rows::RecordCodec::Write(*MicSettingsDescriptor().Find("Gain"), block.data(), 300);
    // The field is written in host order, so the swap to network order has to come after it.
    SwapMicSettings(block.data());
    for (int i = 0; i < 3; ++i) {
        std::uint8_t* filter = block.data() + 136 + 10 * i;
        InitFilterSettings(filter);
        // Frequencies are held in hundredths of a Hz, so 100 Hz is written as 10000.
        rows::RecordCodec::Write(*FilterSettingsDescriptor().Find("Frequency"), filter,
                                 10000 * (i + 1));
        SwapFilterSettings(filter);
    }
    auto filterFrequency = [&](int node) {
        const auto record = mic->Filter(node)->RecordBytes();
        return rows::RecordCodec::Read(*FilterSettingsDescriptor().Find("Frequency"),
                                       record.data());
    };

    // 100 bytes do not reach the end of the 136-byte record, so nothing is taken. The packet still
    // counts as handled and, unlike an empty reply, brings no new request.
    EXPECT_TRUE(mic->HandlePacket(PutGetReply(block, 100)));
    EXPECT_EQ(Field("Gain"), 0);
    EXPECT_EQ(unit->sent.size(), 0u);

    // 150 bytes hold the record and 14 more. Filter 1 is whole, and the 4 bytes left are too few
    // for filter 2, which keeps its 0.
    EXPECT_TRUE(mic->HandlePacket(PutGetReply(block, 150)));
    EXPECT_EQ(Field("Gain"), 300);
    EXPECT_EQ(filterFrequency(1), 10000);
    EXPECT_EQ(filterFrequency(2), 0);
    EXPECT_EQ(mic->OwnQuality(), QUALITY_DEFAULT);  // the base quality without a link
    // One notice, from the reply that was taken; the short one before it caused none.
    EXPECT_EQ(unit->Notices("micmute").size(), 1u);

    EXPECT_TRUE(mic->HandlePacket(PutGetReply(block, 166)));
    EXPECT_EQ(filterFrequency(2), 20000);
    EXPECT_EQ(filterFrequency(3), 30000);

    // An invalid record (gain 25.00 dB) is reported and the held one kept.
    std::vector<std::uint8_t> bad = block;
    // The copy goes back to host order for the new gain and then to network order again, so the
    // gain is the one thing wrong with it.
    SwapMicSettings(bad.data());
    rows::RecordCodec::Write(*MicSettingsDescriptor().Find("Gain"), bad.data(), 2500);
    SwapMicSettings(bad.data());
    EXPECT_TRUE(mic->HandlePacket(PutGetReply(bad, 166)));
    EXPECT_EQ(unit->asyncErrors,
              std::vector<std::string>{"-110 Channel:2 Group:M Invalid MIC object"});
    EXPECT_EQ(Field("Gain"), 300);
    EXPECT_EQ(mic->OwnQuality(), QUALITY_CURRENT_ERROR);
    // The error quality reaches the mic's filters as well.
    EXPECT_EQ(mic->Filter(1)->OwnQuality(), QUALITY_CURRENT_ERROR);
}

TEST_F(MicTest, EmptyRepliesAreAskedAgainOnlyAFewTimes) {
    Build(13, 2);
    // Each of these replies carries no data. Without a limit, a unit that keeps answering like
    // this would be asked without end.
    for (int i = 0; i < 5; ++i) mic->HandlePacket(PutGetReply({}, 0));
    EXPECT_EQ(unit->sent.size(), static_cast<std::size_t>(CCOMTANDUMIC::kMaxEmptyReplies));
    EXPECT_EQ(unit->sent[0].packet->GetCommand(), kdp::cmd::PUTGET);
    EXPECT_TRUE(unit->sent[0].packet->IsRequest());
    EXPECT_EQ(mic->OwnQuality(), QUALITY_CURRENT_ERROR);
    // A new request of the mic's own starts a new count.
    mic->RequestFromUnit(0);
    mic->HandlePacket(PutGetReply({}, 0));
    // The two extra packets are the request made here and the one that the empty reply brings. Had
    // the count not started again, the second would be missing.
    EXPECT_EQ(unit->sent.size(), static_cast<std::size_t>(CCOMTANDUMIC::kMaxEmptyReplies) + 2);
}

TEST_F(MicTest, AMeterSequenceCountsOneIncrementAndOneDecrement) {
    Build(13, 2);
    EXPECT_EQ(mic->put_MeterStatus(MT_INPUT, TGL_ON), platform::com::S_OK);  // asks the unit
    ASSERT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(unit->sent[0].packet->GetCommand(), kdp::cmd::LVLREPORT);
    EXPECT_EQ(unit->sent[0].packet->GetValue(), MT_INPUT);
    EXPECT_EQ(unit->sent[0].packet->GetArg(1), 1u);
    EXPECT_EQ(mic->put_MeterStatus(MT_INPUT, TGL_ON), platform::com::S_OK);  // first user
    EXPECT_EQ(mic->put_MeterStatus(MT_INPUT, TGL_TOGGLE), platform::com::S_OK);
    EXPECT_EQ(mic->put_MeterStatus(MT_INPUT, TGL_OFF), platform::com::S_OK);  // asks the unit
    EXPECT_EQ(mic->put_MeterStatus(MT_INPUT, TGL_OFF), platform::com::S_OK);
    EXPECT_EQ(mic->put_MeterStatus(MT_INPUT, TGL_OFF), platform::com::S_OK);  // last user
    EXPECT_EQ(mic->put_MeterStatus(MT_INPUT, TGL_OFF), platform::com::S_OK);  // none left
    // Seven switches end in one notice of each kind: the unit's count follows the meter coming
    // into use and going out of it, not the single calls.
    EXPECT_EQ(unit->Notices("meter+").size(), 1u);
    EXPECT_EQ(unit->Notices("meter-").size(), 1u);
    // The OFF that came after the last user had left did not take the count below zero.
    EXPECT_EQ(mic->MeterUsageCount(), 0);

    EOnOffToggle status = TGL_ON;
    // MT_OUTPUT is not a meter the mic has. Reading and switching it both fail, each with its own
    // text.
    EXPECT_NE(mic->get_MeterStatus(MT_OUTPUT, &status), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Invalid Meter Type.");
    EXPECT_NE(mic->put_MeterStatus(MT_OUTPUT, TGL_ON), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Unknown Error");

    // A refused LVLREPORT off is an error.
    ASSERT_EQ(mic->put_MeterStatus(MT_ERL, TGL_ON), platform::com::S_OK);
    unit->refuse = true;
    EXPECT_NE(mic->put_MeterStatus(MT_ERL, TGL_OFF), platform::com::S_OK);
}

TEST_F(MicTest, AGainReportRaisesTheMicEventAndTheMatrixEvent) {
    Build(13, 2);
    // This matrix gets no rows, columns or table; raising the event and moving its source
    // selection need none.
    auto matrix = make<CCOMTANDUMatrix>();
    unit->AddChild(matrix.get(), 1, 1);
    // Joins the two blocks by way of the unit: a gain change in the mic reaches the unit, and this
    // callback makes the matrix raise its level event.
    unit->onVolumeSource = [&](int channel, std::uint32_t group) {
        matrix->FireLevel1DChanged(channel, group);
    };
    auto micEvents = record(mic.get());
    auto matrixEvents = record(matrix.get());

    EXPECT_TRUE(mic->HandlePacket(Report(kdp::cmd::GAIN, 0)));  // equal to the held gain
    EXPECT_TRUE(micEvents->Data().empty());
    EXPECT_FALSE(mic->OwnDirty());

    EXPECT_TRUE(mic->HandlePacket(Report(kdp::cmd::GAIN, 450)));
    EXPECT_EQ(Field("Gain"), 450);
    EXPECT_EQ(micEvents->Data(), std::vector<EPropertyOrd>{PRP_GAIN});
    EXPECT_EQ(matrixEvents->Data(), std::vector<EPropertyOrd>{PRP_LEVEL});
    std::int16_t channel = 0;
    EGroup group = GRP_UNK;
    matrix->get_SrcChannel(&channel);
    matrix->get_SrcGroup(&group);
    // The matrix has moved its source selection to channel 2 of the mic group, so a listener can
    // tell whose level changed.
    EXPECT_EQ(channel, 2);
    EXPECT_EQ(group, GRP_M);
    EXPECT_TRUE(mic->OwnDirty());
    // A value that came from the unit is not sent back to it.
    EXPECT_TRUE(unit->sent.empty());

    // MUTE 2 on a muted mic stores 0; the unit hears of the mute either way.
    mic->HandlePacket(Report(kdp::cmd::MUTE, 1));
    mic->HandlePacket(Report(kdp::cmd::MUTE, 2));
    EXPECT_EQ(Field("Mute"), 0);
    EXPECT_EQ(unit->Notices("micmute").size(), 2u);
    EXPECT_EQ(unit->Notices("mute ").size(), 2u);
    // A packet for all channels is taken but left for the other blocks too.
    auto all = Report(kdp::cmd::GAIN, 100);
    // SetAddress writes channel, group and value together, so the value 100 has to be given again
    // along with channel 255.
    all->SetAddress(255, 3, 100);
    EXPECT_FALSE(mic->HandlePacket(all));
    EXPECT_EQ(Field("Gain"), 100);
    unit->RemoveChild(matrix.get());
}

// The mic sends the ambient level negated; a unit echoing what it got must not turn the
// held level positive, which the record check refuses. Reports outside a field's range
// for the unit's model are left out; in range they are stored as they come.
TEST_F(MicTest, AReportOutsideTheFieldsRangeIsNotStored) {
    // The model matters here: type 2 takes gains from -14 to 18 dB, so the -20 dB report below is
    // out of range, while type 13 takes values down to -65 dB.
    Build(2, 2);
    ASSERT_EQ(mic->put_AmbientLevel(-45.5f), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 1u);
    const std::uint16_t sent = unit->sent[0].packet->GetValue();
    EXPECT_EQ(sent, 4550);
    auto events = record(mic.get());
    // The put marked the mic. With the mark cleared, a later one could come only from the reports.
    mic->SetDirty(false);
    EXPECT_TRUE(mic->HandlePacket(Report(kdp::cmd::AMBLVL, sent)));  // the echo
    EXPECT_TRUE(
        mic->HandlePacket(Report(kdp::cmd::GAIN, static_cast<std::uint16_t>(-2000))));  // -20 dB
    // DecayRate runs from 1 to 3, so 7 is left out and the field keeps its 2. The call still
    // returns true: a packet can be handled without being stored.
    EXPECT_TRUE(mic->HandlePacket(Report(kdp::cmd::DECAY, 7)));
    EXPECT_EQ(Field("AmbientLevel"), -4550);
    EXPECT_EQ(Field("Gain"), 0);
    EXPECT_EQ(Field("DecayRate"), 2);
    EXPECT_TRUE(mic->IsDataValid());
    EXPECT_FALSE(mic->OwnDirty());
    EXPECT_TRUE(events->Data().empty());
    // A negative level in range keeps its sign on the way in, so -2000 is stored as -2000. The
    // negation belongs to sending alone.
    EXPECT_TRUE(mic->HandlePacket(Report(kdp::cmd::AMBLVL, static_cast<std::uint16_t>(-2000))));
    EXPECT_EQ(Field("AmbientLevel"), -2000);
    // -14.00 dB is the low end of the range and is itself allowed.
    EXPECT_TRUE(mic->HandlePacket(Report(kdp::cmd::GAIN, static_cast<std::uint16_t>(-1400))));
    EXPECT_EQ(Field("Gain"), -1400);
}

TEST_F(MicTest, UnitMuteAndPodModesChangeTheMicWithoutSendingTheMute) {
    Build(21, 1);
    auto events = record(mic.get());
    mic->SetMuteFromUnit(2);  // toggles: muted
    EXPECT_EQ(mic->GetMuteValue(), 1);
    mic->SetMuteFromUnit(1);  // unchanged: nothing
    // The wait allows for an event that arrives after the call has returned. The list then holds
    // one entry for two calls, as the second call changed nothing.
    ASSERT_TRUE(events->WaitForData(1));
    EXPECT_EQ(events->Data(), std::vector<EPropertyOrd>{PRP_MUTE});
    EXPECT_TRUE(unit->sent.empty());
    EXPECT_TRUE(mic->OwnDirty());

    // On a pod the mode defaults apply: gain 12 dB sent, filters 1 and 2 set, 3 left.
    mic->SetOnPod(true);
    mic->ResetFilterModes();
    EXPECT_EQ(Field("Gain"), 1200);
    // One packet in all, the gain: neither the mute nor the two filter changes are sent.
    ASSERT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(unit->sent[0].packet->GetCommand(), kdp::cmd::GAIN);
    const auto frequency = [&](int node) {
        const auto record = mic->Filter(node)->RecordBytes();
        return rows::RecordCodec::Read(*FilterSettingsDescriptor().Find("Frequency"),
                                       record.data());
    };
    // In hundredths of a Hz, 12800 is 128 Hz and 706200 is 7062 Hz.
    EXPECT_EQ(frequency(1), 12800);
    EXPECT_EQ(frequency(2), 706200);
    EXPECT_EQ(frequency(3), 0);
}

}  // namespace
}  // namespace blocks_test
