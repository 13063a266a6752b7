/*
 * Describes the line output record, the shared line fields plus NOM in the last byte, and gives it
 * its start values, check and byte swap. Channel 2 of a Nimbra is treated apart in two places: it
 * starts with other equaliser values and has its own gain range. That range depends on the
 * channel, which the descriptor's rules by model cannot express, so it is tested in code.
 */
#include "server/blocks/OutputSettings.h"

#include <string>

#include "server/blocks/BlockNumbering.h"
#include "server/blocks/LineSettingsFields.h"
#include "server/rows/RecordCodec.h"

namespace {

rows::RecordDescriptor MakeDescriptor() {
    rows::RecordDescriptor record = blocks::LineSettingsFields("OutputSettings", "Output %d");
    rows::FieldSpec nom;
    nom.name = "NOM";
    nom.offset = 114;
    nom.kind = rows::FieldKind::U8;
    nom.defaultValue = 1;
    nom.valid = rows::ValueRule::Range(0, 1);
    record.fields.push_back(nom);
    return record;
}

bool IsNimbraSpeaker(int channel, std::uint8_t deviceType) {
    return deviceType == blocks::kDeviceNimbra && channel == 2;
}

}  // namespace

const rows::RecordDescriptor& OutputSettingsDescriptor() {
    static const rows::RecordDescriptor record = MakeDescriptor();
    return record;
}

void InitOutputSettings(std::uint8_t* record, std::uint8_t deviceType, int channel) {
    if (record == nullptr) return;
    const rows::RecordDescriptor& descriptor = OutputSettingsDescriptor();
    rows::RecordCodec(descriptor).Init(record, deviceType, channel);
    rows::RecordCodec::Write(*descriptor.Find("DeviceType"), record,
                             blocks::LineDeviceTypeDefault(deviceType, channel));
    // These writes must follow Init, which sets both bands to 0. The values lie within the bands'
    // limits of -1200 to 1200.
    if (IsNimbraSpeaker(channel, deviceType)) {
        rows::RecordCodec::Write(*descriptor.Find("EQHigh"), record, 600);
        rows::RecordCodec::Write(*descriptor.Find("EQLow"), record, -600);
    }
}

bool IsValidOutputSettings(int channel, const std::uint8_t* record, std::uint8_t deviceType) {
    if (record == nullptr) return false;
    const bool knownModel = deviceType == blocks::kDeviceQ47 || deviceType == blocks::kDeviceQ45 ||
                            deviceType == blocks::kDeviceNimbra;
    // The fields are checked one by one here, not by the codec's IsValid, so that single fields
    // can be skipped or given another rule.
    for (const rows::FieldSpec& field : OutputSettingsDescriptor().fields) {
        const std::string name = field.name;
        if (name == "Gain" || name == "DeviceType") {
            // For any other device type, such as 0, the gain and DeviceType are left unchecked,
            // while the remaining fields still have to pass.
            if (!knownModel) continue;
            if (name == "Gain" && IsNimbraSpeaker(channel, deviceType)) {
                const std::int64_t gain = rows::RecordCodec::Read(field, record);
                // A gain of -2500 passes here but fails on channel 1 of the same unit, whose lower
                // limit is -1400; 1500 fails here and passes there.
                if (gain < -3000 || gain > 1200) return false;
                continue;
            }
        }
        if (!rows::RecordCodec::FieldValid(field, record, deviceType)) return false;
    }
    return true;
}

void SwapOutputSettings(std::uint8_t* record) {
    rows::RecordCodec(OutputSettingsDescriptor()).Swap(record);
}
