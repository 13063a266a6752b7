// The unit records' init, check and byte swap held to the code they had when each was
// written out by hand, field by field with raw offsets. That code is kept here, frozen,
// as the oracle: the records' stored bytes, defaults, check outcomes and wire order must
// not move when the code that makes them does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "server/model/records/BlockSwaps.h"
#include "server/model/records/LoginFields.h"
#include "server/model/records/NetworkSettings.h"
#include "server/model/records/RecordByteOrder.h"
#include "server/model/records/ValueRules.h"
#include "server/units/M4XSettings.h"
#include "server/units/NimbraUnitSettings.h"
#include "server/units/Q45UnitSettings.h"
#include "server/units/Q47UnitSettings.h"

namespace unit_record_oracle::handwritten {

// The limit holds in both directions and is itself allowed: 86400 and -86400 pass, 86401 and
// -86401 do not. SharedWrites tries all four.
constexpr std::int32_t kTimeZoneLimit = 86400;

// The three unit checks use this for baudRate only. The Q47's camPortBaud has its own list, so
// 9600 passes there and is refused here.
bool IsBaud(std::uint32_t baud) {
    return baud == 38400 || baud == 57600 || baud == 115200;
}

// The zeroing comes first, so each field not set below ends as zero whatever the memory held
// before. Moving it down would wipe the defaults already written.
void InitQ45(Q45UnitSettings& s) {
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
    s.country = 1;
    s.aecRefChannel = 8;
    s.aecRefGroup = 2;
    InitNetworkSettings(s.network);
    std::memset(s.mac, 0xFF, sizeof s.mac);
    InitLoginFields(s.telnetUser, s.telnetPass);
    s.daylight = 1;
    // That is seven hours of 3600 seconds, negative, well inside the limit of 86400 either way.
    s.timeZone = -25200;
    s.modelConstant = 25;
    s.telnetPort = 23;
    s.headsetPinout = 2;
    s.freqTable = 1;
    s.radioId = 1;
    s.reservedFlag = 1;
    s.maxMics = 4;
    // Channel and group are checked as a pair: 8 is the highest channel VolumeChannels allows for
    // group 2. Changing the default group alone, say to 5, would leave channel 8 above that
    // group's limit of 3 and the default record refused.
    s.volumeChannel = 8;
    s.volumeGroup = 2;
    s.aecRefChannel2 = 8;
    s.aecRefGroup2 = 2;
    s.radioEnable = 1;
    // The check takes 0 or 5 here and nothing else, so a record with this field zeroed still
    // passes.
    s.endMark = 5;
}

// Gives the highest channel for a group. An unknown group gives 0, and as the channel must also be
// at least 1, no channel can then pass; that is how the group itself gets checked. Group 20 with
// channel 2 passes, with channel 3 it fails.
int AecRefChannels(int group) {
    return group == 2 ? 8 : group == 20 ? 2 : 0;
}

// Works as AecRefChannels does but over other groups: 5 is good here and refused there, 20 the
// other way round. The two cannot be merged.
int VolumeChannels(int group) {
    return group == 2 ? 8 : group == 5 ? 3 : 0;
}

// A record passes only if every term holds. Fields absent from the expression, such as unitId,
// version, mac and telnetPort, may hold any value.
bool IsValidQ45(const Q45UnitSettings& s) {
    // One byte longer than the field and zeroed, so the copy ends in a zero even when the name
    // fills its field. The memchr below still refuses such a name, since it looks at the field and
    // not at this copy.
    char name[sizeof s.name + 1] = {};
    std::memcpy(name, s.name, sizeof s.name);
    // The swap offsets 21 and 31 put four-byte numbers at odd addresses in the record. Copying the
    // wider fields gives aligned objects to compare and pass on.
    const std::uint32_t baud = s.baudRate;
    const std::int32_t timeZone = s.timeZone;
    const NetworkSettings network = s.network;
    const std::uint16_t pinout = s.headsetPinout;
    // Some limits depend on other fields. maxMics may reach 16 when m4xPresent is 1 and only 8
    // otherwise, so 12 passes or fails by that flag. Each channel is likewise held to the limit of
    // its own group.
    return s.recordSize == kQ45UnitSettingsSize &&
           std::memchr(s.name, 0, sizeof s.name) != nullptr && IsValidUnitName(name) &&
           s.gateReport <= 1 && s.levelReportEnable <= 1 && IsBaud(baud) && s.flowControl <= 1 &&
           s.country >= 1 && s.country <= 13 && s.aecRefChannel >= 1 &&
           s.aecRefChannel <= AecRefChannels(s.aecRefGroup) && IsValidNetworkSettings(network) &&
           s.daylight <= 1 && timeZone >= -kTimeZoneLimit && timeZone <= kTimeZoneLimit &&
           s.unitMute <= 1 && s.m4xPresent <= 1 && s.usbBobPresent <= 1 && pinout <= 2 &&
           IsValidHeadsetGain(s.headsetGainSpk) && IsValidHeadsetGain(s.headsetGainMic) &&
           s.freqTable >= 1 && s.freqTable <= 8 && s.radioId >= 1 && s.radioId <= 12 &&
           s.reservedFlag <= 1 && s.tcCtrlMode <= 1 && s.maxMics <= (s.m4xPresent == 1 ? 16 : 8) &&
           s.volumeChannel >= 1 && s.volumeChannel <= VolumeChannels(s.volumeGroup) &&
           s.aecRefChannel2 >= 1 && s.aecRefChannel2 <= AecRefChannels(s.aecRefGroup2) &&
           s.aecMode <= 1 && s.radioEnable <= 1 && s.radioStatsEnable <= 1 && s.telSet <= 8 &&
           (s.endMark == 0 || s.endMark == 5);
}

// The offsets are plain numbers on purpose of comparison: were they taken from the struct, a field
// that moved would move the expected bytes with it and the test would still agree.
void SwapQ45(Q45UnitSettings& s) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(&s);
    for (std::size_t offset : {0, 21, 31, 134, 138}) SwapLongAt(bytes + offset);
    for (std::size_t offset : {176, 178, 362}) SwapWordAt(bytes + offset);
}

