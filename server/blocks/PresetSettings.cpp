/*
 * Describes the preset header as a table of fields and lets RecordCodec fill, check and byte-swap
 * a raw record from that table. The three record functions share one descriptor, so a change to a
 * field reaches them together.
 */
#include "server/blocks/PresetSettings.h"

#include "server/rows/RecordCodec.h"

using rows::FieldKind;
using rows::FieldSpec;
using rows::ValueRule;

namespace {

rows::RecordDescriptor MakeDescriptor() {
    rows::RecordDescriptor record{"PresetSettings", kPresetSettingsSize, {}};
    auto& f = record.fields;
    FieldSpec size;
    size.name = "Size";
    size.offset = 0;
    size.kind = FieldKind::U32;
    size.defaultValue = kPresetSettingsSize;
    // A size above the default 55 is accepted, up to 1000.
    size.valid = ValueRule::Range(55, 1000);
    f.push_back(size);
    FieldSpec name = rows::TextField("Name", 4, kPresetNameSize);
    name.labelRule = true;
    f.push_back(name);
    FieldSpec rowBytes;
    rowBytes.name = "RowBytes";
    // 4 + 17 ends the name at 21; two bytes here and 32 of description from 23 make 55.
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

const rows::RecordDescriptor& PresetSettingsDescriptor() {
    // Built on first use; a function-local static is initialised once even with several threads.
    static const rows::RecordDescriptor record = MakeDescriptor();
    return record;
}

void InitPresetSettings(std::uint8_t* record) {
    rows::RecordCodec(PresetSettingsDescriptor()).Init(record, 0, 0);
}

bool IsValidPresetSettings(const std::uint8_t* record) {
    return rows::RecordCodec(PresetSettingsDescriptor()).IsValid(record, 0);
}

void SwapPresetSettings(std::uint8_t* record) {
    rows::RecordCodec(PresetSettingsDescriptor()).Swap(record);
}
