// What a Q45 sends for its own properties, what it does with its own reports, the
// record it takes from the unit, the M4X record and its presets.
#include <algorithm>
#include <cstring>
#include <string>

#include "server/core/kdp/KDPBinPacket.h"
#include "server/model/TreeLock.h"
#include "server/units/TANDUQ45.h"

using namespace TANDUServeLib;
using platform::com::S_OK;

namespace {

// The M4X record travels under this channel. Requests are sent with it and HandleModelPutGet
// recognises the replies by it, so both sides must use the same value.
constexpr std::uint8_t kM4XChannel = 2;

}  // namespace

void CCOMTANDUQ45::SendProperty(EPropertyOrd ordinal) {
    // The properties shared with other units are tried first. The volume, the maximum of mics and
    // the last preset have no case below, so they rely on this call to be sent.
    if (SendCommonProperty(ordinal)) return;
    CTreeGuard guard(*this);
    const Q45UnitSettings& s = settings_;
    switch (ordinal) {
        // Channel and group travel in one command, so either ordinal sends both. The channel fills
        // the upper 16 bits and the group the lower: channel 3 with group 1 gives 0x00030001.
        case PRP_AECREFCHANNEL:
        case PRP_AECREFGROUP:
            return SendCommand(kdp::cmd::AECREF,
                               (std::uint32_t{s.aecRefChannel} << 16) + s.aecRefGroup);
        case PRP_AECREFCHANNEL2:
        case PRP_AECREFGROUP2:
            return SendCommand(kdp::cmd::AECREF2,
                               (std::uint32_t{s.aecRefChannel2} << 16) + s.aecRefGroup2);
        case PRP_VOLUMECHANNEL:
        case PRP_VOLUMEGROUP:
            return SendCommand(kdp::cmd::VOLBUT,
                               (std::uint32_t{s.volumeChannel} << 16) + s.volumeGroup);
        // An ordinal that neither switch knows sends nothing and raises no error.
        default:
            return;
    }
}

