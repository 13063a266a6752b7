/*
 * Extends the common USB input fields with seven one-byte fields for the Nimbra, and runs start
 * values and byte swapping through RecordCodec. Validation goes through IsValidUsbInRecord
 * instead, which is given this record's descriptor.
 */
#include "server/blocks/NimbraUsbInSettings.h"

#include "server/blocks/UsbInSettings.h"
#include "server/rows/RecordCodec.h"

using rows::FieldKind;
using rows::ValueRule;

namespace {

rows::RecordDescriptor MakeDescriptor() {
    // The common fields are given the full size of 93, not their own 86, along with the gain's
    // start value in hundredths of a dB.
    rows::RecordDescriptor record{"NimbraUsbInSettings", kNimbraUsbInSettingsSize,
                                  UsbInSettingsFields(kNimbraUsbInSettingsSize, -500)};
    auto& f = record.fields;
    // Appends to the record's own list through f. Each byte starts at 0, and highest is the last
    // value allowed, so OCSAnswer takes 0 to 2.
    auto byte = [&f](const char* name, std::size_t offset, std::int64_t highest) {
        f.push_back(
            rows::NumberField(name, offset, FieldKind::U8, 0, ValueRule::Range(0, highest)));
    };
    byte("OCSHold", 86, 1);
    byte("OCSDataSharing", 87, 1);
    byte("OCSVideoStart", 88, 1);
    byte("OCSSessionStart", 89, 1);
    byte("OCSAnswer", 90, 2);
    byte("OCSTerminate", 91, 1);
    byte("OCSVideoSize", 92, 2);
    return record;
}

}  // namespace

const rows::RecordDescriptor& NimbraUsbInSettingsDescriptor() {
    static const rows::RecordDescriptor record = MakeDescriptor();
    return record;
}

void InitNimbraUsbInSettings(std::uint8_t* record) {
    rows::RecordCodec(NimbraUsbInSettingsDescriptor()).Init(record, 0, 0);
}

bool IsValidNimbraUsbInSettings(const std::uint8_t* record) {
    return IsValidUsbInRecord(NimbraUsbInSettingsDescriptor(), record);
}

void SwapNimbraUsbInSettings(std::uint8_t* record) {
    rows::RecordCodec(NimbraUsbInSettingsDescriptor()).Swap(record);
}
