/*
 * Runs drops, clears and label refreshes through applier_ on a Q45, then reads the outcome back
 * from the unit's channel proxies and from the commands that movie_ recorded. Starting values are
 * chosen to differ from what the step under test should write, so an unchanged value shows a step
 * that did not run. Several tests perform one step after another on the same unit, and clear the
 * recorded commands or sent messages in between where a whole list is compared.
 */
#include <QLocale>
#include <clocale>

#include "program/devices/tests/DeviceApplierTestSupport.h"

namespace devices::test {
namespace {

// A "ProExternalDevices" row of a push-to-talk microphone: a PEQ in slot 1, nothing in
// slot 2, a high pass in slot 3.
DeviceRow PttMicrophone() {
    // The filter types are plain numbers in the row: 6 comes back from the unit as
    // FT_PARAMETRICEQ, 0 as FT_NONE and 3 as FT_HIGHPASS. The coarse gain of 35 comes back as
    // CRS_35.
    return {{"pro_type", 6},
            {"ped_make", "Talkpoint"},
            {"ped_name", "PT-20"},
            {"ped_input_gain", -3},
            {"ped_phantom_power", true},
            {"ped_coarse_gain", 35},
            {"ped_ptt_threshold", -42},
            {"ped_f1_type", 6},
            {"ped_f1_frequency", 800.0},
            {"ped_f1_gain", 4.0},
            {"ped_f1_bandwidth", 1.0},
            {"ped_f2_type", 0},
            {"ped_f2_frequency", 1000.0},
            {"ped_f2_gain", 3.0},
            {"ped_f2_bandwidth", 2.0},
            {"ped_f3_type", 3},
            {"ped_f3_frequency", 120.0},
            {"ped_f3_gain", 0.0},
            {"ped_f3_bandwidth", 0.5}};
}

// Input gain 5 and output gain -7 differ, so a value written to the wrong side shows up in the
// checks. The stereo mode is the one field the caller chooses.
DeviceRow Recorder(bool stereo) {
    return {{"pro_type", 3},       {"ped_make", "Tapewise"}, {"ped_name", "R2"},
            {"ped_input_gain", 5}, {"ped_output_gain", -7},  {"ped_eq_high", 2},
            {"ped_eq_mid", -1},    {"ped_eq_low", 3},        {"ped_stereo_mode", stereo}};
}

class DeviceApplierQ45Test : public DeviceApplierFixture {
  protected:
    // The test framework builds a new fixture for each test, so each one opens its own Q45 before
    // its body runs.
    DeviceApplierQ45Test() { OpenQ45(); }

