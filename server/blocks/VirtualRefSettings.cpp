/*
 * Describes a 38-byte record of size, label and tracking output, and lets a codec fill, check and
 * swap it from that one table. The table is the same for every channel; the channel matters only
 * when the defaults are written.
 */
#include "server/blocks/VirtualRefSettings.h"

#include "server/rows/RecordCodec.h"

using rows::FieldKind;
using rows::FieldSpec;
using rows::ValueRule;

namespace {

rows::RecordDescriptor MakeDescriptor() {
    rows::RecordDescriptor record{"VirtualRefSettings", kVirtualRefSettingsSize, {}};
    auto& f = record.fields;
    FieldSpec size;
    size.name = "Size";
    size.offset = 0;
    size.kind = FieldKind::U32;
    size.defaultValue = 38;
    size.valid = ValueRule::Range(38, 38);
    f.push_back(size);
    f.push_back(rows::LabelField("Virtual Ref %d"));
    FieldSpec tracking;
    tracking.name = "TrackingOutput";
    tracking.offset = 37;
    tracking.kind = FieldKind::U8;
    // One byte at offset 37 completes the record; 0 means no tracking output.
    tracking.valid = ValueRule::Range(0, 8);
    f.push_back(tracking);
    return record;
}

}  // namespace

const rows::RecordDescriptor& VirtualRefSettingsDescriptor() {
    static const rows::RecordDescriptor record = MakeDescriptor();
    return record;
}

void InitVirtualRefSettings(std::uint8_t* record, int channel) {
    // The channel fills the %d of the label, so channel 1 gives "Virtual Ref 1".
    rows::RecordCodec(VirtualRefSettingsDescriptor()).Init(record, 0, channel);
}

bool IsValidVirtualRefSettings(const std::uint8_t* record) {
    return rows::RecordCodec(VirtualRefSettingsDescriptor()).IsValid(record, 0);
}

void SwapVirtualRefSettings(std::uint8_t* record) {
    rows::RecordCodec(VirtualRefSettingsDescriptor()).Swap(record);
}
