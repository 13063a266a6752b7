#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "server/blocks/MeterUsage.h"
#include "server/blocks/TLineBlock.h"
#include "server/blocks/TTANDUBlock.h"
#include "server/core/kdp/KDPBinPacket.h"
#include "server/model/records/ValueRules.h"

// What every USB input shares: the audio a unit receives from a computer over USB, with
// the call the computer's telephone client holds through it: gain, mute, meters, the
// call line, dialing, redial, speed dial and the ring indication (group 29). T names its
// record and its own members:
//   static const PropertyTable& Properties();  (its rows begin with UsbInBlockRows())
//   static constexpr std::size_t kRecordSize; static constexpr const char* kInvalidText;
//   static constexpr bool kDocumentsHoldCall;
//   static void InitSettings(std::uint8_t*); static bool IsValidSettings(const std::uint8_t*);
//   static void SwapSettings(std::uint8_t*);
// and may answer commands of its own (HandleOwnReport, NewOwnPacket).
namespace blocks {

inline constexpr std::uint16_t kCmdZte = 132;
inline constexpr std::uint16_t kCmdZRing = 133;
inline constexpr std::uint16_t kCmdZDial = 134;
inline constexpr std::uint16_t kCmdZRedial = 156;
inline constexpr std::uint16_t kCmdZSpeedDial = 158;

// The rows of the members every USB input has.
std::vector<PropertySpec> UsbInBlockRows();

}  // namespace blocks

template <class T, class I, const platform::com::Guid& Clsid>
class TUsbInBlock : public TTANDUBlock<T, I, Clsid> {
  public:
    using Block = TTANDUBlock<T, I, Clsid>;
    using typename Block::HRESULT;
    using typename Block::PacketPtr;
    using EPropertyOrd = TANDUServeLib::EPropertyOrd;
    using EOnOffToggle = TANDUServeLib::EOnOffToggle;
    using EMeterType = TANDUServeLib::EMeterType;
    using UString = platform::UString;

    static constexpr std::uint32_t kGroup = 29;
    // Empty PUTGET replies asked again in a row before the block gives up.
    static constexpr int kMaxEmptyReplies = 3;

    // ---- ITANDUChannel ----
    HRESULT get_Name(UString* value) override { return this->GetTextRow(1, value); }
    HRESULT put_Name(const UString& value) override { return this->PutTextRow(1, value); }
    HRESULT get_Channel(std::int16_t* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        *value = static_cast<std::int16_t>(Channel());
        return platform::com::S_OK;
    }
    HRESULT get_Gain(float* value) override { return this->GetRow(3, value); }
    HRESULT put_Gain(float value) override {
        CTreeGuard guard(*this);
        const blocks::PutCheck check = T::Properties().Check(*T::Properties().ByDispid(3), value,
                                                             this->Held(), this->DeviceType());
        if (!check.accepted) return this->ReportError(check.message, kRefusedCode);
        // The held gain changes only when the unit reports where the step took it.
        gainStep_ = static_cast<std::int16_t>(check.stored);
        this->SendProperty(TANDUServeLib::PRP_GAIN);
        return platform::com::S_OK;
    }
    HRESULT get_MeterStatus(EMeterType type, EOnOffToggle* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        CTreeGuard guard(*this);
        if (!meters_.Offers(type))
            return this->ReportError(blocks::kInvalidMeterType, kRefusedCode);
        *value = static_cast<EOnOffToggle>(meters_.Flag(type));
        return platform::com::S_OK;
    }
    HRESULT put_MeterStatus(EMeterType type, EOnOffToggle value) override {
        if (!meters_.Offers(type))
            return this->ReportError(blocks::kInvalidMeterType, kRefusedCode);
        if (value < 0 || value > 2) return this->ReportError(blocks::kOffToToggle, kRefusedCode);
        const bool done = this->SwitchMeter(meters_, kGroup, type, value != TANDUServeLib::TGL_OFF);
        if (!done) return this->ReportError(blocks::kUnknownError, kRefusedCode);
        return platform::com::S_OK;
    }
    HRESULT get_Mute(EOnOffToggle* value) override { return this->GetRow(5, value); }
    HRESULT put_Mute(EOnOffToggle value) override { return this->PutRow(5, value); }

