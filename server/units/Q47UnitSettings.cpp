#include "server/units/Q47UnitSettings.h"

#include <cstring>
#include <initializer_list>

#include "server/model/records/LoginFields.h"
#include "server/model/records/RecordByteOrder.h"
#include "server/model/records/ValueRules.h"

namespace {

constexpr std::uint32_t kDefaultBaud = 57600;
constexpr std::uint32_t kDefaultCamBaud = 9600;
constexpr std::int32_t kDefaultTimeZone = -25200;
constexpr std::int32_t kMaxTimeZone = 86400;

template <std::size_t N>
void CopyText(char (&field)[N], const char* text) {
    std::strncpy(field, text, N - 1);
}

bool OneOf(std::uint32_t value, std::initializer_list<std::uint32_t> allowed) {
    for (std::uint32_t candidate : allowed)
        if (value == candidate) return true;
    return false;
}

}  // namespace

void InitQ47UnitSettings(Q47UnitSettings& s) {
    std::memset(&s, 0, sizeof s);
    s.recordSize = kQ47UnitSettingsSize;
    CopyText(s.name, "VANTOREL");
    s.unitId = 0xFFFFFFFFu;
    s.version[0] = 1;
    s.version[1] = 0;
    s.version[2] = 40;
    s.version[3] = 0;
    s.baudRate = kDefaultBaud;
    s.flowControl = 1;
    s.country = 1;  // CT_US
    s.aecRef = 3;
    s.camPortBaud = kDefaultCamBaud;
    s.silenceView = 10;
    InitNetworkSettings(s.network);
    std::memset(s.mac, 0xFF, sizeof s.mac);
    InitLoginFields(s.telnetUser, s.telnetPass);
    s.daylight = 1;
    s.timeZone = kDefaultTimeZone;
    s.modelConstant = 25;
    s.telnetPort = 23;
    s.headsetPinout = 2;
    s.freqTable = 1;
    s.radioId = 1;
    s.radioEnable = 1;
    s.endMark = 5;
}

bool IsValidQ47UnitSettings(const Q47UnitSettings& s) {
    char name[sizeof s.name + 1] = {};
    std::memcpy(name, s.name, sizeof s.name);
    const std::int32_t timeZone = s.timeZone;
    const NetworkSettings network = s.network;
    const int spk = s.headsetGainSpk;
    const int mic = s.headsetGainMic;
    return s.recordSize == kQ47UnitSettingsSize &&
           std::memchr(s.name, 0, sizeof s.name) != nullptr && IsValidUnitName(name) &&
           s.gateReport <= 1 && s.levelReportEnable <= 1 &&
           OneOf(s.baudRate, {38400, 57600, 115200}) && s.flowControl <= 1 && s.country >= 1 &&
           s.country <= 13 && s.aecRef >= 1 && s.aecRef <= 3 && s.camTrack <= 1 &&
           s.camCtrlMode <= 1 && OneOf(s.camPortBaud, {4800, 9600, 14400, 19200}) &&
           s.camPortFlow <= 1 && s.switchTimeLag <= 500 && s.silenceView <= 10 &&
           IsValidNetworkSettings(network) && s.daylight <= 1 && timeZone >= -kMaxTimeZone &&
           timeZone <= kMaxTimeZone && s.unitMute <= 1 && s.podType[0] <= 2 && s.podType[1] <= 2 &&
           s.podType[2] <= 2 && s.usbBobPresent <= 1 && s.telcoMode <= 1 && s.headsetPinout <= 2 &&
           IsValidHeadsetGain(spk) && IsValidHeadsetGain(mic) && s.freqTable >= 1 &&
           s.freqTable <= 8 && s.radioId >= 1 && s.radioId <= 12 && s.tcCtrlMode <= 1 &&
           s.radioEnable <= 1 && s.radioStatsEnable <= 1 && s.telSet <= 8 &&
           (s.endMark == 0 || s.endMark == 5);
}

void SwapQ47UnitSettings(Q47UnitSettings& s) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(&s);
    for (std::size_t offset : {0, 21, 31, 40, 143, 147}) SwapLongAt(bytes + offset);
    for (std::size_t offset : {45, 185, 187, 350}) SwapWordAt(bytes + offset);
}
