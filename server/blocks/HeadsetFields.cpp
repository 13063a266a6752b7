#include "server/blocks/HeadsetFields.h"

#include <utility>

#include "server/blocks/BlockNumbering.h"

namespace blocks {

FieldSpec HeadsetNumber(const char* name, std::size_t offset, FieldKind kind, std::int64_t value,
                        ValueRule valid) {
    FieldSpec field;
    field.name = name;
    field.offset = offset;
    field.kind = kind;
    field.defaultValue = value;
    field.valid = std::move(valid);
    return field;
}

void AddHeadsetFields(RecordDescriptor& record, const char* label) {
    auto& f = record.fields;
    const auto size = static_cast<std::int64_t>(record.size);
    f.push_back(HeadsetNumber("Size", 0, FieldKind::U32, size, ValueRule::Range(size, size)));
    FieldSpec name;
    name.name = "Name";
    name.offset = 4;
    name.kind = FieldKind::Text;
    name.textSize = 33;
    name.defaultText = label;
    name.labelRule = true;
    f.push_back(name);
    FieldSpec gain = HeadsetNumber("Gain", 37, FieldKind::S16, 0, ValueRule::Range(-1400, 1800));
    gain.validByDevice = {{kDeviceQ45, ValueRule::Range(-6500, 2000)}};
    f.push_back(gain);
    f.push_back(HeadsetNumber("Mute", 39, FieldKind::U8, 0, ValueRule::Range(0, 1)));
}

}  // namespace blocks
