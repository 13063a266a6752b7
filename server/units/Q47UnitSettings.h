#pragma once

#include <cstddef>
#include <cstdint>

#include "server/model/records/NetworkSettings.h"
#include "server/model/records/ValueRules.h"
#include "server/rows/RecordDescriptor.h"

// The settings record of a Q47 unit (363 bytes): kept in host order, sent and
// received in network order as the unit's PUTGET block (channel 0, group 9). The
// addresses are in network order at all times. Fields wider than a byte are unaligned:
// read and write them by value.
#pragma pack(push, 1)
struct Q47UnitSettings {
    std::uint32_t recordSize;  // 363
    char name[17];             // the unit's label, terminated
    std::uint32_t unitId;
    std::uint8_t version[4];  // shown as "%d.%d.%d.%d"
    std::uint8_t gateReport;
    std::uint8_t levelReportEnable;
    std::uint32_t baudRate;
    std::uint8_t flowControl;
    std::uint8_t country;  // ECountry
    std::uint8_t aecRef;   // output channel of the AEC reference
    std::uint8_t camTrack;
    std::uint8_t camCtrlMode;  // ECamCtrlMode
    std::uint32_t camPortBaud;
    std::uint8_t camPortFlow;
    std::uint16_t switchTimeLag;  // 1/100 s
    std::uint8_t silenceView;     // camera preset shown in silence
    NetworkSettings network;
    std::uint8_t mac[6];
    char telnetUser[13];  // nibble-swapped
    char telnetPass[13];  // nibble-swapped
    std::uint32_t ipFilter[8];
    std::uint32_t time1;
    std::uint32_t time2;
    std::uint8_t daylight;
    std::int32_t timeZone;     // seconds from UTC
    std::int32_t clockAdjust;  // seconds added to displayed unit times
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
    char fpgaVer[9];
    std::uint8_t unitMute;
    std::uint8_t podType[3];  // EPodType of pods 1-3
    std::uint8_t usbBobPresent;
    std::uint8_t telcoMode;  // ETelcoMode
    std::uint16_t headsetPinout;
    std::int8_t headsetGainSpk;  // dB
    std::int8_t headsetGainMic;  // dB
    std::uint8_t freqTable;
    std::uint8_t radioId;
    std::uint16_t reserved;
    std::uint8_t tcCtrlMode;
    std::uint8_t radioEnable;
    std::uint8_t radioStatsEnable;
    std::uint8_t telSet;   // EHeadsetIndex
    std::uint8_t endMark;  // 5 (0 passes too)
};
#pragma pack(pop)

inline constexpr std::size_t kQ47UnitSettingsSize = 363;
static_assert(sizeof(Q47UnitSettings) == kQ47UnitSettingsSize);
static_assert(offsetof(Q47UnitSettings, network) == 48);
static_assert(offsetof(Q47UnitSettings, telnetUser) == 76);
static_assert(offsetof(Q47UnitSettings, timeZone) == 143);
static_assert(offsetof(Q47UnitSettings, telnetPort) == 185);
static_assert(offsetof(Q47UnitSettings, unitMute) == 344);
static_assert(offsetof(Q47UnitSettings, headsetPinout) == 350);
static_assert(offsetof(Q47UnitSettings, endMark) == 362);

// Every field of the record once: its default, the values the check accepts and whether
// it travels swapped. The rows name their fields from it, and the record's init, check and
// swap are made from it.
const rows::RecordDescriptor& Q47UnitSettingsDescriptor();

// The record of a new unit: zeroed, then every default set; the login fields are
// stored nibble-swapped.
void InitQ47UnitSettings(Q47UnitSettings& settings);

// Every value rule of the record; no other field is read. A name that fills its field
// without a terminator is refused.
bool IsValidQ47UnitSettings(const Q47UnitSettings& settings);

// Host to network order and back (its own inverse): the numbers wider than a byte,
// except the addresses.
void SwapQ47UnitSettings(Q47UnitSettings& settings);
