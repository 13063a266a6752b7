#include "server/blocks/TANDUTelcoTx.h"

#include <cstring>

#include "server/blocks/TelcoTexts.h"

using namespace TANDUServeLib;
using blocks::MessageForm;
using blocks::PropertySpec;
using blocks::ValueRule;

namespace {

constexpr std::uint16_t kGain = 5;
constexpr std::uint16_t kLabel = 8;
constexpr std::uint16_t kLvl = 9;
constexpr std::uint16_t kLvlReport = 10;
constexpr std::uint16_t kMute = 12;
constexpr std::uint16_t kPutGet = 18;
constexpr std::uint16_t kNom = 84;

}  // namespace

const blocks::PropertyTable& CCOMTANDUTelcoTx::Properties() {
    static const blocks::PropertyTable table(
        TelcoTxSettingsDescriptor(),
        {
            {.dispid = 1,
             .name = "Name",
             .field = "Name",
             .ordinal = PRP_NAME,
             .command = kLabel,
             .report = kLabel},
            // The member's own range; the record's range for the model holds as well.
            {.dispid = 4,
             .name = "Gain",
             .field = "Gain",
             .scale = 100,
             .putRule = ValueRule::Range(-6500, 2000),
             .message = blocks::kValueBetweenDoubles,
             .form = MessageForm::Hundreds,
             .ordinal = PRP_GAIN,
             .command = kGain,
             .report = kGain,
             .directEvent = true},
            // On/off as the unit's command has it: 2 toggles, more is refused.
            {.dispid = 16,
             .name = "NOM",
             .field = "NOM",
             .message = blocks::kValueBetweenIntegers,
             .form = MessageForm::Integers,
             .toggle = true,
             .ordinal = PRP_NOM,
             .command = kNom,
             .report = kNom},
            {.dispid = 30,
             .name = "Mute",
             .field = "Mute",
             .message = blocks::kOffToToggle,
             .form = MessageForm::Fixed,
             .toggle = true,
             .ordinal = PRP_MUTE,
             .command = kMute,
             .report = kMute},
        });
    return table;
}

// ---- members of their own ----

HRESULT CCOMTANDUTelcoTx::get_Channel(std::int16_t* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    *value = static_cast<std::int16_t>(Channel());
    return platform::com::S_OK;
}

HRESULT CCOMTANDUTelcoTx::get_MeterStatus(EMeterType type, EOnOffToggle* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    if (!meters_.Offers(type)) return ReportError(blocks::kInvalidMeterType, kRefusedCode);
    *value = static_cast<EOnOffToggle>(meters_.Flag(type));
    return platform::com::S_OK;
}

// On: asked of the unit once, the flag following the unit's echo. Off: the flag
// cleared and the unit told, or one user less.
HRESULT CCOMTANDUTelcoTx::put_MeterStatus(EMeterType type, EOnOffToggle value) {
    CTreeGuard guard(*this);
    if (!meters_.Offers(type)) return ReportError(blocks::kInvalidMeterType, kRefusedCode);
    if (value < 0 || value > 2) return ReportError(blocks::kOffToToggle, kRefusedCode);
    if (value != TGL_OFF) {
        if (meters_.Flag(type) != 0) return platform::com::S_OK;
        if (!SendLevelReport(kGroup, type, 1))
            return ReportError(blocks::kUnknownError, kRefusedCode);
        return platform::com::S_OK;
    }
    if (meters_.Flag(type) != 0) {
        meters_.SetFlag(type, 0);
        if (!SendLevelReport(kGroup, type, 0))
            return ReportError(blocks::kUnknownError, kRefusedCode);
    } else {
        CountMeterUser(meters_, false);
    }
    return platform::com::S_OK;
}

// ---- what the unit calls ----

void CCOMTANDUTelcoTx::SetChannel(int channel) {
    CTreeGuard guard(*this);
    channel_ = channel;
    InitTelcoTxSettings(Held());
}

int CCOMTANDUTelcoTx::Channel() {
    CTreeGuard guard(*this);
    return channel_;
}

void CCOMTANDUTelcoTx::SetUnitType(int objectType) {
    CTreeGuard guard(*this);
    unitType_ = objectType;
}

int CCOMTANDUTelcoTx::MeterUsageCount() {
    CTreeGuard guard(*this);
    return meters_.Count();
}

CCOMTANDUTelcoTx::PacketPtr CCOMTANDUTelcoTx::BuildPutGetPacket() {
    CTreeGuard guard(*this);
    return NewRecordPutGetPacket(channel_, kGroup, SwapTelcoTxSettings);
}

// ---- the base's operations ----

bool CCOMTANDUTelcoTx::IsDataValid() {
    CTreeGuard guard(*this);
    return IsValidTelcoTxSettings(Held(), DeviceType());
}

void CCOMTANDUTelcoTx::SetDefaults() {
    CTreeGuard guard(*this);
    InitTelcoTxSettings(Held());
}

void CCOMTANDUTelcoTx::FireDataChanged(EPropertyOrd ordinal, int direct) {
    CTreeGuard guard(*this);
    TTANDUBlock::FireDataChanged(ordinal, direct);
    if (IBlockUnit* unit = blocks::ParentUnit(*this))
        unit->OnChildPropertyChanged(kGroup, channel_, ordinal);
}

std::string CCOMTANDUTelcoTx::Label() {
    return Text("Name").substr(0, 32);
}

void CCOMTANDUTelcoTx::TellUnitOfLabel(const std::string& oldLabel) {
    IBlockUnit* unit = blocks::ParentUnit(*this);
    if (unit != nullptr && Label() != oldLabel) unit->OnChildNameChanged(kGroup, channel_, Label());
}

