#pragma once

#include <cstddef>
#include <cstdint>

#include "server/rows/RecordDescriptor.h"

// The settings record of a Nimbra unit (252 bytes): kept in host order, sent and
// received in network order as the unit's PUTGET block (channel 0, group 9). Fields
// wider than a byte are unaligned: read and write them by value.
#pragma pack(push, 1)
struct NimbraUnitSettings {
    std::uint32_t recordSize;  // 252
    char name[17];             // the unit's label, terminated
    std::uint32_t unitId;
    std::uint8_t version[4];  // shown as "%d.%d.%d.%d"
    std::uint8_t gateReport;
    std::uint8_t levelReportEnable;
    std::uint32_t baudRate;
    std::uint8_t flowControl;
    std::uint8_t country;  // ECountry
    std::uint8_t aecRef;   // output channel of the AEC reference
    std::uint8_t daylight;
    std::int32_t timeZone;   // seconds from UTC
    std::uint32_t lastTime;  // seconds, added into LastTime
    char timeZoneName[33];
    std::uint8_t modelConstant;  // 25 in every new record, carried unchanged
    std::uint16_t logMask;
    char company[33];
    char location[33];
    char room[31];
    std::uint8_t unitFlags;
    char hostDspVer[24];
    char satDspVer[24];
    char fpgaVer[9];
    std::uint8_t unitMute;
    std::uint8_t podType[3];  // EPodType of pod positions 1-3
    std::uint8_t usbBobPresent;
    std::uint8_t telcoMode;  // ETelcoMode; this model has none but 0
    std::uint8_t freqTable;
    std::uint8_t radioId;
    std::uint16_t reserved;  // travels as it is
    std::uint8_t tcCtrlMode;
    std::uint8_t radioEnable;
    std::uint8_t radioStatsEnable;
    std::uint8_t endMark;  // 5 (0 passes too)
};
#pragma pack(pop)

inline constexpr std::size_t kNimbraUnitSettingsSize = 252;
static_assert(sizeof(NimbraUnitSettings) == kNimbraUnitSettingsSize);
static_assert(offsetof(NimbraUnitSettings, timeZone) == 39);
static_assert(offsetof(NimbraUnitSettings, logMask) == 81);
static_assert(offsetof(NimbraUnitSettings, unitFlags) == 180);
static_assert(offsetof(NimbraUnitSettings, unitMute) == 238);
static_assert(offsetof(NimbraUnitSettings, reserved) == 246);
static_assert(offsetof(NimbraUnitSettings, endMark) == 251);

// Every field of the record once: its default, the values the check accepts and whether
// it travels swapped. The rows name their fields from it, and the record's init, check and
// swap are made from it.
const rows::RecordDescriptor& NimbraUnitSettingsDescriptor();

// The record of a new unit: zeroed, then every default set.
void InitNimbraUnitSettings(NimbraUnitSettings& settings);

// Every value rule of the record; no other field is read. A name that fills its field
// without a terminator is refused.
bool IsValidNimbraUnitSettings(const NimbraUnitSettings& settings);

// Host to network order and back (its own inverse): the numbers wider than a byte but
// the reserved word.
void SwapNimbraUnitSettings(NimbraUnitSettings& settings);
