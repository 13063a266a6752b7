// Prints the responses of a set of nodes for the independent check beside the tests:
// a "node" line per node (name, program type, frequency, gain or slope, bandwidth or
// pass direction), then one line per point: frequency, magnitude in dB, phase.
#include <cmath>
#include <complex>
#include <cstdio>

#include "program/dialogs/filter/TTANDUFilterNode.h"

namespace {

// A host that lets a node compute without a dialog: it supplies the frequency range and ignores
// what the node raises. It must outlive the node built on it.
class QuietHost : public filter::FilterNodeHost {
  public:
    int NodeFreqMin() const override { return 20; }
    int NodeFreqMax() const override { return 20000; }
    int CrossoversBesides(const filter::TTANDUFilterNode&) const override { return 0; }
    bool BypassAllOn() const override { return false; }
    bool ItemIsActive() const override { return false; }
    void Relabel() override {}
    void RaiseNodeSelect() override {}
    void RaiseNodeChange(filter::TZOLvkNodeData) override {}
    void ShowMessage(const std::string&) override {}
    void NodeMoved(filter::TTANDUFilterNode&) override {}
    void NodeLookChanged(filter::TTANDUFilterNode&) override {}
    void CoefficientsComputed(filter::TTANDUFilterNode&) override {}
};

struct Case {
    const char* name;
    int type;
    // As in the node's server values, a crossover has its slope in gainSlope and its pass
    // direction in bandwidth, 2 for low and 3 for high.
    float frequency, gainSlope, bandwidth;
};

// Types are program numbers, so 8 is Butterworth and 9 is Bessel. The names go into the output as
// one word and must not contain spaces.
constexpr Case kCases[] = {
    {"allpass", 1, 1000, 0, 0},          {"lowpass", 2, 800, 0, 0},
    {"highpass", 3, 3000, 0, 0},         {"lowshelf+9", 4, 300, 9, 0},
    {"lowshelf-12", 4, 2000, -12, 0},    {"highshelf+12", 5, 5000, 12, 0},
    {"highshelf-6", 5, 700, -6, 0},      {"peq+12/1", 6, 1000, 12, 1},
    {"peq-12/0.33", 6, 250, -12, 0.33f}, {"peq+6.5/0.05", 6, 4000, 6.5f, 0.05f},
    {"peq+1.5/5", 6, 120, 1.5f, 5},      {"peq-3/2", 6, 9000, -3, 2},
    {"cdhorn1000", 7, 1000, 0, 0},       {"cdhorn3200", 7, 3200, 0, 0},
    {"notch/0.33", 11, 1500, 0, 0.33f},  {"notch/3", 11, 400, 0, 3},
    {"butter12low", 8, 1000, 12, 2},     {"butter12high", 8, 1000, 12, 3},
    {"butter18low", 8, 250, 18, 2},      {"butter18high", 8, 6000, 18, 3},
    {"butter24low", 8, 3000, 24, 2},     {"butter24high", 8, 80, 24, 3},
    {"lr12low", 10, 1000, 12, 2},        {"lr12high", 10, 500, 12, 3},
    {"lr24low", 10, 2500, 24, 2},        {"lr24high", 10, 1000, 24, 3},
    {"bessel12low", 9, 1000, 12, 2},     {"bessel12high", 9, 1000, 12, 3},
    {"bessel18low", 9, 2000, 18, 2},     {"bessel18high", 9, 300, 18, 3},
    {"bessel24low", 9, 700, 24, 2},      {"bessel24high", 9, 5000, 24, 3},
    {"bessel24top", 9, 20000, 24, 2},
};

}  // namespace

int main() {
    for (const Case& c : kCases) {
        // A fresh host and node per case, so nothing carries over from the case before.
        QuietHost host;
        filter::TTANDUFilterNode node(host, 20, 20000, -18, 18);
        // The refresh takes server numbers, hence the conversion: program type 8 is loaded as 9.
        // No server is attached, so the node is filled from these values alone.
        node.RefreshFromServer(
            {filter::ToServerFilterType(c.type), c.frequency, c.gainSlope, c.bandwidth, 0});
        // Prints the program type, not the converted one. Nine significant digits are enough to
        // recover a float exactly, so the reader can compute from the same inputs.
        std::printf("node %s %d %.9g %.9g %.9g\n", c.name, c.type, static_cast<double>(c.frequency),
                    static_cast<double>(c.gainSlope), static_cast<double>(c.bandwidth));
        constexpr int kPoints = 200;
        for (int i = 0; i < kPoints; ++i) {
            // Spaces the points evenly on a logarithmic axis: i = 0 gives 20 Hz, i = 199 gives 20
            // * 1000 = 20000 Hz, and each step multiplies by about 1.035. The cast to double
            // matters, as integer division would give 0 for all but the last point.
            const double f = 20.0 * std::pow(1000.0, i / double(kPoints - 1));
            const std::complex<long double> h = node.Response(f);
            // Phase is in radians between -pi and pi, with the sign Response uses. The long double
            // values are narrowed because %g expects a double.
            std::printf("%.12g %.12g %.12g\n", f,
                        static_cast<double>(20.0L * std::log10(std::abs(h))),
                        static_cast<double>(std::arg(h)));
        }
    }
    return 0;
}
