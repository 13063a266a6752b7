/*
 * Checks a filter node's model with recorders in place of the dialog and the server: type numbers,
 * limits, setters, type changes, refreshes and the computed frequency response. Tests load a node
 * through RefreshFromServer, change it, then compare its getters with what the host and the server
 * recorder wrote down. A refresh raises changes of its own, so tests that compare the whole change
 * list clear it first. For crossover types the gainSlope value carries the slope and the bandwidth
 * value the pass direction, 2 for low and 3 for high.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>

#include "program/dialogs/filter/FilterTypeMap.h"
#include "program/dialogs/filter/TTANDUFilterNode.h"
#include "program/dialogs/filter/tests/FilterModelTestSupport.h"

namespace filter {
namespace {

using testing::Load;
using testing::RecordingHost;
using testing::RecordingServer;

// Works in long double and narrows only the result. A response of exactly 0 gives minus infinity,
// which still passes a "less than" check but fails a finite one.
double Db(std::complex<long double> h) {
    return static_cast<double>(20.0L * std::log10(std::abs(h)));
}

// A node on a host of default ranges, loaded with the values given.
struct LoadedNode {
    // The load happens before a test attaches a server, so a RecordingServer set later holds only
    // the calls the test itself causes.
    LoadedNode(int type, float frequency, float gainSlope, float bandwidth)
        : node(host, 20, 20000, -18, 18) {
        Load(node, type, frequency, gainSlope, bandwidth);
    }
    // Must stay declared before node: members are built in this order, and node's constructor
    // takes the host.
    RecordingHost host;
    TTANDUFilterNode node;
};

TEST(FilterTypeMapTest, ButterworthAndBesselSwapBothWaysAndUnknownTypesAreNone) {
    struct Case {
        int program, server;
    };
    // Each pair is checked in both directions: program 8 must become server 9, and server 9 must
    // come back as program 8.
    for (const Case c : {Case{8, 9}, Case{9, 8}, Case{1, 1}, Case{6, 6}, Case{7, 7}, Case{10, 10},
                         Case{11, 11}, Case{0, 0}}) {
        EXPECT_EQ(ToServerFilterType(c.program), c.server) << c.program;
        EXPECT_EQ(FromServerFilterType(c.server), c.program) << c.server;
    }
    // Numbers outside the known types become 0 both ways instead of passing through.
    for (const int bad : {12, -1, 255}) {
        EXPECT_EQ(ToServerFilterType(bad), 0) << bad;
        EXPECT_EQ(FromServerFilterType(bad), 0) << bad;
    }
    // The arguments are type then node number, while the label shows the number first.
    EXPECT_EQ(NodeLabel(6, 2), "2 PEQ");
    EXPECT_EQ(NodeLabel(10, 4), "4 LinkwitzRiley");
    EXPECT_EQ(NodeLabel(9, 1), "1 Bessel");
}

TEST(FilterNodeModelTest, QAndBandwidthFollowEachOtherWithinTheirLimits) {
    // The expected values fit Q = sqrt(2^N) / (2^N - 1) for N octaves. For N = 5 that is 5.657 /
    // 31 = 0.1825, for N = 1 it is 1.414.
    EXPECT_NEAR(TTANDUFilterNode::QOfBandwidth(0.05f), 28.85, 0.005);
    EXPECT_NEAR(TTANDUFilterNode::QOfBandwidth(5.0f), 0.1825, 0.0005);
    EXPECT_NEAR(TTANDUFilterNode::BandwidthOfQ(TTANDUFilterNode::QOfBandwidth(1.0f)), 1.0, 1e-5);

    LoadedNode peq(kNodePeq, 1000, 0, 1);
    // Q has no limits apart from those of the bandwidth: 100 would need less than 0.05 octaves, so
    // the node ends at 0.05 and the Q that belongs to it, 28.85.
    peq.node.SetQ(100);
    EXPECT_NEAR(peq.node.Q(), 28.85, 0.005);
    EXPECT_NEAR(peq.node.Bandwidth(), 0.05, 1e-4);
    // The other end: so low a Q would need more than 5 octaves, so the bandwidth stops at 5. The
    // tolerance of 0.005 covers the exact 0.1825 as well as a rounded 0.18.
    peq.node.SetQ(0.01f);
    EXPECT_NEAR(peq.node.Q(), 0.18, 0.005);
    EXPECT_FLOAT_EQ(peq.node.Bandwidth(), 5.0f);

    // Bandwidth is clamped and only the types with a width take it.
    peq.node.SetBandwidth(9);
    EXPECT_FLOAT_EQ(peq.node.Bandwidth(), 5.0f);
    peq.node.SetBandwidth(0.001f);
    EXPECT_FLOAT_EQ(peq.node.Bandwidth(), 0.05f);
    LoadedNode shelf(kNodeLowShelving, 1000, 3, 0);
    // A shelf has no width, so both setters must leave the loaded 0 alone.
    shelf.node.SetBandwidth(2);
    shelf.node.SetQ(2);
    EXPECT_FLOAT_EQ(shelf.node.Bandwidth(), 0.0f);
}

TEST(FilterNodeModelTest, LimitsFollowTheType) {
    // A CD horn takes 500..5000 Hz.
    LoadedNode horn(kNodeAllPass, 200, 0, 0);
    // The type change itself moves the frequency to the nearest limit, here from 200 up to 500. A
    // frequency already in range, as in the next case, is kept.
    horn.node.SetType(kNodeCdHorn);
    EXPECT_FLOAT_EQ(horn.node.Frequency(), 500.0f);
    LoadedNode kept(kNodeAllPass, 1000, 0, 0);
    kept.node.SetType(kNodeCdHorn);
    EXPECT_FLOAT_EQ(kept.node.Frequency(), 1000.0f);

    // Linkwitz-Riley knows 12 and 24 only; the gain of a crossover is 0.
    LoadedNode lr(kNodeLinkwitzRiley, 1000, 24, 2);
    EXPECT_EQ(lr.node.Slope(), 24);
    // An unsupported slope falls back to 12, not to the 24 that was set before.
    lr.node.SetSlope(18);
    EXPECT_EQ(lr.node.Slope(), 12);
    EXPECT_FLOAT_EQ(lr.node.Gain(), 0.0f);
    LoadedNode bw(kNodeButterworth, 1000, 18, 3);
    EXPECT_EQ(bw.node.Slope(), 18);
    EXPECT_EQ(bw.node.HighLow(), 3);
    // The direction still reads 3 after a call with a value that is neither 2 nor 3.
    bw.node.SetHighLow(7);
    EXPECT_EQ(bw.node.HighLow(), 3);

    // Gains are clamped to the type; types without gain ignore it.
    LoadedNode peq(kNodePeq, 1000, -40, 1);
    // The limit applies to loaded values too, and it is the PEQ's own 15, not the 18 given to the
    // node's constructor.
    EXPECT_FLOAT_EQ(peq.node.Gain(), -15.0f);
    peq.node.SetGain(30);
    EXPECT_FLOAT_EQ(peq.node.Gain(), 15.0f);
    LoadedNode notch(kNodeNotch, 1000, 0, 1);
    notch.node.SetGain(6);
    EXPECT_FLOAT_EQ(notch.node.Gain(), 0.0f);
    // The mask names the fields a type has. A notch has a width but no gain, so xndGain must be
    // missing.
    EXPECT_EQ(notch.node.TypeMask(), xndType | xndFrequency | xndBypass | xndBandWidth);
}

// Covers the two outputs of a setter, the put to the server and the change raised on the host, and
// the switches that silence them.
TEST(FilterNodeModelTest, SettersWriteTheServerAndRaiseTheirFieldsOnly) {
    LoadedNode peq(kNodePeq, 1000, 3, 1);
    RecordingServer server;
    peq.node.SetServer(&server);
    peq.host.changes.clear();

    peq.node.SetFrequency(2000);
    peq.node.SetFrequency(2000);  // unchanged: nothing
    peq.node.SetGain(-6);
    peq.node.SetBandwidth(2);
    peq.node.SetBypass(true);
    // Five setter calls but four puts, because the repeated frequency sends nothing. ASSERT stops
    // the test here, since the lines below index the vector up to 3.
    ASSERT_EQ(server.calls.size(), 4u);
    EXPECT_EQ(server.calls[0].what, "Frequency");
    EXPECT_FLOAT_EQ(server.calls[0].a, 2000);
    EXPECT_EQ(server.calls[1].what, "GainSlope");
    EXPECT_FLOAT_EQ(server.calls[1].a, -6);
    EXPECT_EQ(server.calls[2].what, "Bandwidth");
    EXPECT_EQ(server.calls[3].what, "Bypass");
    EXPECT_FLOAT_EQ(server.calls[3].a, 1);
    // A frequency change is raised together with xndBandWidth, although only the frequency was put
    // to the server.
    EXPECT_EQ(peq.host.changes, (std::vector<TZOLvkNodeData>{xndFrequency | xndBandWidth, xndGain,
                                                             xndBandWidth, xndBypass}));

    // Without Notify a setter only stores; without WriteToServer it sends nothing.
    peq.node.SetNotify(false);
    // With both switches off the gain must still be stored, while the two recorded counts stay at
    // 4.
    peq.node.SetWriteToServer(false);
    peq.node.SetGain(4);
    EXPECT_FLOAT_EQ(peq.node.Gain(), 4);
    EXPECT_EQ(server.calls.size(), 4u);
    EXPECT_EQ(peq.host.changes.size(), 4u);

    // Bypass raises its change even on an inactive item; the others do not.
    peq.node.SetNotify(true);
    // WriteToServer is still off here, so this part looks only at the host. The gain change adds
    // nothing and the bypass change takes the count from 4 to 5.
    peq.host.itemActive = false;
    peq.node.SetGain(5);
    peq.node.SetBypass(false);
    EXPECT_EQ(peq.host.changes.back(), xndBypass);
    EXPECT_EQ(peq.host.changes.size(), 5u);
}

// Changing the type must reach the server as one SetAll rather than as separate puts, so the first
// recorded call has to carry the complete new set of values.
TEST(FilterNodeModelTest, ATypeChangeSendsTheTypesStartValuesInOneSetAll) {
    struct Case {
        int type;
        float frequency, gain;
        int serverType;
        float sentFrequency, sentGainSlope, sentBandwidth;
    };
    // From a PEQ at the frequency and gain given.
    for (const Case c : {
             // Shelves keep the PEQ's gain, and types without gain send 0. The horn moves 200 to
             // 500 and 9000 to 5000. Program type 8 goes out as server type 9 with slope 12 and
             // direction 2, whatever gain the PEQ had.
             Case{1, 1000, 6, 1, 1000, 0, 0},
             Case{2, 1000, 6, 2, 1000, 0, 0},
             Case{3, 150, 6, 3, 150, 0, 0},
             Case{4, 1000, 6, 4, 1000, 6, 0},
             Case{5, 1000, -9, 5, 1000, -9, 0},
             Case{7, 200, 6, 7, 500, 0, 0},
             Case{7, 9000, 6, 7, 5000, 0, 0},
             Case{8, 1000, 6, 9, 1000, 12, 2},
             Case{9, 1000, 6, 8, 1000, 12, 2},
             Case{10, 1000, 6, 10, 1000, 12, 2},
             Case{11, 1000, 6, 11, 1000, 0, 0.33f},
         }) {
        LoadedNode node(kNodePeq, c.frequency, c.gain, 1);
        RecordingServer server;
        node.node.SetServer(&server);
        node.node.SetType(c.type);
        // front() on an empty vector is undefined, so the test must stop here if nothing was sent.
        ASSERT_FALSE(server.calls.empty()) << c.type;
        const auto& call = server.calls.front();
        EXPECT_EQ(call.what, "SetAll") << c.type;
        EXPECT_EQ(call.a, c.serverType) << c.type;
        EXPECT_FLOAT_EQ(call.b, c.sentFrequency) << c.type;
        EXPECT_FLOAT_EQ(call.c, c.sentGainSlope) << c.type;
        EXPECT_FLOAT_EQ(call.d, c.sentBandwidth) << c.type;
    }
    // A shelf becoming a PEQ keeps its gain and sends 0.33 octaves.
    LoadedNode shelf(kNodeLowShelving, 800, -4, 0);
    RecordingServer server;
    shelf.node.SetServer(&server);
    shelf.node.SetType(kNodePeq);
    ASSERT_FALSE(server.calls.empty());
    // The PEQ has the same number on both sides, so no swap shows here.
    EXPECT_EQ(server.calls[0].a, 6);
    EXPECT_FLOAT_EQ(server.calls[0].c, -4);
    EXPECT_FLOAT_EQ(server.calls[0].d, 0.33f);
    // The host counts from its construction, so this is the total over the load and the type
    // change.
    EXPECT_EQ(shelf.host.selects, 1);
    // The last change raised names every field a PEQ has, not only the type, because the other
    // values may have moved with it.
    EXPECT_EQ(shelf.host.changes.back(),
              xndType | xndFrequency | xndBypass | xndGain | xndBandWidth);
}

// StartValues serves a node that has no earlier values. A type change differs from it by keeping
// the node's frequency where the new type allows it.
TEST(FilterNodeModelTest, ANewNodeStartsWithItsTypesValues) {
    struct Case {
        int type;
        float frequency, gainSlope, bandwidth;
    };
    // Shelves and the horn start at 2000 and the rest at 1000. Crossovers start with slope 12 as
    // low pass, PEQ and notch with 0.33 octaves.
    for (const Case c :
         {Case{1, 1000, 0, 0}, Case{2, 1000, 0, 0}, Case{3, 1000, 0, 0}, Case{4, 2000, 0, 0},
          Case{5, 2000, 0, 0}, Case{6, 1000, 0, 0.33f}, Case{7, 2000, 0, 0}, Case{8, 1000, 12, 2},
          Case{9, 1000, 12, 2}, Case{10, 1000, 12, 2}, Case{11, 1000, 0, 0.33f}}) {
        const NodeStartValues v = StartValues(c.type);
        EXPECT_FLOAT_EQ(v.frequency, c.frequency) << c.type;
        EXPECT_FLOAT_EQ(v.gainSlope, c.gainSlope) << c.type;
        EXPECT_FLOAT_EQ(v.bandwidth, c.bandwidth) << c.type;
    }
}

TEST(FilterNodeModelTest, TheCrossoverLimitCountsTheOtherNodes) {
    LoadedNode node(kNodeButterworth, 1000, 12, 2);
    // The host counts the crossovers besides this node, so 3 others and this one make the
    // permitted 4. Counting the node itself as well would refuse a harmless change from
    // Butterworth to Bessel.
    node.host.crossovers = 3;
    RecordingServer server;
    node.node.SetServer(&server);
    node.host.changes.clear();
    node.node.SetType(kNodeBessel);
    EXPECT_EQ(node.node.Type(), kNodeBessel) << "one of four crossovers may change its kind";
    EXPECT_TRUE(node.host.messages.empty());

    LoadedNode peq(kNodePeq, 1000, 0, 1);
    // With 4 others this PEQ would become the fifth crossover, so the change must be refused.
    peq.host.crossovers = 4;
    peq.node.SetServer(&server);
    // The recorder is shared with the first node, whose type change is still in it. Without this
    // the empty check at the end would fail.
    server.calls.clear();
    peq.host.changes.clear();
    peq.node.SetType(kNodeLinkwitzRiley);
    EXPECT_EQ(peq.node.Type(), kNodePeq);
    EXPECT_EQ(peq.host.messages, std::vector<std::string>{"Only 4 Crossovers allowed!"});
    // A refused change still raises xndType, with the type as it was, and no other field.
    EXPECT_EQ(peq.host.changes, std::vector<TZOLvkNodeData>{xndType});
    EXPECT_TRUE(server.calls.empty());
}

TEST(FilterNodeModelTest, ARefreshTakesTheServersValuesWithoutWritingBack) {
    RecordingHost host;
    TTANDUFilterNode node(host, 20, 20000, -18, 18);
    RecordingServer server;
    node.SetServer(&server);
    node.SetActive(true);
    // The values are server type, frequency, slope, direction and bypass, in that order.
    node.RefreshFromServer({8, 700, 18, 3, 1});
    EXPECT_EQ(node.Type(), kNodeBessel) << "server type 8 is the Bessel";
    EXPECT_FLOAT_EQ(node.Frequency(), 700);
    EXPECT_EQ(node.Slope(), 18);
    EXPECT_EQ(node.HighLow(), 3);
    EXPECT_TRUE(node.Bypass());
    // The server is attached and writing is switched on, so an empty list shows that the refresh
    // itself held the writes back.
    EXPECT_TRUE(server.calls.empty());
    // Both switches must be on again after the refresh, or later edits would be lost silently.
    EXPECT_TRUE(node.Notify());
    EXPECT_TRUE(node.WriteToServer());
    ASSERT_FALSE(host.changes.empty());
    EXPECT_EQ(host.changes.back(), xndType | xndFrequency | xndBypass | xndSlope | xndHighLow);

    // A bad slope from the server falls back to 12.
    node.RefreshFromServer({10, 700, 30, 2, 0});
    EXPECT_EQ(node.Slope(), 12);
    // In bypass-all a refresh cannot turn bypass off.
    node.RefreshFromServer({6, 700, 3, 1, 1});
    // The refresh before this one turned bypass on. Now the server reports 0, but the host's
    // bypass-all keeps it on.
    host.bypassAll = true;
    node.RefreshFromServer({6, 700, 3, 1, 0});
    EXPECT_TRUE(node.Bypass());
}

// ---- responses ----

struct ResponseCase {
    const char* name;
    int type;
    float frequency, gainSlope, bandwidth;
    // The frequency in Hz at which the response is taken, apart from the node's own frequency.
    double at;
    double db;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const ResponseCase& c, std::ostream* out) {
    *out << c.name;
}

class FilterResponseTest : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(FilterResponseTest, MagnitudeInDb) {
    const ResponseCase& c = GetParam();
    LoadedNode node(c.type, c.frequency, c.gainSlope, c.bandwidth);
    EXPECT_NEAR(Db(node.node.Response(c.at)), c.db, 0.001);
}

// At the corner a Butterworth is down to 1/sqrt(2), or -3.0103 dB, and a Linkwitz-Riley to 1/2, or
// -6.0206 dB. A shelf has half its dB gain there, 6 of 12. The PEQ edges lie half an octave out,
// 1000 / sqrt(2) = 707.1. The far end of a high shelf is 24000, half the sample rate of 48000.
INSTANTIATE_TEST_SUITE_P(
    Corners, FilterResponseTest,
    ::testing::Values(ResponseCase{"Butterworth12Low", 8, 1000, 12, 2, 1000, -3.0103},
                      ResponseCase{"Butterworth18Low", 8, 1000, 18, 2, 1000, -3.0103},
                      ResponseCase{"Butterworth24Low", 8, 1000, 24, 2, 1000, -3.0103},
                      ResponseCase{"Butterworth12High", 8, 1000, 12, 3, 1000, -3.0103},
                      ResponseCase{"Butterworth18High", 8, 1000, 18, 3, 1000, -3.0103},
                      ResponseCase{"Butterworth24High", 8, 1000, 24, 3, 1000, -3.0103},
                      ResponseCase{"LinkwitzRiley12Low", 10, 1000, 12, 2, 1000, -6.0206},
                      ResponseCase{"LinkwitzRiley24Low", 10, 1000, 24, 2, 1000, -6.0206},
                      ResponseCase{"LinkwitzRiley12High", 10, 1000, 12, 3, 1000, -6.0206},
                      ResponseCase{"LinkwitzRiley24High", 10, 1000, 24, 3, 1000, -6.0206},
                      ResponseCase{"Bessel12Low", 9, 1000, 12, 2, 1000, -2.9954},
                      ResponseCase{"Bessel18Low", 9, 1000, 18, 2, 1000, -2.9735},
                      ResponseCase{"Bessel24Low", 9, 1000, 24, 2, 1000, -2.9714},
                      ResponseCase{"Bessel12High", 9, 1000, 12, 3, 1000, -2.9975},
                      ResponseCase{"Bessel18High", 9, 1000, 18, 3, 1000, -2.9779},
                      ResponseCase{"Bessel24High", 9, 1000, 24, 3, 1000, -2.9771},
                      ResponseCase{"PeqMinus12", 6, 1000, -12, 1, 1000, -12},
                      ResponseCase{"PeqMinus3", 6, 1000, -3, 0.33f, 1000, -3},
                      ResponseCase{"Peq3", 6, 1000, 3, 2, 1000, 3},
                      ResponseCase{"Peq6.5", 6, 1000, 6.5f, 0.05f, 1000, 6.5},
                      ResponseCase{"Peq12", 6, 1000, 12, 5, 1000, 12},
                      ResponseCase{"Peq12High", 6, 12000, 12, 1, 12000, 12},
                      // The width term: tan(pi f / (Q fs)) up to f / (Q fs) = 0.1, the sine
                      // form above it (10 kHz at one octave: 0.147).
                      ResponseCase{"PeqTanWidthBandEdge", 6, 1000, 12, 1, 707.1, 8.9954},
                      ResponseCase{"PeqSineWidthLowerEdge", 6, 10000, 12, 1, 7071, 8.9130},
                      ResponseCase{"PeqSineWidthUpperEdge", 6, 10000, 12, 1, 14142, 7.7354},
                      ResponseCase{"PeqSineWidthCut", 6, 10000, -12, 1, 7071, -8.9130},
                      ResponseCase{"LowShelfCorner", 4, 1000, 12, 0, 1000, 6},
                      ResponseCase{"LowShelfCutCorner", 4, 1000, -12, 0, 1000, -6},
                      ResponseCase{"LowShelfFarEnd", 4, 1000, 12, 0, 0, 12},
                      ResponseCase{"LowShelfCutFarEnd", 4, 1000, -12, 0, 0, -12},
                      ResponseCase{"HighShelfCorner", 5, 1000, 12, 0, 1000, 6},
                      ResponseCase{"HighShelfCutCorner", 5, 1000, -12, 0, 1000, -6},
                      ResponseCase{"HighShelfFarEnd", 5, 1000, 12, 0, 24000, 12},
                      ResponseCase{"HighShelfCutFarEnd", 5, 1000, -12, 0, 24000, -12},
                      ResponseCase{"CdHorn20k", 7, 1000, 0, 0, 20000, 24.649},
                      ResponseCase{"AllPass100", 1, 1000, 0, 0, 100, 0},
                      ResponseCase{"AllPass1000", 1, 1000, 0, 0, 1000, 0},
                      ResponseCase{"AllPass15000", 1, 1000, 0, 0, 15000, 0}),
    [](const ::testing::TestParamInfo<ResponseCase>& param) {
        // Test names may hold only letters, digits and underscores, so "Peq6.5" becomes "Peq6_5".
        // Names must also stay unique within the suite.
        std::string name = param.param.name;
        for (char& ch : name)
            if (ch == '.') ch = '_';
        return name;
    });

TEST(FilterNodeResponseTest, APeqWithoutGainIsExactlyOneEverywhere) {
    LoadedNode peq(kNodePeq, 1000, 0, 0.33f);
    // With equal numerator and denominator the quotient is 1 at any frequency. As b2 and a2 are
    // both 1, the two can also vanish together near the node's frequency, where a plain division
    // would give 0 / 0.
    const BiquadSection& s = peq.node.Section(0);
    EXPECT_EQ(s.b0, 1.0f);
    EXPECT_EQ(s.b1, s.a1);
    EXPECT_EQ(s.b2, 1.0f);
    EXPECT_EQ(s.a2, 1.0f);
    for (const double f : {20.0, 999.0, 1000.0, 1000.5, 24000.0, 0.0}) {
        // Compared exactly, without a tolerance, so rounding may not leave a trace either.
        EXPECT_EQ(peq.node.Response(f), std::complex<long double>(1.0L, 0.0L)) << f;
    }
    // The same for a section whose numerator and denominator both vanish.
    const BiquadSection zero{0, 0, 0, 1, -1, 0};
    // At 0 Hz the delay factor is 1, so the denominator is 1 - 1 + 0 = 0 while the numerator is 0
    // too. That case is defined as 1.
    EXPECT_EQ(zero.Response(0, 48000), std::complex<long double>(1.0L, 0.0L));
    const BiquadSection pole{1, 0, 0, 1, -1, 0};
    // Only 0 / 0 is replaced by 1. A true pole, 1 / 0, must stay non-finite.
    EXPECT_FALSE(std::isfinite(std::abs(pole.Response(0, 48000))));
}

TEST(FilterNodeResponseTest, TheCdHornsGainFollowsItsFrequency) {
    // The gain falls as the frequency rises, by about 6 dB for the octave from 500 to 1000.
    EXPECT_NEAR(TTANDUFilterNode::CdHornGain(1000), 25.054, 0.001);
    EXPECT_NEAR(TTANDUFilterNode::CdHornGain(500), 31.0225, 0.001);
    LoadedNode horn(kNodeCdHorn, 1000, 0, 0);
    EXPECT_NEAR(Db(horn.node.Response(20000)), 24.649, 0.001);
}

TEST(FilterNodeResponseTest, NotchAllPassAndCrossoverSums) {
    LoadedNode notch(kNodeNotch, 1000, 0, 0.33f);
    // A notch may reach exactly 0 at its centre. Db then gives minus infinity, which also passes.
    EXPECT_LT(Db(notch.node.Response(1000)), -80);
    EXPECT_NEAR(Db(notch.node.Response(100)), 0, 0.01);

    for (const double f : {100.0, 1000.0, 10000.0}) {
        LoadedNode low24(kNodeLinkwitzRiley, 1000, 24, 2);
        LoadedNode high24(kNodeLinkwitzRiley, 1000, 24, 3);
        // The two 24 halves are in phase, so their plain sum has magnitude 1 below, at and above
        // the corner.
        EXPECT_NEAR(static_cast<double>(std::abs(low24.node.Response(f) + high24.node.Response(f))),
                    1.0, 1e-5)
            << f;
        LoadedNode low12(kNodeLinkwitzRiley, 1000, 12, 2);
        LoadedNode high12(kNodeLinkwitzRiley, 1000, 12, 3);
        // The 12 halves are in opposite phase, so they are subtracted. At 1000 Hz each has
        // magnitude 0.5: a sum would cancel to 0, the difference gives 1.
        EXPECT_NEAR(static_cast<double>(std::abs(low12.node.Response(f) - high12.node.Response(f))),
                    1.0, 1e-5)
            << f;
    }
}

TEST(FilterNodeResponseTest, PhaseSignAndTheTopOfTheBand) {
    LoadedNode low(kNodeButterworth, 1000, 12, 2);
    // Response has the opposite phase sign to the usual convention, in which a second-order low
    // pass is at -pi/2 at its corner. Code that draws or adds up phase depends on this sign.
    EXPECT_NEAR(static_cast<double>(std::arg(low.node.Response(1000))), std::numbers::pi / 2, 1e-4);

    // 20000 is the highest frequency the host allows, and close to half the sample rate, so
    // coefficients are most at risk of overflowing here.
    for (const int slope : {12, 18, 24}) {
        LoadedNode bessel(kNodeBessel, 20000, static_cast<float>(slope), 2);
        for (int i = 0; i < bessel.node.SectionCount(); ++i) {
            const BiquadSection& s = bessel.node.Section(i);
            for (const float v : {s.b0, s.b1, s.b2, s.a1, s.a2})
                EXPECT_TRUE(std::isfinite(v)) << slope;
        }
        // Finite decibels also rule out a response of 0, whose logarithm would be minus infinity.
        EXPECT_TRUE(std::isfinite(Db(bessel.node.Response(20000)))) << slope;
    }

    // A bypassed node keeps its sections; the item leaves it out (the control's part).
    LoadedNode none(kNodeNone, 1000, 0, 0);
    // A node of type none passes the signal unchanged, as exactly 1 with no imaginary part.
    EXPECT_EQ(none.node.Response(1000), std::complex<long double>(1.0L, 0.0L));
}

}  // namespace
}  // namespace filter
