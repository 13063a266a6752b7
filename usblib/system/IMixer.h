#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sys {

class Event;

// Destination line component types and control types of the older systems' mixer.
inline constexpr std::uint32_t kMixerLineSpeakers = 4;
inline constexpr std::uint32_t kMixerLineWaveIn = 7;
inline constexpr std::uint32_t kMixerControlVolume = 0x50030001;
inline constexpr std::uint32_t kMixerControlMute = 0x20010002;

struct MixerLineInfo {
    std::uint32_t lineId = 0;
    std::u16string shortName;
    std::u16string longName;
};

struct MixerControlInfo {
    std::uint32_t controlId = 0;
    std::uint32_t minimum = 0;
    std::uint32_t maximum = 0;
};

// The mixer devices of the machine (the older systems' road to a device's volume).
class IMixer {
  public:
    virtual ~IMixer() = default;
    virtual std::uint32_t deviceCount() = 0;
    virtual std::optional<std::u16string> deviceName(std::uint32_t mixer) = 0;
    virtual std::optional<MixerLineInfo> destinationLine(std::uint32_t mixer,
                                                         std::uint32_t componentType) = 0;
    // Opens a mixer; `changed` (may be null) is set whenever one of its controls
    // changes, until the mixer is closed. 0 when it cannot be opened.
    virtual std::uint64_t open(std::uint32_t mixer, Event* changed) = 0;
    virtual void close(std::uint64_t handle) = 0;
    virtual std::optional<MixerControlInfo> lineControl(std::uint64_t handle, std::uint32_t lineId,
                                                        std::uint32_t controlType) = 0;
    virtual std::optional<std::uint32_t> controlValue(std::uint64_t handle,
                                                      std::uint32_t controlId) = 0;
    virtual bool setControlValue(std::uint64_t handle, std::uint32_t controlId,
                                 std::uint32_t value) = 0;
};

}  // namespace sys
