#pragma once

#include <string>
#include <vector>

#include "program/dialogs/filter/FilterNodeHost.h"
#include "program/dialogs/filter/FilterNodeServer.h"
#include "program/dialogs/filter/TTANDUFilterNode.h"

namespace filter::testing {

// A node's item and control as the model tests need them: the default plot ranges, an
// active item, and a record of what the node raised.
class RecordingHost : public FilterNodeHost {
  public:
    int NodeFreqMin() const override { return 20; }
    int NodeFreqMax() const override { return 20000; }
    int CrossoversBesides(const TTANDUFilterNode&) const override { return crossovers; }
    bool BypassAllOn() const override { return bypassAll; }
    bool ItemIsActive() const override { return itemActive; }
    void Relabel() override { ++relabels; }
    void RaiseNodeSelect() override { ++selects; }
    void RaiseNodeChange(TZOLvkNodeData data) override { changes.push_back(data); }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void NodeMoved(TTANDUFilterNode&) override {}
    void NodeLookChanged(TTANDUFilterNode&) override {}
    void CoefficientsComputed(TTANDUFilterNode&) override { ++computed; }

    int crossovers = 0;
    bool bypassAll = false;
    bool itemActive = true;
    int relabels = 0;
    int selects = 0;
    int computed = 0;
    std::vector<TZOLvkNodeData> changes;
    std::vector<std::string> messages;
};

// A server filter that keeps what it is told.
class RecordingServer : public FilterNodeServer {
  public:
    struct Call {
        std::string what;
        float a = 0, b = 0, c = 0, d = 0;
    };
    void PutFrequency(float hz) override { calls.push_back({"Frequency", hz}); }
    void PutGainSlope(float value) override { calls.push_back({"GainSlope", value}); }
    void PutBandwidth(float value) override { calls.push_back({"Bandwidth", value}); }
    void PutBypass(int value) override { calls.push_back({"Bypass", static_cast<float>(value)}); }
    void SetAll(int type, float frequency, float gainSlope, float bandwidth) override {
        calls.push_back({"SetAll", static_cast<float>(type), frequency, gainSlope, bandwidth});
    }
    std::vector<Call> calls;
};

// A node of `type` loaded as from its server filter, with the values given.
inline void Load(TTANDUFilterNode& node, int programType, float frequency, float gainSlope,
                 float bandwidth, int bypass = 0) {
    node.RefreshFromServer(
        {ToServerFilterType(programType), frequency, gainSlope, bandwidth, bypass});
}

}  // namespace filter::testing
