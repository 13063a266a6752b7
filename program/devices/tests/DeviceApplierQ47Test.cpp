/*
 * Runs drops, clears and label refreshes on a Q47, where targets are names such as LineOutput and
 * MicB2 and where a drop on an output can also move the echo canceller's reference. The reference
 * tests put AECRef, the crosspoints and the other output's device into a known state, perform one
 * drop, and then check all three along with the device settings. Others cover linked pairs,
 * microphones, clearing and the labels.
 */
#include "program/devices/tests/DeviceApplierTestSupport.h"

namespace devices::test {
namespace {

// An amplifier and a codec of the "External Devices" table.
DeviceRow Amplifier() {
    // These columns are named differently from the Q45 rows: "Type" and "Output Gain" here,
    // "pro_type" and "ped_output_gain" there.
    return {{"Type", 4},          {"Make", "Crestline"},  {"Name", "CA-6"},      {"Output Gain", 6},
            {"Output PEQ Hi", 3}, {"Output PEQ Med", -2}, {"Output PEQ Low", 1}, {"Input Gain", 0}};
}

// Gain and all three equalizer values differ between input and output, so swapped sides can't go
// unnoticed.
DeviceRow Codec() {
    return {{"Type", 1},          {"Make", "Vidmark"},   {"Name", "HD900"},     {"Input Gain", 4},
            {"Input PEQ Hi", -3}, {"Input PEQ Med", 2},  {"Input PEQ Low", 5},  {"Output Gain", -6},
            {"Output PEQ Hi", 1}, {"Output PEQ Med", 0}, {"Output PEQ Low", -1}};
}

class DeviceApplierQ47Test : public DeviceApplierFixture {
  protected:
    DeviceApplierQ47Test() { OpenQ47(); }

    // Every crosspoint the amplifier rules switch.
    void SetAllCrosspoints(EMatrixStatus status) {
        // Gives the crosspoints one common status before a drop, so a different status afterwards
        // is the drop's doing.
        ITANDUMatrixProxy matrix;
        check(unit_.get_TANDUMatrix(&matrix));
        for (EGroup group : {GRP_LINE_INPUT, GRP_TELCORX, GRP_USB_IN}) {
            for (std::int16_t source : {std::int16_t{1}, std::int16_t{2}}) {
                // Only the line inputs have a second source here, which makes four crosspoints
                // into output 3.
                if (group != GRP_LINE_INPUT && source == 2) continue;
                check(matrix.put_Status(source, group, 3, GRP_OUTPUT, status));
            }
        }
        // Nine microphones into outputs 1 and 2 are 18 more crosspoints.
        for (std::int16_t mic = 1; mic <= 9; ++mic) {
            for (std::int16_t output = 1; output <= 2; ++output)
                check(matrix.put_Status(mic, GRP_MIC, output, GRP_OUTPUT, status));
        }
    }

    // USB has its own parameter because a codec drop can enable the other three sources while
    // leaving USB disabled.
    void ExpectReferenceSources(EMatrixStatus lines, EMatrixStatus usb) {
        EXPECT_EQ(Crosspoint(2, GRP_LINE_INPUT, 3), lines);
        EXPECT_EQ(Crosspoint(1, GRP_TELCORX, 3), lines);
        EXPECT_EQ(Crosspoint(1, GRP_LINE_INPUT, 3), lines);
        EXPECT_EQ(Crosspoint(1, GRP_USB_IN, 3), usb);
    }

