/*
 * Holds the field table of a processing block's settings and runs RecordCodec over it to fill,
 * check and byte-swap a raw record. MakeDescriptor is the one place with offsets, defaults and
 * ranges; InitProcBlockSettings adds a label that depends on the channel.
 */
#include "server/blocks/ProcBlockSettings.h"

#include <string>

#include "server/rows/RecordCodec.h"

using rows::FieldKind;
using rows::FieldSpec;
using rows::NumberField;
using rows::ValueRule;

namespace {

rows::RecordDescriptor MakeDescriptor() {
    rows::RecordDescriptor record{"ProcBlockSettings", kProcBlockSettingsSize, {}};
    auto& f = record.fields;
    // Minimum and maximum are equal, so a record with another size than 50 is refused.
    f.push_back(NumberField("Size", 0, FieldKind::U32, 50, ValueRule::Range(50, 50)));
    f.push_back(rows::LabelField());
    f.push_back(NumberField("Gain", 37, FieldKind::S16, 0, ValueRule::Range(-6500, 2000)));
    f.push_back(NumberField("Mute", 39, FieldKind::U8, 0, ValueRule::Range(0, 1)));
    f.push_back(NumberField("CompGroup", 40, FieldKind::U8, 0, ValueRule::Range(0, 5)));
    f.push_back(NumberField("CompSelect", 41, FieldKind::U8, 0, ValueRule::Range(0, 1)));
    f.push_back(NumberField("CompThreshold", 42, FieldKind::S8, 0, ValueRule::Range(-60, 20)));
    // Fields are packed without alignment: two bytes from 43, so the next starts at 45, and the
    // last ends at 48 + 2 = 50.
    f.push_back(NumberField("CompGain", 43, FieldKind::U16, 0, ValueRule::Range(0, 2000)));
    f.push_back(NumberField("CompRatio", 45, FieldKind::U8, 1, ValueRule::Range(1, 20)));
    f.push_back(NumberField("CompAttack", 46, FieldKind::U16, 1000, ValueRule::Range(0, 10000)));
    f.push_back(NumberField("CompRelease", 48, FieldKind::U16, 500, ValueRule::Range(100, 2000)));
    return record;
}

}  // namespace

const rows::RecordDescriptor& ProcBlockSettingsDescriptor() {
    static const rows::RecordDescriptor record = MakeDescriptor();
    return record;
}

void InitProcBlockSettings(std::uint8_t* record, int channel) {
    if (record == nullptr) return;
    const rows::RecordDescriptor& descriptor = ProcBlockSettingsDescriptor();
    rows::RecordCodec(descriptor).Init(record, 0, channel);
    // Channels count from 1: 'A' + 3 - 1 gives 'C'. The label follows Init so that the defaults do
    // not replace it.
    const std::string label = std::string("Processing ") + static_cast<char>('A' + channel - 1);
    rows::RecordCodec::WriteText(*descriptor.Find("Name"), record, label);
}

bool IsValidProcBlockSettings(const std::uint8_t* record) {
    // The device type is a fixed 0 because no range here depends on the model.
    return rows::RecordCodec(ProcBlockSettingsDescriptor()).IsValid(record, 0);
}

void SwapProcBlockSettings(std::uint8_t* record) {
    rows::RecordCodec(ProcBlockSettingsDescriptor()).Swap(record);
}