// Returns true when the command belongs to this model, even if its values are then refused, and
// false to leave it to the caller. What happened is passed back in st: whether a report was
// received, whether it changed anything and which property it concerns.
bool CCOMTANDUQ45::HandleModelReport(kdp::CKDPBinPacket& packet, ReportState& st) {
    Q45UnitSettings& s = settings_;
    switch (packet.GetCommand()) {
        case kdp::cmd::AECREF:
        case kdp::cmd::AECREF2: {
            // Both echo references use the same layout, so one branch serves them, with references
            // picking the pair of fields to update.
            const bool second = packet.GetCommand() == kdp::cmd::AECREF2;
            const std::uint32_t arg = packet.GetArg(0);
            const auto channel = static_cast<std::uint8_t>((arg >> 16) & 0xFF);
            const auto group = static_cast<std::uint8_t>(arg & 0xFF);
            std::uint8_t& heldChannel = second ? s.aecRefChannel2 : s.aecRefChannel;
            std::uint8_t& heldGroup = second ? s.aecRefGroup2 : s.aecRefGroup;
            // The comparison has to come before the two assignments, which would otherwise make it
            // always false.
            st.changed = channel != heldChannel || group != heldGroup;
            heldChannel = channel;
            heldGroup = group;
            st.received = 1;
            st.reported = second ? PRP_AECREF2 : PRP_AECREF;
            return true;
        }
        case kdp::cmd::MMAX: {
            // Only a maximum the record allows is kept.
            const auto value = static_cast<std::uint8_t>(packet.GetValue());
            // Marked as received before the limit is checked: a refused maximum still counts as an
            // answer, but the held value stays and no change is flagged.
            st.received = 1;
            st.reported = PRP_MAXMICS;
            if (value > Q45MaxMicsLimit(s.m4xPresent)) return true;
            st.changed = value != s.maxMics;
            s.maxMics = value;
            return true;
        }
        case kdp::cmd::TIMELOCALE: {
            // The unit's locale is taken when it passes the record's rules.
            const std::uint32_t summer = packet.GetArg(0);
            const auto zone = static_cast<std::int32_t>(packet.GetArg(1));
            const std::string name = packet.GetArgText(2, 32);
            st.received = 1;
            st.reported = PRP_TIMEZONE;
            // The zone is a signed number of seconds, at most one day either way. A report that
            // breaks a rule is dropped whole, so flag, zone and name never come from different
            // reports.
            if (summer > 1 || zone < -86400 || zone > 86400) return true;
            // The held name is measured with a bound of 32, so a field without a terminating zero
            // is not read past that length.
            st.changed = summer != s.daylight || zone != s.timeZone ||
                         name != std::string(s.timeZoneName, strnlen(s.timeZoneName, 32));
            s.daylight = static_cast<std::uint8_t>(summer);
            s.timeZone = zone;
            // Clearing first removes the tail of a longer old name. The copy then stops one byte
            // short of the field, so the last byte stays zero and ends the text.
            std::memset(s.timeZoneName, 0, sizeof s.timeZoneName);
            std::memcpy(s.timeZoneName, name.data(),
                        std::min(name.size(), sizeof s.timeZoneName - 1));
            return true;
        }
        case kdp::cmd::VOLBUT:
            s.volumeChannel = static_cast<std::uint8_t>(packet.GetArgHigh(0));
            s.volumeGroup = static_cast<std::uint8_t>(packet.GetArgLow(0));
            st.received = 1;
            return true;
        case kdp::cmd::VOLUME: {
            // The argument is a signed number of hundredths. The cast to a signed type must come
            // before the division: 0xFFFFFE0C is -500 and gives -5.0, but read as unsigned it
            // would be a huge gain.
            const float gain =
                static_cast<float>(static_cast<std::int32_t>(packet.GetArg(0))) / 100.0f;
            st.received = 1;
            // A report that repeats the gain the child already has stops here, so no level event
            // is fired and no change is flagged.
            if (SetVolumeChildGain(gain)) {
                volume_ = gain;
                if (matrix_) matrix_->FireLevel1DChanged(s.volumeChannel, s.volumeGroup);
                st.changed = 1;
                st.reported = PRP_VOLUME;
            }
            return true;
        }
        case kdp::cmd::PODUPDATE: {
            const std::uint32_t arg = packet.GetArg(0);
            st.received = 1;
            // Only flags the record allows are taken; the mics follow only what is kept.
            if ((arg >> 24) > 1 || (arg & 0xFF) > 1) return true;
            // The top byte is the M4X flag and the lowest byte the USB one; the two between are
            // not looked at. 0x01000000 means M4X present and usbBobPresent zero.
            s.m4xPresent = static_cast<std::uint8_t>(arg >> 24);
            s.usbBobPresent = static_cast<std::uint8_t>(arg & 0xFF);
            // The unit itself holds no more mics than it has.
            s.maxMics = static_cast<std::uint8_t>(
                std::min<int>(s.maxMics, Q45MaxMicsLimit(s.m4xPresent)));
            // The mics are matched after the byte is stored, since that byte decides whether 9 to
            // 16 exist. Only then is the M4X asked for its own record, and the answer comes back
            // through HandleModelPutGet.
            MatchM4XMics(true);
            if (s.m4xPresent != 0) SendRecordRequest(kM4XChannel, 1);
            st.always = true;
            st.reported = PRP_PODTYPE;
            return true;
        }
        default:
            return false;
    }
}

// ---- the record from the unit ----

