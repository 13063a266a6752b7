#include "server/blocks/MicSettings.h"

#include "server/blocks/BlockNumbering.h"
#include "server/rows/RecordCodec.h"

using rows::FieldKind;
using rows::FieldSpec;
using rows::NumberField;
using rows::ValueRule;

namespace {

const rows::ValueRule kOnOff = rows::ValueRule::Range(0, 1);

rows::RecordDescriptor MakeDescriptor() {
    rows::RecordDescriptor record{"MicSettings", kMicSettingsSize, {}};
    auto& f = record.fields;
    f.push_back(
        rows::NumberField("Size", 0, rows::FieldKind::U32, 136, rows::ValueRule::Range(136, 136)));
    f.push_back(rows::LabelField("Mic Input %d"));
    rows::FieldSpec gain =
        rows::NumberField("Gain", 37, rows::FieldKind::S16, 0, rows::ValueRule::Range(-1400, 1800));
    gain.validByDevice = {{blocks::kDeviceQ45, rows::ValueRule::Range(-6500, 2000)}};
    f.push_back(gain);
    f.push_back(rows::NumberField("Mute", 39, rows::FieldKind::U8, 0, kOnOff));
    f.push_back(rows::FreeTextField("Manufacturer", 40, 33));
    f.push_back(rows::FreeTextField("Model", 73, 33));
    f.push_back(rows::NumberField("AGC", 106, rows::FieldKind::U8, 0, kOnOff));
    f.push_back(rows::NumberField("AEC", 107, rows::FieldKind::U8, 1, kOnOff));
    f.push_back(rows::NumberField("NCSel", 108, rows::FieldKind::U8, 1, kOnOff));
    rows::FieldSpec preset = rows::NumberField("CameraPreset", 109, rows::FieldKind::U8, 1,
                                               rows::ValueRule::Range(0, 10));
    preset.defaultForChannel = [](int channel) -> std::int64_t {
        return channel <= 10 ? static_cast<std::uint8_t>(channel) : 1;
    };
    f.push_back(preset);
    f.push_back(
        rows::NumberField("CoarseGain", 110, rows::FieldKind::U8, 8, rows::ValueRule::Range(0, 8)));
    f.push_back(rows::NumberField("PhantomPower", 111, rows::FieldKind::U8, 1, kOnOff));
    f.push_back(rows::NumberField("ChairmanMic", 112, rows::FieldKind::U8, 0, kOnOff));
    rows::FieldSpec nlp =
        rows::NumberField("NLP", 113, rows::FieldKind::U8, 1, rows::ValueRule::Range(0, 3));
    nlp.defaultByDevice = {{blocks::kDeviceNimbra, 2}};
    f.push_back(nlp);
    f.push_back(
        rows::NumberField("NC", 114, rows::FieldKind::U8, 6, rows::ValueRule::Range(6, 15)));
    f.push_back(rows::NumberField("SpeechLift", 115, rows::FieldKind::U8, 0, kOnOff));
    f.push_back(rows::NumberField("GatingMode", 116, rows::FieldKind::U16, 0,
                                  rows::ValueRule::Range(0, 3)));
    f.push_back(rows::NumberField("GateThreshold", 118, rows::FieldKind::U16, 15,
                                  rows::ValueRule::Range(0, 50)));
    f.push_back(rows::NumberField("OffAttenuation", 120, rows::FieldKind::U16, 1200,
                                  rows::ValueRule::Range(0, 6000)));
    f.push_back(
        rows::NumberField("DecayRate", 122, rows::FieldKind::U16, 2, rows::ValueRule::Range(1, 3)));
    f.push_back(rows::NumberField("HoldTime", 124, rows::FieldKind::U16, 30,
                                  rows::ValueRule::Range(10, 800)));
    f.push_back(rows::NumberField("SpeechLevel", 126, rows::FieldKind::S16, -6,
                                  rows::ValueRule::Range(-18, 0)));
    f.push_back(rows::NumberField("PAAdapt", 128, rows::FieldKind::U8, 0, kOnOff));
    f.push_back(rows::NumberField("PushToTalk", 129, rows::FieldKind::U8, 0, kOnOff));
    f.push_back(rows::NumberField("PushToTalkThreshold", 130, rows::FieldKind::S16, -9000,
                                  rows::ValueRule::Range(-10000, 0)));
    rows::FieldSpec device = rows::NumberField("DeviceType", 132, rows::FieldKind::U8, 0,
                                               rows::ValueRule::OneOf({0, 5}));
    device.validByDevice = {{blocks::kDeviceQ45, rows::ValueRule::OneOf({0, 5, 6})}};
    f.push_back(device);
    f.push_back(rows::NumberField("AdaptiveAmbient", 133, rows::FieldKind::U8, 1, kOnOff));
    f.push_back(rows::NumberField("AmbientLevel", 134, rows::FieldKind::S16, -3000,
                                  rows::ValueRule::Range(-8000, 0)));
    return record;
}

}  // namespace

const rows::RecordDescriptor& MicSettingsDescriptor() {
    static const rows::RecordDescriptor record = MakeDescriptor();
    return record;
}

void InitMicSettings(std::uint8_t* record, std::uint8_t deviceType, int channel) {
    rows::RecordCodec(MicSettingsDescriptor()).Init(record, deviceType, channel);
}

bool IsValidMicSettings(const std::uint8_t* record, std::uint8_t deviceType) {
    return rows::RecordCodec(MicSettingsDescriptor()).IsValid(record, deviceType);
}

void SwapMicSettings(std::uint8_t* record) {
    rows::RecordCodec(MicSettingsDescriptor()).Swap(record);
}