    // ---- the USB input's members ----
    HRESULT get_TelcoEnable(EOnOffToggle* value) override { return this->GetRow(40, value); }
    HRESULT put_TelcoEnable(EOnOffToggle value) override {
        CTreeGuard guard(*this);
        const blocks::PropertySpec& row = *T::Properties().ByDispid(40);
        const blocks::PutCheck check =
            T::Properties().Check(row, value, this->Held(), this->DeviceType());
        if (!check.accepted) return this->ReportError(check.message, kRefusedCode);
        if (this->Field("TelcoEnable") == 0 && check.stored != 0) newCall_ = true;
        this->StoreRow(row, check.stored);
        return platform::com::S_OK;
    }
    HRESULT get_LastNumber(UString* value) override { return this->GetTextRow(41, value); }
    HRESULT get_RingCycle(TANDUServeLib::ERingCycle* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        CTreeGuard guard(*this);
        *value = static_cast<TANDUServeLib::ERingCycle>(ringCycle_);
        return platform::com::S_OK;
    }
    HRESULT Dial(const UString& dialVal) override {
        if (dialVal.size() > kDialChars)
            return this->ReportError(blocks::kDialLength, kRefusedCode);
        char text[kDialChars + 1] = {};
        if (!comTextToChars(dialVal, text, kDialChars) || !IsValidDialString(text))
            return this->ReportError(blocks::kDtmfValues, kRefusedCode);
        CTreeGuard guard(*this);
        dialBuffer_ = text;
        this->SendProperty(TANDUServeLib::PRP_DIAL);
        return platform::com::S_OK;
    }
    HRESULT SpeedDial(std::int16_t index) override {
        if (index < kSpeedDialFirst || index > kSpeedDialLast) {
            char text[64] = {};
            std::snprintf(text, sizeof text, blocks::kIndexBetween, kSpeedDialFirst,
                          kSpeedDialLast);
            return this->ReportError(text, kRefusedCode);
        }
        CTreeGuard guard(*this);
        speedDial_ = index;
        this->SendProperty(TANDUServeLib::PRP_SPEEDDIAL);
        return platform::com::S_OK;
    }
    HRESULT ReDial() override {
        this->SendProperty(TANDUServeLib::PRP_REDIAL);
        return platform::com::S_OK;
    }

    // ---- what the unit calls ----
    void SetChannel(int channel) {
        CTreeGuard guard(*this);
        channel_ = channel;
        SetDefaults();
    }
    int Channel() {
        CTreeGuard guard(*this);
        return channel_;
    }
    PacketPtr BuildPutGetPacket() {
        CTreeGuard guard(*this);
        return this->NewRecordPutGetPacket(channel_, kGroup, T::SwapSettings);
    }
    int MeterUsageCount() {
        CTreeGuard guard(*this);
        return meters_.Count();
    }
    // What Dial and the unit's dial echo left to send; the speed-dial index.
    std::string DialBuffer() {
        CTreeGuard guard(*this);
        return dialBuffer_;
    }
    int SpeedDialIndex() {
        CTreeGuard guard(*this);
        return speedDial_;
    }