void CCOMTANDUTelcoTx::PasteFromClipboard(int rootDepth, int recurse, int parentType) {
    CTreeGuard guard(*this);
    const std::string label = Label();
    TTANDUBlock::PasteFromClipboard(rootDepth, recurse, parentType);
    TellUnitOfLabel(label);
}

void CCOMTANDUTelcoTx::LoadFromDocument(int rootDepth, int recurse,
                                        const std::shared_ptr<CMemObjCollection>& collection) {
    CTreeGuard guard(*this);
    const std::string label = Label();
    TTANDUBlock::LoadFromDocument(rootDepth, recurse, collection);
    TellUnitOfLabel(label);
}

void CCOMTANDUTelcoTx::RequestFromUnit(int ordinal) {
    if (ordinal != PRP_ALL) return;
    CTreeGuard guard(*this);
    if (!askingAgain_) emptyReplies_ = 0;
    PacketPtr packet = kdp::NewKDPPutGetRequest(static_cast<std::uint8_t>(channel_), kGroup, 0, 1);
    if (!packet) return;
    packet->SetSource(PacketSource());
    if (SendPacket(packet, 1)) SetQuality(QUALITY_PENDING_DOWN, 1);
}

void CCOMTANDUTelcoTx::SendProperty(EPropertyOrd ordinal) {
    CTreeGuard guard(*this);
    if (ordinal == PRP_ALL) {
        if (SendPacket(BuildPutGetPacket(), 2)) SetQuality(QUALITY_PENDING_UP, 1);
        return;
    }
    TTANDUBlock::SendProperty(ordinal);
}

bool CCOMTANDUTelcoTx::SendPacket(const PacketPtr& packet, int priority) {
    if (!packet) return false;
    CTreeGuard guard(*this);
    packet->SetAddress(static_cast<std::uint8_t>(channel_), kGroup, packet->GetValue());
    return CTANDUBaseObj::SendPacket(packet, priority);
}

std::int32_t CCOMTANDUTelcoTx::PrioritizePending(int reserved1, int reserved2, int, int, int subKey,
                                                 int mark) {
    CTreeGuard guard(*this);
    return CTANDUBaseObj::PrioritizePending(reserved1, reserved2, kGroup, channel_, subKey, mark);
}

void CCOMTANDUTelcoTx::HandlePutGet(const kdp::CKDPBinPacket& packet) {
    const std::size_t length = packet.GetDataLength();
    if (length == 0) {
        if (emptyReplies_ < kMaxEmptyReplies) {
            ++emptyReplies_;
            askingAgain_ = true;
            RequestFromUnit(PRP_ALL);
            askingAgain_ = false;
        }
        SetQuality(QUALITY_CURRENT_ERROR, 1);
        return;
    }
    emptyReplies_ = 0;
    EQuality quality = QUALITY_CURRENT_ERROR;
    if (length >= kTelcoTxSettingsSize) {
        std::uint8_t record[kTelcoTxSettingsSize];
        std::memcpy(record, packet.GetData(), sizeof record);
        SwapTelcoTxSettings(record);
        if (!IsValidTelcoTxSettings(record, DeviceType())) {
            if (IBlockUnit* unit = blocks::ParentUnit(*this))
                unit->OnAsyncError(blocks::kInvalidRecordError,
                                   blocks::ChannelGroupText(channel_, kGroup) +
                                       blocks::telco::kInvalidTelcoObject);
        } else {
            quality = GetBaseQuality();
            // Every field counts, NOM as much as the gain.
            if (!Codec().Equal(record, Held())) {
                const std::string label = Label();
                std::memcpy(Held(), record, sizeof record);
                FireDataChanged(PRP_ALL, 0);
                SetDirty(true);
                TellUnitOfLabel(label);
            }
        }
    }
    SetQuality(quality, 1);
}

bool CCOMTANDUTelcoTx::HandlePacket(const PacketPtr& packet) {
    if (!packet) return false;
    CTreeGuard guard(*this);
    if (packet->IsAddressed() && (!kdp::CKDPBinPacket::ChannelsMatch(
                                      packet->GetChannel(), static_cast<std::uint8_t>(channel_)) ||
                                  !kdp::CKDPBinPacket::GroupsMatch(packet->GetGroup(), kGroup)))
        return false;
    const bool handled = packet->GetChannel() != 255 && packet->GetGroup() != 255;
    IBlockUnit* unit = blocks::ParentUnit(*this);
    switch (packet->GetCommand()) {
        case kLvl: {
            ReportLevel(channel_, kGroup, *packet);
            return handled;
        }
        case kLvlReport: {
            const int type = packet->GetValue();
            const bool on = packet->GetArg(1) != 0;
            meters_.SetFlag(type, on ? 1 : 0);
            CountMeterUser(meters_, on);
            return handled;
        }
        case kPutGet:
            HandlePutGet(*packet);
            return handled;
        default:
            break;
    }
    const PropertySpec* row = Properties().ByReport(packet->GetCommand());
    if (row == nullptr) return HandlePacketChildren(packet);
    if (!ApplyReport(*row, *packet)) return handled;
    FireDataChanged(row->ordinal, row->directEvent ? 1 : 0);
    if (unit != nullptr) {
        if (row->ordinal == PRP_GAIN) unit->OnVolumeSourceChanged(channel_, kGroup);
        if (row->ordinal == PRP_MUTE) unit->OnChildMuteChanged(channel_, kGroup);
        if (row->ordinal == PRP_NAME) unit->OnChildNameChanged(kGroup, channel_, Label());
    }
    SetDirty(true);
    return handled;
}
