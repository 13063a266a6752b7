#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "server/core/kdp/KDPCommandIds.h"

// The unit protocol's command tables (rows in KDPCommandTables.def) and the lookups the
// packets use. Every packet names its command by a 16-bit id below kKdpCommandLimit.

namespace kdp {

inline constexpr int kKdpCommandLimit = 220;  // ids 0..219 have a per-id row
inline constexpr int kKdpArgumentSlots = 8;   // argument descriptors per command

// Group codes of unit addresses.
namespace group {
inline constexpr std::uint32_t kInput = 1;          // I
inline constexpr std::uint32_t kOutput = 2;         // O
inline constexpr std::uint32_t kMic = 3;            // M
inline constexpr std::uint32_t kProcessing = 5;     // P
inline constexpr std::uint32_t kLine = 7;           // L
inline constexpr std::uint32_t kUnit = 9;           // U
inline constexpr std::uint32_t kMatrix = 11;        // X
inline constexpr std::uint32_t kTelephone = 17;     // R
inline constexpr std::uint32_t kUsbTelephone = 29;  // W
inline constexpr std::uint32_t kAll = 255;
}  // namespace group

// How an argument's value is written in a text line and read back.
enum class ArgKind : std::uint16_t {
    Reserved = 0,
    Signed = 1,
    Unsigned = 2,
    SignedHundredths = 3,
    UnsignedHundredths = 4,
    Text = 5,
    Hex = 6,
    Group = 7,
    Channel = 8,
    ChannelOrAll = 9,
    Toggle = 10,
    FilterNumber = 11,
    FilterType = 12,
    Position = 13,
    AbsoluteRelative = 14,
    Frequency = 15,
    GainOrSlope = 16,
    Bandwidth = 17,
    IpAddress = 18,
    SignedByte = 19,
};

// One row of the per-id table.
struct KDPCommandId {
    std::int32_t words;  // 32-bit argument words; -1 = variable
    const char* name;
    std::uint16_t addressed;  // first word is an address word
    std::uint16_t argumentCount;
    std::uint8_t fixedGroupFlag;
    std::uint8_t fixedGroup;
    std::uint16_t reserved;
};

// One entry of the text form's command table.
struct KDPCommand {
    static constexpr std::uint16_t kVariableWords = 0xFFFF;

    std::uint16_t id;
    const char* name;
    std::uint16_t words;
    std::uint16_t argumentCount;
    std::uint16_t addressing;  // low byte addressed, high byte fixed group
    std::uint32_t fixedGroup;
    const char* description;

    constexpr bool isAddressed() const { return (addressing & 0xFF) != 0; }
    constexpr bool hasFixedGroup() const { return (addressing >> 8) != 0; }
};

// One argument descriptor of the text form.
struct KDPArgument {
    std::uint16_t commandId;
    const char* name;
    ArgKind kind;
    std::uint16_t reserved;
    double minimum;
    double maximum;
    std::uint16_t width;  // bytes in a frame; the text length for kind Text; 0 = not stored
    const char* defaultText;
    std::uint16_t flag;
    const char* allowed;
    const char* help;
};

using KDPArgumentBlock = std::array<KDPArgument, kKdpArgumentSlots>;

class KDPCommandTables {
  public:
    // The static tables as built into the server. The command table and the argument
    // table end with their terminating entry (id 0).
    static std::span<const KDPCommandId> perIdTable();
    static std::span<const KDPCommand> commandTable();
    static std::span<const KDPArgumentBlock> argumentTable();

    // Builds the per-device-type lookups; done once, on first use at the latest.
    static void buildLookup();

    // The command table entry for an id (the no-command entry when it has none);
    // nullptr for ids of 220 or more.
    static const KDPCommand* findCommand(std::uint16_t id, std::uint8_t deviceType);
    // The descriptor at a position 0..7 (the no-argument descriptor when there is
    // none); nullptr for ids of 220 or more or positions beyond 7.
    static const KDPArgument* findArgument(std::uint16_t id, int position, std::uint8_t deviceType);

    // Per-id queries; ids of 220 or more have words 0, name "[NONE]" and no flags.
    static std::int32_t words(std::uint16_t id);
    static const char* name(std::uint16_t id);  // "[NONE]" for id 0 and ids above 219
    static bool isAddressed(std::uint16_t id);
    static bool hasFixedGroup(std::uint16_t id);
    static std::uint8_t fixedGroup(std::uint16_t id);
    static bool isDataCommand(std::uint16_t id);  // id below 220 with variable words

    static const KDPCommand& noCommand();
    static const KDPArgument& noArgument();
};

}  // namespace kdp
