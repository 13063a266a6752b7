/*
 * Describes a 41-byte record as a table of fields and hands that table to a codec for defaults,
 * checking and byte swapping. The table is built on first use and shared afterwards. The caller
 * owns the buffer, which must hold the whole record.
 */
#include "server/blocks/TelcoTxSettings.h"

#include "server/blocks/BlockNumbering.h"
#include "server/rows/RecordCodec.h"

using rows::FieldKind;
using rows::FieldSpec;
using rows::ValueRule;

namespace {

rows::RecordDescriptor MakeDescriptor() {
    // Gain fills bytes 37 and 38, Mute byte 39 and NOM byte 40, which ends the record at 41. The
    // device type passed to the check selects between the two gain ranges.
    FieldSpec gain{.name = "Gain",
                   .offset = 37,
                   .kind = FieldKind::S16,
                   .valid = ValueRule::Range(-1400, 1800),
                   .validByDevice = {{blocks::kDeviceQ45, ValueRule::Range(-6500, 2000)}}};
    return {
        "TelcoTxSettings",
        kTelcoTxSettingsSize,
        {
            {.name = "Size",
             .offset = 0,
             .kind = FieldKind::U32,
             .defaultValue = 41,
             .valid = ValueRule::Range(41, 41)},
            rows::LabelField("Telco TX"),
            gain,
            {.name = "Mute", .offset = 39, .kind = FieldKind::U8, .valid = ValueRule::Range(0, 1)},
            {.name = "NOM",
             .offset = 40,
             .kind = FieldKind::U8,
             .defaultValue = 1,
             .valid = ValueRule::Range(0, 1)},
        }};
}

}  // namespace

const rows::RecordDescriptor& TelcoTxSettingsDescriptor() {
    static const rows::RecordDescriptor record = MakeDescriptor();
    return record;
}

void InitTelcoTxSettings(std::uint8_t* record) {
    rows::RecordCodec(TelcoTxSettingsDescriptor()).Init(record, 0, 0);
}

bool IsValidTelcoTxSettings(const std::uint8_t* record, std::uint8_t deviceType) {
    return rows::RecordCodec(TelcoTxSettingsDescriptor()).IsValid(record, deviceType);
}

void SwapTelcoTxSettings(std::uint8_t* record) {
    rows::RecordCodec(TelcoTxSettingsDescriptor()).Swap(record);
}