    // The settings of one filter node, read together so that a test can compare them field by
    // field.
    struct FilterState {
        EFilterType type;
        float frequency;
        float gain;
        float bandwidth;
        EOnOffToggle bypass;
    };
    FilterState FilterOf(int mic, int node) {
        const ITANDUFilterProxy filter = Filter(mic, node);
        FilterState state{};
        check(filter.get_Type(&state.type));
        check(filter.get_Frequency(&state.frequency));
        check(filter.get_GainSlope(&state.gain));
        check(filter.get_Bandwidth(&state.bandwidth));
        check(filter.get_Bypass(&state.bypass));
        return state;
    }
    std::int16_t PushToTalk(int mic) {
        // Starts at -1, which matches neither on (1) nor off (0), so a getter that left it alone
        // would fail the comparison.
        std::int16_t value = -1;
        check(Mic(mic).get_PushToTalk(&value));
        return value;
    }
    std::int16_t Threshold(int mic) {
        // Starts at 1 for the same reason: the tests expect negative thresholds, -42 and -90.
        std::int16_t value = 1;
        check(Mic(mic).get_PushToTalkThreshold(&value));
        return value;
    }
};

TEST_F(DeviceApplierQ45Test, APushToTalkMicrophoneGetsItsThresholdAndItsFilters) {
    // With all three bypasses on beforehand, finding them off afterwards proves that the drop
    // wrote each one, even for the empty slot 2.
    for (int node = 1; node <= 3; ++node) check(Filter(2, node).put_Bypass(TGL_ON));
    applier_.BeginDrag("PTTMIC", PttMicrophone());
    applier_.DropDevice("M2");
    EXPECT_TRUE(presenter_.boxes.empty());

    const ITANDUMicProxy mic = Mic(2);
    EXPECT_EQ(Make(mic), "Talkpoint");
    EXPECT_EQ(Model(mic), "PT-20");
    EXPECT_EQ(DeviceType(mic), 6);
    EXPECT_FLOAT_EQ(Gain(mic), -3);
    ECoarseGain coarse{};
    check(mic.get_CoarseGain(&coarse));
    EXPECT_EQ(coarse, CRS_35);
    EXPECT_EQ(PushToTalk(2), 1);
    EXPECT_EQ(Threshold(2), -42);

    const FilterState peq = FilterOf(2, 1);
    EXPECT_EQ(peq.type, FT_PARAMETRICEQ);
    EXPECT_FLOAT_EQ(peq.frequency, 800);
    EXPECT_FLOAT_EQ(peq.gain, 4);
    EXPECT_FLOAT_EQ(peq.bandwidth, 1);
    // The row gives slot 2 a frequency and a gain, yet its type 0 still makes it an empty filter.
    EXPECT_EQ(FilterOf(2, 2).type, FT_NONE);
    EXPECT_EQ(FilterOf(2, 3).type, FT_HIGHPASS);
    EXPECT_FLOAT_EQ(FilterOf(2, 3).frequency, 120);
    for (int node = 1; node <= 3; ++node) EXPECT_EQ(FilterOf(2, node).bypass, TGL_OFF) << node;
    // Checked by position: the label goes to the movie first and the icon directly after it.
    EXPECT_EQ(movie_.commands.value(0), "DropTarget|M2|Talkpoint PT-20");
    EXPECT_EQ(movie_.commands.value(1), "DropIcon|M2|PTTMIC");

    // A plain microphone on the same channel switches push-to-talk off.
    DeviceRow plain = PttMicrophone();
    // The row still has its threshold of -42, so push-to-talk must go off even though a threshold
    // is at hand.
    plain.set("pro_type", 5);
    plain.set("ped_name", "M-5");
    applier_.BeginDrag("MIC", plain);
    applier_.DropDevice("M2");
    EXPECT_EQ(DeviceType(Mic(2)), 5);
    EXPECT_EQ(PushToTalk(2), 0);
}

TEST_F(DeviceApplierQ45Test, ClearingAPushToTalkMicrophoneSwitchesItOff) {
    applier_.BeginDrag("PTTMIC", PttMicrophone());
    applier_.DropDevice("M3");
    ASSERT_EQ(PushToTalk(3), 1);
    // The drop left phantom power on, which is also its cleared value. Switching it off here means
    // the "on" found later was written by the clear.
    check(Mic(3).put_PhantomPower(TGL_OFF));
    EXPECT_EQ(applier_.ClearDeviceMenuState("M3"), ClearDeviceState::Enabled);
    // Drops the commands of the first step, because the list is later compared as a whole.
    movie_.commands.clear();

    applier_.ClearDevice("M3");
    EXPECT_TRUE(presenter_.boxes.empty());
    const ITANDUMicProxy mic = Mic(3);
    // A clear writes a full set of resting values and doesn't stop at the device type: threshold
    // -90, push-to-talk 0, gain 0, coarse gain 56 and phantom power on.
    EXPECT_EQ(Threshold(3), -90);
    EXPECT_EQ(PushToTalk(3), 0);
    EXPECT_EQ(DeviceType(mic), 0);
    EXPECT_EQ(Make(mic), "");
    EXPECT_EQ(Model(mic), "");
    EXPECT_FLOAT_EQ(Gain(mic), 0);
    ECoarseGain coarse{};
    check(mic.get_CoarseGain(&coarse));
    EXPECT_EQ(coarse, CRS_56);
    EOnOffToggle phantom{};
    check(mic.get_PhantomPower(&phantom));
    EXPECT_EQ(phantom, TGL_ON);
    // The filters lose their values as well as their type: slot 1 goes from 800 to 20, slot 3 from
    // 120 to 20, and all three end at gain 0 and bandwidth 0.05.
    for (int node = 1; node <= 3; ++node) {
        const FilterState state = FilterOf(3, node);
        EXPECT_EQ(state.type, FT_NONE) << node;
        EXPECT_FLOAT_EQ(state.frequency, 20) << node;
        EXPECT_FLOAT_EQ(state.gain, 0) << node;
        EXPECT_FLOAT_EQ(state.bandwidth, 0.05f) << node;
    }
    // The view shows no device on the channel any more, label nor icon.
    EXPECT_EQ(movie_.commands, (QStringList{"DropTarget|M3|", "DropIcon|M3|"}));
    EXPECT_EQ(applier_.ClearDeviceMenuState("M3"), ClearDeviceState::Disabled);
}

TEST_F(DeviceApplierQ45Test, ClearDeviceIsDisabledWithoutADeviceAndHiddenOffChannels) {
    // The factory puts a recorder and codecs on the line channels.
    ASSERT_NE(DeviceType(Input(1)), 0);
    EXPECT_EQ(applier_.ClearDeviceMenuState("L1"), ClearDeviceState::Enabled);
    // Type 0 means no device. Writing it is enough to turn the menu entry from Enabled to
    // Disabled, without touching maker or model.
    check(Input(1).put_DeviceType(0));
    check(Output(4).put_DeviceType(0));
    EXPECT_EQ(applier_.ClearDeviceMenuState("M1"), ClearDeviceState::Disabled);
    EXPECT_EQ(applier_.ClearDeviceMenuState("L1"), ClearDeviceState::Disabled);
    EXPECT_EQ(applier_.ClearDeviceMenuState("O4"), ClearDeviceState::Disabled);
    // Giving back the type alone enables the entry again.
    check(Output(4).put_DeviceType(4));
    EXPECT_EQ(applier_.ClearDeviceMenuState("O4"), ClearDeviceState::Enabled);
    // P, D and W are no group letters of a Q45, and "LineInput" is a Q47 name, longer than the
    // three characters a Q45 code may have.
    for (const char* target : {"", "P1", "D1", "W1", "LineInput"})
        EXPECT_EQ(applier_.ClearDeviceMenuState(target), ClearDeviceState::Hidden) << target;
    // Microphones of the M4X only while it is fitted.
    EXPECT_EQ(applier_.ClearDeviceMenuState("M9"), ClearDeviceState::Hidden);
}

TEST_F(DeviceApplierQ45Test, ARecorderOnALineInputAsksWhereItGoes) {
    // The outputs may already hold a device from the factory, so their types are noted here and
    // compared at the end instead of being expected as 0.
    const int output1 = DeviceType(Output(1));
    const int output2 = DeviceType(Output(2));
    // Cancel: nothing at all is written.
    applier_.BeginDrag("VCR", Recorder(true));
    // Cleared after BeginDrag, so whatever is listed later was sent by the drop itself.
    unitHandle_.link->ClearSent();
    // No channel has been put into assignment_ yet, which is how a cancelled dialog looks to the
    // drop.
    applier_.DropDevice("L1");
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0].group, GRP_LINE_INPUT);
    EXPECT_EQ(asked_[0].channel, 1);
    EXPECT_TRUE(asked_[0].stereo);
    Settle();
    EXPECT_TRUE(unitHandle_.link->Sent().empty());
    EXPECT_TRUE(movie_.commands.isEmpty());
    EXPECT_EQ(Make(Input(1)), "");

