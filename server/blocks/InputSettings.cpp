#include "server/blocks/InputSettings.h"

#include "server/blocks/BlockNumbering.h"
#include "server/blocks/LineSettingsFields.h"
#include "server/blocks/RecordCodec.h"

namespace {

blocks::RecordDescriptor MakeDescriptor() {
    blocks::RecordDescriptor record = blocks::LineSettingsFields("InputSettings", "Line Input %d");
    blocks::FieldSpec stereo;
    stereo.name = "StereoMix";
    stereo.offset = 114;
    stereo.kind = blocks::FieldKind::U8;
    stereo.valid = blocks::ValueRule::Range(0, 1);
    record.fields.push_back(stereo);
    return record;
}

}  // namespace

const blocks::RecordDescriptor& InputSettingsDescriptor() {
    static const blocks::RecordDescriptor record = MakeDescriptor();
    return record;
}

void InitInputSettings(std::uint8_t* record, std::uint8_t deviceType, int channel) {
    if (record == nullptr) return;
    const blocks::RecordDescriptor& descriptor = InputSettingsDescriptor();
    blocks::RecordCodec(descriptor).Init(record, deviceType, channel);
    // Both defaults depend on the model and the channel together.
    blocks::RecordCodec::Write(*descriptor.Find("DeviceType"), record,
                               blocks::LineDeviceTypeDefault(deviceType, channel));
    blocks::RecordCodec::Write(*descriptor.Find("StereoMix"), record,
                               deviceType != blocks::kDeviceQ45 && channel == 1 ? 1 : 0);
}

bool IsValidInputSettings(const std::uint8_t* record, std::uint8_t deviceType) {
    return blocks::RecordCodec(InputSettingsDescriptor()).IsValid(record, deviceType);
}

void SwapInputSettings(std::uint8_t* record) {
    blocks::RecordCodec(InputSettingsDescriptor()).Swap(record);
}
