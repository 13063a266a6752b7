#pragma once

#include <cstdint>
#include <string>

#include "idl/TANDUServeLib.h"
#include "platform/com/HResult.h"

class CTANDUBaseObj;

// What a block tells the unit it belongs to, and asks of it. The unit object
// implements it; a block reaches it only while its parent is a unit at address
// depth 0 (object type 2, 13 or 21), otherwise the notice is skipped.
class IBlockUnit {
  public:
    virtual void OnChildPropertyChanged(std::uint32_t group, int channel,
                                        TANDUServeLib::EPropertyOrd ordinal) = 0;
    virtual void OnChildNameChanged(std::uint32_t group, int channel, const std::string& label) = 0;
    virtual void OnVolumeSourceChanged(int channel, std::uint32_t group) = 0;
    // A client changed an output's gain (dB); the unit's volume follows it.
    virtual void OnOutputGainChanged(int channel, float gain) = 0;
    virtual void OnChildMuteChanged(int channel, std::uint32_t group) = 0;
    virtual void OnMicMuteChanged() = 0;
    virtual void OnChildMeterChanged(int channel, std::uint32_t group, int meterType,
                                     float level) = 0;
    virtual void IncrementMeterUsage() = 0;
    virtual void DecrementMeterUsage() = 0;
    // Raises the unit's AsyncError (code, text).
    virtual void OnAsyncError(std::int32_t code, const std::string& text) = 0;

    // The unit's channel members, which the matrix forwards to.
    virtual platform::com::HRESULT GetChannelGain(int channel, std::uint32_t group,
                                                  float* value) = 0;
    virtual platform::com::HRESULT PutChannelGain(int channel, std::uint32_t group,
                                                  float value) = 0;
    virtual platform::com::HRESULT GetChannelMute(int channel, std::uint32_t group,
                                                  TANDUServeLib::EOnOffToggle* value) = 0;
    virtual platform::com::HRESULT PutChannelMute(int channel, std::uint32_t group,
                                                  TANDUServeLib::EOnOffToggle value) = 0;
    virtual platform::com::HRESULT GetChannelMeterStatus(int channel, std::uint32_t group,
                                                         int meterType,
                                                         TANDUServeLib::EOnOffToggle* value) = 0;
    virtual platform::com::HRESULT SetChannelMeterStatus(int channel, std::uint32_t group,
                                                         int meterType,
                                                         TANDUServeLib::EOnOffToggle value) = 0;
    // The label of the unit's child of that group and channel; empty when none.
    virtual std::string ChildLookup(std::uint32_t group, int channel) = 0;

    virtual ~IBlockUnit() = default;
};

namespace blocks {

// The code of a refused record report.
inline constexpr std::int32_t kInvalidRecordError = -110;
// The code of a block whose reads were given up: the unit sent no record.
inline constexpr std::int32_t kRecordNotSentError = -106;

// The block's parent as a unit, or null when the parent is none, not at depth 0, not
// of a unit's object type or not a unit object.
IBlockUnit* ParentUnit(CTANDUBaseObj& block);

// The clients of the block's unit hear once that the reads of the block's record, asked
// again, were given up without a record.
void TellRecordNotSent(CTANDUBaseObj& block, int channel, std::uint32_t group);

}  // namespace blocks
