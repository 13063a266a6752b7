/*
 * Derives the default fill, the check and the byte-order swap of a 71-byte packed record from one
 * field table. Each public function views the struct as raw bytes and hands them to a codec over
 * that table. The table is built on first use and shared from then on.
 */
#include "server/units/M4XSettings.h"

#include "server/model/records/BlockSwaps.h"
#include "server/rows/RecordCodec.h"
#include "server/units/UnitRecordFields.h"

static_assert(kM4XSettingsSize == kRecordSize71);

namespace {

rows::RecordDescriptor MakeM4XDescriptor() {
    using S = M4XSettings;
    using namespace unitrecord;
    // Serves as the default and as both ends of the range, so 71 passes while 70 and 72 are
    // refused.
    constexpr auto size = static_cast<std::int64_t>(kM4XSettingsSize);
    return {"M4XSettings",
            sizeof(S),
            {
                Number(UNIT_FIELD(S, recordSize), size, ValueRule::Range(size, size)),
                Number(UNIT_FIELD(S, word), 0xFFFFFFFF),
                // The version an M4X ships with, until the unit reports its own.
                Number(UNIT_FIELD(S, version[0]), 1),
                Number(UNIT_FIELD(S, version[1]), 0),
                Number(UNIT_FIELD(S, version[2]), 38),
                Number(UNIT_FIELD(S, version[3]), 0),
                Reserved(UNIT_FIELD(S, reserved)),
                UNIT_FIELD(S, unitFlags),
                FreeText(UNIT_FIELD(S, hostDspVer)),
                FreeText(UNIT_FIELD(S, satDspVer)),
                FreeText(UNIT_FIELD(S, fpgaVer)),
            }};
}

rows::RecordCodec M4XCodec() {
    return rows::RecordCodec(M4XSettingsDescriptor());
}

}  // namespace

const rows::RecordDescriptor& M4XSettingsDescriptor() {
    static const rows::RecordDescriptor record = MakeM4XDescriptor();
    return record;
}

void InitM4XSettings(M4XSettings& settings) {
    M4XCodec().Init(reinterpret_cast<std::uint8_t*>(&settings), 0, 0);
}

bool IsValidM4XSettings(const M4XSettings& settings) {
    // The size word is compared in host order: on a little-endian host an unswapped 71 reads as
    // 0x47000000 and fails, so a received record goes through SwapM4XSettings first.
    return M4XCodec().IsValid(reinterpret_cast<const std::uint8_t*>(&settings), 0);
}

void SwapM4XSettings(M4XSettings& settings) {
    M4XCodec().Swap(reinterpret_cast<std::uint8_t*>(&settings));
}