// As in InitQ45, the zeroing must come first. It also supplies the end of the name, since strncpy
// is given one byte less than the field and never touches the last one.
void InitQ47(Q47UnitSettings& s) {
    std::memset(&s, 0, sizeof s);
    s.recordSize = kQ47UnitSettingsSize;
    std::strncpy(s.name, "VANTOREL", sizeof s.name - 1);
    s.unitId = 0xFFFFFFFFu;
    s.version[0] = 1;
    s.version[1] = 0;
    s.version[2] = 40;
    s.version[3] = 0;
    s.baudRate = 57600;
    s.flowControl = 1;
    s.country = 1;
    // The Q47 has one number from 1 to 3 here instead of the Q45's channel and group, and the
    // default is the highest allowed. silenceView likewise starts at its upper limit, 10.
    s.aecRef = 3;
    s.camPortBaud = 9600;
    s.silenceView = 10;
    InitNetworkSettings(s.network);
    std::memset(s.mac, 0xFF, sizeof s.mac);
    InitLoginFields(s.telnetUser, s.telnetPass);
    s.daylight = 1;
    s.timeZone = -25200;
    s.modelConstant = 25;
    s.telnetPort = 23;
    s.headsetPinout = 2;
    s.freqTable = 1;
    s.radioId = 1;
    s.radioEnable = 1;
    s.endMark = 5;
}

