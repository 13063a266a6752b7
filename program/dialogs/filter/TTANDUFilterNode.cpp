/*
 * Holds one filter's parameters, keeps them within what its type allows, and turns them into one
 * or two biquad sections. A value setter stores the limited value, writes it to the server if
 * Writes() holds, then calls Changed, which moves the node, recomputes the sections and reports to
 * the host. notify_ and writeToServer_ steer that path; ApplyTypeToServer and RefreshFromServer
 * switch both off while they set several values. editable_ and slopes_ derive from type_, so
 * ApplyLimits has to run after a type change before the gain, slope and pass-direction setters can
 * work.
 */
#include "program/dialogs/filter/TTANDUFilterNode.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace filter {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHalfRoot2 = std::numbers::sqrt2 / 2.0;
// The largest angle a scaled low-pass Bessel section may reach (just below pi), so
// its coefficients stay finite near the top of the band.
constexpr double kMaxBesselAngle = 3.1101768;

// Restores a node's Notify and WriteToServer flags when a step ends, thrown or not.
class FlagsGuard {
  public:
    FlagsGuard(bool& notify, bool& write)
        : notify_(notify), write_(write), savedNotify_(notify), savedWrite_(write) {}
    ~FlagsGuard() {
        notify_ = savedNotify_;
        write_ = savedWrite_;
    }
    // Not copyable, because a second guard on the same flags would restore them a second time,
    // possibly after they had been changed again.
    FlagsGuard(const FlagsGuard&) = delete;
    FlagsGuard& operator=(const FlagsGuard&) = delete;

  private:
    bool& notify_;
    bool& write_;
    bool savedNotify_;
    bool savedWrite_;
};

// Takes coefficients already divided by a0, which is why the fourth value is fixed at 1. The
// arithmetic stays in double and is narrowed to float only here.
BiquadSection MakeSection(double b0, double b1, double b2, double a1, double a2) {
    return {static_cast<float>(b0), static_cast<float>(b1), static_cast<float>(b2), 1.0f,
            static_cast<float>(a1), static_cast<float>(a2)};
}

// Second-order low or high pass at angle w with the given alpha.
BiquadSection PassSection(double w, double alpha, bool high) {
    // Dividing by 1 + alpha normalises a0 to 1. The numerators give the low pass a gain of exactly
    // 1 at 0 Hz and the high pass a gain of 1 at half the sample rate.
    const double c = std::cos(w);
    const double n = 1.0 + alpha;
    const double a1 = -2.0 * c / n;
    const double a2 = (1.0 - alpha) / n;
    if (high) return MakeSection((1.0 + c) / 2.0 / n, -(1.0 + c) / n, (1.0 + c) / 2.0 / n, a1, a2);
    return MakeSection((1.0 - c) / 2.0 / n, (1.0 - c) / n, (1.0 - c) / 2.0 / n, a1, a2);
}

double AlphaFor(double w, double q) {
    return std::sin(w) / (2.0 * q);
}

// First-order low or high pass at angle w.
BiquadSection FirstOrderSection(double w, bool high) {
    // k is the cotangent of half the angle, so w must be above 0. At 12000 Hz w is pi/2 and k is
    // 1: a1 becomes 0 and the low pass is the plain average 0.5, 0.5.
    const double k = 1.0 / std::tan(w / 2.0);
    const double a1 = (1.0 - k) / (k + 1.0);
    if (high) return MakeSection(k / (k + 1.0), -k / (k + 1.0), 0.0, a1, 0.0);
    return MakeSection(1.0 / (k + 1.0), 1.0 / (k + 1.0), 0.0, a1, 0.0);
}

