#include "server/blocks/HeadsetInSettings.h"

#include "server/blocks/HeadsetFields.h"
#include "server/blocks/RecordCodec.h"

using blocks::FieldKind;
using blocks::NumberField;
using blocks::ValueRule;

namespace {

blocks::RecordDescriptor MakeDescriptor() {
    blocks::RecordDescriptor record{"HeadsetInSettings", kHeadsetInSettingsSize, {}};
    blocks::AddHeadsetFields(record, "Headset RX");
    auto& f = record.fields;
    f.push_back(NumberField("LevelControl", 40, FieldKind::U8, 1, ValueRule::Any()));
    f.push_back(NumberField("TLEC", 41, FieldKind::U8, 1, ValueRule::Range(0, 1)));
    f.push_back(NumberField("TNLP", 42, FieldKind::U8, 1, ValueRule::Range(0, 1)));
    return record;
}

}  // namespace

const blocks::RecordDescriptor& HeadsetInSettingsDescriptor() {
    static const blocks::RecordDescriptor record = MakeDescriptor();
    return record;
}

void InitHeadsetInSettings(std::uint8_t* record) {
    blocks::RecordCodec(HeadsetInSettingsDescriptor()).Init(record, 0, 0);
}

bool IsValidHeadsetInSettings(const std::uint8_t* record, std::uint8_t deviceType) {
    return blocks::RecordCodec(HeadsetInSettingsDescriptor()).IsValid(record, deviceType);
}

void SwapHeadsetInSettings(std::uint8_t* record) {
    blocks::RecordCodec(HeadsetInSettingsDescriptor()).Swap(record);
}
