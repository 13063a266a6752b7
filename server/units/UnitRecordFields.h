#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "server/model/records/NetworkSettings.h"
#include "server/model/records/ValueRules.h"
#include "server/rows/RecordDescriptor.h"
#include "server/units/UnitRows.h"

// What the unit records' descriptors are written with: a field of the record's struct
// (UNIT_FIELD, UNIT_ADDRESS: its name, offset and kind follow the member) given its
// default and its rule, the rules the records share, and the runs of fields every record
// lays out alike. Multi-byte numbers travel swapped unless a field says otherwise.
namespace unitrecord {

using rows::FieldSpec;
using rows::ValueRule;

// A number with its default and the values the record check accepts.
inline FieldSpec Number(FieldSpec field, std::int64_t value, ValueRule valid = ValueRule::Any()) {
    field.defaultValue = value;
    field.valid = std::move(valid);
    return field;
}
// A byte that holds 0 or 1.
inline FieldSpec Switch(FieldSpec field, std::int64_t value = 0) {
    return Number(std::move(field), value, ValueRule::Range(0, 1));
}
// A text the record check does not look at (its terminator neither).
inline FieldSpec FreeText(FieldSpec field) {
    field.unchecked = true;
    return field;
}
// Bytes the record carries as they come: no rule, never swapped.
inline FieldSpec Reserved(FieldSpec field) {
    field.unchecked = true;
    field.swapped = false;
    return field;
}
// The field under another name: the first element of an array that rows name as the array.
inline FieldSpec Named(const char* name, FieldSpec field) {
    field.name = name;
    return field;
}

// The rules the unit records share.
inline ValueRule BaudRates() {
    return ValueRule::OneOf({38400, 57600, 115200});
}
inline ValueRule Countries() {  // ECountry
    return ValueRule::Range(1, 13);
}
inline ValueRule TimeZones() {  // seconds from UTC
    return ValueRule::Range(-86400, 86400);
}
inline ValueRule FreqTables() {
    return ValueRule::Range(1, 8);
}
inline ValueRule RadioIds() {
    return ValueRule::Range(1, 12);
}
inline ValueRule HeadsetGains() {  // dB, as IsValidHeadsetGain
    return ValueRule::OneOf({-12, -9, -6, -3, 0, 3, 6, 9});
}
inline ValueRule EndMarks() {  // 5; 0 passes too
    return ValueRule::OneOf({0, 5});
}
inline ValueRule TelephoneSets() {  // EHeadsetIndex
    return ValueRule::Range(0, 8);
}
inline constexpr std::int64_t kNewUnitTimeZone = -25200;
// Carried unchanged; every new record holds it.
inline constexpr std::int64_t kModelConstant = 25;

// The runs of fields given one after another.
inline std::vector<FieldSpec> Fields(std::initializer_list<std::vector<FieldSpec>> runs) {
    std::vector<FieldSpec> fields;
    for (const std::vector<FieldSpec>& run : runs)
        fields.insert(fields.end(), run.begin(), run.end());
    return fields;
}

// The fields every unit record opens with: its size, which must be S's; the name,
// terminated and under the unit-name rule; the id (all ones until the unit gives its
// own); the version bytes of a new record; the serial port and the reports; the country.
template <class S>
std::vector<FieldSpec> Opening(std::uint8_t major, std::uint8_t minor, std::uint8_t build,
                               std::uint8_t patch) {
    constexpr auto size = static_cast<std::int64_t>(sizeof(S));
    FieldSpec name = UNIT_FIELD(S, name);
    name.defaultText = "VANTOREL";
    name.textRule = &IsValidUnitName;
    return {
        Number(UNIT_FIELD(S, recordSize), size, ValueRule::Range(size, size)),
        name,
        Number(UNIT_FIELD(S, unitId), 0xFFFFFFFF),
        Number(UNIT_FIELD(S, version[0]), major),
        Number(UNIT_FIELD(S, version[1]), minor),
        Number(UNIT_FIELD(S, version[2]), build),
        Number(UNIT_FIELD(S, version[3]), patch),
        Switch(UNIT_FIELD(S, gateReport)),
        Switch(UNIT_FIELD(S, levelReportEnable)),
        Number(UNIT_FIELD(S, baudRate), 57600, BaudRates()),
        Switch(UNIT_FIELD(S, flowControl), 1),
        Number(UNIT_FIELD(S, country), 1, Countries()),  // CT_US
    };
}

// The network block as the records embed it, in network order at all times: DHCP on and
// no addresses in a new record. Each address's own rule depends on DHCP and the DNS mode,
// so the record's check holds them with IsValidNetworkSettings.
template <class S>
std::vector<FieldSpec> Network() {
    return {
        Switch(UNIT_FIELD(S, network.dhcp), 1), UNIT_ADDRESS(S, network.ipAddress),
        UNIT_ADDRESS(S, network.subnetMask),    UNIT_ADDRESS(S, network.gateway),
        Switch(UNIT_FIELD(S, network.dnsMode)), UNIT_ADDRESS(S, network.dnsAddress),
        UNIT_ADDRESS(S, network.otherAddress),
    };
}

// The site's texts and the unit's versions, laid out alike in every record: the log
// mask, company, location and room, the unit's flags and its two DSP versions.
template <class S>
std::vector<FieldSpec> SiteTexts() {
    return {
        UNIT_FIELD(S, logMask),
        FreeText(UNIT_FIELD(S, company)),
        FreeText(UNIT_FIELD(S, location)),
        FreeText(UNIT_FIELD(S, room)),
        UNIT_FIELD(S, unitFlags),
        FreeText(UNIT_FIELD(S, hostDspVer)),
        FreeText(UNIT_FIELD(S, satDspVer)),
    };
}

// What follows the network block in the networked records: the MAC address (all ones
// until the unit reports it), the Telnet login (the factory login, written nibble-swapped
// by InitLoginFields), the eight filter addresses and the two time servers.
template <class S>
std::vector<FieldSpec> Access() {
    return {
        Number(UNIT_FIELD(S, mac[0]), 0xFF),
        Number(UNIT_FIELD(S, mac[1]), 0xFF),
        Number(UNIT_FIELD(S, mac[2]), 0xFF),
        Number(UNIT_FIELD(S, mac[3]), 0xFF),
        Number(UNIT_FIELD(S, mac[4]), 0xFF),
        Number(UNIT_FIELD(S, mac[5]), 0xFF),
        FreeText(UNIT_FIELD(S, telnetUser)),
        FreeText(UNIT_FIELD(S, telnetPass)),
        Named("ipFilter", UNIT_ADDRESS(S, ipFilter[0])),
        UNIT_ADDRESS(S, ipFilter[1]),
        UNIT_ADDRESS(S, ipFilter[2]),
        UNIT_ADDRESS(S, ipFilter[3]),
        UNIT_ADDRESS(S, ipFilter[4]),
        UNIT_ADDRESS(S, ipFilter[5]),
        UNIT_ADDRESS(S, ipFilter[6]),
        UNIT_ADDRESS(S, ipFilter[7]),
        UNIT_ADDRESS(S, time1),
        UNIT_ADDRESS(S, time2),
    };
}

}  // namespace unitrecord
