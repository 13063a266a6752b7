/*
 * Describes, fills and checks a camera preset's record. The descriptor holds the layout and the
 * defaults common to both control modes; what depends on the mode is added around the codec's own
 * work.
 */
#include "server/blocks/CamPresetSettings.h"

#include "server/blocks/CameraRanges.h"
#include "server/rows/RecordCodec.h"

using rows::FieldKind;
using rows::FieldSpec;

namespace {

FieldSpec Number(const char* name, std::size_t offset, FieldKind kind, std::int64_t value) {
    FieldSpec field;
    field.name = name;
    field.offset = offset;
    field.kind = kind;
    field.defaultValue = value;
    // Keeps the number little-endian, as the record is in memory.
    field.swapped = false;
    return field;
}

rows::RecordDescriptor MakeDescriptor() {
    rows::RecordDescriptor record{"CamPresetSettings", kCamPresetSettingsSize, {}};
    auto& f = record.fields;
    f.push_back(Number("CamChannel", 0, FieldKind::U8, 1));
    f.push_back(Number("PanPos", 1, FieldKind::S16, 0));
    f.push_back(Number("TiltPos", 3, FieldKind::S16, 0));
    f.push_back(Number("ZoomPos", 5, FieldKind::S16, 6500));
    // The fields are packed without gaps: the name starts at 7 and its 17 bytes end the record at
    // 24. The positions lie at odd offsets, so read them through the codec, not through a cast
    // pointer.
    FieldSpec name = rows::TextField("Name", 7, 17);
    name.labelRule = true;
    f.push_back(name);
    return record;
}

}  // namespace

const rows::RecordDescriptor& CamPresetSettingsDescriptor() {
    static const rows::RecordDescriptor record = MakeDescriptor();
    return record;
}

void InitCamPresetSettings(std::uint8_t* record, int controlMode) {
    const rows::RecordDescriptor& descriptor = CamPresetSettingsDescriptor();
    rows::RecordCodec(descriptor).Init(record, 0, 0);
    // Must follow Init, which sets 6500. Mode 1 allows zoom only up to 4750, so a fresh record
    // would otherwise fail its own check.
    rows::RecordCodec::Write(*descriptor.Find("ZoomPos"), record, controlMode == 0 ? 6500 : 4750);
}

bool IsValidCamPresetSettings(const std::uint8_t* record, int controlMode) {
    const blocks::CameraRanges* ranges = blocks::CameraRangesFor(controlMode);
    if (ranges == nullptr || record == nullptr) return false;
    const rows::RecordDescriptor& descriptor = CamPresetSettingsDescriptor();
    if (!rows::RecordCodec(descriptor).IsValid(record, 0)) return false;
    // Find's result is used untested, so the names asked for must match those in MakeDescriptor.
    auto value = [&](const char* name) {
        return rows::RecordCodec::Read(*descriptor.Find(name), record);
    };
    // A tilt of 5000 passes in mode 1 (-3000 to 9000) but not in mode 0 (-2500 to 2500).
    return ranges->channel.Accepts(value("CamChannel")) && ranges->pan.Accepts(value("PanPos")) &&
           ranges->tilt.Accepts(value("TiltPos")) && ranges->zoom.Accepts(value("ZoomPos"));
}
