#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "server/blocks/MeterUsage.h"
#include "server/blocks/TTANDUBlock.h"
#include "server/model/records/ValueRules.h"

// What the headset input and output share: one channel of a group with a label, a
// gain, a mute and two meters, its record sent and received as one PUTGET block, and
// the unit's reports applied through the block's property table. T names:
//   static constexpr std::uint32_t kGroup; static constexpr std::size_t kSize;
//   static constexpr const char* kInvalidText;    // a refused record's report
//   static constexpr const char* kMeterTypeText;  // a get of a meter it lacks
//   static constexpr bool kEventAfterSend;        // DataChanged after every send
//   static void InitSettings(std::uint8_t*);
//   static bool IsValidSettings(const std::uint8_t*, std::uint8_t deviceType);
//   static void SwapSettings(std::uint8_t*);
// Whether an equal report still raises its event is each row's own.
template <class T, class I, const platform::com::Guid& Clsid>
class THeadsetBlock : public TTANDUBlock<T, I, Clsid> {
  public:
    using Block = TTANDUBlock<T, I, Clsid>;
    using typename Block::HRESULT;
    using typename Block::PacketPtr;
    using EPropertyOrd = TANDUServeLib::EPropertyOrd;
    using EOnOffToggle = TANDUServeLib::EOnOffToggle;
    using EMeterType = TANDUServeLib::EMeterType;
    using UString = platform::UString;

    // Empty PUTGET replies asked again in a row before the block gives up on them.
    static constexpr int kMaxEmptyReplies = 3;
    static constexpr std::size_t kLabelChars = 32;

    // ---- ITANDUChannel ----
    HRESULT get_Name(UString* value) override { return this->GetTextRow(1, value); }
    HRESULT put_Name(const UString& value) override {
        char text[kLabelChars + 1] = {};
        if (value.size() > kLabelChars || !comTextToChars(value, text, kLabelChars))
            return this->ReportError(blocks::kTooManyCharacters, kRefusedCode);
        // A label the record check would refuse could never be loaded back.
        if (!IsValidLabelText(text))
            return this->ReportError(blocks::kInvalidCharacters, kRefusedCode);
        return this->PutTextRow(1, value);
    }
    HRESULT get_Channel(std::int16_t* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        *value = static_cast<std::int16_t>(Channel());
        return platform::com::S_OK;
    }
    HRESULT get_Gain(float* value) override { return this->GetRow(3, value); }
    HRESULT put_Gain(float value) override { return this->PutRow(3, value); }
    HRESULT get_MeterStatus(EMeterType type, EOnOffToggle* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        CTreeGuard guard(*this);
        if (!meters_.Offers(type)) return this->ReportError(T::kMeterTypeText, kRefusedCode);
        *value = static_cast<EOnOffToggle>(meters_.Flag(type));
        return platform::com::S_OK;
    }
    HRESULT put_MeterStatus(EMeterType type, EOnOffToggle value) override {
        if (value < 0 || value > 2) return this->ReportError(blocks::kOffToToggle, kRefusedCode);
        if (!this->SwitchMeter(meters_, T::kGroup, type, value != TANDUServeLib::TGL_OFF))
            return this->ReportError(blocks::kUnknownError, kRefusedCode);
        return platform::com::S_OK;
    }
    HRESULT get_Mute(EOnOffToggle* value) override { return this->GetRow(5, value); }
    HRESULT put_Mute(EOnOffToggle value) override { return this->PutRow(5, value); }

    // ---- what the unit calls ----
    // Stores the channel and resets the record to its defaults.
    void SetChannel(int channel) {
        CTreeGuard guard(*this);
        channel_ = channel;
        SetDefaults();
    }
    int Channel() {
        CTreeGuard guard(*this);
        return channel_;
    }
    // The unit's object type: its model decides the record's gain range.
    void SetUnitType(int objectType) {
        CTreeGuard guard(*this);
        unitType_ = objectType;
    }
    int UnitType() {
        CTreeGuard guard(*this);
        return unitType_;
    }
    // The record in network order as one PUTGET block; the caller owns it.
    PacketPtr BuildPutGetPacket() {
        CTreeGuard guard(*this);
        return this->NewRecordPutGetPacket(channel_, T::kGroup, T::SwapSettings);
    }
    int MeterUsageCount() {
        CTreeGuard guard(*this);
        return meters_.Count();
    }

    // ---- the base's operations ----
    bool IsDataValid() override {
        CTreeGuard guard(*this);
        return T::IsValidSettings(this->Held(), DeviceType());
    }
    void SetDefaults() override {
        CTreeGuard guard(*this);
        T::InitSettings(this->Held());
    }
    void FireDataChanged(EPropertyOrd ordinal, int direct) override {
        CTreeGuard guard(*this);
        Block::FireDataChanged(ordinal, direct);
        if (IBlockUnit* unit = blocks::ParentUnit(*this))
            unit->OnChildPropertyChanged(T::kGroup, channel_, ordinal);
    }
    using Block::FireDataChanged;
    void RequestFromUnit(int flag) override {
        if (flag != TANDUServeLib::PRP_ALL) return;
        CTreeGuard guard(*this);
        // A request of the block's own (not an empty reply asked again) starts a new count.
        if (!askingAgain_) emptyReplies_ = 0;
        PacketPtr packet =
            kdp::NewKDPPutGetRequest(static_cast<std::uint8_t>(channel_), T::kGroup, 0, 1);
        if (!packet) return;
        packet->SetSource(this->PacketSource());
        if (SendPacket(packet, 1)) this->SetQuality(TANDUServeLib::QUALITY_PENDING_DOWN, 1);
    }
    void SendProperty(EPropertyOrd ordinal) override {
        CTreeGuard guard(*this);
        PacketPtr packet;
        if (ordinal == TANDUServeLib::PRP_ALL) {
            packet = BuildPutGetPacket();
        } else {
            const blocks::PropertySpec* row = T::Properties().ByOrdinal(ordinal);
            if (row == nullptr) return;
            packet = this->NewRowPacket(*row);
        }
        const bool taken = packet && SendPacket(packet, 2);
        if (taken && ordinal == TANDUServeLib::PRP_ALL)
            this->SetQuality(TANDUServeLib::QUALITY_PENDING_UP, 1);
        if (T::kEventAfterSend) FireDataChanged(ordinal, 1);
    }
    bool SendPacket(const PacketPtr& packet, int priority) override {
        if (!packet) return false;
        CTreeGuard guard(*this);
        packet->SetAddress(static_cast<std::uint8_t>(channel_), T::kGroup, packet->GetValue());
        return CTANDUBaseObj::SendPacket(packet, priority);
    }