    // A stereo choice: right input, right output, left input, left output.
    assignment_ = {1, 3, 2, 4};
    // DropDevice doesn't end the drag, so the same recorder can be dropped again without another
    // BeginDrag.
    applier_.DropDevice("L1");
    EXPECT_TRUE(presenter_.boxes.empty());
    // The order follows the members of Assignment: inputRight 1 is L1, outputRight 3 is O3,
    // inputLeft 2 is L2 and outputLeft 4 is O4.
    EXPECT_EQ(movie_.commands, (QStringList{"DropTarget|L1|Tapewise R2", "DropIcon|L1|VCR",
                                            "DropTarget|O3|Tapewise R2", "DropIcon|O3|VCR",
                                            "DropTarget|L2|Tapewise R2", "DropIcon|L2|VCR",
                                            "DropTarget|O4|Tapewise R2", "DropIcon|O4|VCR"}));
    // Inputs take the input gain of 5, the outputs below take the output gain of -7. The equalizer
    // values read high, mid, low.
    for (int n : {1, 2}) {
        EXPECT_EQ(Make(Input(n)), "Tapewise") << n;
        EXPECT_EQ(DeviceType(Input(n)), 3) << n;
        EXPECT_FLOAT_EQ(Gain(Input(n)), 5) << n;
        EXPECT_EQ(Eq(Input(n)), (std::vector<float>{2, -1, 3})) << n;
    }
    for (int n : {3, 4}) {
        EXPECT_EQ(Model(Output(n)), "R2") << n;
        EXPECT_EQ(DeviceType(Output(n)), 3) << n;
        EXPECT_FLOAT_EQ(Gain(Output(n)), -7) << n;
    }
    // Outputs 1 and 2 were not chosen, so they keep what they had.
    EXPECT_EQ(DeviceType(Output(1)), output1);
    EXPECT_EQ(DeviceType(Output(2)), output2);
    EXPECT_EQ(Make(Output(1)), "");
}

