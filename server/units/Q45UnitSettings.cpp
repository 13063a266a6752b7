/*
 * Describes a 382-byte packed unit record in one table, from which a codec fills, checks and swaps
 * it. Two steps go beyond the table: the login fields are written after the codec's fill, and
 * rules that join two fields are tested after the codec's check. The channel and mic limits of
 * those rules come from small public functions, so setters can apply the same numbers. The check
 * expects host order, so a received record is swapped first.
 */
#include "server/units/Q45UnitSettings.h"

#include "server/model/records/LoginFields.h"
#include "server/rows/RecordCodec.h"
#include "server/units/UnitRecordFields.h"

namespace {

// These are group numbers as stored in the record's group bytes, not counts: the outputs are group
// 2, yet that group has 8 channels.
constexpr std::uint8_t kQ45Outputs = 2;
constexpr std::uint8_t kQ45ProcBlocks = 5;
constexpr std::uint8_t kQ45VirtualRefs = 20;

rows::RecordDescriptor MakeQ45Descriptor() {
    using S = Q45UnitSettings;
    using namespace unitrecord;
    // A reference or the volume names a channel of its group; how many channels the
    // group has is a rule between the two fields, held by the check below.
    const ValueRule refGroups = ValueRule::OneOf({kQ45Outputs, kQ45VirtualRefs});
    // Group 5 is accepted for the volume but not for a reference, and group 20 the other way
    // round.
    const ValueRule volumeGroups = ValueRule::OneOf({kQ45Outputs, kQ45ProcBlocks});
    // Channel ranges are as wide as the largest group allows, so channel 8 passes this table even
    // with group 20. The defaults also meet the rules between fields: channel 8 of the 8 outputs,
    // and 4 mics where 8 are allowed without the M4X.
    return {"Q45UnitSettings", sizeof(S),
            Fields({Opening<S>(1, 0, 38, 0),
                    {
                        Number(UNIT_FIELD(S, aecRefChannel), 8, ValueRule::Range(1, 8)),
                        Number(UNIT_FIELD(S, aecRefGroup), kQ45Outputs, refGroups),
                    },
                    Network<S>(),
                    Access<S>(),
                    {
                        Switch(UNIT_FIELD(S, daylight), 1),
                        Number(UNIT_FIELD(S, timeZone), kNewUnitTimeZone, TimeZones()),
                        UNIT_FIELD(S, lastTime),
                        FreeText(UNIT_FIELD(S, timeZoneName)),
                        Number(UNIT_FIELD(S, modelConstant), kModelConstant),
                        Number(UNIT_FIELD(S, telnetPort), 23),
                    },
                    SiteTexts<S>(),
                    {
                        Reserved(UNIT_FIELD(S, reservedText)),
                        FreeText(UNIT_FIELD(S, fpgaVer)),
                        Switch(UNIT_FIELD(S, unitMute)),
                        Switch(UNIT_FIELD(S, m4xPresent)),
                        Switch(UNIT_FIELD(S, usbBobPresent)),
                        Number(UNIT_FIELD(S, headsetPinout), 2, ValueRule::Range(0, 2)),
                        Number(UNIT_FIELD(S, headsetGainSpk), 0, HeadsetGains()),
                        Number(UNIT_FIELD(S, headsetGainMic), 0, HeadsetGains()),
                        Number(UNIT_FIELD(S, freqTable), 1, FreqTables()),
                        Number(UNIT_FIELD(S, radioId), 1, RadioIds()),
                        // Carried unchanged, yet the unit takes no other value.
                        Switch(UNIT_FIELD(S, reservedFlag), 1),
                        Reserved(UNIT_FIELD(S, reservedByte)),
                        Switch(UNIT_FIELD(S, tcCtrlMode)),
                        // At most 8 without the M4X: a rule between fields, held below.
                        Number(UNIT_FIELD(S, maxMics), 4, ValueRule::Range(0, kQ45MicsWithM4X)),
                        Number(UNIT_FIELD(S, volumeChannel), 8, ValueRule::Range(1, 8)),
                        Number(UNIT_FIELD(S, volumeGroup), kQ45Outputs, volumeGroups),
                        Number(UNIT_FIELD(S, aecRefChannel2), 8, ValueRule::Range(1, 8)),
                        Number(UNIT_FIELD(S, aecRefGroup2), kQ45Outputs, refGroups),
                        Switch(UNIT_FIELD(S, aecMode)),  // EAECMode
                        UNIT_FIELD(S, lastPreset),
                        Switch(UNIT_FIELD(S, radioEnable), 1),
                        Switch(UNIT_FIELD(S, radioStatsEnable)),
                        Number(UNIT_FIELD(S, telSet), 0, TelephoneSets()),
                        Number(UNIT_FIELD(S, endMark), 5, EndMarks()),
                    }})};
}

rows::RecordCodec Q45Codec() {
    return rows::RecordCodec(Q45UnitSettingsDescriptor());
}

}  // namespace

const rows::RecordDescriptor& Q45UnitSettingsDescriptor() {
    static const rows::RecordDescriptor record = MakeQ45Descriptor();
    return record;
}

// An unknown group gives 0, and as channels count from 1, no channel can then pass a "channel <=
// limit" test.
int Q45AecRefChannels(int group) {
    return group == kQ45Outputs ? 8 : group == kQ45VirtualRefs ? 2 : 0;
}

int Q45VolumeChannels(int group) {
    return group == kQ45Outputs ? 8 : group == kQ45ProcBlocks ? 3 : 0;
}

// Only the exact value 1 raises the limit. Clearing the M4X byte while maxMics is 12 leaves a
// record that the check refuses, so both fields have to change together.
int Q45MaxMicsLimit(std::uint8_t m4xPresent) {
    return m4xPresent == 1 ? kQ45MicsWithM4X : kQ45Mics;
}

void InitQ45UnitSettings(Q45UnitSettings& s) {
    Q45Codec().Init(reinterpret_cast<std::uint8_t*>(&s), 0, 0);
    // Has to follow the codec's Init, which zeroes the record and would wipe the login fields
    // written here.
    InitLoginFields(s.telnetUser, s.telnetPass);
}

bool IsValidQ45UnitSettings(const Q45UnitSettings& s) {
    // Must come first: the comparisons below test upper limits only, so a channel of 0 would slip
    // through them if the range 1 to 8 had not been checked here.
    if (!Q45Codec().IsValid(reinterpret_cast<const std::uint8_t*>(&s), 0)) return false;
    // The rules between fields: a channel within its group, the mics within the M4X's
    // limit, the addresses as DHCP and the DNS mode ask.
    const NetworkSettings network = s.network;
    // For example, reference channel 5 in group 20 passes the table's range but fails here, as 5
    // exceeds 2. The network settings are checked through a local copy because the packed member
    // starts at the odd offset 39.
    return s.aecRefChannel <= Q45AecRefChannels(s.aecRefGroup) &&
           s.aecRefChannel2 <= Q45AecRefChannels(s.aecRefGroup2) &&
           s.volumeChannel <= Q45VolumeChannels(s.volumeGroup) &&
           s.maxMics <= Q45MaxMicsLimit(s.m4xPresent) && IsValidNetworkSettings(network);
}

void SwapQ45UnitSettings(Q45UnitSettings& s) {
    // On a little-endian host a headsetPinout of 2 becomes 512 after one swap, outside its range
    // of 0 to 2, so a record already in network order does not pass the check.
    Q45Codec().Swap(reinterpret_cast<std::uint8_t*>(&s));
}
