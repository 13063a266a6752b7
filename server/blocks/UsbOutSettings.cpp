#include "server/blocks/UsbOutSettings.h"

#include "server/rows/RecordCodec.h"

using rows::FieldKind;
using rows::FieldSpec;
using rows::NumberField;
using rows::ValueRule;

namespace {

rows::RecordDescriptor MakeDescriptor() {
    rows::RecordDescriptor record{"UsbOutSettings", kUsbOutSettingsSize, {}};
    auto& f = record.fields;
    f.push_back(NumberField("Size", 0, FieldKind::U32, 41, ValueRule::Range(41, 41)));
    f.push_back(rows::LabelField("Usb TX"));
    // The same range whatever the model (or none known), so a record the object holds
    // and the same record from the unit pass or fail alike.
    f.push_back(NumberField("Gain", 37, FieldKind::S16, 0, ValueRule::Range(-1200, 1200)));
    f.push_back(NumberField("Mute", 39, FieldKind::U8, 0, ValueRule::Range(0, 1)));
    f.push_back(NumberField("NOM", 40, FieldKind::U8, 1, ValueRule::Range(0, 1)));
    return record;
}

}  // namespace

const rows::RecordDescriptor& UsbOutSettingsDescriptor() {
    static const rows::RecordDescriptor record = MakeDescriptor();
    return record;
}

void InitUsbOutSettings(std::uint8_t* record, std::uint8_t deviceType) {
    rows::RecordCodec(UsbOutSettingsDescriptor()).Init(record, deviceType, 0);
}

bool IsValidUsbOutSettings(const std::uint8_t* record, std::uint8_t deviceType) {
    return rows::RecordCodec(UsbOutSettingsDescriptor()).IsValid(record, deviceType);
}

void SwapUsbOutSettings(std::uint8_t* record) {
    rows::RecordCodec(UsbOutSettingsDescriptor()).Swap(record);
}
