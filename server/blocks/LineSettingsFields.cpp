/*
 * Builds the part of the record layout that line inputs and outputs share, and supplies the
 * DeviceType start value, which depends on model and channel together. The stated size of 115
 * already counts the byte that the caller appends at 114.
 */
#include "server/blocks/LineSettingsFields.h"

#include "server/blocks/BlockNumbering.h"

namespace blocks {

namespace {

rows::FieldSpec Number(const char* name, std::size_t offset, rows::FieldKind kind,
                       rows::ValueRule valid) {
    return rows::NumberField(name, offset, kind, 0, std::move(valid));
}

}  // namespace

rows::RecordDescriptor LineSettingsFields(const char* recordName, const char* defaultLabel) {
    rows::RecordDescriptor record{recordName, 115, {}};
    auto& f = record.fields;
    rows::FieldSpec size =
        Number("Size", 0, rows::FieldKind::U32, rows::ValueRule::Range(115, 115));
    // Number sets a default of 0, which this field's rule refuses, so the default is replaced
    // before the field is copied into the list.
    size.defaultValue = 115;
    f.push_back(size);
    f.push_back(rows::LabelField(defaultLabel));
    rows::FieldSpec gain =
        Number("Gain", 37, rows::FieldKind::S16, rows::ValueRule::Range(-1400, 1800));
    gain.validByDevice = {{kDeviceQ45, rows::ValueRule::Range(-6500, 2000)}};
    f.push_back(gain);
    f.push_back(Number("Mute", 39, rows::FieldKind::U8, rows::ValueRule::Range(0, 1)));
    // The offsets follow from the widths: 33 bytes from 40 end just before 73, and 33 more end
    // just before 106. Changing one width moves everything after it.
    f.push_back(rows::FreeTextField("Manufacturer", 40, 33));
    f.push_back(rows::FreeTextField("Model", 73, 33));
    f.push_back(Number("EQSel", 106, rows::FieldKind::U8, rows::ValueRule::Range(0, 1)));
    f.push_back(Number("EQHigh", 107, rows::FieldKind::S16, rows::ValueRule::Range(-1200, 1200)));
    f.push_back(Number("EQMid", 109, rows::FieldKind::S16, rows::ValueRule::Range(-1200, 1200)));
    f.push_back(Number("EQLow", 111, rows::FieldKind::S16, rows::ValueRule::Range(-1200, 1200)));
    // The default stays 0, which is valid only on a Q45. Records for other models need
    // LineDeviceTypeDefault written over it.
    rows::FieldSpec device =
        Number("DeviceType", 113, rows::FieldKind::U8, rows::ValueRule::Range(1, 4));
    device.validByDevice = {{kDeviceQ45, rows::ValueRule::Range(0, 4)}};
    f.push_back(device);
    return record;
}

std::int64_t LineDeviceTypeDefault(std::uint8_t deviceType, int channel) {
    if (deviceType == kDeviceQ45) return 0;
    return channel == 1 ? 3 : 1;
}

}  // namespace blocks
