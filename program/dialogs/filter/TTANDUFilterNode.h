#pragma once

#include <array>
#include <complex>
#include <string>
#include <vector>

#include "program/dialogs/filter/BiquadSection.h"
#include "program/dialogs/filter/FilterNodeHost.h"
#include "program/dialogs/filter/FilterNodeServer.h"
#include "program/dialogs/filter/FilterTypeMap.h"
#include "program/dialogs/filter/TZOLvkNodeData.h"

namespace filter {

// One filter node: type, frequency, gain, slope, bandwidth or Q, pass direction and
// bypass, kept within its type's limits; its biquad sections at 48000 Hz and its
// complex response. No Qt: the node writes through a FilterNodeServer and tells its
// FilterNodeHost what changed.
class TTANDUFilterNode {
  public:
    static constexpr int kSampleRate = 48000;
    // Bandwidth limits of the types that have one, in octaves.
    static constexpr float kBandwidthMin = 0.05f;
    static constexpr float kBandwidthMax = 5.0f;

    // A node of no type, its frequency range freqMin..freqMax and its gain range
    // gainMin..gainMax (the control's plot ranges) until a type sets them.
    TTANDUFilterNode(FilterNodeHost& host, int freqMin, int freqMax, int gainMin, int gainMax);

    void SetServer(FilterNodeServer* server) { server_ = server; }

    // ---- the setters ----
    void SetType(int type);
    void SetFrequency(float hz);
    void SetGain(float db);
    void SetSlope(int slope);
    void SetHighLow(int highLow);
    void SetBandwidth(float octaves);
    void SetQ(float q);
    void SetBypass(bool on);
    // The server's GainSlope and Bandwidth as the type reads them.
    void SetGainSlope(float value);
    void SetBandwidthHighLow(float value);

    // The type's limits, editable fields and slopes; the values clamped to them.
    void ApplyLimits();
    // The type's start values stored and sent in one SetAll.
    void ApplyTypeToServer();
    // Takes every value from the server filter (its DataChanged).
    void RefreshFromServer(const ServerFilterValues& values);

    void ComputeCoefficients();
    // The node's response at `hz`: the product of its sections; 1 for no type.
    std::complex<long double> Response(long double hz) const;

    // ---- bandwidth and Q ----
    static float QOfBandwidth(float octaves);
    static float BandwidthOfQ(float q);
    // The horn correction's gain in dB for the horn's frequency.
    static double CdHornGain(double frequency);

    // ---- state ----
    int Type() const { return type_; }
    float Frequency() const { return frequency_; }
    float Gain() const { return gain_; }
    float Bandwidth() const { return bandwidth_; }
    float Q() const { return q_; }
    int Slope() const { return slope_; }
    int HighLow() const { return highLow_; }
    bool Bypass() const { return bypass_; }
    float FreqMin() const { return freqMin_; }
    float FreqMax() const { return freqMax_; }
    float GainMin() const { return gainMin_; }
    float GainMax() const { return gainMax_; }
    TZOLvkNodeData Editable() const { return editable_; }
    const std::vector<int>& AllowedSlopes() const { return slopes_; }
    // The node-change set of a type change: type, frequency, bypass and the editable
    // fields.
    TZOLvkNodeData TypeMask() const;
    const BiquadSection& Section(int index) const {
        return sections_[static_cast<std::size_t>(index)];
    }
    int SectionCount() const { return IsCrossover(type_) ? 2 : 1; }

    int NodeNumber() const { return nodeNumber_; }
    void SetNodeNumber(int node) { nodeNumber_ = node; }
    const std::string& Label() const { return label_; }
    void SetLabel(std::string label) { label_ = std::move(label); }

    bool Notify() const { return notify_; }
    void SetNotify(bool on) { notify_ = on; }
    bool WriteToServer() const { return writeToServer_; }
    void SetWriteToServer(bool on) { writeToServer_ = on; }

    bool Active() const { return active_; }
    void SetActive(bool on) { active_ = on; }
    bool Visible() const { return visible_; }
    void SetVisible(bool on) { visible_ = on; }

  private:
    void Changed(TZOLvkNodeData data);
    bool Writes() const { return writeToServer_ && server_ != nullptr; }

    FilterNodeHost& host_;
    FilterNodeServer* server_ = nullptr;

    int type_ = kNodeNone;
    float frequency_ = 0;
    float gain_ = 0;
    float bandwidth_ = 0;
    float q_ = 0;
    int slope_ = 0;
    int highLow_ = 2;
    bool bypass_ = false;
    std::array<BiquadSection, 2> sections_{};

    float freqMin_;
    float freqMax_;
    float gainMin_;
    float gainMax_;
    TZOLvkNodeData editable_ = 0;
    std::vector<int> slopes_;

    std::string label_;
    int nodeNumber_ = 0;
    bool notify_ = true;
    bool writeToServer_ = true;
    bool active_ = false;
    bool visible_ = true;
};

}  // namespace filter