    bool HandlePacket(const PacketPtr& packet) override {
        if (!packet) return false;
        CTreeGuard guard(*this);
        if (packet->IsAddressed() &&
            (!kdp::CKDPBinPacket::ChannelsMatch(packet->GetChannel(),
                                                static_cast<std::uint8_t>(channel_)) ||
             !kdp::CKDPBinPacket::GroupsMatch(packet->GetGroup(), T::kGroup)))
            return false;
        const bool handled = packet->GetChannel() != 255 && packet->GetGroup() != 255;
        switch (packet->GetCommand()) {
            case kLvl:
                this->ReportLevel(channel_, T::kGroup, *packet);
                return handled;
            case kLvlReport: {
                const int type = packet->GetValue();
                const bool on = packet->GetArg(1) != 0;
                if (meters_.Offers(type) && meters_.Flag(type) != (on ? 1 : 0)) {
                    meters_.SetFlag(type, on ? 1 : 0);
                    this->SetDirty(true);
                }
                this->CountMeterUser(meters_, on);
                return handled;
            }
            case kPutGet:
                HandlePutGet(*packet);
                return handled;
            default:
                break;
        }
        const blocks::PropertySpec* row = T::Properties().ByReport(packet->GetCommand());
        if (row == nullptr || *row->field == '\0') return this->HandlePacketChildren(packet);
        const std::vector<std::uint8_t> before = this->record_;
        if (this->ApplyReport(*row, *packet)) {
            FireDataChanged(row->ordinal, row->directEvent ? 1 : 0);
            this->SetDirty(true);
        }
        if (before != this->record_) TellUnitOfChange(row->ordinal);
        return handled;
    }

  protected:
    static constexpr std::uint16_t kLvl = 9;
    static constexpr std::uint16_t kLvlReport = 10;
    static constexpr std::uint16_t kPutGet = 18;

    THeadsetBlock() : meters_{TANDUServeLib::MT_INPUT, TANDUServeLib::MT_POSTGAIN} {}

    std::uint8_t DeviceType() override { return blocks::DeviceTypeOfUnit(unitType_); }
    int DefaultChannel() override { return channel_; }

  private:
    // The matrix shows the gain, mute and label of its rows and columns.
    void TellUnitOfChange(EPropertyOrd ordinal) {
        IBlockUnit* unit = blocks::ParentUnit(*this);
        if (unit == nullptr) return;
        if (ordinal == TANDUServeLib::PRP_GAIN) unit->OnVolumeSourceChanged(channel_, T::kGroup);
        if (ordinal == TANDUServeLib::PRP_MUTE) unit->OnChildMuteChanged(channel_, T::kGroup);
        if (ordinal == TANDUServeLib::PRP_NAME)
            unit->OnChildNameChanged(T::kGroup, channel_, this->Text("Name"));
    }

    // A PUTGET reply: an empty one asks again (a few times in a row at most), the value
    // word -1 says the unit could not give the record, a short one is ignored; a
    // record is checked for the unit's model before it replaces the held one.
    void HandlePutGet(const kdp::CKDPBinPacket& packet) {
        const std::size_t length = packet.GetDataLength();
        if (length == 0) {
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
        const bool failedReply = packet.GetValue() == 0xFFFF;
        if (length < T::kSize && !failedReply) return;
        TANDUServeLib::EQuality quality = TANDUServeLib::QUALITY_CURRENT_ERROR;
        if (!failedReply) {
            std::uint8_t record[T::kSize];
            std::memcpy(record, packet.GetData(), T::kSize);
            T::SwapSettings(record);
            if (T::IsValidSettings(record, DeviceType())) {
                quality = this->GetBaseQuality();
                if (!this->Codec().Equal(record, this->Held())) {
                    const std::string label = this->Text("Name");
                    std::memcpy(this->Held(), record, T::kSize);
                    FireDataChanged(TANDUServeLib::PRP_ALL, 0);
                    this->SetDirty(true);
                    if (this->Text("Name") != label) TellUnitOfChange(TANDUServeLib::PRP_NAME);
                }
            } else if (IBlockUnit* unit = blocks::ParentUnit(*this)) {
                unit->OnAsyncError(blocks::kInvalidRecordError,
                                   blocks::ChannelGroupText(channel_, T::kGroup) + T::kInvalidText);
            }
        }
        if (this->GetHasComm()) this->SetQuality(quality, 1);
    }

    int channel_ = 0;
    int unitType_ = 0;
    blocks::MeterUsage meters_;
    int emptyReplies_ = 0;
    bool askingAgain_ = false;
};