// The peaking section with its band-edge gain rule.
BiquadSection PeakingSection(double f, double gainDb, double q) {
    const double fs = TTANDUFilterNode::kSampleRate;
    const double w = 2.0 * kPi * f / fs;
    const double g = std::pow(10.0, gainDb / 20.0);
    double gb2 = 0;
    // gb2 is the squared gain at which the bandwidth is measured: 3 dB below the peak for large
    // boosts, 3 dB above the bottom for deep cuts, and the mean of g squared and 1 in between. For
    // +12 dB, g is 3.98 and gb2 is 7.92, about 9 dB; for +3 dB the edge lies near 1.76 dB.
    if (g >= 2.0) {
        gb2 = g * g / 2.0;
    } else if (g >= 0.5) {
        gb2 = (g * g + 1.0) / 2.0;
    } else {
        gb2 = 2.0 * g * g;
    }
    const double gb = std::sqrt(gb2);
    // f / q is the bandwidth in Hz. Up to a tenth of the sample rate (4800 Hz) its half-angle
    // tangent is used; the tangent would grow without bound as the bandwidth nears 24000 Hz, so
    // wider bands take the sine expression instead. At Q 1, 1000 Hz gives tan(0.065) = 0.066,
    // while 10000 Hz takes the second branch and gives about 0.6.
    const double t = f / (q * fs) <= 0.1 ? std::tan(kPi * f / (q * fs))
                                         : std::sin(2.0 * kPi * 0.7 * f / fs) * 1.5 / (2.0 * q);
    double beta = 0;
    const double below = g * g - gb * gb;
    // At 0 dB both g and gb are 1 and the root would be 0 / 0. Leaving beta at 0 makes numerator
    // and denominator equal, so the section passes the signal unchanged.
    if (gainDb != 0.0 && below != 0.0) beta = t * std::sqrt((gb * gb - 1.0) / below);
    const double n = 1.0 + beta;
    const double b1 = -2.0 * std::cos(w) / n;
    return MakeSection((1.0 + g * beta) / n, b1, (1.0 - g * beta) / n, b1, (1.0 - beta) / n);
}

}  // namespace

TTANDUFilterNode::TTANDUFilterNode(FilterNodeHost& host, int freqMin, int freqMax, int gainMin,
                                   int gainMax)
    : host_(host),
      freqMin_(static_cast<float>(freqMin)),
      freqMax_(static_cast<float>(freqMax)),
      gainMin_(static_cast<float>(gainMin)),
      gainMax_(static_cast<float>(gainMax)) {}

float TTANDUFilterNode::QOfBandwidth(float octaves) {
    // One octave gives Q 1.414. BandwidthOfQ is the inverse. Zero octaves would divide by zero, so
    // callers clamp to kBandwidthMin first.
    return static_cast<float>(1.0 / (2.0 * std::sinh(std::numbers::ln2 / 2.0 * octaves)));
}

float TTANDUFilterNode::BandwidthOfQ(float q) {
    return static_cast<float>(2.0 * std::asinh(1.0 / (2.0 * q)) / std::numbers::ln2);
}

double TTANDUFilterNode::CdHornGain(double frequency) {
    // Falls by 19.827 dB per decade: about 31.0 dB at 500 Hz and 11.2 dB at 5000 Hz, the ends of
    // the range ApplyLimits sets for this type. The test keeps a zero frequency out of the
    // logarithm.
    return frequency > 0 ? 84.535 - 19.827 * std::log10(frequency) : 0.0;
}

TZOLvkNodeData TTANDUFilterNode::TypeMask() const {
    return static_cast<TZOLvkNodeData>(xndType | xndFrequency | xndBypass | editable_);
}

void TTANDUFilterNode::Changed(TZOLvkNodeData data) {
    // With notify_ off a setter only stores and possibly writes; the caller then has to place the
    // node and recompute the sections itself.
    if (!notify_) return;
    host_.NodeMoved(*this);
    ComputeCoefficients();
    // A bypass change is reported even when the item is not the active one; other changes are
    // reported only for the active item.
    if (data == xndBypass || host_.ItemIsActive()) host_.RaiseNodeChange(data);
}

void TTANDUFilterNode::SetType(int type) {
    const int t = type >= 0 && type <= 11 ? type : kNodeNone;
    if (t == type_) return;
    if (IsCrossover(t) && host_.CrossoversBesides(*this) >= 4) {
        // type_ is still the old one here, so a listener that reads the node back on this event
        // gets the type that stays in force.
        host_.RaiseNodeChange(xndType);
        host_.ShowMessage("Only 4 Crossovers allowed!");
        return;
    }
    type_ = t;
    if (Writes()) ApplyTypeToServer();
    // With notify_ off the limits are not refreshed either, so editable_ may still belong to the
    // former type; RefreshFromServer calls ApplyLimits itself for this reason.
    if (!notify_) return;
    host_.Relabel();
    ApplyLimits();
    host_.NodeMoved(*this);
    ComputeCoefficients();
    host_.NodeLookChanged(*this);
    if (host_.ItemIsActive()) {
        host_.RaiseNodeSelect();
        host_.RaiseNodeChange(TypeMask());
    }
}