// Follows IsValidQ45, with camera port rules added and without any limit that depends on another
// field's value in the terms written out here.
bool IsValidQ47(const Q47UnitSettings& s) {
    char name[sizeof s.name + 1] = {};
    std::memcpy(name, s.name, sizeof s.name);
    const std::int32_t timeZone = s.timeZone;
    const NetworkSettings network = s.network;
    const std::uint32_t camBaud = s.camPortBaud;
    const int spk = s.headsetGainSpk;
    const int mic = s.headsetGainMic;
    return s.recordSize == kQ47UnitSettingsSize &&
           std::memchr(s.name, 0, sizeof s.name) != nullptr && IsValidUnitName(name) &&
           s.gateReport <= 1 && s.levelReportEnable <= 1 && IsBaud(s.baudRate) &&
           s.flowControl <= 1 && s.country >= 1 && s.country <= 13 && s.aecRef >= 1 &&
           s.aecRef <= 3 && s.camTrack <= 1 && s.camCtrlMode <= 1 &&
           (camBaud == 4800 || camBaud == 9600 || camBaud == 14400 || camBaud == 19200) &&
           s.camPortFlow <= 1 && s.switchTimeLag <= 500 && s.silenceView <= 10 &&
           IsValidNetworkSettings(network) && s.daylight <= 1 && timeZone >= -kTimeZoneLimit &&
           timeZone <= kTimeZoneLimit && s.unitMute <= 1 && s.podType[0] <= 2 &&
           s.podType[1] <= 2 && s.podType[2] <= 2 && s.usbBobPresent <= 1 && s.telcoMode <= 1 &&
           s.headsetPinout <= 2 && IsValidHeadsetGain(spk) && IsValidHeadsetGain(mic) &&
           s.freqTable >= 1 && s.freqTable <= 8 && s.radioId >= 1 && s.radioId <= 12 &&
           s.tcCtrlMode <= 1 && s.radioEnable <= 1 && s.radioStatsEnable <= 1 && s.telSet <= 8 &&
           (s.endMark == 0 || s.endMark == 5);
}

// The ranges do not overlap (143 to 146, then 147 to 150), so the swaps may run in any order. A
// byte covered twice would end up in the wrong place.
void SwapQ47(Q47UnitSettings& s) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(&s);
    for (std::size_t offset : {0, 21, 31, 40, 143, 147}) SwapLongAt(bytes + offset);
    for (std::size_t offset : {45, 185, 187, 350}) SwapWordAt(bytes + offset);
}

// version[1] and version[3] are not set here and stay zero from the memset, which gives 1, 0, 40,
// 0. Unlike the Q45 and Q47 defaults, usbBobPresent and tcCtrlMode start at 1.
void InitNimbra(NimbraUnitSettings& s) {
    std::memset(&s, 0, sizeof s);
    s.recordSize = kNimbraUnitSettingsSize;
    std::strncpy(s.name, "VANTOREL", sizeof s.name - 1);
    s.unitId = 0xFFFFFFFFu;
    s.version[0] = 1;
    s.version[2] = 40;
    s.baudRate = 57600;
    s.flowControl = 1;
    s.country = 1;
    s.aecRef = 2;
    s.daylight = 1;
    s.timeZone = -25200;
    s.modelConstant = 25;
    s.usbBobPresent = 1;
    s.freqTable = 1;
    s.radioId = 1;
    s.tcCtrlMode = 1;
    s.radioEnable = 1;
    s.endMark = 5;
}

// Narrower than the Q47 check in places: aecRef stops at 2, podType has two entries up to 1
// instead of three up to 2, and telcoMode must be 0.
bool IsValidNimbra(const NimbraUnitSettings& s) {
    char name[sizeof s.name + 1] = {};
    std::memcpy(name, s.name, sizeof s.name);
    const std::int32_t timeZone = s.timeZone;
    return s.recordSize == kNimbraUnitSettingsSize &&
           std::memchr(s.name, 0, sizeof s.name) != nullptr && IsValidUnitName(name) &&
           s.gateReport <= 1 && s.levelReportEnable <= 1 && IsBaud(s.baudRate) &&
           s.flowControl <= 1 && s.country >= 1 && s.country <= 13 && s.aecRef >= 1 &&
           s.aecRef <= 2 && s.daylight <= 1 && timeZone >= -kTimeZoneLimit &&
           timeZone <= kTimeZoneLimit && s.unitMute <= 1 && s.podType[0] <= 1 &&
           s.podType[1] <= 1 && s.usbBobPresent <= 1 && s.telcoMode == 0 && s.freqTable >= 1 &&
           s.freqTable <= 8 && s.radioId >= 1 && s.radioId <= 12 && s.tcCtrlMode <= 1 &&
           s.radioEnable <= 1 && s.radioStatsEnable <= 1 && (s.endMark == 0 || s.endMark == 5);
}

