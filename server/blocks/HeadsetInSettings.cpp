/*
 * Describes the headset input record once and runs start values, checks and byte swapping from
 * that description through a RecordCodec. The shared headset fields come first, and three one-byte
 * fields complete the 43 bytes. The checks expect host order, so a received record is swapped
 * before it is checked.
 */
#include "server/blocks/HeadsetInSettings.h"

#include "server/blocks/HeadsetFields.h"
#include "server/rows/RecordCodec.h"

using rows::FieldKind;
using rows::NumberField;
using rows::ValueRule;

namespace {

rows::RecordDescriptor MakeDescriptor() {
    rows::RecordDescriptor record{"HeadsetInSettings", kHeadsetInSettingsSize, {}};
    blocks::AddHeadsetFields(record, "Headset RX");
    auto& f = record.fields;
    f.push_back(NumberField("LevelControl", 40, FieldKind::U8, 1, ValueRule::Any()));
    f.push_back(NumberField("TLEC", 41, FieldKind::U8, 1, ValueRule::Range(0, 1)));
    f.push_back(NumberField("TNLP", 42, FieldKind::U8, 1, ValueRule::Range(0, 1)));
    return record;
}

}  // namespace

const rows::RecordDescriptor& HeadsetInSettingsDescriptor() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const rows::RecordDescriptor record = MakeDescriptor();
    return record;
}

void InitHeadsetInSettings(std::uint8_t* record) {
    // No default set up here varies by model or channel, so zeros serve for both.
    rows::RecordCodec(HeadsetInSettingsDescriptor()).Init(record, 0, 0);
}

bool IsValidHeadsetInSettings(const std::uint8_t* record, std::uint8_t deviceType) {
    return rows::RecordCodec(HeadsetInSettingsDescriptor()).IsValid(record, deviceType);
}

void SwapHeadsetInSettings(std::uint8_t* record) {
    rows::RecordCodec(HeadsetInSettingsDescriptor()).Swap(record);
}