void TTANDUFilterNode::SetFrequency(float hz) {
    // std::clamp would let NaN through, and since NaN equals nothing it would also pass the
    // unchanged-value test and reach the server.
    if (std::isnan(hz)) return;
    const float v = std::clamp(hz, freqMin_, freqMax_);
    if (v == frequency_) return;
    frequency_ = v;
    if (Writes()) server_->PutFrequency(v);
    Changed(xndFrequency | xndBandWidth);
}

void TTANDUFilterNode::SetGain(float db) {
    if ((editable_ & xndGain) == 0 || std::isnan(db)) return;
    const float v = std::clamp(db, gainMin_, gainMax_);
    if (v == gain_) return;
    gain_ = v;
    // The server keeps gain and slope in one GainSlope field; SetSlope writes to the same one.
    if (Writes()) server_->PutGainSlope(v);
    Changed(xndGain);
}

void TTANDUFilterNode::SetSlope(int slope) {
    if ((editable_ & xndSlope) == 0) return;
    // A slope the type does not offer falls back to 12, for example 18 on a Linkwitz-Riley node.
    // There is no test for an unchanged value, so setting the same slope again still writes and
    // recomputes.
    if (std::find(slopes_.begin(), slopes_.end(), slope) == slopes_.end()) slope = 12;
    slope_ = slope;
    gain_ = 0;
    if (Writes()) server_->PutGainSlope(static_cast<float>(slope));
    Changed(xndSlope);
}

void TTANDUFilterNode::SetHighLow(int highLow) {
    if ((editable_ & xndHighLow) == 0) return;
    // 2 is low pass and 3 is high pass; values outside are pulled to the nearer one. The server
    // receives the choice in its Bandwidth field, which these types do not use for a width.
    const int v = std::clamp(highLow, 2, 3);
    if (v == highLow_) return;
    highLow_ = v;
    if (Writes()) server_->PutBandwidth(static_cast<float>(v));
    Changed(xndHighLow);
}

void TTANDUFilterNode::SetBandwidth(float octaves) {
    if ((type_ != kNodePeq && type_ != kNodeNotch) || std::isnan(octaves)) return;
    const float v = std::clamp(octaves, kBandwidthMin, kBandwidthMax);
    if (v == bandwidth_) return;
    bandwidth_ = v;
    // bandwidth_ and q_ describe the same width, and ComputeCoefficients reads only q_, so both
    // must change together.
    q_ = QOfBandwidth(v);
    if (Writes()) server_->PutBandwidth(v);
    Changed(xndBandWidth);
}

void TTANDUFilterNode::SetQ(float q) {
    if ((type_ != kNodePeq && type_ != kNodeNotch) || std::isnan(q)) return;
    // The bounds swap places because Q falls as bandwidth grows: 5 octaves give the lowest Q,
    // about 0.18, and 0.05 octaves the highest, about 28.9.
    const float v = std::clamp(q, QOfBandwidth(kBandwidthMax), QOfBandwidth(kBandwidthMin));
    if (v == q_) return;
    q_ = v;
    {
        // SetBandwidth does the server write, as octaves, while notify_ is off, so the host is
        // told once by the Changed call below and not twice.
        const bool saved = notify_;
        notify_ = false;
        SetBandwidth(BandwidthOfQ(v));
        notify_ = saved;
    }
    Changed(xndBandWidth);
}

void TTANDUFilterNode::SetBypass(bool on) {
    // While the host's bypass-all is on, a single node cannot be taken out of bypass.
    if (!on && host_.BypassAllOn()) return;
    if (on == bypass_) return;
    bypass_ = on;
    if (Writes()) server_->PutBypass(on ? 1 : 0);
    if (notify_) host_.NodeLookChanged(*this);
    Changed(xndBypass);
}

