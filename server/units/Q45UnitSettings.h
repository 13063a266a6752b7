#pragma once

#include <cstddef>
#include <cstdint>

#include "server/model/records/NetworkSettings.h"
#include "server/model/records/ValueRules.h"
#include "server/rows/RecordDescriptor.h"

// The settings record of a Q45 unit (382 bytes): kept in host order, sent and
// received in network order as the unit's PUTGET block (channel 0, group 9). The
// addresses are in network order at all times. Fields wider than a byte are unaligned:
// read and write them by value. The field names follow the Q47's record where the
// meaning is the same.
#pragma pack(push, 1)
struct Q45UnitSettings {
    std::uint32_t recordSize;  // 382
    char name[17];             // the unit's label, terminated
    std::uint32_t unitId;
    std::uint8_t version[4];  // shown as "%d.%d.%d.%d"
    std::uint8_t gateReport;
    std::uint8_t levelReportEnable;
    std::uint32_t baudRate;
    std::uint8_t flowControl;
    std::uint8_t country;        // ECountry
    std::uint8_t aecRefChannel;  // channel of the AEC reference in its group
    std::uint8_t aecRefGroup;    // 2 (outputs) or 20 (virtual references)
    NetworkSettings network;
    std::uint8_t mac[6];
    char telnetUser[13];  // nibble-swapped
    char telnetPass[13];  // nibble-swapped
    std::uint32_t ipFilter[8];
    std::uint32_t time1;
    std::uint32_t time2;
    std::uint8_t daylight;
    std::int32_t timeZone;  // seconds from UTC
    std::uint32_t lastTime;
    char timeZoneName[33];
    std::uint8_t modelConstant;  // 25 in every new record, carried unchanged
    std::uint16_t telnetPort;
    std::uint16_t logMask;
    char company[33];
    char location[33];
    char room[31];
    std::uint8_t unitFlags;
    char hostDspVer[24];
    char satDspVer[24];
    char reservedText[24];  // carried unchanged
    char fpgaVer[9];
    std::uint8_t unitMute;
    std::uint8_t m4xPresent;
    std::uint8_t usbBobPresent;
    std::uint16_t headsetPinout;
    std::int8_t headsetGainSpk;  // dB
    std::int8_t headsetGainMic;  // dB
    std::uint8_t freqTable;
    std::uint8_t radioId;
    std::uint8_t reservedFlag;  // 1 in every new record, 0 or 1; carried unchanged
    std::uint8_t reservedByte;  // carried unchanged
    std::uint8_t tcCtrlMode;
    std::uint8_t maxMics;
    std::uint8_t volumeChannel;
    std::uint8_t volumeGroup;  // 2 (outputs) or 5 (processing blocks)
    std::uint8_t aecRefChannel2;
    std::uint8_t aecRefGroup2;
    std::uint8_t aecMode;  // EAECMode
    std::uint8_t lastPreset;
    std::uint8_t radioEnable;
    std::uint8_t radioStatsEnable;
    std::uint8_t telSet;   // EHeadsetIndex
    std::uint8_t endMark;  // 5 (0 passes too)
};
#pragma pack(pop)

inline constexpr std::size_t kQ45UnitSettingsSize = 382;
static_assert(sizeof(Q45UnitSettings) == kQ45UnitSettingsSize);
static_assert(offsetof(Q45UnitSettings, network) == 39);
static_assert(offsetof(Q45UnitSettings, telnetUser) == 67);
static_assert(offsetof(Q45UnitSettings, ipFilter) == 93);
static_assert(offsetof(Q45UnitSettings, timeZone) == 134);
static_assert(offsetof(Q45UnitSettings, telnetPort) == 176);
static_assert(offsetof(Q45UnitSettings, unitFlags) == 277);
static_assert(offsetof(Q45UnitSettings, unitMute) == 359);
static_assert(offsetof(Q45UnitSettings, headsetPinout) == 362);
static_assert(offsetof(Q45UnitSettings, maxMics) == 371);
static_assert(offsetof(Q45UnitSettings, endMark) == 381);

// Mics of a Q45 alone and with its M4X expansion.
inline constexpr int kQ45Mics = 8;
inline constexpr int kQ45MicsWithM4X = 16;

// The most mics the unit may use: 16 when the M4X byte is 1, else 8. The setter and
// the record check hold the same limit.
int Q45MaxMicsLimit(std::uint8_t m4xPresent);

// How many channels a reference may name in its group: the AEC references outputs 1-8
// (group 2) or virtual references 1-2 (group 20), the volume outputs 1-8 or processing
// blocks 1-3 (group 5); 0 for any other group. The setters and the record check alike.
int Q45AecRefChannels(int group);
int Q45VolumeChannels(int group);

// Every field of the record once: its default, the values the check accepts and whether
// it travels swapped. The rows name their fields from it, and the record's init, check and
// swap are made from it.
const rows::RecordDescriptor& Q45UnitSettingsDescriptor();

// The record of a new unit: zeroed, then every default set; the login fields are
// stored nibble-swapped.
void InitQ45UnitSettings(Q45UnitSettings& settings);

// Every value rule of the record; no other field is read. A name that fills its field
// without a terminator is refused.
bool IsValidQ45UnitSettings(const Q45UnitSettings& settings);

// Host to network order and back (its own inverse): the numbers wider than a byte,
// except the addresses.
void SwapQ45UnitSettings(Q45UnitSettings& settings);
