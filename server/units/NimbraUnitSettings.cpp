#include "server/units/NimbraUnitSettings.h"

#include <cstring>
#include <initializer_list>

#include "server/model/records/RecordByteOrder.h"
#include "server/model/records/ValueRules.h"

namespace {

constexpr std::int32_t kDefaultTimeZone = -25200;
constexpr std::int32_t kMaxTimeZone = 86400;

bool IsBaudRate(std::uint32_t baud) {
    return baud == 38400 || baud == 57600 || baud == 115200;
}

}  // namespace

void InitNimbraUnitSettings(NimbraUnitSettings& s) {
    std::memset(&s, 0, sizeof s);
    s.recordSize = kNimbraUnitSettingsSize;
    std::strncpy(s.name, "VANTOREL", sizeof s.name - 1);
    s.unitId = 0xFFFFFFFFu;
    s.version[0] = 1;
    s.version[2] = 40;
    s.baudRate = 57600;
    s.flowControl = 1;
    s.country = 1;  // CT_US
    s.aecRef = 2;
    s.daylight = 1;
    s.timeZone = kDefaultTimeZone;
    s.modelConstant = 25;
    s.usbBobPresent = 1;
    s.freqTable = 1;
    s.radioId = 1;
    s.tcCtrlMode = 1;  // TCCTRLMODE_USB
    s.radioEnable = 1;
    s.endMark = 5;
}

bool IsValidNimbraUnitSettings(const NimbraUnitSettings& s) {
    char name[sizeof s.name + 1] = {};
    std::memcpy(name, s.name, sizeof s.name);
    const std::int32_t timeZone = s.timeZone;
    return s.recordSize == kNimbraUnitSettingsSize &&
           std::memchr(s.name, 0, sizeof s.name) != nullptr && IsValidUnitName(name) &&
           s.gateReport <= 1 && s.levelReportEnable <= 1 && IsBaudRate(s.baudRate) &&
           s.flowControl <= 1 && s.country >= 1 && s.country <= 13 && s.aecRef >= 1 &&
           s.aecRef <= 2 && s.daylight <= 1 && timeZone >= -kMaxTimeZone &&
           timeZone <= kMaxTimeZone && s.unitMute <= 1 && s.podType[0] <= 1 && s.podType[1] <= 1 &&
           s.usbBobPresent <= 1 && s.telcoMode == 0 && s.freqTable >= 1 && s.freqTable <= 8 &&
           s.radioId >= 1 && s.radioId <= 12 && s.tcCtrlMode <= 1 && s.radioEnable <= 1 &&
           s.radioStatsEnable <= 1 && (s.endMark == 0 || s.endMark == 5);
}

void SwapNimbraUnitSettings(NimbraUnitSettings& s) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(&s);
    for (std::size_t offset : {0, 21, 31, 39, 43}) SwapLongAt(bytes + offset);
    SwapWordAt(bytes + 81);
}