void TTANDUFilterNode::SetGainSlope(float value) {
    // The meaning of the value depends on editable_, so ApplyLimits must already have run for the
    // current type. Types with neither gain nor slope ignore it.
    if ((editable_ & xndGain) != 0) {
        SetGain(value);
    } else if ((editable_ & xndSlope) != 0 && std::isfinite(value)) {
        SetSlope(static_cast<int>(std::lround(value)));
    }
}

void TTANDUFilterNode::SetBandwidthHighLow(float value) {
    if ((editable_ & xndHighLow) != 0) {
        // Rounding is only defined for finite values, so infinities and NaN are dropped before
        // lround.
        if (std::isfinite(value)) SetHighLow(static_cast<int>(std::lround(value)));
    } else if (type_ == kNodePeq || type_ == kNodeNotch) {
        SetBandwidth(value);
    }
}

void TTANDUFilterNode::ApplyLimits() {
    // Starts from the host's range and no editable fields, so nothing of the former type's limits
    // survives; the switch then adds what the current type allows.
    freqMin_ = static_cast<float>(host_.NodeFreqMin());
    freqMax_ = static_cast<float>(host_.NodeFreqMax());
    gainMin_ = 0;
    gainMax_ = 0;
    editable_ = 0;
    slopes_.clear();
    switch (type_) {
        case kNodeLowShelving:
        case kNodeHighShelving:
            gainMin_ = -15;
            gainMax_ = 15;
            editable_ = xndGain;
            break;
        case kNodePeq:
            gainMin_ = -15;
            gainMax_ = 15;
            editable_ = xndGain | xndBandWidth;
            break;
        case kNodeCdHorn:
            // Here the frequency does not place a peak; it selects the correction gain through
            // CdHornGain.
            freqMin_ = 500;
            freqMax_ = 5000;
            break;
        case kNodeButterworth:
        case kNodeBessel:
            editable_ = xndSlope | xndHighLow;
            slopes_ = {12, 18, 24};
            break;
        case kNodeLinkwitzRiley:
            editable_ = xndSlope | xndHighLow;
            slopes_ = {12, 24};
            break;
        case kNodeNotch:
            editable_ = xndBandWidth;
            break;
        default:
            break;
    }
    // The stored values are passed through their own setters to clamp them to the new limits, so a
    // 100 Hz node that becomes a CD horn moves to 500 Hz. Only notify_ is switched off: a value
    // that gets clamped is still written to the server unless the caller has turned writing off.
    const bool saved = notify_;
    notify_ = false;
    SetFrequency(frequency_);
    if ((editable_ & xndGain) != 0) {
        SetGain(gain_);
    } else if ((editable_ & xndSlope) != 0) {
        SetSlope(slope_);
    } else {
        gain_ = gainMin_;
    }
    if ((editable_ & xndBandWidth) != 0) SetBandwidth(bandwidth_);
    notify_ = saved;
}

void TTANDUFilterNode::ApplyTypeToServer() {
    // With both flags off, the clamping in ApplyLimits sends nothing by itself, and the server
    // gets type, frequency and both shared fields in the single SetAll below.
    FlagsGuard guard(notify_, writeToServer_);
    notify_ = false;
    writeToServer_ = false;
    ApplyLimits();
    float gainSlope = 0;
    float bandwidth = 0;
    switch (type_) {
        case kNodeLowShelving:
        case kNodeHighShelving:
            gainSlope = gain_;
            break;
        case kNodePeq:
            gainSlope = gain_;
            bandwidth = 0.33f;
            break;
        case kNodeButterworth:
        case kNodeBessel:
        case kNodeLinkwitzRiley:
            slope_ = 12;
            highLow_ = 2;
            gainSlope = 12;
            // In the Bandwidth field this 2 stands for low pass, matching highLow_, and not for
            // two octaves.
            bandwidth = 2;
            break;
        case kNodeNotch:
            bandwidth = 0.33f;
            break;
        default:
            break;
    }
    if (server_ != nullptr)
        server_->SetAll(ToServerFilterType(type_), frequency_, gainSlope, bandwidth);
}