void CCOMTANDUQ45::AcceptRecord(const Q45UnitSettings& received) {
    // This copy must be made before the next line overwrites settings_: everything restored below
    // comes from it.
    const Q45UnitSettings held = settings_;
    settings_ = received;
    // The last preset is kept even when connected. During an offline recall this preserves the
    // index RecallPreset has just stored.
    settings_.lastPreset = held.lastPreset;
    // While connected, the unit's record is the truth and is taken whole apart from the last
    // preset. The fields restored below matter only offline.
    if (IsConnected()) return;
    // A preset recalled offline brings the unit's settings, never its way of talking.
    Q45UnitSettings& s = settings_;
    s.baudRate = held.baudRate;
    s.flowControl = held.flowControl;
    s.daylight = held.daylight;
    s.gateReport = held.gateReport;
    s.levelReportEnable = held.levelReportEnable;
    std::memcpy(s.name, held.name, sizeof s.name);
    s.network = held.network;
    std::memcpy(s.telnetUser, held.telnetUser, sizeof s.telnetUser);
    std::memcpy(s.telnetPass, held.telnetPass, sizeof s.telnetPass);
    s.telnetPort = held.telnetPort;
    std::memcpy(s.ipFilter, held.ipFilter, sizeof s.ipFilter);
    s.time1 = held.time1;
    s.time2 = held.time2;
    s.timeZone = held.timeZone;
    std::memcpy(s.timeZoneName, held.timeZoneName, sizeof s.timeZoneName);
    std::memcpy(s.location, held.location, sizeof s.location);
    s.logMask = held.logMask;
}

void CCOMTANDUQ45::AfterRecordReply() {
    // The new record may have switched the M4X byte, so mics 9 to 16 are created or removed before
    // the M4X's own record is requested.
    MatchM4XMics(true);
    CTreeGuard guard(*this);
    if (settings_.m4xPresent != 0) SendRecordRequest(kM4XChannel, 1);
}

// The M4X byte says whether this unit has the expansion, whatever the other unit had;
// the maximum of mics stays within what the unit holds.
void CCOMTANDUQ45::KeepOwnHardware(const Q45UnitSettings& held) {
    // Restored first because the limit below depends on it. If the other unit had an M4X and 16
    // mics and this one has none, the maximum becomes 8.
    settings_.m4xPresent = held.m4xPresent;
    settings_.maxMics = static_cast<std::uint8_t>(
        std::min<int>(settings_.maxMics, Q45MaxMicsLimit(settings_.m4xPresent)));
}

void CCOMTANDUQ45::AfterStreamRead() {
    // A stream can bring a different M4X byte, so the mics are brought in line with it, here
    // without communication.
    MatchM4XMics(false);
}

bool CCOMTANDUQ45::HandleModelPutGet(kdp::CKDPBinPacket& packet) {
    // Other channels are left to the caller. A reply on the M4X's channel counts as handled even
    // when HandleM4XReply rejects its content.
    if (packet.GetChannel() != kM4XChannel) return false;
    HandleM4XReply(packet);
    return true;
}

void CCOMTANDUQ45::HandleM4XReply(const kdp::CKDPBinPacket& packet) {
    // Starting from zeros means a short reply leaves the remaining fields zero; a longer one is
    // cut to the size of the record.
    M4XSettings received{};
    const std::size_t length = std::min<std::size_t>(packet.GetDataLength(), sizeof received);
    if (length > 0) std::memcpy(&received, packet.GetData(), length);
    SwapM4XSettings(received);
    // The check runs after the swap, on values in the form the program uses. An invalid record
    // leaves both the held one and the quality as they were.
    if (!IsValidM4XSettings(received)) return;
    CTreeGuard guard(*this);
    if (std::memcmp(&received, &m4x_, sizeof received) != 0) m4x_ = received;
    // Set for every valid reply, even one equal to the held record, since its arrival is what
    // counts.
    SetQuality(GetBaseQuality(), 1);
}

// ---- presets ----

CCOMTANDUPreset* CCOMTANDUQ45::PresetAt(std::int16_t index, HRESULT& refusal) {
    // The index is checked before 1 is subtracted to reach the slot, so index 0 can't reach
    // outside the array. On failure the reason goes into refusal; on success refusal is not
    // touched, so callers start it at S_OK.
    const UnitResult check = CheckPresetIndex(index);
    if (!check.ok()) {
        refusal = Outcome(check);
        return nullptr;
    }
    CCOMTANDUPreset* preset = presets_[static_cast<std::size_t>(index - 1)].get();
    if (preset == nullptr) refusal = ReportError(unitmembers::kObjectNotFoundText, kFailedCode);
    return preset;
}

