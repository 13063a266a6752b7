/*
 * Supplies the fields that USB input records have in common and a check that works on any
 * descriptor containing them, then uses both for the plain 86-byte record. The codec does the
 * filling, range checking and swapping from the descriptor, which is built once on first use.
 */
#include "server/blocks/UsbInSettings.h"

#include <cstring>

#include "server/model/records/ValueRules.h"
#include "server/rows/RecordCodec.h"

using rows::FieldKind;
using rows::FieldSpec;
using rows::ValueRule;

// The common fields end at byte 86 (41 + 45), so a longer record has to place its own fields from
// there on.
std::vector<FieldSpec> UsbInSettingsFields(std::size_t size, std::int64_t gain) {
    std::vector<FieldSpec> f;
    const auto bytes = static_cast<std::int64_t>(size);
    // The size is both the default and the one accepted value.
    f.push_back(
        rows::NumberField("Size", 0, FieldKind::U32, bytes, ValueRule::Range(bytes, bytes)));
    f.push_back(rows::LabelField("Usb RX"));
    f.push_back(rows::NumberField("Gain", 37, FieldKind::S16, gain, ValueRule::Range(-3000, 1200)));
    f.push_back(rows::NumberField("Mute", 39, FieldKind::U8, 0, ValueRule::Range(0, 1)));
    f.push_back(rows::NumberField("TelcoEnable", 40, FieldKind::U8, 0, ValueRule::Range(0, 1)));
    // Its terminator is checked by the codec, its characters by the dial rule below.
    f.push_back(rows::TextField("LastNumber", 41, 45));
    return f;
}

bool IsValidUsbInRecord(const rows::RecordDescriptor& descriptor, const std::uint8_t* record) {
    // The codec goes first because it proves the text is terminated before the text is read for
    // the dial rule.
    if (!rows::RecordCodec(descriptor).IsValid(record, 0)) return false;
    const std::string number = rows::RecordCodec::ReadText(*descriptor.Find("LastNumber"), record);
    return IsValidDialString(number.c_str());
}

namespace {

rows::RecordDescriptor MakeDescriptor() {
    return rows::RecordDescriptor{"UsbInSettings", kUsbInSettingsSize,
                                  UsbInSettingsFields(kUsbInSettingsSize, 0)};
}

}  // namespace

const rows::RecordDescriptor& UsbInSettingsDescriptor() {
    static const rows::RecordDescriptor record = MakeDescriptor();
    return record;
}

void InitUsbInSettings(std::uint8_t* record) {
    rows::RecordCodec(UsbInSettingsDescriptor()).Init(record, 0, 0);
}

bool IsValidUsbInSettings(const std::uint8_t* record) {
    return IsValidUsbInRecord(UsbInSettingsDescriptor(), record);
}

void SwapUsbInSettings(std::uint8_t* record) {
    rows::RecordCodec(UsbInSettingsDescriptor()).Swap(record);
}
