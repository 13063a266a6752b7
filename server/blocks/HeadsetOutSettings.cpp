#include "server/blocks/HeadsetOutSettings.h"

#include "server/blocks/HeadsetFields.h"
#include "server/blocks/RecordCodec.h"

using blocks::FieldKind;
using blocks::NumberField;
using blocks::ValueRule;

namespace {

blocks::RecordDescriptor MakeDescriptor() {
    blocks::RecordDescriptor record{"HeadsetOutSettings", kHeadsetOutSettingsSize, {}};
    blocks::AddHeadsetFields(record, "Headset TX");
    record.fields.push_back(NumberField("NOM", 40, FieldKind::U8, 1, ValueRule::Range(0, 1)));
    return record;
}

}  // namespace

const blocks::RecordDescriptor& HeadsetOutSettingsDescriptor() {
    static const blocks::RecordDescriptor record = MakeDescriptor();
    return record;
}

void InitHeadsetOutSettings(std::uint8_t* record) {
    blocks::RecordCodec(HeadsetOutSettingsDescriptor()).Init(record, 0, 0);
}

bool IsValidHeadsetOutSettings(const std::uint8_t* record, std::uint8_t deviceType) {
    return blocks::RecordCodec(HeadsetOutSettingsDescriptor()).IsValid(record, deviceType);
}

void SwapHeadsetOutSettings(std::uint8_t* record) {
    blocks::RecordCodec(HeadsetOutSettingsDescriptor()).Swap(record);
}
