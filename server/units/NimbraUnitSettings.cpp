/*
 * Describes a 252-byte packed unit record field by field and lets a codec fill, check and swap it
 * from that description. The table joins field groups shared through templates with the entries
 * particular to this model. A received record is swapped to host order before it is checked, and a
 * record to be sent is swapped last.
 */
#include "server/units/NimbraUnitSettings.h"

#include "server/rows/RecordCodec.h"
#include "server/units/UnitRecordFields.h"

namespace {

rows::RecordDescriptor MakeNimbraDescriptor() {
    using S = NimbraUnitSettings;
    using namespace unitrecord;
    // The shared groups stand where their fields lie in the struct, SiteTexts between
    // modelConstant and fpgaVer. A field added to the struct needs its entry here too, or it gets
    // no default, rule or swap of its own.
    return {"NimbraUnitSettings", sizeof(S),
            Fields({Opening<S>(1, 0, 40, 0),
                    {
                        Number(UNIT_FIELD(S, aecRef), 2, ValueRule::Range(1, 2)),
                        Switch(UNIT_FIELD(S, daylight), 1),
                        Number(UNIT_FIELD(S, timeZone), kNewUnitTimeZone, TimeZones()),
                        UNIT_FIELD(S, lastTime),
                        FreeText(UNIT_FIELD(S, timeZoneName)),
                        Number(UNIT_FIELD(S, modelConstant), kModelConstant),
                    },
                    SiteTexts<S>(),
                    {
                        FreeText(UNIT_FIELD(S, fpgaVer)),
                        Switch(UNIT_FIELD(S, unitMute)),
                        // EPodType of the two pod positions; the third is carried as it is.
                        Named("podType", Switch(UNIT_FIELD(S, podType[0]))),
                        Switch(UNIT_FIELD(S, podType[1])),
                        UNIT_FIELD(S, podType[2]),
                        Switch(UNIT_FIELD(S, usbBobPresent), 1),
                        // This model has no telephone mode but 0.
                        Number(UNIT_FIELD(S, telcoMode), 0, ValueRule::Range(0, 0)),
                        Number(UNIT_FIELD(S, freqTable), 1, FreqTables()),
                        Number(UNIT_FIELD(S, radioId), 1, RadioIds()),
                        Reserved(UNIT_FIELD(S, reserved)),
                        Switch(UNIT_FIELD(S, tcCtrlMode), 1),  // TCCTRLMODE_USB
                        Switch(UNIT_FIELD(S, radioEnable), 1),
                        Switch(UNIT_FIELD(S, radioStatsEnable)),
                        Number(UNIT_FIELD(S, endMark), 5, EndMarks()),
                    }})};
}

rows::RecordCodec NimbraCodec() {
    return rows::RecordCodec(NimbraUnitSettingsDescriptor());
}

}  // namespace

const rows::RecordDescriptor& NimbraUnitSettingsDescriptor() {
    // Built on the first call, under the language's guard for local statics, so callers on several
    // threads get the same finished table.
    static const rows::RecordDescriptor record = MakeNimbraDescriptor();
    return record;
}

void InitNimbraUnitSettings(NimbraUnitSettings& s) {
    // Overwrites the whole record, so a name or unit id has to be set after this call.
    NimbraCodec().Init(reinterpret_cast<std::uint8_t*>(&s), 0, 0);
}

bool IsValidNimbraUnitSettings(const NimbraUnitSettings& s) {
    // The codec's answer is final here, since each rule concerns a single field.
    return NimbraCodec().IsValid(reinterpret_cast<const std::uint8_t*>(&s), 0);
}

void SwapNimbraUnitSettings(NimbraUnitSettings& s) {
    // Works in place and leaves no mark of the current order, so a second call undoes the first.
    NimbraCodec().Swap(reinterpret_cast<std::uint8_t*>(&s));
}
