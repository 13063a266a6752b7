/*
 * Keeps one table of the Q47 record's fields and runs three operations from it: setting defaults,
 * checking values and swapping byte order. Each operation hands the packed struct as raw bytes to
 * a codec made from that table, so a field's default, rule and swapping are changed in one place.
 * Login fields and network addresses need steps of their own beside the codec. The check expects
 * host order, so a received record is swapped before it is checked.
 */
#include "server/units/Q47UnitSettings.h"

#include "server/model/records/LoginFields.h"
#include "server/rows/RecordCodec.h"
#include "server/units/UnitRecordFields.h"

namespace {

// A default has to satisfy the rule beside it, or a record fresh from InitQ47UnitSettings would
// fail the check: camPortBaud starts at 9600, one of its four rates.
rows::RecordDescriptor MakeQ47Descriptor() {
    using S = Q47UnitSettings;
    using namespace unitrecord;
    const ValueRule podTypes = ValueRule::Range(0, 2);  // EPodType
    return {"Q47UnitSettings", sizeof(S),
            Fields({Opening<S>(1, 0, 40, 0),
                    {
                        Number(UNIT_FIELD(S, aecRef), 3, ValueRule::Range(1, 3)),
                        Switch(UNIT_FIELD(S, camTrack)),
                        Switch(UNIT_FIELD(S, camCtrlMode)),  // ECamCtrlMode
                        Number(UNIT_FIELD(S, camPortBaud), 9600,
                               ValueRule::OneOf({4800, 9600, 14400, 19200})),
                        Switch(UNIT_FIELD(S, camPortFlow)),
                        Number(UNIT_FIELD(S, switchTimeLag), 0, ValueRule::Range(0, 500)),
                        // Camera presets 1-10, 0 for none.
                        Number(UNIT_FIELD(S, silenceView), 10, ValueRule::Range(0, 10)),
                    },
                    Network<S>(),
                    Access<S>(),
                    {
                        Switch(UNIT_FIELD(S, daylight), 1),
                        Number(UNIT_FIELD(S, timeZone), kNewUnitTimeZone, TimeZones()),
                        UNIT_FIELD(S, clockAdjust),
                        FreeText(UNIT_FIELD(S, timeZoneName)),
                        Number(UNIT_FIELD(S, modelConstant), kModelConstant),
                        Number(UNIT_FIELD(S, telnetPort), 23),
                    },
                    SiteTexts<S>(),
                    {
                        FreeText(UNIT_FIELD(S, fpgaVer)),
                        Switch(UNIT_FIELD(S, unitMute)),
                        // EPodType
                        Named("podType", Number(UNIT_FIELD(S, podType[0]), 0, podTypes)),
                        Number(UNIT_FIELD(S, podType[1]), 0, podTypes),
                        Number(UNIT_FIELD(S, podType[2]), 0, podTypes),
                        Switch(UNIT_FIELD(S, usbBobPresent)),
                        Switch(UNIT_FIELD(S, telcoMode)),  // ETelcoMode
                        Number(UNIT_FIELD(S, headsetPinout), 2, ValueRule::Range(0, 2)),
                        Number(UNIT_FIELD(S, headsetGainSpk), 0, HeadsetGains()),
                        Number(UNIT_FIELD(S, headsetGainMic), 0, HeadsetGains()),
                        Number(UNIT_FIELD(S, freqTable), 1, FreqTables()),
                        Number(UNIT_FIELD(S, radioId), 1, RadioIds()),
                        Reserved(UNIT_FIELD(S, reserved)),
                        Switch(UNIT_FIELD(S, tcCtrlMode)),
                        Switch(UNIT_FIELD(S, radioEnable), 1),
                        Switch(UNIT_FIELD(S, radioStatsEnable)),
                        Number(UNIT_FIELD(S, telSet), 0, TelephoneSets()),
                        Number(UNIT_FIELD(S, endMark), 5, EndMarks()),
                    }})};
}

rows::RecordCodec Q47Codec() {
    return rows::RecordCodec(Q47UnitSettingsDescriptor());
}

}  // namespace

const rows::RecordDescriptor& Q47UnitSettingsDescriptor() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and concurrent first calls construct it once.
    static const rows::RecordDescriptor record = MakeQ47Descriptor();
    return record;
}

void InitQ47UnitSettings(Q47UnitSettings& s) {
    Q47Codec().Init(reinterpret_cast<std::uint8_t*>(&s), 0, 0);
    // Has to follow the codec's Init, which zeroes the record and would wipe the login fields.
    InitLoginFields(s.telnetUser, s.telnetPass);
}

bool IsValidQ47UnitSettings(const Q47UnitSettings& s) {
    // The addresses' rules depend on DHCP and the DNS mode.
    const NetworkSettings network = s.network;
    // The network rules run only once the field rules have passed.
    return Q47Codec().IsValid(reinterpret_cast<const std::uint8_t*>(&s), 0) &&
           IsValidNetworkSettings(network);
}

void SwapQ47UnitSettings(Q47UnitSettings& s) {
    // Nothing in the record tells which order it is in, so callers keep track: on a little-endian
    // host one call turns telnetPort 23 (0x0017) into 5888 (0x1700), and a second turns it back.
    Q47Codec().Swap(reinterpret_cast<std::uint8_t*>(&s));
}