void TTANDUFilterNode::RefreshFromServer(const ServerFilterValues& values) {
    {
        // Writing is off so that values just read from the server are not sent back to it, and
        // notifying is off so that the sections are computed once at the end instead of after each
        // value.
        FlagsGuard guard(notify_, writeToServer_);
        notify_ = false;
        writeToServer_ = false;
        SetType(FromServerFilterType(values.type));
        // SetType returns before its own ApplyLimits while notify_ is off, and the two
        // shared-field setters below need editable_ to match the new type.
        ApplyLimits();
        SetFrequency(values.frequency);
        SetGainSlope(values.gainSlope);
        SetBandwidthHighLow(values.bandwidth);
        SetBypass(values.bypass == 1);
        host_.Relabel();
        ApplyLimits();
        host_.NodeMoved(*this);
    }
    // Both flags end up on here, whatever they were before the call; the guard's restored values
    // hold only if the block above throws.
    writeToServer_ = true;
    notify_ = true;
    ComputeCoefficients();
    host_.NodeLookChanged(*this);
    if (host_.ItemIsActive() && active_) host_.RaiseNodeChange(TypeMask());
}

void TTANDUFilterNode::ComputeCoefficients() {
    const double fs = kSampleRate;
    const double f = frequency_;
    const double w = 2.0 * kPi * f / fs;
    // Only the PEQ and notch types have an adjustable Q. The others use 0.7071, which gives a
    // second-order pass section its maximally flat response.
    const double q =
        type_ == kNodePeq || type_ == kNodeNotch ? static_cast<double>(q_) : kHalfRoot2;
    const double alpha = AlphaFor(w, q);
    const double c = std::cos(w);
    const bool high = highLow_ == 3;
    const bool direction = highLow_ == 2 || highLow_ == 3;
    auto invalidSlope = [this] { host_.ShowMessage("Invalid Slope"); };

    switch (type_) {
        case kNodeNone:
            break;
        case kNodeAllPass: {
            const double n = 1.0 + alpha;
            // The numerator is the denominator in reverse order, so the magnitude is 1 at every
            // frequency and only the phase changes.
            sections_[0] =
                MakeSection((1.0 - alpha) / n, -2.0 * c / n, 1.0, -2.0 * c / n, (1.0 - alpha) / n);
            sections_[1] = {};
            break;
        }
        case kNodeLowPass:
        case kNodeHighPass:
            sections_[0] = PassSection(w, alpha, type_ == kNodeHighPass);
            sections_[1] = {};
            break;
        case kNodeLowShelving:
        case kNodeHighShelving: {
            const double a = std::pow(10.0, gain_ / 40.0);
            // The expression under the root reduces to 2a, so beta is sqrt(2a). The gain is
            // divided by 40 because the shelf reaches a squared: +15 dB gives a = 2.37 and a shelf
            // gain of 5.62. At 0 dB a is 1 and numerator and denominator coincide.
            const double beta = std::sqrt((a * a + 1.0) - (a - 1.0) * (a - 1.0));
            const double bs = beta * std::sin(w);
            if (type_ == kNodeLowShelving) {
                const double d = (a + 1.0) + (a - 1.0) * c + bs;
                sections_[0] = MakeSection(a * ((a + 1.0) - (a - 1.0) * c + bs) / d,
                                           2.0 * a * ((a - 1.0) - (a + 1.0) * c) / d,
                                           a * ((a + 1.0) - (a - 1.0) * c - bs) / d,
                                           -2.0 * ((a - 1.0) + (a + 1.0) * c) / d,
                                           ((a + 1.0) + (a - 1.0) * c - bs) / d);
            } else {
                const double d = (a + 1.0) - (a - 1.0) * c + bs;
                sections_[0] = MakeSection(a * ((a + 1.0) + (a - 1.0) * c + bs) / d,
                                           -2.0 * a * ((a - 1.0) + (a + 1.0) * c) / d,
                                           a * ((a + 1.0) + (a - 1.0) * c - bs) / d,
                                           2.0 * ((a - 1.0) - (a + 1.0) * c) / d,
                                           ((a + 1.0) - (a - 1.0) * c - bs) / d);
            }
            sections_[1] = {};
            break;
        }
        case kNodePeq:
            sections_[0] = PeakingSection(f, gain_, q);
            sections_[1] = {};
            break;
        case kNodeCdHorn: {
            const double gain = CdHornGain(f);
            // The peak sits at half the sample rate, so within the band only its rising side is
            // seen and the treble is lifted.
            sections_[0] = PeakingSection(fs / 2.0, gain, kHalfRoot2);
            sections_[1] = {};
            break;
        }
        case kNodeNotch: {
            const double n = 1.0 + alpha;
            // The numerator is zero exactly at angle w, which gives the full null at f; alpha only
            // sets how wide the notch is.
            sections_[0] =
                MakeSection(1.0 / n, -2.0 * c / n, 1.0 / n, -2.0 * c / n, (1.0 - alpha) / n);
            sections_[1] = {};
            break;
        }
        case kNodeButterworth:
            if (!direction) break;
            switch (slope_) {
                case 12:
                    sections_[0] = PassSection(w, AlphaFor(w, kHalfRoot2), high);
                    sections_[1] = BiquadSection::PassThrough();
                    break;
                case 18:
                    // At the corner a second-order section has a gain equal to its Q. Q 1 here,
                    // times 0.7071 from the first-order section, gives the 3 dB drop at f.
                    sections_[0] = PassSection(w, AlphaFor(w, 1.0), high);
                    sections_[1] = FirstOrderSection(w, high);
                    break;
                case 24:
                    // The two Q values, 1.3066 and 0.5412, multiply to 0.7071, so the cascade is
                    // again 3 dB down at f.
                    sections_[0] = PassSection(w, AlphaFor(w, 1.306563), high);
                    sections_[1] =
                        PassSection(w, AlphaFor(w, std::numbers::sqrt2 / 2.613126), high);
                    break;
                default:
                    invalidSlope();
                    break;
            }
            break;
        case kNodeBessel: {
            if (!direction) break;
            // Each section's corner is shifted by a factor s, upwards for low pass and downwards
            // for high pass. Every s is above 1, so only the low pass can run past pi: at 20000 Hz
            // w is 2.618, and times 1.61 it would be 4.215, so the cap applies.
            auto angle = [&](double s) { return high ? w / s : std::min(w * s, kMaxBesselAngle); };
            auto besselSection = [&](double s, double k) {
                const double a = angle(s);
                return PassSection(a, std::sin(a) / k, high);
            };
            switch (slope_) {
                case 12:
                    sections_[0] = besselSection(1.274, 1.1547344);
                    sections_[1] = BiquadSection::PassThrough();
                    break;
                case 18:
                    sections_[0] = besselSection(1.454, 1.3821700);
                    sections_[1] = FirstOrderSection(angle(1.328), high);
                    break;
                case 24:
                    sections_[0] = besselSection(1.436, 1.0438413);
                    sections_[1] = besselSection(1.61, 1.6116035);
                    break;
                default:
                    invalidSlope();
                    break;
            }
            break;
        }
        case kNodeLinkwitzRiley:
            if (!direction) break;
            switch (slope_) {
                case 12:
                    // Two identical sections, each 3 dB down at f, make the pair 6 dB down there;
                    // the 24 case does the same with second-order sections.
                    sections_[0] = sections_[1] = FirstOrderSection(w, high);
                    break;
                case 24:
                    sections_[0] = sections_[1] = PassSection(w, AlphaFor(w, kHalfRoot2), high);
                    break;
                default:
                    invalidSlope();
                    break;
            }
            break;
        default:
            break;
    }
    // Called for a typeless node as well, so the host can rebuild the curve without its
    // contribution.
    host_.CoefficientsComputed(*this);
}

std::complex<long double> TTANDUFilterNode::Response(long double hz) const {
    std::complex<long double> h(1.0L, 0.0L);
    // bypass_ is not considered here; TTANDUFilterItem skips bypassed nodes before it asks for a
    // response.
    if (type_ == kNodeNone) return h;
    for (int i = 0; i < SectionCount(); ++i) h *= Section(i).Response(hz, kSampleRate);
    return h;
}

}  // namespace filter
