#include "server/blocks/CamPresetSettings.h"

#include "server/blocks/CameraRanges.h"
#include "server/blocks/RecordCodec.h"

using blocks::FieldKind;
using blocks::FieldSpec;

namespace {

FieldSpec Number(const char* name, std::size_t offset, FieldKind kind, std::int64_t value) {
    FieldSpec field;
    field.name = name;
    field.offset = offset;
    field.kind = kind;
    field.defaultValue = value;
    field.swapped = false;
    return field;
}

blocks::RecordDescriptor MakeDescriptor() {
    blocks::RecordDescriptor record{"CamPresetSettings", kCamPresetSettingsSize, {}};
    auto& f = record.fields;
    f.push_back(Number("CamChannel", 0, FieldKind::U8, 1));
    f.push_back(Number("PanPos", 1, FieldKind::S16, 0));
    f.push_back(Number("TiltPos", 3, FieldKind::S16, 0));
    f.push_back(Number("ZoomPos", 5, FieldKind::S16, 6500));
    FieldSpec name = blocks::TextField("Name", 7, 17);
    name.labelRule = true;
    f.push_back(name);
    return record;
}

}  // namespace

const blocks::RecordDescriptor& CamPresetSettingsDescriptor() {
    static const blocks::RecordDescriptor record = MakeDescriptor();
    return record;
}

void InitCamPresetSettings(std::uint8_t* record, int controlMode) {
    const blocks::RecordDescriptor& descriptor = CamPresetSettingsDescriptor();
    blocks::RecordCodec(descriptor).Init(record, 0, 0);
    blocks::RecordCodec::Write(*descriptor.Find("ZoomPos"), record, controlMode == 0 ? 6500 : 4750);
}

bool IsValidCamPresetSettings(const std::uint8_t* record, int controlMode) {
    const blocks::CameraRanges* ranges = blocks::CameraRangesFor(controlMode);
    if (ranges == nullptr || record == nullptr) return false;
    const blocks::RecordDescriptor& descriptor = CamPresetSettingsDescriptor();
    if (!blocks::RecordCodec(descriptor).IsValid(record, 0)) return false;
    auto value = [&](const char* name) {
        return blocks::RecordCodec::Read(*descriptor.Find(name), record);
    };
    return ranges->channel.Accepts(value("CamChannel")) && ranges->pan.Accepts(value("PanPos")) &&
           ranges->tilt.Accepts(value("TiltPos")) && ranges->zoom.Accepts(value("ZoomPos"));
}
