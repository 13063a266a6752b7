/*
 * Describes the line input record and gives it its start values, range check and byte swap. The
 * layout is the one shared with line outputs, plus StereoMix in the last byte. Start values come
 * in two steps: the codec's field defaults, then two values written over them.
 */
#include "server/blocks/InputSettings.h"

#include "server/blocks/BlockNumbering.h"
#include "server/blocks/LineSettingsFields.h"
#include "server/rows/RecordCodec.h"

namespace {

rows::RecordDescriptor MakeDescriptor() {
    rows::RecordDescriptor record = blocks::LineSettingsFields("InputSettings", "Line Input %d");
    rows::FieldSpec stereo;
    stereo.name = "StereoMix";
    stereo.offset = 114;
    stereo.kind = rows::FieldKind::U8;
    stereo.valid = rows::ValueRule::Range(0, 1);
    record.fields.push_back(stereo);
    return record;
}

}  // namespace

const rows::RecordDescriptor& InputSettingsDescriptor() {
    static const rows::RecordDescriptor record = MakeDescriptor();
    return record;
}

void InitInputSettings(std::uint8_t* record, std::uint8_t deviceType, int channel) {
    if (record == nullptr) return;
    const rows::RecordDescriptor& descriptor = InputSettingsDescriptor();
    // Init has to run first, since it fills in the plain defaults and would undo the writes below.
    // The DeviceType write is needed on models other than the Q45: the field's own default of 0
    // lies outside the 1 to 4 allowed there.
    rows::RecordCodec(descriptor).Init(record, deviceType, channel);
    // Both defaults depend on the model and the channel together.
    rows::RecordCodec::Write(*descriptor.Find("DeviceType"), record,
                             blocks::LineDeviceTypeDefault(deviceType, channel));
    // A Q47 gets 1 for channel 1 and 0 for channel 2; a Q45 gets 0 for both.
    rows::RecordCodec::Write(*descriptor.Find("StereoMix"), record,
                             deviceType != blocks::kDeviceQ45 && channel == 1 ? 1 : 0);
}

bool IsValidInputSettings(const std::uint8_t* record, std::uint8_t deviceType) {
    return rows::RecordCodec(InputSettingsDescriptor()).IsValid(record, deviceType);
}

void SwapInputSettings(std::uint8_t* record) {
    rows::RecordCodec(InputSettingsDescriptor()).Swap(record);
}
