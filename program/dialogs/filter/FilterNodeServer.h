#pragma once

namespace filter {

// The values of a node's server filter, in the server's numbering.
struct ServerFilterValues {
    int type = 0;
    float frequency = 0;
    float gainSlope = 0;
    float bandwidth = 0;
    int bypass = 0;
};

// What a node writes to its server filter. The binding decides what a refusal does;
// the node only writes.
class FilterNodeServer {
  public:
    virtual ~FilterNodeServer() = default;
    virtual void PutFrequency(float hz) = 0;
    virtual void PutGainSlope(float value) = 0;
    virtual void PutBandwidth(float value) = 0;
    virtual void PutBypass(int value) = 0;
    virtual void SetAll(int serverType, float frequency, float gainSlope, float bandwidth) = 0;
};

}  // namespace filter
