/*
 * Lays out the microphone record field by field, with a default and a rule for each, and passes
 * that descriptor to RecordCodec for start values, checks and byte swapping. Most fields have one
 * default and one rule for all models; the exceptions are set on a local FieldSpec before it is
 * added. The descriptor is built once, on first use, and shared by all channels.
 */
#include "server/blocks/MicSettings.h"

#include "server/blocks/BlockNumbering.h"
#include "server/rows/RecordCodec.h"

using rows::FieldKind;
using rows::FieldSpec;
using rows::NumberField;
using rows::ValueRule;

namespace {

const ValueRule kOnOff = ValueRule::Range(0, 1);

rows::RecordDescriptor MakeDescriptor() {
    rows::RecordDescriptor record{"MicSettings", kMicSettingsSize, {}};
    auto& f = record.fields;
    // The number 136 stands here as well as in kMicSettingsSize; the two have to change together,
    // or new records would state the wrong size.
    f.push_back(NumberField("Size", 0, FieldKind::U32, 136, ValueRule::Range(136, 136)));
    f.push_back(rows::LabelField("Mic Input %d"));
    FieldSpec gain = NumberField("Gain", 37, FieldKind::S16, 0, ValueRule::Range(-1400, 1800));
    gain.validByDevice = {{blocks::kDeviceQ45, ValueRule::Range(-6500, 2000)}};
    f.push_back(gain);
    f.push_back(NumberField("Mute", 39, FieldKind::U8, 0, kOnOff));
    f.push_back(rows::FreeTextField("Manufacturer", 40, 33));
    f.push_back(rows::FreeTextField("Model", 73, 33));
    f.push_back(NumberField("AGC", 106, FieldKind::U8, 0, kOnOff));
    f.push_back(NumberField("AEC", 107, FieldKind::U8, 1, kOnOff));
    f.push_back(NumberField("NCSel", 108, FieldKind::U8, 1, kOnOff));
    FieldSpec preset = NumberField("CameraPreset", 109, FieldKind::U8, 1, ValueRule::Range(0, 10));
    // Channels up to 10 start on the preset of the same number and later ones on preset 1, because
    // the field accepts at most 10: channel 7 gives 7, channel 12 gives 1.
    preset.defaultForChannel = [](int channel) -> std::int64_t {
        return channel <= 10 ? static_cast<std::uint8_t>(channel) : 1;
    };
    f.push_back(preset);
    f.push_back(NumberField("CoarseGain", 110, FieldKind::U8, 8, ValueRule::Range(0, 8)));
    f.push_back(NumberField("PhantomPower", 111, FieldKind::U8, 1, kOnOff));
    f.push_back(NumberField("ChairmanMic", 112, FieldKind::U8, 0, kOnOff));
    FieldSpec nlp = NumberField("NLP", 113, FieldKind::U8, 1, ValueRule::Range(0, 3));
    // Only the start value differs on a Nimbra, 2 in place of 1; the range of 0 to 3 holds for it
    // as well.
    nlp.defaultByDevice = {{blocks::kDeviceNimbra, 2}};
    f.push_back(nlp);
    f.push_back(NumberField("NC", 114, FieldKind::U8, 6, ValueRule::Range(6, 15)));
    f.push_back(NumberField("SpeechLift", 115, FieldKind::U8, 0, kOnOff));
    f.push_back(NumberField("GatingMode", 116, FieldKind::U16, 0, ValueRule::Range(0, 3)));
    f.push_back(NumberField("GateThreshold", 118, FieldKind::U16, 15, ValueRule::Range(0, 50)));
    f.push_back(
        NumberField("OffAttenuation", 120, FieldKind::U16, 1200, ValueRule::Range(0, 6000)));
    f.push_back(NumberField("DecayRate", 122, FieldKind::U16, 2, ValueRule::Range(1, 3)));
    f.push_back(NumberField("HoldTime", 124, FieldKind::U16, 30, ValueRule::Range(10, 800)));
    // The field is signed because its range lies at or below 0; the same goes for
    // PushToTalkThreshold and AmbientLevel.
    f.push_back(NumberField("SpeechLevel", 126, FieldKind::S16, -6, ValueRule::Range(-18, 0)));
    f.push_back(NumberField("PAAdapt", 128, FieldKind::U8, 0, kOnOff));
    f.push_back(NumberField("PushToTalk", 129, FieldKind::U8, 0, kOnOff));
    f.push_back(NumberField("PushToTalkThreshold", 130, FieldKind::S16, -9000,
                            ValueRule::Range(-10000, 0)));
    // A set, not a range: 1 to 4 are refused on every model, and 6 passes only on a Q45.
    FieldSpec device = NumberField("DeviceType", 132, FieldKind::U8, 0, ValueRule::OneOf({0, 5}));
    device.validByDevice = {{blocks::kDeviceQ45, ValueRule::OneOf({0, 5, 6})}};
    f.push_back(device);
    f.push_back(NumberField("AdaptiveAmbient", 133, FieldKind::U8, 1, kOnOff));
    // Two bytes at 134 fill the record exactly to its 136 bytes, so a field added after this one
    // needs a larger record size.
    f.push_back(
        NumberField("AmbientLevel", 134, FieldKind::S16, -3000, ValueRule::Range(-8000, 0)));
    return record;
}

}  // namespace

const rows::RecordDescriptor& MicSettingsDescriptor() {
    static const rows::RecordDescriptor record = MakeDescriptor();
    return record;
}

void InitMicSettings(std::uint8_t* record, std::uint8_t deviceType, int channel) {
    // Both arguments count here: the model selects the NLP default and the channel the camera
    // preset. Channel 3 of a Nimbra starts with NLP 2 and preset 3.
    rows::RecordCodec(MicSettingsDescriptor()).Init(record, deviceType, channel);
}

bool IsValidMicSettings(const std::uint8_t* record, std::uint8_t deviceType) {
    return rows::RecordCodec(MicSettingsDescriptor()).IsValid(record, deviceType);
}

void SwapMicSettings(std::uint8_t* record) {
    rows::RecordCodec(MicSettingsDescriptor()).Swap(record);
}