void SwapNimbra(NimbraUnitSettings& s) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(&s);
    for (std::size_t offset : {0, 21, 31, 39, 43}) SwapLongAt(bytes + offset);
    SwapWordAt(bytes + 81);
}

void InitM4X(M4XSettings& s) {
    std::memset(&s, 0, sizeof s);
    s.recordSize = kM4XSettingsSize;
    s.word = 0xFFFFFFFF;
    const std::uint8_t version[4] = {1, 0, 38, 0};
    std::memcpy(s.version, version, sizeof s.version);
}

// Only the record size is checked, so a change to other bytes must not alter the outcome.
bool IsValidM4X(const M4XSettings& s) {
    return HasRecordSize71(reinterpret_cast<const std::uint8_t*>(&s));
}

void SwapM4X(M4XSettings& s) {
    SwapLongPair(reinterpret_cast<std::uint8_t*>(&s));
}

}  // namespace unit_record_oracle::handwritten

namespace unit_record_oracle {

using Bytes = std::vector<std::uint8_t>;

// Wraps a function on one struct type as a function on plain bytes, so that records of different
// types fit the same RecordCase pointers. The buffer must hold at least sizeof(S) bytes. Working
// on a local S avoids asking anything of the buffer's alignment.
template <class S, void (*F)(S&)>
void OnBytes(std::uint8_t* bytes) {
    S s;
    std::memcpy(&s, bytes, sizeof s);
    F(s);
    std::memcpy(bytes, &s, sizeof s);
}

// The read-only counterpart of OnBytes: nothing is copied back, so a test can hand one buffer to
// both checks in turn.
template <class S, bool (*F)(const S&)>
bool CheckBytes(const std::uint8_t* bytes) {
    S s;
    std::memcpy(&s, bytes, sizeof s);
    return F(s);
}

// Gives the value's bytes in the host's order, as the struct holds them. The type of the argument
// sets the width, so it must match the field: a wider one would run into the field after it.
template <class V>
Bytes Of(V value) {
    Bytes bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// Values written over a field at once: the numbers wider than a byte whose rules a
// change of one byte cannot reach.
struct Write {
    // Counted from the start of the record. Apply does not check bounds, so offset plus the number
    // of bytes must stay within the record's size.
    std::size_t offset;
    Bytes bytes;
};

// Holds the current functions and the handwritten ones side by side. The two sets have the same
// pointer types, so an entry in the wrong position would still compile; the order in the
// initialisers matters.
struct RecordCase {
    const char* name;
    std::size_t size;
    void (*init)(std::uint8_t*);
    bool (*check)(const std::uint8_t*);
    void (*swap)(std::uint8_t*);
    void (*oracleInit)(std::uint8_t*);
    bool (*oracleCheck)(const std::uint8_t*);
    void (*oracleSwap)(std::uint8_t*);
    // Records other than the default to start changes from (fixed addresses, other groups).
    std::vector<std::vector<Write>> bases;
    // Each is tried alone on every base, then drawn at random for the mixed changes.
    std::vector<Write> writes;
};

// DHCP off with an address, a mask, a gateway and a DNS address that pass their rules.
template <class S>
std::vector<Write> FixedAddresses() {
    // NetworkSettings offsets count from its own start, so the place of the network block in S is
    // added to each. The gateway and DNS address match the unit's address in the three bytes the
    // mask covers.
    const std::size_t at = offsetof(S, network);
    return {{at + offsetof(NetworkSettings, dhcp), {0}},
            {at + offsetof(NetworkSettings, ipAddress), {10, 0, 0, 5}},
            {at + offsetof(NetworkSettings, subnetMask), {255, 255, 255, 0}},
            {at + offsetof(NetworkSettings, gateway), {10, 0, 0, 1}},
            {at + offsetof(NetworkSettings, dnsMode), {1}},
            {at + offsetof(NetworkSettings, dnsAddress), {10, 0, 0, 2}}};
}

// The values every record's shared numbers are tried at.
template <class S>
std::vector<Write> SharedWrites() {
    std::vector<Write> writes;
    // Adding 256 leaves the lowest byte as it was, so that size is refused only by a check that
    // reads beyond that byte.
    for (std::size_t size :
         {std::size_t{0}, sizeof(S), sizeof(S) + 1, sizeof(S) - 1, sizeof(S) + 256})
        writes.push_back({offsetof(S, recordSize), Of(static_cast<std::uint32_t>(size))});
    for (std::uint32_t baud : {38400u, 57600u, 115200u, 9600u, 0u, 115201u})
        writes.push_back({offsetof(S, baudRate), Of(baud)});
    for (std::int32_t zone : {0, 86400, -86400, 86401, -86401, -25200, 0x7FFFFFFF})
        writes.push_back({offsetof(S, timeZone), Of(zone)});
    for (const char* name : {"A", "ROOM-1", "-ROOM", "ROOM-", "1ROOM", "ABCDEFGHIJKLMNO",
                             "ABCDEFGHIJKLMNOP", "ROOM 1", "", "ABCDEFGHIJKLMNOPQ"}) {
        // All 17 bytes are written each time, so the short name A also clears the rest of the
        // default name. The last text fills all 17 and leaves no zero among them.
        Bytes text(17, 0);
        std::memcpy(text.data(), name, std::min<std::size_t>(std::strlen(name), 17));
        writes.push_back({offsetof(S, name), text});
    }
    return writes;
}

template <class S>
std::vector<Write> HeadsetWrites() {
    std::vector<Write> writes;
    // 0x100 and 0x200 have a zero low byte, which alone would look like the valid 0. They are
    // refused only when the field is compared as a whole.
    for (std::uint16_t pinout : {0, 1, 2, 3, 0x100, 0x200})
        writes.push_back({offsetof(S, headsetPinout), Of(pinout)});
    return writes;
}

// The first list is taken by value and extended, so the caller's second list is left unchanged.
std::vector<Write> Join(std::vector<Write> a, const std::vector<Write>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

RecordCase Q45Case() {
    using S = Q45UnitSettings;
    std::vector<Write> writes = Join(SharedWrites<S>(), HeadsetWrites<S>());
    // The result depends on the base's channel. Group 5 written to volumeGroup fails on the
    // default channel 8, as the limit is 3, but passes on the last base below, whose volumeChannel
    // is 3.
    for (std::uint8_t group : {2, 5, 20, 0})
        for (std::size_t at :
             {offsetof(S, aecRefGroup), offsetof(S, aecRefGroup2), offsetof(S, volumeGroup)})
            writes.push_back({at, {group}});
    // The later bases hold valid combinations that one changed byte cannot reach from the default:
    // 16 microphones need m4xPresent set as well, and group 20 needs a channel of 1 or 2.
    return {"Q45",
            sizeof(S),
            &OnBytes<S, InitQ45UnitSettings>,
            &CheckBytes<S, IsValidQ45UnitSettings>,
            &OnBytes<S, SwapQ45UnitSettings>,
            &OnBytes<S, handwritten::InitQ45>,
            &CheckBytes<S, handwritten::IsValidQ45>,
            &OnBytes<S, handwritten::SwapQ45>,
            {{},
             FixedAddresses<S>(),
             {{offsetof(S, m4xPresent), {1}}, {offsetof(S, maxMics), {16}}},
             {{offsetof(S, aecRefGroup), {20}},
              {offsetof(S, aecRefChannel), {2}},
              {offsetof(S, aecRefGroup2), {20}},
              {offsetof(S, aecRefChannel2), {1}},
              {offsetof(S, volumeGroup), {5}},
              {offsetof(S, volumeChannel), {3}}}},
            writes};
}

RecordCase Q47Case() {
    using S = Q47UnitSettings;
    std::vector<Write> writes = Join(SharedWrites<S>(), HeadsetWrites<S>());
    // 38400 is good for baudRate and refused here, which tells the two lists apart.
    for (std::uint32_t baud : {4800u, 9600u, 14400u, 19200u, 2400u, 0u, 38400u})
        writes.push_back({offsetof(S, camPortBaud), Of(baud)});
    // 500 is 0x01F4 and the default is 0, so the limit and the 501 just past it differ from the
    // default in two bytes. The test that changes one byte at a time from the default cannot
    // produce them.
    for (std::uint16_t lag : {0, 500, 501, 0x100, 0xFFFF})
        writes.push_back({offsetof(S, switchTimeLag), Of(lag)});
    return {"Q47",
            sizeof(S),
            &OnBytes<S, InitQ47UnitSettings>,
            &CheckBytes<S, IsValidQ47UnitSettings>,
            &OnBytes<S, SwapQ47UnitSettings>,
            &OnBytes<S, handwritten::InitQ47>,
            &CheckBytes<S, handwritten::IsValidQ47>,
            &OnBytes<S, handwritten::SwapQ47>,
            {{}, FixedAddresses<S>()},
            writes};
}

// Uses the shared values alone, from the default record only; the oracle for this record has no
// network or headset terms.
RecordCase NimbraCase() {
    using S = NimbraUnitSettings;
    return {"Nimbra",
            sizeof(S),
            &OnBytes<S, InitNimbraUnitSettings>,
            &CheckBytes<S, IsValidNimbraUnitSettings>,
            &OnBytes<S, SwapNimbraUnitSettings>,
            &OnBytes<S, handwritten::InitNimbra>,
            &CheckBytes<S, handwritten::IsValidNimbra>,
            &OnBytes<S, handwritten::SwapNimbra>,
            {{}},
            SharedWrites<S>()};
}

RecordCase M4XCase() {
    using S = M4XSettings;
    std::vector<Write> writes;
    // The last value is 71 with its four bytes reversed, as the size reads when a record is in the
    // opposite byte order.
    for (std::uint32_t size : {71u, 0u, 70u, 72u, 71u << 24})
        writes.push_back({offsetof(S, recordSize), Of(size)});
    return {"M4X",
            sizeof(S),
            &OnBytes<S, InitM4XSettings>,
            &CheckBytes<S, IsValidM4XSettings>,
            &OnBytes<S, SwapM4XSettings>,
            &OnBytes<S, handwritten::InitM4X>,
            &CheckBytes<S, handwritten::IsValidM4X>,
            &OnBytes<S, handwritten::SwapM4X>,
            {{}},
            writes};
}

// The parameter is a function that builds the case, not the case itself. Each test calls it and
// gets a fresh copy, hence the double call GetParam()().
class UnitRecordOracleTest : public ::testing::TestWithParam<RecordCase (*)()> {};

void Apply(Bytes& record, const Write& write) {
    std::memcpy(record.data() + write.offset, write.bytes.data(), write.bytes.size());
}

// Starts from the handwritten init, so a difference in the current init shows in its own test and
// does not disturb the check tests. An empty list of changes gives the default record.
Bytes Base(const RecordCase& record, const std::vector<Write>& changes) {
    Bytes bytes(record.size, 0);
    record.oracleInit(bytes.data());
    for (const Write& write : changes) Apply(bytes, write);
    return bytes;
}

TEST_P(UnitRecordOracleTest, InitWritesTheSameBytesOverAnyContent) {
    const RecordCase record = GetParam()();
    // A byte that init skipped would keep the fill. Over 0x00 that would pass for an expected
    // zero, and over 0xFF for the filled mac or unitId, so one fill alone could hide it.
    for (std::uint8_t fill : {0x00, 0xAA, 0xFF}) {
        Bytes made(record.size, fill);
        Bytes expected(record.size, fill);
        record.init(made.data());
        record.oracleInit(expected.data());
        EXPECT_EQ(made, expected) << record.name << " over " << int{fill};
    }
}

// Every byte of the record at every value, from each base: the check accepts exactly
// what it accepted.
TEST_P(UnitRecordOracleTest, CheckAgreesOnEveryByteAtEveryValue) {
    const RecordCase record = GetParam()();
    for (const std::vector<Write>& changes : record.bases) {
        const Bytes base = Base(record, changes);
        // A base that is refused would make nearly every change to it refused too, and the two
        // checks could agree without their rules being compared.
        ASSERT_TRUE(record.oracleCheck(base.data())) << record.name;
        for (std::size_t offset = 0; offset < record.size; ++offset) {
            // Copied anew for each offset, so the byte changed in the previous pass is back at its
            // base value.
            Bytes changed = base;
            // An int, because an eight-bit counter would wrap from 255 to 0 and the loop would not
            // end.
            for (int value = 0; value < 256; ++value) {
                changed[offset] = static_cast<std::uint8_t>(value);
                const bool expected = record.oracleCheck(changed.data());
                ASSERT_EQ(record.check(changed.data()), expected)
                    << record.name << ": byte " << offset << " at " << value;
            }
        }
    }
}

// Whole values of the wider fields, alone and mixed with random bytes elsewhere.
TEST_P(UnitRecordOracleTest, CheckAgreesOnWholeValuesAndMixedChanges) {
    const RecordCase record = GetParam()();
    // The fixed seed gives the same sequence on each run, so the round named in a failure can be
    // reached again.
    std::mt19937 random(73);
    int accepted = 0;
    for (const std::vector<Write>& changes : record.bases) {
        const Bytes base = Base(record, changes);
        for (const Write& write : record.writes) {
            Bytes changed = base;
            Apply(changed, write);
            ASSERT_EQ(record.check(changed.data()), record.oracleCheck(changed.data()))
                << record.name << ": " << write.bytes.size() << " bytes at " << write.offset;
        }
        for (int round = 0; round < 3000; ++round) {
            Bytes changed = base;
            // One to four changes. They may fall on the same bytes, in which case the later one
            // stands.
            const int count = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < count; ++i) {
                // The test for an empty list must come first: it keeps the remainder below from
                // dividing by zero.
                if (!record.writes.empty() && random() % 2 == 0) {
                    Apply(changed, record.writes[random() % record.writes.size()]);
                } else {
                    // Small values mostly: the rules' bounds lie there.
                    const std::size_t at = random() % record.size;
                    // One time in three the byte takes any value, otherwise 0 to 23, which spans
                    // limits such as 8, 12, 13, 16 and group 20.
                    changed[at] = static_cast<std::uint8_t>(random() % 3 == 0 ? random() % 256
                                                                              : random() % 24);
                }
            }
            const bool expected = record.oracleCheck(changed.data());
            // Counts the accepted mixed records over all bases. A total of zero would mean the
            // checks had agreed on refusals alone.
            accepted += expected ? 1 : 0;
            ASSERT_EQ(record.check(changed.data()), expected) << record.name << " round " << round;
        }
    }
    // The mixed changes reach both outcomes.
    EXPECT_GT(accepted, 0) << record.name;
}

TEST_P(UnitRecordOracleTest, SwapTurnsTheSameBytes) {
    const RecordCase record = GetParam()();
    std::mt19937 random(45);
    for (int round = 0; round < 50; ++round) {
        Bytes swapped(record.size);
        // Random bytes rather than defaults, because a number of equal bytes, such as the default
        // unitId 0xFFFFFFFF, looks the same swapped or not.
        for (std::uint8_t& byte : swapped) byte = static_cast<std::uint8_t>(random());
        // The copy must be taken before the swap, so both functions start from the same bytes.
        Bytes expected = swapped;
        record.swap(swapped.data());
        record.oracleSwap(expected.data());
        ASSERT_EQ(swapped, expected) << record.name << " round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Records, UnitRecordOracleTest,
                         ::testing::Values(&Q45Case, &Q47Case, &NimbraCase, &M4XCase),
                         [](const ::testing::TestParamInfo<RecordCase (*)()>& param) {
                             // Builds the whole case just to read its name. The name becomes part
                             // of the test's name, so it must be unique and made of letters,
                             // digits or underscores.
                             return std::string(param.param().name);
                         });

}  // namespace unit_record_oracle