    // ---- the base's operations ----
    bool IsDataValid() override {
        CTreeGuard guard(*this);
        return T::IsValidSettings(this->Held());
    }
    void SetDefaults() override {
        CTreeGuard guard(*this);
        T::InitSettings(this->Held());
        speedDial_ = 1;
        dialBuffer_.clear();
        newCall_ = false;
    }
    void FireDataChanged(EPropertyOrd ordinal, int direct) override {
        CTreeGuard guard(*this);
        Block::FireDataChanged(ordinal, direct);
        if (IBlockUnit* unit = blocks::ParentUnit(*this))
            unit->OnChildPropertyChanged(kGroup, channel_, ordinal);
    }
    using Block::FireDataChanged;
    void RequestFromUnit(int flag) override {
        if (flag != TANDUServeLib::PRP_ALL) return;
        CTreeGuard guard(*this);
        // A request of the block's own (not an empty reply asked again) starts a new count.
        if (!askingAgain_) emptyReplies_ = 0;
        PacketPtr packet =
            kdp::NewKDPPutGetRequest(static_cast<std::uint8_t>(channel_), kGroup, 0, 1);
        if (!packet) return;
        packet->SetSource(this->PacketSource());
        if (SendPacket(packet, 1)) this->SetQuality(TANDUServeLib::QUALITY_PENDING_DOWN, 1);
    }
    void SendProperty(EPropertyOrd ordinal) override {
        using namespace TANDUServeLib;
        CTreeGuard guard(*this);
        PacketPtr packet;
        switch (ordinal) {
            case PRP_ALL:
                packet = BuildPutGetPacket();
                break;
            case PRP_NAME:
            case PRP_MUTE:
            case PRP_TELCOENABLE:
                packet = this->NewRowPacket(*T::Properties().ByOrdinal(ordinal));
                break;
            case PRP_GAIN:
                packet = kdp::NewKDPCommand(blocks::kCmdGain, 0);
                if (packet) {
                    this->SetValueWord(*packet, gainStep_);
                    // The unit adds the step to the gain it has.
                    packet->ClearFlags(kdp::kKdpFlagAbsolute);
                }
                break;
            case PRP_SPEEDDIAL:
                packet = kdp::NewKDPCommand(blocks::kCmdZSpeedDial, 0);
                if (packet) this->SetValueWord(*packet, speedDial_);
                break;
            case PRP_REDIAL:
                packet = kdp::NewKDPCommand(blocks::kCmdZRedial, 0);
                break;
            case PRP_DIAL:
                packet = kdp::NewKDPCommand(blocks::kCmdZDial, 0);
                if (packet) packet->SetArgText(1, dialBuffer_, kDialChars);
                break;
            default:
                packet = static_cast<T*>(this)->NewOwnPacket(ordinal);
                if (!packet) return;
                break;
        }
        if (!packet) return;
        packet->SetSource(this->PacketSource());
        if (SendPacket(packet, 2) && ordinal == PRP_ALL) this->SetQuality(QUALITY_PENDING_UP, 1);
        FireDataChanged(ordinal, 1);
    }
    bool SendPacket(const PacketPtr& packet, int priority) override {
        if (!packet) return false;
        CTreeGuard guard(*this);
        packet->SetAddress(static_cast<std::uint8_t>(channel_), kGroup, packet->GetValue());
        return CTANDUBaseObj::SendPacket(packet, priority);
    }
    std::int32_t Serialize(int operation, int mode, std::uint8_t* buffer,
                           std::int32_t length) override {
        CTreeGuard guard(*this);
        if constexpr (T::kDocumentsHoldCall) {
            return Block::Serialize(operation, mode, buffer, length);
        } else {
            // A document never carries an active call, and opening one leaves the call as it is.
            const std::int64_t call = this->Field("TelcoEnable");
            this->SetField("TelcoEnable", 0);
            const std::int32_t size = Block::Serialize(operation, mode, buffer, length);
            this->SetField("TelcoEnable", call);
            return size;
        }
    }
    bool HandlePacket(const PacketPtr& packet) override {
        using namespace TANDUServeLib;
        if (!packet) return false;
        CTreeGuard guard(*this);
        if (packet->IsAddressed() &&
            (!kdp::CKDPBinPacket::ChannelsMatch(packet->GetChannel(),
                                                static_cast<std::uint8_t>(channel_)) ||
             !kdp::CKDPBinPacket::GroupsMatch(packet->GetGroup(), kGroup)))
            return false;
        const bool handled = packet->GetChannel() != 255 && packet->GetGroup() != 255;
        IBlockUnit* unit = blocks::ParentUnit(*this);
        bool changed = false;
        EPropertyOrd ordinal = PRP_ALL;
        int updated = 0;
        int received = 0;
        switch (packet->GetCommand()) {
            case blocks::kCmdLvl:
                this->ReportLevel(channel_, kGroup, *packet);
                return handled;
            case blocks::kCmdLvlReport: {
                const int type = packet->GetValue();
                const bool on = packet->GetArg(1) != 0;
                if (meters_.Offers(type) && meters_.Flag(type) != (on ? 1 : 0)) {
                    meters_.SetFlag(type, on ? 1 : 0);
                    this->SetDirty(true);
                }
                this->CountMeterUser(meters_, on);
                return handled;
            }
            case blocks::kCmdPutGet:
                HandlePutGet(*packet, changed);
                break;
            case blocks::kCmdGain:
            case blocks::kCmdLabel:
            case blocks::kCmdMute:
            case blocks::kCmdZte: {
                const blocks::PropertySpec& row = *T::Properties().ByReport(packet->GetCommand());
                const bool callWasOff = this->Field("TelcoEnable") == 0;
                changed = this->ApplyReport(row, *packet);
                if (row.ordinal == PRP_TELCOENABLE && callWasOff && this->Field("TelcoEnable") != 0)
                    newCall_ = true;
                ordinal = row.ordinal;
                break;
            }
            case blocks::kCmdZRing:
                CTANDUBaseObj::UpdateByteFromArg(PRP_RING, ordinal, *packet, -1, updated, received,
                                                 ringCycle_);
                changed = updated != 0;
                break;
            case blocks::kCmdZDial:
                HandleDialEcho(*packet);
                changed = true;
                ordinal = PRP_DIAL;
                break;
            case blocks::kCmdZRedial:
                changed = true;
                ordinal = PRP_REDIAL;
                break;
            case blocks::kCmdZSpeedDial:
                CTANDUBaseObj::UpdateShortFromArg(PRP_SPEEDDIAL, ordinal, *packet, -1, updated,
                                                  received, speedDial_);
                changed = updated != 0;
                break;
            default:
                if (!static_cast<T*>(this)->HandleOwnReport(*packet, changed, ordinal))
                    return this->HandlePacketChildren(packet);
                break;
        }
        if (changed) {
            FireDataChanged(ordinal, 0);
            if (unit != nullptr && ordinal == PRP_GAIN)
                unit->OnVolumeSourceChanged(channel_, kGroup);
            if (unit != nullptr && ordinal == PRP_MUTE) unit->OnChildMuteChanged(channel_, kGroup);
            this->SetDirty(true);
        }
        return handled;
    }

