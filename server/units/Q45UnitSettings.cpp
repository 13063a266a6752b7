#include "server/units/Q45UnitSettings.h"

#include <cstring>
#include <initializer_list>

#include "server/model/records/LoginFields.h"
#include "server/model/records/RecordByteOrder.h"

namespace {

constexpr std::int32_t kDefaultTimeZone = -25200;
constexpr std::int32_t kMaxTimeZone = 86400;
constexpr std::uint8_t kOutputs = 2;
constexpr std::uint8_t kProcBlocks = 5;
constexpr std::uint8_t kVirtualRefs = 20;

}  // namespace

int Q45AecRefChannels(int group) {
    return group == kOutputs ? 8 : group == kVirtualRefs ? 2 : 0;
}

int Q45VolumeChannels(int group) {
    return group == kOutputs ? 8 : group == kProcBlocks ? 3 : 0;
}

int Q45MaxMicsLimit(std::uint8_t m4xPresent) {
    return m4xPresent == 1 ? kQ45MicsWithM4X : kQ45Mics;
}

void InitQ45UnitSettings(Q45UnitSettings& s) {
    std::memset(&s, 0, sizeof s);
    s.recordSize = kQ45UnitSettingsSize;
    std::strcpy(s.name, "VANTOREL");
    s.unitId = 0xFFFFFFFFu;
    s.version[0] = 1;
    s.version[1] = 0;
    s.version[2] = 38;
    s.version[3] = 0;
    s.baudRate = 57600;
    s.flowControl = 1;
    s.country = 1;  // CT_US
    s.aecRefChannel = 8;
    s.aecRefGroup = kOutputs;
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
    s.reservedFlag = 1;
    s.maxMics = 4;
    s.volumeChannel = 8;
    s.volumeGroup = kOutputs;
    s.aecRefChannel2 = 8;
    s.aecRefGroup2 = kOutputs;
    s.radioEnable = 1;
    s.endMark = 5;
}

bool IsValidQ45UnitSettings(const Q45UnitSettings& s) {
    char name[sizeof s.name + 1] = {};
    std::memcpy(name, s.name, sizeof s.name);
    const std::uint32_t baud = s.baudRate;
    const std::int32_t timeZone = s.timeZone;
    const NetworkSettings network = s.network;
    const std::uint16_t pinout = s.headsetPinout;
    return s.recordSize == kQ45UnitSettingsSize &&
           std::memchr(s.name, 0, sizeof s.name) != nullptr && IsValidUnitName(name) &&
           s.gateReport <= 1 && s.levelReportEnable <= 1 &&
           (baud == 38400 || baud == 57600 || baud == 115200) && s.flowControl <= 1 &&
           s.country >= 1 && s.country <= 13 &&
           s.aecRefChannel >= 1 && s.aecRefChannel <= Q45AecRefChannels(s.aecRefGroup) &&
           IsValidNetworkSettings(network) && s.daylight <= 1 && timeZone >= -kMaxTimeZone &&
           timeZone <= kMaxTimeZone && s.unitMute <= 1 && s.m4xPresent <= 1 &&
           s.usbBobPresent <= 1 && pinout <= 2 && IsValidHeadsetGain(s.headsetGainSpk) &&
           IsValidHeadsetGain(s.headsetGainMic) && s.freqTable >= 1 && s.freqTable <= 8 &&
           s.radioId >= 1 && s.radioId <= 12 && s.reservedFlag <= 1 && s.tcCtrlMode <= 1 &&
           s.maxMics <= Q45MaxMicsLimit(s.m4xPresent) &&
           s.volumeChannel >= 1 && s.volumeChannel <= Q45VolumeChannels(s.volumeGroup) &&
           s.aecRefChannel2 >= 1 && s.aecRefChannel2 <= Q45AecRefChannels(s.aecRefGroup2) &&
           s.aecMode <= 1 && s.radioEnable <= 1 && s.radioStatsEnable <= 1 && s.telSet <= 8 &&
           (s.endMark == 0 || s.endMark == 5);
}

void SwapQ45UnitSettings(Q45UnitSettings& s) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(&s);
    for (std::size_t offset : {0, 21, 31, 134, 138}) SwapLongAt(bytes + offset);
    for (std::size_t offset : {176, 178, 362}) SwapWordAt(bytes + offset);
}
