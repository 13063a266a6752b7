/*
 * Keeps one table of fields, each with its offset, width, default and accepted values, and runs a
 * codec over it to fill, check and swap a caller's 124-byte buffer. The table is built on the
 * first request for the descriptor and shared by the three operations after that. Validation has
 * two stages: the codec's pass over the table, then a check by hand of the two dial texts.
 */
#include "server/blocks/TelcoRxSettings.h"

#include <cstring>

#include "server/blocks/BlockNumbering.h"
#include "server/model/records/ValueRules.h"
#include "server/rows/RecordCodec.h"

using rows::FieldKind;
using rows::FieldSpec;
using rows::NumberField;
using rows::ValueRule;

namespace {

FieldSpec Switch(const char* name, std::size_t offset, std::int64_t value) {
    return NumberField(name, offset, FieldKind::U8, value, ValueRule::Range(0, 1));
}

// A dial text: checked by hand (the dial rule), so the codec leaves it alone.
FieldSpec DialText(const char* name, std::size_t offset, std::size_t size) {
    FieldSpec field = rows::TextField(name, offset, size);
    field.unchecked = true;
    return field;
}

rows::RecordDescriptor MakeDescriptor() {
    rows::RecordDescriptor record{"TelcoRxSettings", kTelcoRxSettingsSize, {}};
    auto& f = record.fields;
    // A stored size of 122 passes as well; that is the length up to the start of DTMFLevel, the
    // last field.
    f.push_back(NumberField("Size", 0, FieldKind::U32, 124, ValueRule::OneOf({124, 122})));
    f.push_back(rows::LabelField("Telco RX"));
    FieldSpec gain = NumberField("Gain", 37, FieldKind::S16, 0, ValueRule::Range(-1400, 1800));
    // The rule depends on the device type given to the check: a gain of -2000 fails the general
    // range but passes for the Q45.
    gain.validByDevice = {{blocks::kDeviceQ45, ValueRule::Range(-6500, 2000)}};
    f.push_back(gain);
    f.push_back(Switch("Mute", 39, 0));
    f.push_back(Switch("AutoAnswer", 40, 0));
    f.push_back(NumberField("AutoDisconnect", 41, FieldKind::U8, 3, ValueRule::Range(0, 3)));
    f.push_back(NumberField("HookLength", 42, FieldKind::U16, 100, ValueRule::Range(50, 1000)));
    f.push_back(Switch("TelcoEnable", 44, 0));
    // The field covers bytes 45 to 89, so at most 44 characters fit before the terminator.
    f.push_back(DialText("LastNumber", 45, 45));
    f.push_back(Switch("RXReduction", 90, 0));
    f.push_back(
        NumberField("RXBoostLevel", 91, FieldKind::U8, 0, ValueRule::OneOf({0, 3, 6, 9, 12})));
    f.push_back(Switch("RXBoostEnable", 92, 0));
    f.push_back(NumberField("AutoAnswerRings", 93, FieldKind::U8, 2, ValueRule::OneOf({2, 4})));
    f.push_back(NumberField("RingerSel", 94, FieldKind::U8, 1, ValueRule::Range(1, 3)));
    f.push_back(NumberField("RingerLvl", 95, FieldKind::S16, 0, ValueRule::Range(-1200, 400)));
    f.push_back(DialText("LocalNumber", 97, 17));
    f.push_back(Switch("Sonvexa", 114, 1));
    // Two bytes the server keeps, defaults and sends back without reading them.
    f.push_back(Switch("Reserved115", 115, 1));
    f.push_back(NumberField("Reserved116", 116, FieldKind::U8, 6, ValueRule::Range(6, 15)));
    f.push_back(Switch("AudibleConnect", 117, 1));
    f.push_back(Switch("LevelControl", 118, 1));
    f.push_back(Switch("TEC", 119, 1));
    f.push_back(Switch("RingerEn", 120, 1));
    f.push_back(Switch("TNLP", 121, 1));
    FieldSpec dtmf = NumberField("DTMFLevel", 122, FieldKind::S16, 0, ValueRule::Range(-1400, 0));
    dtmf.validByDevice = {{blocks::kDeviceQ45, ValueRule::Range(-6500, 0)}};
    f.push_back(dtmf);
    return record;
}

bool DialFieldValid(const std::uint8_t* record, std::size_t offset, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(record + offset);
    // This test must come first, since the dial rule reads a C string. With no zero byte inside
    // the field, strnlen returns size, and reading on would run into the next field.
    if (strnlen(text, size) >= size) return false;
    return IsValidDialString(text);
}

}  // namespace

const rows::RecordDescriptor& TelcoRxSettingsDescriptor() {
    static const rows::RecordDescriptor record = MakeDescriptor();
    return record;
}

void InitTelcoRxSettings(std::uint8_t* record) {
    rows::RecordCodec(TelcoRxSettingsDescriptor()).Init(record, 0, 0);
}

bool IsValidTelcoRxSettings(const std::uint8_t* record, std::uint8_t deviceType) {
    if (!rows::RecordCodec(TelcoRxSettingsDescriptor()).IsValid(record, deviceType)) return false;
    // These offsets and sizes repeat the LastNumber and LocalNumber entries of the table, so
    // moving or resizing either field means changing both places.
    return DialFieldValid(record, 45, 45) && DialFieldValid(record, 97, 17);
}

void SwapTelcoRxSettings(std::uint8_t* record) {
    rows::RecordCodec(TelcoRxSettingsDescriptor()).Swap(record);
}