TEST_F(DeviceApplierQ45Test, ARefusedWriteStopsTheDropAndTheLabelComesFromTheUnit) {
    // The table allows 18 dB; the unit's parametric filter 15.
    DeviceRow loud = PttMicrophone();
    // 17 lies between the two limits, so the refusal comes in the middle of the drop, after the
    // device type and the first filter's type are already written.
    loud.set("ped_f1_gain", 17.0);
    // These three values differ from the row's bandwidth 1, empty slot 2 and bypass off. Finding
    // them unchanged shows that the drop stopped before those steps.
    check(Filter(2, 1).put_Bandwidth(2.0f));
    check(Filter(2, 2).put_Type(FT_LOWPASS));
    check(Filter(2, 1).put_Bypass(TGL_ON));
    applier_.BeginDrag("PTTMIC", loud);
    applier_.DropDevice("M2");

    ASSERT_EQ(presenter_.boxes.size(), 1u);
    EXPECT_EQ(presenter_.boxes[0].caption, "Error");
    EXPECT_FALSE(presenter_.boxes[0].text.isEmpty());
    // What came before the refusal stays; nothing after it was written.
    EXPECT_EQ(DeviceType(Mic(2)), 6);
    EXPECT_EQ(FilterOf(2, 1).type, FT_PARAMETRICEQ);
    EXPECT_NE(FilterOf(2, 1).gain, 17);
    EXPECT_FLOAT_EQ(FilterOf(2, 1).bandwidth, 2);
    EXPECT_EQ(FilterOf(2, 1).bypass, TGL_ON);
    EXPECT_EQ(FilterOf(2, 2).type, FT_LOWPASS);
    // The labels were read again from the unit after the refusal.
    const qsizetype drop = movie_.commands.indexOf("DropTarget|M2|Talkpoint PT-20");
    ASSERT_GE(drop, 0);
    // The drop and the refresh send the same text, so the last position lies behind the first only
    // if the refresh took place.
    const qsizetype relabel = movie_.commands.lastIndexOf("DropTarget|M2|Talkpoint PT-20");
    EXPECT_GT(relabel, drop);
    EXPECT_EQ(movie_.commands.value(relabel + 1), "DropIcon|M2|PTTMIC");
    // M1 had no part in the drop; its blank label can only come from a refresh of the whole view.
    EXPECT_GE(movie_.commands.indexOf("DropTarget|M1| "), drop);
}

