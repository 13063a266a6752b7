/*
 * Describes one equaliser filter's record and fills, checks and byte-swaps it through the codec.
 * The three functions share one descriptor, so a changed field or range reaches them all.
 */
#include "server/blocks/FilterSettings.h"

#include "server/blocks/BlockNumbering.h"
#include "server/rows/RecordCodec.h"

using rows::FieldKind;
using rows::ValueRule;

// Frequency and gain are held in hundredths: 20 Hz is 2000 and 15 dB is 1500. A frequency of 0
// passes, 1999 does not.
const rows::RecordDescriptor& FilterSettingsDescriptor() {
    // The owner group stands where other records take the device type.
    static const rows::RecordDescriptor record{
        "FilterSettings",
        kFilterSettingsSize,
        {
            {.name = "Frequency",
             .offset = 0,
             .kind = FieldKind::U32,
             .valid = ValueRule::RangeOrZero(2000, 2000000)},
            {.name = "GainSlope",
             .offset = 4,
             .kind = FieldKind::S16,
             .valid = ValueRule::Range(-1500, 1500)},
            {.name = "Bandwidth",
             .offset = 6,
             .kind = FieldKind::U16,
             .valid = ValueRule::RangeOrZero(5, 500)},
            {.name = "Type",
             .offset = 8,
             .kind = FieldKind::U8,
             .valid = ValueRule::Range(0, 255),
             .validByDevice = {{blocks::kGroupMics, ValueRule::OneOf({0, 1, 2, 3, 6, 11})},
                               {blocks::kGroupProcessing,
                                ValueRule::OneOf({0, 1, 2, 3, 4, 5, 6, 7, 11})}}},
            {.name = "Enabled",
             .offset = 9,
             .kind = FieldKind::U8,
             .defaultValue = 1,
             .valid = ValueRule::Range(0, 1)},
        }};
    return record;
}

void InitFilterSettings(std::uint8_t* record) {
    rows::RecordCodec(FilterSettingsDescriptor()).Init(record, 0, 0);
}

// The same type can pass for one owner and fail for another: type 4 is valid in a processing block
// (group 5) but not on a microphone (group 3). The group is narrowed to a byte only after it
// matched, so a code such as 259 cannot wrap round to 3.
bool IsValidFilterSettings(const std::uint8_t* record, std::uint32_t ownerGroup) {
    // Groups without a type list of their own allow any type.
    const std::uint8_t variant =
        ownerGroup == blocks::kGroupMics || ownerGroup == blocks::kGroupProcessing
            ? static_cast<std::uint8_t>(ownerGroup)
            : 0;
    return rows::RecordCodec(FilterSettingsDescriptor()).IsValid(record, variant);
}

// Works in place, so a caller holding someone else's buffer must copy the record first, as
// FilterChildren::TakeRecords does.
void SwapFilterSettings(std::uint8_t* record) {
    rows::RecordCodec(FilterSettingsDescriptor()).Swap(record);
}
