#include "server/blocks/LineSettingsFields.h"

#include "server/blocks/BlockNumbering.h"

namespace blocks {

namespace {

FieldSpec Number(const char* name, std::size_t offset, FieldKind kind, ValueRule valid) {
    return NumberField(name, offset, kind, 0, std::move(valid));
}

}  // namespace

RecordDescriptor LineSettingsFields(const char* recordName, const char* defaultLabel) {
    RecordDescriptor record{recordName, 115, {}};
    auto& f = record.fields;
    FieldSpec size = Number("Size", 0, FieldKind::U32, ValueRule::Range(115, 115));
    size.defaultValue = 115;
    f.push_back(size);
    f.push_back(blocks::LabelField(defaultLabel));
    FieldSpec gain = Number("Gain", 37, FieldKind::S16, ValueRule::Range(-1400, 1800));
    gain.validByDevice = {{kDeviceQ45, ValueRule::Range(-6500, 2000)}};
    f.push_back(gain);
    f.push_back(Number("Mute", 39, FieldKind::U8, ValueRule::Range(0, 1)));
    f.push_back(blocks::FreeTextField("Manufacturer", 40, 33));
    f.push_back(blocks::FreeTextField("Model", 73, 33));
    f.push_back(Number("EQSel", 106, FieldKind::U8, ValueRule::Range(0, 1)));
    f.push_back(Number("EQHigh", 107, FieldKind::S16, ValueRule::Range(-1200, 1200)));
    f.push_back(Number("EQMid", 109, FieldKind::S16, ValueRule::Range(-1200, 1200)));
    f.push_back(Number("EQLow", 111, FieldKind::S16, ValueRule::Range(-1200, 1200)));
    FieldSpec device = Number("DeviceType", 113, FieldKind::U8, ValueRule::Range(1, 4));
    device.validByDevice = {{kDeviceQ45, ValueRule::Range(0, 4)}};
    f.push_back(device);
    return record;
}

std::int64_t LineDeviceTypeDefault(std::uint8_t deviceType, int channel) {
    if (deviceType == kDeviceQ45) return 0;
    return channel == 1 ? 3 : 1;
}

}  // namespace blocks
