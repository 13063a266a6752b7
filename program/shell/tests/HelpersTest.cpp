/*
 * Pins down the edge cases of the shell's small helpers: gain steps and rounding, on/off texts,
 * key filtering, channel codes, microphone names, IPv4 rules and the meter list. Most tests run a
 * table of inputs through one or two functions and print the input when a check fails. The meter
 * list test instead builds up one list step by step, so its order matters.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "program/shell/ChannelCodes.h"
#include "program/shell/Conversions.h"
#include "program/shell/Ipv4Checks.h"
#include "program/shell/MeterEnableList.h"

namespace shell {
namespace {

using namespace TANDUServeLib;

TEST(Conversions, CoarseGainStepsAndDecibels) {
    struct Case {
        double db;
        int step;
    };
    // Halves go to the even neighbour: 10.5 / 7 = 1.5 gives 2, 3.5 / 7 = 0.5 gives 0.
    for (Case c : {Case{24, 3}, Case{25, 4}, Case{10.5, 2}, Case{3.5, 0}, Case{17.5, 2},
                   Case{24.5, 4}, Case{0, 0}, Case{-7, -1}, Case{56, 8}}) {
        // One step is 7 dB: 24 / 7 = 3.43 gives 3 and 25 / 7 = 3.57 gives 4. Negative input is not
        // cut off at zero, as -7 gives -1.
        EXPECT_EQ(DbToCoarseGain(c.db), c.step) << c.db;
    }
    EXPECT_EQ(CoarseGainToDb(3), 21);
    // Step 9 gives 0 rather than 63; CoarseGainCode below likewise takes 8 but turns 9 and -1 into
    // 0.
    EXPECT_EQ(CoarseGainToDb(9), 0);
    EXPECT_EQ(CoarseGainToDb(0), 0);
    EXPECT_EQ(CoarseGainCode(8), 8);
    EXPECT_EQ(CoarseGainCode(9), 0);
    EXPECT_EQ(CoarseGainCode(-1), 0);
}

TEST(Conversions, RoundToStepTakesHalvesToEven) {
    // The step comes first, the value second: 2.5 lies halfway between 2 and 3 and goes to the
    // even 2.
    EXPECT_DOUBLE_EQ(RoundToStep(1, 2.5), 2);
    EXPECT_DOUBLE_EQ(RoundToStep(1, 3.5), 4);
    EXPECT_DOUBLE_EQ(RoundToStep(0.5, 1.25), 1.0);  // 2.5 steps
    EXPECT_DOUBLE_EQ(RoundToStep(0.5, 1.3), 1.5);
    EXPECT_DOUBLE_EQ(RoundToStep(2, -3), -4);  // -1.5 steps
}

TEST(Conversions, OnOffTextAndKeys) {
    EXPECT_EQ(BoolToOnOff(true), TGL_ON);
    EXPECT_EQ(BoolToOnOff(false), TGL_OFF);
    EXPECT_TRUE(OnOffToBool(TGL_ON));
    // The toggle value counts as off; it does not flip anything here.
    EXPECT_FALSE(OnOffToBool(TGL_TOGGLE));
    EXPECT_FALSE(OnOffToBool(TGL_OFF));
    EXPECT_TRUE(IsTrueText("tRuE"));
    // Letter case is ignored, but the whole text has to match, so a trailing space fails.
    EXPECT_FALSE(IsTrueText("TRUE "));
    EXPECT_FALSE(IsTrueText("1"));

    for (char16_t kept : {u'\b', u' ', u'-', u'0', u'9', u'a', u'Z'}) {
        EXPECT_EQ(FilterNameKey(QChar(kept)), QChar(kept)) << int(kept);
    }
    // A dropped key comes back as the null character. The accented letter is dropped too, so a
    // general Unicode letter test would not do in the filter.
    for (char16_t dropped : {u'_', u'.', u'/', u'\t', u'\u00e9', u'|'}) {
        EXPECT_EQ(FilterNameKey(QChar(dropped)), QChar(u'\0')) << int(dropped);
    }
}

TEST(ChannelCodes, CodesNameGroupAndNumber) {
    struct Case {
        const char* code;
        EGroup group;
        int number;
    };
    // The first letter gives the group, case-sensitively, and at most two characters after it give
    // the number: "M123" reads as 12, while "M1x" gives 0 because "1x" is no number. The two
    // results are independent, so "X3" has an unknown group but still number 3.
    for (Case c :
         {Case{"M1", GRP_MIC, 1}, Case{"M12", GRP_MIC, 12}, Case{"M", GRP_MIC, 0},
          Case{"L2", GRP_LINE_INPUT, 2}, Case{"O1", GRP_OUTPUT, 1}, Case{"W1", GRP_USB_IN, 1},
          Case{"Mx", GRP_MIC, 0}, Case{"M1x", GRP_MIC, 0}, Case{"M123", GRP_MIC, 12},
          Case{"X3", GRP_UNKNOWN, 3}, Case{"", GRP_UNKNOWN, 0}, Case{"m1", GRP_UNKNOWN, 1}}) {
        EXPECT_EQ(ChannelCodeGroup(c.code), c.group) << c.code;
        EXPECT_EQ(ChannelCodeNumber(c.code), c.number) << c.code;
    }
    const EGroup groups[] = {GRP_OUTPUT,  GRP_MIC,     GRP_PROC_BLOCK,  GRP_LINE_INPUT,
                             GRP_TELCOTX, GRP_TELCORX, GRP_HEADSET_OUT, GRP_HEADSET_IN,
                             GRP_USB_OUT, GRP_USB_IN};
    EXPECT_EQ(GroupToLetter(GRP_TELCORX), "R");
    EXPECT_EQ(GroupToLetter(GRP_HEADSET_IN), "N");
    // Each listed group must survive the trip to its letter and back, which fails if two of them
    // share a letter.
    for (EGroup group : groups) EXPECT_EQ(LetterToGroup(GroupToLetter(group)), group);
    EXPECT_EQ(GroupToLetter(GRP_CAMERA), "?");
    EXPECT_EQ(LetterToGroup("?"), GRP_UNKNOWN);
}

TEST(ChannelCodes, MicrophoneNamesAndTargets) {
    EXPECT_EQ(MicChannelName(1), "Mic A1");
    // Three microphones share a letter: for 6, (6 - 1) / 3 = 1 selects B and the remainder 2 gives
    // position 3. Numbers outside 1 to 9 give an empty name, whereas MicTargetName(10) gives the
    // bare "Mic".
    EXPECT_EQ(MicChannelName(6), "Mic B3");
    EXPECT_EQ(MicChannelName(7), "Mic C1");
    EXPECT_EQ(MicChannelName(10), "");
    EXPECT_EQ(MicChannelName(0), "");
    EXPECT_EQ(MicTargetName(9), "MicC3");
    EXPECT_EQ(MicTargetName(10), "Mic");

    struct Case {
        const char* target;
        EGroup group;
        int channel;
    };
    // A microphone target reverses that count: "MicB2" is 3 + 2 = 5. The letter may be lower case
    // here, but a missing, zero or non-digit position gives an unknown group and channel 0.
    for (Case c :
         {Case{"LineInput", GRP_LINE_INPUT, 2}, Case{"RecordInput", GRP_LINE_INPUT, 1},
          Case{"LineOutput", GRP_OUTPUT, 2}, Case{"RecordOutput", GRP_OUTPUT, 1},
          Case{"LineBoth", GRP_UNKNOWN, 0}, Case{"RecordBoth", GRP_UNKNOWN, 0},
          Case{"MicA1", GRP_MIC, 1}, Case{"MicB2", GRP_MIC, 5}, Case{"Micc3", GRP_MIC, 9},
          Case{"MicD1", GRP_UNKNOWN, 0}, Case{"MicA", GRP_UNKNOWN, 0},
          Case{"MicAx", GRP_UNKNOWN, 0}, Case{"MicA0", GRP_UNKNOWN, 0}, Case{"", GRP_UNKNOWN, 0}}) {
        EXPECT_EQ(TargetGroup(c.target), c.group) << c.target;
        EXPECT_EQ(TargetChannel(c.target), c.channel) << c.target;
    }
    EXPECT_EQ(MicTargetPod("Micb2"), "B");
    EXPECT_EQ(PodMicNumber("C", 2), 8);
    // Unlike the target names, this lookup takes only the capital letter; "C" with 2 gives 6 + 2 =
    // 8.
    EXPECT_EQ(PodMicNumber("c", 2), 0);
}

std::uint32_t address(const char* text) {
    in_addr parsed{};
    // A text that does not parse fails the test here but does not stop it, since EXPECT_EQ carries
    // on.
    EXPECT_EQ(inet_pton(AF_INET, text, &parsed), 1) << text;
    return parsed.s_addr;  // network byte order, first octet first in memory
}

TEST(Ipv4Checks, AddressRules) {
    struct Case {
        const char* address;
        bool host;
        bool filter;
        bool mask;
    };
    for (Case c :
         {Case{"0.0.0.0", true, true, false}, Case{"192.168.1.10", true, true, true},
          Case{"10.0.0.255", false, false, false}, Case{"10.0.0.0", false, true, true},
          Case{"255.1.1.1", false, false, true}, Case{"0.1.1.1", false, false, false},
          Case{"255.255.0.0", false, false, true}, Case{"255.255.255.0", false, false, true},
          Case{"255.0.255.0", false, false, false}, Case{"0.255.255.255", false, false, false},
          Case{"255.255.255.255", false, false, false}, Case{"255.255.255.254", false, false, true},
          Case{"255.127.3.0", false, false, true}}) {  // whole octets only
        const std::uint32_t value = address(c.address);
        EXPECT_EQ(IsValidHostAddress(value), c.host) << c.address;
        EXPECT_EQ(IsValidFilterAddress(value), c.filter) << c.address;
        EXPECT_EQ(IsValidSubnetMask(value), c.mask) << c.address;
    }
    EXPECT_TRUE(IsZeroAddress(address("0.0.0.0")));
    EXPECT_FALSE(IsZeroAddress(address("0.0.0.1")));
}

TEST(MeterEnableList, KeysByGroupChannelAndMeter) {
    MeterEnableList list;
    // A missing key reads as false, just like a disabled one; only MeterEnableExists tells them
    // apart.
    EXPECT_FALSE(list.GetMeterEnable(GRP_MIC, 1, MT_INPUT));
    list.SetMeterEnable(GRP_MIC, 1, MT_INPUT, true);  // never added: adds nothing
    EXPECT_FALSE(list.MeterEnableExists(GRP_MIC, 1, MT_INPUT));
    EXPECT_TRUE(list.entries().empty());

    list.AddMeterEnable(GRP_MIC, 1, MT_INPUT, true);
    list.AddMeterEnable(GRP_MIC, 1, MT_INPUT, false);  // the key exists: kept as it was
    list.AddMeterEnable(GRP_MIC, 2, MT_INPUT, false);
    list.AddMeterEnable(GRP_OUTPUT, 1, MT_INPUT, true);
    list.AddMeterEnable(GRP_MIC, 1, MT_POSTGAIN, false);
    // Five adds leave four entries, because the second repeated the first one's key. Group,
    // channel and meter type all belong to the key.
    EXPECT_EQ(list.entries().size(), 4u);
    EXPECT_TRUE(list.GetMeterEnable(GRP_MIC, 1, MT_INPUT));
    EXPECT_FALSE(list.GetMeterEnable(GRP_MIC, 2, MT_INPUT));
    EXPECT_FALSE(list.GetMeterEnable(GRP_MIC, 1, MT_POSTGAIN));

    // For a key already in the list, setting does change the value, and the output entry with
    // another key stays as it was.
    list.SetMeterEnable(GRP_MIC, 2, MT_INPUT, true);
    EXPECT_TRUE(list.GetMeterEnable(GRP_MIC, 2, MT_INPUT));
    EXPECT_TRUE(list.GetMeterEnable(GRP_OUTPUT, 1, MT_INPUT));

    list.ClearMeterEnables();
    EXPECT_FALSE(list.MeterEnableExists(GRP_MIC, 2, MT_INPUT));
}

}  // namespace
}  // namespace shell