TEST_F(DeviceApplierQ45Test, DeviceLabelsFollowTheUnit) {
    check(Mic(2).put_Manufacturer(u"Talkpoint"));
    check(Mic(2).put_Model(u"PT-20"));
    check(Mic(2).put_DeviceType(6));
    check(Output(3).put_Manufacturer(u"Tapewise"));
    check(Output(3).put_Model(u"R2"));
    // The expected list is built from the unit's own channel counts, so these are read instead of
    // being fixed here.
    std::int16_t mics = 0, inputs = 0, outputs = 0;
    check(unit_.get_ChannelCount(GRP_MIC, &mics));
    check(unit_.get_ChannelCount(GRP_LINE_INPUT, &inputs));
    check(unit_.get_ChannelCount(GRP_OUTPUT, &outputs));
    for (int n = 1; n <= inputs; ++n) check(Input(n).put_DeviceType(0));
    for (int n = 1; n <= outputs; ++n) check(Output(n).put_DeviceType(0));
    // Must follow the loops above, which set every output's type to 0, this one included.
    check(Output(3).put_DeviceType(3));

    applier_.UpdateDeviceLabels();
    // Without the M4X only its first eight microphones.
    QStringList expected;
    // A channel without a device gets a single space as its label in a refresh, while ClearDevice
    // sends an empty one.
    auto add = [&](const QString& code, const QString& label, const QString& tag) {
        expected << "DropTarget|" + code + "|" + label << "DropIcon|" + code + "|" + tag;
    };
    for (int n = 1; n <= (mics > 8 ? mics - 8 : mics); ++n)
        add(QStringLiteral("M%1").arg(n), n == 2 ? "Talkpoint PT-20" : " ", n == 2 ? "PTTMIC" : "");
    for (int n = 1; n <= inputs; ++n) add(QStringLiteral("L%1").arg(n), " ", "");
    for (int n = 1; n <= outputs; ++n)
        add(QStringLiteral("O%1").arg(n), n == 3 ? "Tapewise R2" : " ", n == 3 ? "VCR" : "");
    // Joining the lists makes the order count too: microphones, line inputs, then outputs, each
    // with its label before its icon.
    EXPECT_EQ(movie_.commands.join("\n").toStdString(), expected.join("\n").toStdString());
    EXPECT_TRUE(labelGroups_.empty());
}

TEST_F(DeviceApplierQ45Test, FindTargetWritesFractionsWithADecimalPointInAnyLocale) {
    const QLocale before;
    // German writes 0.25 as "0,25". Both the Qt and the C locale are switched, since number
    // formatting can follow either.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale call may overwrite the text that the pointer
    // refers to.
    const std::string saved = previous != nullptr ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // Stands in for the movie's answer: DragOver asks with FindTarget and then takes the target
    // from OutArg.
    movie_.variables["OutArg"] = "O3";
    applier_.BeginDrag("VCR", Recorder(false));
    EXPECT_TRUE(applier_.DragOver(0.25, 0.5));
    // Both settings hold for the whole process, so they are put back for the tests that follow.
    std::setlocale(LC_NUMERIC, saved.c_str());
    QLocale::setDefault(before);
    EXPECT_EQ(movie_.variables.value("OutCmd"), "OnDragOver");
    EXPECT_EQ(movie_.commands.value(0), "FindTarget|0.25|0.5");
    EXPECT_EQ(applier_.dropTarget(), "O3");
    // A target that does not take the device is refused.
    movie_.variables["OutArg"] = "M1";
    // M1 is a microphone and VCR a line-level tag. The movie is still asked; only the answer is
    // turned down.
    EXPECT_FALSE(applier_.DragOver(0.125, 0.75));
    EXPECT_EQ(movie_.commands.value(1), "FindTarget|0.125|0.75");
}

}  // namespace
}  // namespace devices::test
