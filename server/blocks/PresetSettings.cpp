#include "server/blocks/PresetSettings.h"

#include "server/blocks/RecordCodec.h"

using blocks::FieldKind;
using blocks::FieldSpec;
using blocks::ValueRule;

namespace {

blocks::RecordDescriptor MakeDescriptor() {
    blocks::RecordDescriptor record{"PresetSettings", kPresetSettingsSize, {}};
    auto& f = record.fields;
    FieldSpec size;
    size.name = "Size";
    size.offset = 0;
    size.kind = FieldKind::U32;
    size.defaultValue = kPresetSettingsSize;
    size.valid = ValueRule::Range(55, 1000);
    f.push_back(size);
    FieldSpec name = blocks::TextField("Name", 4, kPresetNameSize);
    name.labelRule = true;
    f.push_back(name);
    FieldSpec rowBytes;
    rowBytes.name = "RowBytes";
    rowBytes.offset = 21;
    rowBytes.kind = FieldKind::S16;
    rowBytes.unchecked = true;
    f.push_back(rowBytes);
    FieldSpec description;
    description.name = "Description";
    description.offset = 23;
    description.kind = FieldKind::Text;
    description.textSize = kPresetDescriptionSize;
    description.unchecked = true;
    f.push_back(description);
    return record;
}

}  // namespace

const blocks::RecordDescriptor& PresetSettingsDescriptor() {
    static const blocks::RecordDescriptor record = MakeDescriptor();
    return record;
}

void InitPresetSettings(std::uint8_t* record) {
    blocks::RecordCodec(PresetSettingsDescriptor()).Init(record, 0, 0);
}

bool IsValidPresetSettings(const std::uint8_t* record) {
    return blocks::RecordCodec(PresetSettingsDescriptor()).IsValid(record, 0);
}

void SwapPresetSettings(std::uint8_t* record) {
    blocks::RecordCodec(PresetSettingsDescriptor()).Swap(record);
}
