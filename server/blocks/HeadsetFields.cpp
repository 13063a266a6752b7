/*
 * Fills the start of a headset record's descriptor, up to the mute byte at offset 39, so that
 * callers add their own fields from offset 40.
 */
#include "server/blocks/HeadsetFields.h"

#include <utility>

#include "server/blocks/BlockNumbering.h"

namespace blocks {

void AddHeadsetFields(rows::RecordDescriptor& record, const char* label) {
    auto& f = record.fields;
    // The size is read from the record here, so it must be set before the call: a 43-byte record
    // gets a size field that defaults to 43 and accepts nothing else.
    const auto size = static_cast<std::int64_t>(record.size);
    f.push_back(rows::NumberField("Size", 0, rows::FieldKind::U32, size,
                                  rows::ValueRule::Range(size, size)));
    f.push_back(rows::LabelField(label));
    rows::FieldSpec gain =
        rows::NumberField("Gain", 37, rows::FieldKind::S16, 0, rows::ValueRule::Range(-1400, 1800));
    gain.validByDevice = {{kDeviceQ45, rows::ValueRule::Range(-6500, 2000)}};
    f.push_back(gain);
    f.push_back(
        rows::NumberField("Mute", 39, rows::FieldKind::U8, 0, rows::ValueRule::Range(0, 1)));
}

}  // namespace blocks
