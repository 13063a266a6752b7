/*
 * Holds the headset output's record layout, with its start values, range check and byte swap all
 * driven by one descriptor through RecordCodec. After the shared headset fields the record has
 * only NOM, at offset 40, which brings it to 41 bytes.
 */
#include "server/blocks/HeadsetOutSettings.h"

#include "server/blocks/HeadsetFields.h"
#include "server/rows/RecordCodec.h"

using rows::FieldKind;
using rows::NumberField;
using rows::ValueRule;

namespace {

rows::RecordDescriptor MakeDescriptor() {
    rows::RecordDescriptor record{"HeadsetOutSettings", kHeadsetOutSettingsSize, {}};
    blocks::AddHeadsetFields(record, "Headset TX");
    record.fields.push_back(NumberField("NOM", 40, FieldKind::U8, 1, ValueRule::Range(0, 1)));
    return record;
}

}  // namespace

const rows::RecordDescriptor& HeadsetOutSettingsDescriptor() {
    static const rows::RecordDescriptor record = MakeDescriptor();
    return record;
}

void InitHeadsetOutSettings(std::uint8_t* record) {
    rows::RecordCodec(HeadsetOutSettingsDescriptor()).Init(record, 0, 0);
}

// The model matters only to the gain: 1900 passes for a Q45, while other types are held to 1800.
bool IsValidHeadsetOutSettings(const std::uint8_t* record, std::uint8_t deviceType) {
    return rows::RecordCodec(HeadsetOutSettingsDescriptor()).IsValid(record, deviceType);
}

void SwapHeadsetOutSettings(std::uint8_t* record) {
    rows::RecordCodec(HeadsetOutSettingsDescriptor()).Swap(record);
}
