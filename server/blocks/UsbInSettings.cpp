#include "server/blocks/UsbInSettings.h"

#include <cstring>

#include "server/blocks/RecordCodec.h"
#include "server/model/records/ValueRules.h"

using blocks::FieldKind;
using blocks::FieldSpec;
using blocks::ValueRule;

namespace {

FieldSpec Number(const char* name, std::size_t offset, FieldKind kind, std::int64_t value,
                 ValueRule valid) {
    FieldSpec field;
    field.name = name;
    field.offset = offset;
    field.kind = kind;
    field.defaultValue = value;
    field.valid = std::move(valid);
    return field;
}

FieldSpec Text(const char* name, std::size_t offset, std::size_t size, const char* value) {
    FieldSpec field;
    field.name = name;
    field.offset = offset;
    field.kind = FieldKind::Text;
    field.textSize = size;
    field.defaultText = value;
    return field;
}

blocks::RecordDescriptor MakeDescriptor() {
    blocks::RecordDescriptor record{"UsbInSettings", kUsbInSettingsSize, {}};
    auto& f = record.fields;
    f.push_back(Number("Size", 0, FieldKind::U32, 86, ValueRule::Range(86, 86)));
    FieldSpec name = Text("Name", 4, 33, "Usb RX");
    name.labelRule = true;
    f.push_back(name);
    f.push_back(Number("Gain", 37, FieldKind::S16, 0, ValueRule::Range(-3000, 1200)));
    f.push_back(Number("Mute", 39, FieldKind::U8, 0, ValueRule::Range(0, 1)));
    f.push_back(Number("TelcoEnable", 40, FieldKind::U8, 0, ValueRule::Range(0, 1)));
    // Its terminator is checked by the codec, its characters by the dial rule below.
    f.push_back(Text("LastNumber", 41, 45, nullptr));
    return record;
}

}  // namespace

const blocks::RecordDescriptor& UsbInSettingsDescriptor() {
    static const blocks::RecordDescriptor record = MakeDescriptor();
    return record;
}

void InitUsbInSettings(std::uint8_t* record) {
    blocks::RecordCodec(UsbInSettingsDescriptor()).Init(record, 0, 0);
}

bool IsValidUsbInSettings(const std::uint8_t* record) {
    const blocks::RecordDescriptor& descriptor = UsbInSettingsDescriptor();
    if (!blocks::RecordCodec(descriptor).IsValid(record, 0)) return false;
    const std::string number =
        blocks::RecordCodec::ReadText(*descriptor.Find("LastNumber"), record);
    return IsValidDialString(number.c_str());
}

void SwapUsbInSettings(std::uint8_t* record) {
    blocks::RecordCodec(UsbInSettingsDescriptor()).Swap(record);
}
