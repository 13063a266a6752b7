#pragma once

namespace kdp {

// Data quality of a unit or block object, as far as the packet layer sets it.
inline constexpr int kQualityCurrentError = 5;  // the last exchange failed
inline constexpr int kQualityCurrent = 6;

// The object (unit or block) that sent a packet. Packets hold it through a weak
// reference, so a packet that outlives its sender simply reports to no one.
class IKDPPacketSource {
  public:
    virtual ~IKDPPacketSource() = default;

    virtual bool IsValid() const = 0;
    virtual void SetQuality(int quality, int notify) = 0;
};

}  // namespace kdp