HRESULT CCOMTANDUQ45::SavePreset(std::int16_t index) {
    CTreeGuard guard(*this);
    HRESULT refusal = S_OK;
    CCOMTANDUPreset* preset = PresetAt(index, refusal);
    if (preset == nullptr) return refusal;
    // Old rows go first, so a save replaces the preset instead of adding to it.
    preset->ClearRows();
    auto add = [&](PacketPtr packet) {
        if (packet) preset->AddPacketRow(*packet);
    };
    {
        // The swap is done on a copy because settings_ must stay in the form the rest of the
        // program reads.
        Q45UnitSettings wire = settings_;
        SwapQ45UnitSettings(wire);
        PacketPtr own = kdp::NewKDPPutGetBlock(
            0, kUnitGroup, 0, reinterpret_cast<const std::uint8_t*>(&wire), sizeof wire,
            kBlockSize);
        if (own) own->SetDeviceType(kdp::CKDPBinPacket::ObjectTypeToDeviceType(kTypeId));
        add(own);
    }
    // Each block adds its own record as one more row, and empty slots are skipped. RecallPreset
    // replays the rows in this order, with the unit's record ahead of its children. The phone book
    // and the presets themselves are not stored.
    if (headsetIn_) add(headsetIn_->BuildPutGetPacket());
    if (headsetOut_) add(headsetOut_->BuildPutGetPacket());
    for (auto& input : inputs_)
        if (input) add(input->BuildPutGetPacket());
    if (matrix_) add(matrix_->BuildPutGetPacket());
    // Stops at the current count, so mics 9 to 16 are saved only while the unit has them.
    for (int i = 0; i < MicCount(); ++i)
        if (mics_[static_cast<std::size_t>(i)]) add(mics_[static_cast<std::size_t>(i)]->BuildPutGetPacket());
    for (auto& output : outputs_)
        if (output) add(output->BuildPutGetPacket());
    for (auto& proc : procBlocks_)
        if (proc) add(proc->BuildPutGetPacket());
    if (telcoRx_) add(telcoRx_->BuildPutGetPacket());
    if (telcoTx_) add(telcoTx_->BuildPutGetPacket());
    if (usbIn_) add(usbIn_->BuildPutGetPacket());
    if (usbOut_) add(usbOut_->BuildPutGetPacket());
    for (auto& ref : virtualRefs_)
        if (ref) add(ref->BuildPutGetPacket());
    return S_OK;
}

HRESULT CCOMTANDUQ45::RecallPreset(std::int16_t index) {
    const UnitResult check = CheckPresetIndex(index);
    if (!check.ok()) return Outcome(check);
    // When connected, only the preset's number is stored and sent, and no rows are replayed here.
    // Offline, the saved rows are fed through the same handlers that take packets from the unit.
    if (IsConnected()) {
        {
            CTreeGuard guard(*this);
            settings_.lastPreset = static_cast<std::uint8_t>(index);
        }
        SendProperty(PRP_CPRESET);
        return S_OK;
    }
    // The rows are copied under the lock and replayed after it is released, so a change to the
    // preset meanwhile doesn't disturb the loop. With no preset object the copy stays empty and
    // the call still succeeds.
    CCOMTANDUPreset::Rows rows;
    {
        CTreeGuard guard(*this);
        settings_.lastPreset = static_cast<std::uint8_t>(index);
        if (CCOMTANDUPreset* preset = presets_[static_cast<std::size_t>(index - 1)].get())
            rows = preset->GetRows();
    }
    for (const auto& row : rows) {
        std::shared_ptr<kdp::CKDPBinPacket> packet = kdp::NewKDPPacketFromBytes(row.data(), row.size());
        // A row that can't be turned into a packet is skipped and the rest are still applied.
        if (!packet) continue;
        if (packet->GetGroup() == kUnitGroup)
            HandleUnitReport(packet);
        else
            HandlePacketChildren(packet);
    }
    SetDirty(true);
    return S_OK;
}

HRESULT CCOMTANDUQ45::ClearPreset(std::int16_t index) {
    CTreeGuard guard(*this);
    HRESULT refusal = S_OK;
    CCOMTANDUPreset* preset = PresetAt(index, refusal);
    if (preset == nullptr) return refusal;
    // Cleared before SendAll, so what is sent is the emptied preset.
    preset->ClearRows();
    preset->SendAll();
    return S_OK;
}