    void ExpectMics(int output, EMatrixStatus status) {
        for (int mic = 1; mic <= 9; ++mic) {
            EXPECT_EQ(Crosspoint(mic, GRP_MIC, output), status) << "mic " << mic;
        }
    }
};

TEST_F(DeviceApplierQ47Test, AnAmplifierOnTheLineOutputTakesTheReferenceFromTheRecordOutput) {
    // An amplifier sits on the record output: it is the reference.
    check(Output(1).put_DeviceType(4));
    check(Output(1).put_Manufacturer(u"Old"));
    // In these tests the reference carries an output's number: 1 is the record output, 2 the line
    // output and 3 the loudspeaker.
    check(unit_.put_AECRef(1));
    // Everything starts enabled, so each disabled crosspoint found below was switched off by the
    // drop.
    SetAllCrosspoints(MTRX_ENABLED);

    applier_.BeginDrag("AMP", Amplifier());
    EXPECT_EQ(movie_.variables.value("DragType"), "AMP");
    applier_.DropDevice("LineOutput");
    EXPECT_TRUE(presenter_.boxes.empty());

    // The record output was cleared: back to its pair's recorder, no maker.
    EXPECT_GE(CommandIndex("DropIcon|RecordOutput|VCR"), 0)
        << movie_.commands.join("\n").toStdString();
    // The fallback "unset" tells a variable that was never written from one that was written
    // empty.
    EXPECT_EQ(movie_.variables.value("lblRecordOutput", "unset"), "");
    EXPECT_GE(CommandIndex("DropTarget|LineOutput|Crestline CA-6"), 0);
    EXPECT_GE(CommandIndex("DropIcon|LineOutput|AMP"), 0);
    // A cleared output doesn't go to type 0. The record output returns to 3, shown as VCR, and the
    // line output to 1, shown as VCODEC.
    EXPECT_EQ(DeviceType(Output(1)), 3);
    EXPECT_EQ(Make(Output(1)), "");

    // The reference moves along with the amplifier, from output 1 to output 2, and the microphones
    // are taken out of that same output.
    EXPECT_EQ(AecRef(), 2);
    ExpectReferenceSources(MTRX_DISABLED, MTRX_DISABLED);
    ExpectMics(2, MTRX_DISABLED);

    const ITANDUOutputProxy output = Output(2);
    EXPECT_EQ(Make(output), "Crestline");
    EXPECT_EQ(Model(output), "CA-6");
    EXPECT_EQ(Eq(output), (std::vector<float>{3, -2, 1}));
    EXPECT_FLOAT_EQ(Gain(output), 6);
    EXPECT_EQ(DeviceType(output), 4);
}

TEST_F(DeviceApplierQ47Test, ACodecOnTheLineOutputGivesTheReferenceBackToTheLoudspeaker) {
    check(unit_.put_AECRef(2));
    SetAllCrosspoints(MTRX_DISABLED);
    // Type 3 is a recorder and no amplifier, so this output has to come through the drop
    // unchanged.
    check(Output(1).put_DeviceType(3));

    applier_.BeginDrag("VCODEC", Codec());
    applier_.DropDevice("LineOutput");
    EXPECT_TRUE(presenter_.boxes.empty());

    EXPECT_EQ(AecRef(), 3);
    EXPECT_EQ(Crosspoint(2, GRP_LINE_INPUT, 3), MTRX_ENABLED);
    EXPECT_EQ(Crosspoint(1, GRP_TELCORX, 3), MTRX_ENABLED);
    EXPECT_EQ(Crosspoint(1, GRP_LINE_INPUT, 3), MTRX_ENABLED);
    // Giving the reference back is no mirror image of taking it: an amplifier disables all four
    // sources, but a codec enables three and leaves USB as it was.
    EXPECT_EQ(Crosspoint(1, GRP_USB_IN, 3), MTRX_DISABLED);
    ExpectMics(2, MTRX_ENABLED);
    // The record output keeps its device.
    EXPECT_EQ(DeviceType(Output(1)), 3);
    // -1 stands for no match: no icon was sent for the record output.
    EXPECT_EQ(CommandIndex("DropIcon|RecordOutput"), -1);
    const ITANDUOutputProxy output = Output(2);
    EXPECT_EQ(Make(output), "Vidmark");
    EXPECT_EQ(Eq(output), (std::vector<float>{1, 0, -1}));
    EXPECT_FLOAT_EQ(Gain(output), -6);
    EXPECT_EQ(DeviceType(output), 1);
}

TEST_F(DeviceApplierQ47Test, ACodecOnTheLineOutputLeavesAnotherReferenceAlone) {
    // The reference is not on the output dropped on, unlike the 2 in the test before. The same
    // drop must then leave reference and crosspoints alone.
    check(unit_.put_AECRef(3));
    SetAllCrosspoints(MTRX_DISABLED);
    applier_.BeginDrag("VCODEC", Codec());
    applier_.DropDevice("LineOutput");
    EXPECT_EQ(AecRef(), 3);
    ExpectReferenceSources(MTRX_DISABLED, MTRX_DISABLED);
    ExpectMics(2, MTRX_DISABLED);
    // The codec's own settings are still written.
    EXPECT_EQ(DeviceType(Output(2)), 1);
}

TEST_F(DeviceApplierQ47Test, AnAmplifierOnTheRecordOutputTakesTheReferenceFromTheLineOutput) {
    check(Output(2).put_DeviceType(4));
    check(unit_.put_AECRef(2));
    SetAllCrosspoints(MTRX_ENABLED);
    applier_.BeginDrag("AMP", Amplifier());
    applier_.DropDevice("RecordOutput");

    // The mirrored case: the line output is cleared, and its icon goes back to the codec.
    EXPECT_GE(CommandIndex("DropIcon|LineOutput|VCODEC"), 0);
    EXPECT_EQ(DeviceType(Output(2)), 1);
    EXPECT_EQ(AecRef(), 1);
    ExpectReferenceSources(MTRX_DISABLED, MTRX_DISABLED);
    // Output 1 this time, since the microphones leave the output that receives the amplifier.
    ExpectMics(1, MTRX_DISABLED);
    EXPECT_EQ(DeviceType(Output(1)), 4);
    EXPECT_EQ(Make(Output(1)), "Crestline");
}

TEST_F(DeviceApplierQ47Test, ADropOnOneHalfOfALinkedPairClearsTheOtherHalfFirst) {
    // A codec dropped on both halves: the view reads "5" on both.
    applier_.BeginDrag("VCODEC", Codec());
    // One drop on the pair's target writes both line input 2 and line output 2.
    applier_.DropDevice("LineBoth");
    EXPECT_EQ(Make(Input(2)), "Vidmark");
    EXPECT_EQ(Make(Output(2)), "Vidmark");
    movie_.variables["LI3"] = "5";
    movie_.variables["LO3"] = "5";
    // The positions compared below must belong to the second drop only.
    movie_.commands.clear();
    // The unit's answers to the codec's settings land before the next drop changes them:
    // an answer still on its way would put the codec's gain back over the cleared one.
    Settle();

    DeviceRow card = Codec();
    // The copied row keeps "Type" 1 although it is dragged as SCARD. The input ends up with type
    // 2, so the type written follows the tag and not the row.
    card.set("Make", "Soundwell");
    card.set("Name", "SC-2");
    applier_.BeginDrag("SCARD", card);
    applier_.DropDevice("LineInput");

    const qsizetype cleared = CommandIndex("DropIcon|LineOutput|VCODEC");
    ASSERT_GE(cleared, 0) << movie_.commands.join("\n").toStdString();
    // The other half has to be cleared before the new device is written, which the positions in
    // the command list show.
    EXPECT_LT(cleared, CommandIndex("DropTarget|LineInput|Soundwell SC-2"));
    EXPECT_EQ(movie_.variables.value("lblLineOutput"), "");
    EXPECT_EQ(Make(Output(2)), "");
    EXPECT_EQ(DeviceType(Output(2)), 1);
    // The codec had put -6 here.
    EXPECT_FLOAT_EQ(Gain(Output(2)), 0);
    EXPECT_EQ(Make(Input(2)), "Soundwell");
    EXPECT_EQ(DeviceType(Input(2)), 2);
    EXPECT_EQ(Eq(Input(2)), (std::vector<float>{-3, 2, 5}));
    EXPECT_FLOAT_EQ(Gain(Input(2)), 4);
}

TEST_F(DeviceApplierQ47Test, AMicrophoneOnMicB2WritesMicrophoneFive) {
    // These rows have no filter type: "Include" set to true gives a parametric filter, and false
    // gives none. The missing columns of F2 and F3 read as null.
    DeviceRow microphone = {
        {"Type", 5},         {"Make", "Audix"},     {"Name", "M40"},       {"Phantom Power", false},
        {"Coarse Gain", 42}, {"Fine Gain", 2.5},    {"F1 Include", true},  {"F1 Frequency", 250},
        {"F1 Gain", -6},     {"F1 Bandwidth", 1.5}, {"F2 Include", false}, {"F3 Include", false}};
    // Put on bypass beforehand, so the "off" at the end shows that even a filter left out of the
    // row gets its bypass written.
    check(Filter(5, 2).put_Bypass(TGL_ON));
    ASSERT_TRUE(applier_.CanDropDevice("MIC", "MicB2"));
    ASSERT_FALSE(applier_.CanDropDevice("MIC", "LineInput"));
    applier_.BeginDrag("MIC", microphone);
    applier_.DropDevice("MicB2");
    EXPECT_TRUE(presenter_.boxes.empty());

    const ITANDUMicProxy mic = Mic(5);
    EXPECT_EQ(Make(mic), "Audix");
    EXPECT_EQ(DeviceType(mic), 5);
    // "Fine Gain" becomes the channel's gain, while "Coarse Gain" 42 becomes CRS_42.
    EXPECT_FLOAT_EQ(Gain(mic), 2.5f);
    ECoarseGain coarse{};
    check(mic.get_CoarseGain(&coarse));
    EXPECT_EQ(coarse, CRS_42);
    EOnOffToggle phantom{};
    check(mic.get_PhantomPower(&phantom));
    EXPECT_EQ(phantom, TGL_OFF);
    EFilterType type{};
    check(Filter(5, 1).get_Type(&type));
    EXPECT_EQ(type, FT_PARAMETRICEQ);
    float value = 0;
    check(Filter(5, 1).get_Frequency(&value));
    EXPECT_FLOAT_EQ(value, 250);
    check(Filter(5, 1).get_GainSlope(&value));
    EXPECT_FLOAT_EQ(value, -6);
    check(Filter(5, 2).get_Type(&type));
    EXPECT_EQ(type, FT_NONE);
    EOnOffToggle bypass{};
    check(Filter(5, 2).get_Bypass(&bypass));
    EXPECT_EQ(bypass, TGL_OFF);
    // Microphone 1 (MicA1) is untouched.
    EXPECT_EQ(Make(Mic(1)), "");
    EXPECT_GE(CommandIndex("DropTarget|MicB2|Audix M40"), 0);
    EXPECT_GE(CommandIndex("DropIcon|MicB2|MIC"), 0);

    // A microphone is no device for a line input: that drop writes nothing.
    unitHandle_.link->ClearSent();
    // The microphone is still being dragged, since the first drop didn't end the drag.
    applier_.DropDevice("LineInput");
    EXPECT_TRUE(unitHandle_.link->Sent().empty());
    EXPECT_EQ(Make(Input(2)), "");
}

TEST_F(DeviceApplierQ47Test, ClearingAMicrophoneReturnsItToItsDefaults) {
    // MicB1 is microphone 1 * 3 + 1 = 4. The coarse gain, phantom power and filter type set here
    // all differ from their cleared values.
    check(Mic(4).put_DeviceType(5));
    check(Mic(4).put_Manufacturer(u"Audix"));
    check(Mic(4).put_CoarseGain(CRS_14));
    check(Mic(4).put_PhantomPower(TGL_OFF));
    check(Filter(4, 1).put_Type(FT_PARAMETRICEQ));
    EXPECT_EQ(applier_.ClearDeviceMenuState("MicB1"), ClearDeviceState::Enabled);
    EXPECT_EQ(applier_.ClearDeviceMenuState("MicB2"), ClearDeviceState::Disabled);
    // A pair stands for two channels and so names none to clear; a button is no channel at all.
    EXPECT_EQ(applier_.ClearDeviceMenuState("LineBoth"), ClearDeviceState::Hidden);
    EXPECT_EQ(applier_.ClearDeviceMenuState("btnTelephone"), ClearDeviceState::Hidden);

    applier_.ClearDevice("MicB1");
    EXPECT_TRUE(presenter_.boxes.empty());
    EXPECT_EQ(movie_.commands.value(0), "DropTarget|MicB1|");
    EXPECT_EQ(movie_.commands.value(1), "DropIcon|MicB1|");
    // A missing variable could also read as empty, so its presence is checked first.
    EXPECT_TRUE(movie_.variables.contains("lblMicB1"));
    EXPECT_EQ(movie_.variables.value("lblMicB1"), "");
    const ITANDUMicProxy mic = Mic(4);
    // Microphones do go to type 0 when cleared, unlike the line and record outputs.
    EXPECT_EQ(DeviceType(mic), 0);
    EXPECT_EQ(Make(mic), "");
    ECoarseGain coarse{};
    check(mic.get_CoarseGain(&coarse));
    EXPECT_EQ(coarse, CRS_56);
    EOnOffToggle phantom{};
    check(mic.get_PhantomPower(&phantom));
    EXPECT_EQ(phantom, TGL_ON);
    EFilterType type{};
    check(Filter(4, 1).get_Type(&type));
    EXPECT_EQ(type, FT_NONE);
    EXPECT_EQ(applier_.ClearDeviceMenuState("MicB1"), ClearDeviceState::Disabled);
}

TEST_F(DeviceApplierQ47Test, DeviceLabelsFollowTheUnit) {
    check(Input(2).put_Manufacturer(u"Vidmark"));
    check(Input(2).put_Model(u"HD900"));
    check(Input(2).put_DeviceType(1));
    check(Output(1).put_Manufacturer(u"Crestline"));
    check(Output(1).put_Model(u"CA-6"));
    check(Output(1).put_DeviceType(4));
    check(Mic(5).put_Manufacturer(u"Audix"));
    check(Mic(5).put_Model(u"M40"));
    check(Mic(5).put_DeviceType(5));

    applier_.UpdateDeviceLabels();
    EXPECT_EQ(movie_.variables.value("lblLineInput"), "Vidmark HD900");
    // The label comes from maker and model, the icon from the device type. This output has a
    // factory type but no maker, so it shows a blank label beside a VCODEC icon.
    EXPECT_EQ(movie_.variables.value("lblLineOutput"), " ");
    EXPECT_EQ(movie_.variables.value("lblRecordOutput"), "Crestline CA-6");
    // A refresh names a microphone's label by number, lblMic5, while a clear names it by target,
    // as in lblMicB1.
    EXPECT_EQ(movie_.variables.value("lblMic5"), "Audix M40");
    EXPECT_EQ(movie_.variables.value("lblMic1"), " ");
    // The pairs come from the factory with a codec and a recorder on them.
    QStringList expected = {"DropIcon|LineInput|VCODEC", "DropIcon|LineOutput|VCODEC",
                            "DropIcon|RecordInput|VCR", "DropIcon|RecordOutput|AMP"};
    for (int n = 1; n <= 9; ++n) {
        // The reverse of Q47MicNumber: for n = 5, 4 / 3 = 1 gives B and 4 % 3 + 1 gives 2, so
        // MicB2.
        const QString target =
            QStringLiteral("Mic%1%2").arg(QChar(u'A' + (n - 1) / 3)).arg((n - 1) % 3 + 1);
        expected << QStringLiteral("DropIcon|%1|%2").arg(target, n == 5 ? "MIC" : "");
    }
    EXPECT_EQ(movie_.commands.join("\n").toStdString(), expected.join("\n").toStdString());
    // One refresh asks once for the channel labels, with 9 for all groups.
    EXPECT_EQ(labelGroups_, std::vector<int>{9});
}

}  // namespace
}  // namespace devices::test