  protected:
    static constexpr std::size_t kDialChars = 44;
    static constexpr int kSpeedDialFirst = 1;
    static constexpr int kSpeedDialLast = 20;

    TUsbInBlock() : meters_{TANDUServeLib::MT_INPUT, TANDUServeLib::MT_POSTGAIN} {}

    int DefaultChannel() override { return channel_; }

    // ---- what a variant adds: none by default ----
    // A command of its own from the unit; false hands it to the children.
    bool HandleOwnReport(kdp::CKDPBinPacket&, bool&, EPropertyOrd&) { return false; }
    // The packet of an ordinal of its own; empty sends nothing.
    PacketPtr NewOwnPacket(EPropertyOrd) { return nullptr; }

  private:
    void HandlePutGet(const kdp::CKDPBinPacket& packet, bool& changed) {
        const std::size_t length = packet.GetDataLength();
        if (length == 0) {
            // Asked again, a few times in a row at most.
            if (emptyReplies_ < kMaxEmptyReplies) {
                ++emptyReplies_;
                askingAgain_ = true;
                RequestFromUnit(TANDUServeLib::PRP_ALL);
                askingAgain_ = false;
            } else if (this->GetHasComm()) {
                this->SetQuality(TANDUServeLib::QUALITY_CURRENT_ERROR, 1);
            }
            return;
        }
        emptyReplies_ = 0;
        // A reply with the value word -1 says the unit could not give the block: no
        // record to check, so nothing is reported as invalid.
        const bool failedReply = packet.GetValue() == 0xFFFF;
        if (length < T::kRecordSize && !failedReply) return;
        TANDUServeLib::EQuality quality = TANDUServeLib::QUALITY_CURRENT_ERROR;
        if (!failedReply) {
            std::uint8_t record[T::kRecordSize];
            std::memcpy(record, packet.GetData(), T::kRecordSize);
            T::SwapSettings(record);
            if (T::IsValidSettings(record)) {
                quality = this->GetBaseQuality();
                const auto& call = *T::Properties().Record().Find("TelcoEnable");
                if (blocks::RecordCodec::Read(call, record) != 0 && this->Field("TelcoEnable") == 0)
                    newCall_ = true;
                if (!this->Codec().Equal(record, this->Held())) {
                    std::memcpy(this->Held(), record, T::kRecordSize);
                    changed = true;
                }
            } else if (IBlockUnit* unit = blocks::ParentUnit(*this)) {
                unit->OnAsyncError(blocks::kInvalidRecordError,
                                   blocks::ChannelGroupText(channel_, kGroup) + T::kInvalidText);
            }
        }
        if (this->GetHasComm()) this->SetQuality(quality, 1);
    }

    void HandleDialEcho(const kdp::CKDPBinPacket& packet) {
        dialBuffer_ = packet.GetArgText(1, kDialChars);
        // Only dial characters make a last number (the record's check holds it to them).
        if (!IsValidDialString(dialBuffer_.c_str())) return;
        std::string last = this->Text("LastNumber");
        if (newCall_) {
            last = dialBuffer_;
            newCall_ = false;
        } else {
            last += dialBuffer_;
            if (last.size() > kDialChars) last.resize(kDialChars);
        }
        // More than a key or two is a whole number dialed at once.
        if (dialBuffer_.size() > 2) last = dialBuffer_;
        blocks::RecordCodec::WriteText(*T::Properties().Record().Find("LastNumber"), this->Held(),
                                       last);
    }

    int channel_ = 0;
    blocks::MeterUsage meters_;
    std::uint8_t ringCycle_ = 0;
    std::string dialBuffer_;
    std::int16_t speedDial_ = 1;
    bool newCall_ = false;
    std::int16_t gainStep_ = 0;
    int emptyReplies_ = 0;
    bool askingAgain_ = false;
};
