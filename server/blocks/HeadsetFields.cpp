#include "server/blocks/HeadsetFields.h"

#include <utility>

#include "server/blocks/BlockNumbering.h"

namespace blocks {

void AddHeadsetFields(RecordDescriptor& record, const char* label) {
    auto& f = record.fields;
    const auto size = static_cast<std::int64_t>(record.size);
    f.push_back(NumberField("Size", 0, FieldKind::U32, size, ValueRule::Range(size, size)));
    f.push_back(LabelField(label));
    FieldSpec gain = NumberField("Gain", 37, FieldKind::S16, 0, ValueRule::Range(-1400, 1800));
    gain.validByDevice = {{kDeviceQ45, ValueRule::Range(-6500, 2000)}};
    f.push_back(gain);
    f.push_back(NumberField("Mute", 39, FieldKind::U8, 0, ValueRule::Range(0, 1)));
}

}  // namespace blocks
