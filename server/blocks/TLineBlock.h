#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "server/blocks/MeterUsage.h"
#include "server/blocks/TChannelBlock.h"
#include "server/blocks/TTANDUBlock.h"

// What a line input and an output share: a 115-byte record of label, gain, mute,
// device texts, three-band equaliser and device type, two meters, the channel members
// of ITANDUChannelDragDrop, EQSet, and the sends, reports and PUTGET replies of one
// channel of a group. T names its group and its record functions:
//   static constexpr std::uint32_t kGroup; static constexpr const char* kInvalidText;
//   static void InitSettings(std::uint8_t*, std::uint8_t deviceType, int channel);
//   static bool IsValidSettings(int channel, const std::uint8_t*, std::uint8_t deviceType);
//   static void SwapSettings(std::uint8_t*);
// and answers its own byte at offset 114 (stereo mix or NOM) and, where it differs,
// the gain.
namespace blocks {

inline constexpr std::uint16_t kCmdEq = 67;
inline constexpr const char* kEqValuesRange = "EQ Values must be -12.0 to 12.0";

// The rows both blocks have; each adds its row for DISPID 16.
std::vector<PropertySpec> LineBlockRows();

}  // namespace blocks

template <class T, class I, const platform::com::Guid& Clsid>
class TLineBlock : public TTANDUBlock<T, I, Clsid> {
  public:
    using Block = TTANDUBlock<T, I, Clsid>;
    using typename Block::HRESULT;
    using typename Block::PacketPtr;
    using EPropertyOrd = TANDUServeLib::EPropertyOrd;
    using EOnOffToggle = TANDUServeLib::EOnOffToggle;
    using EMeterType = TANDUServeLib::EMeterType;
    using UString = platform::UString;

    // ---- ITANDUChannel, ITANDUChannelDragDrop ----
    HRESULT get_Name(UString* value) override { return this->GetTextRow(1, value); }
    HRESULT put_Name(const UString& value) override { return this->PutTextRow(1, value); }
    HRESULT get_Channel(std::int16_t* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        *value = static_cast<std::int16_t>(Channel());
        return platform::com::S_OK;
    }
    HRESULT get_Gain(float* value) override { return this->GetRow(3, value); }
    HRESULT get_MeterStatus(EMeterType type, EOnOffToggle* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        CTreeGuard guard(*this);
        if (!meters_.Offers(type))
            return this->ReportError(blocks::kInvalidMeterType, kRefusedCode);
        *value = static_cast<EOnOffToggle>(meters_.Flag(type));
        return platform::com::S_OK;
    }
    HRESULT put_MeterStatus(EMeterType type, EOnOffToggle value) override {
        if (value < 0 || value > 2) return this->ReportError(blocks::kOffToToggle, kRefusedCode);
        const bool done = value == TANDUServeLib::TGL_OFF ? DisableMeter(type) : EnableMeter(type);
        if (!done) return this->ReportError(blocks::kUnknownError, kRefusedCode);
        return platform::com::S_OK;
    }
    HRESULT get_Mute(EOnOffToggle* value) override { return this->GetRow(5, value); }
    HRESULT put_Mute(EOnOffToggle value) override { return this->PutRow(5, value); }
    HRESULT get_Manufacturer(UString* value) override { return this->GetTextRow(6, value); }
    HRESULT put_Manufacturer(const UString& value) override { return this->PutTextRow(6, value); }
    HRESULT get_Model(UString* value) override { return this->GetTextRow(7, value); }
    HRESULT put_Model(const UString& value) override { return this->PutTextRow(7, value); }

    // ---- the members inputs and outputs share ----
    HRESULT get_DeviceType(std::int16_t* value) override { return this->GetRow(10, value); }
    HRESULT put_DeviceType(std::int16_t value) override { return this->PutRow(10, value); }
    HRESULT get_EQSel(EOnOffToggle* value) override { return this->GetRow(11, value); }
    HRESULT put_EQSel(EOnOffToggle value) override { return this->PutRow(11, value); }
    HRESULT get_EQHigh(float* value) override { return this->GetRow(12, value); }
    HRESULT get_EQMid(float* value) override { return this->GetRow(13, value); }
    HRESULT get_EQLow(float* value) override { return this->GetRow(14, value); }
    HRESULT EQSet(float high, float mid, float low) override {
        std::int64_t bands[3] = {};
        const float values[3] = {high, mid, low};
        for (int i = 0; i < 3; ++i) {
            if (!(values[i] >= -12.0f && values[i] <= 12.0f) ||
                !blocks::ScaleValue(values[i], 100, blocks::Rounding::HalfAwayFromZero, bands[i]))
                return this->ReportError(blocks::kEqValuesRange, kRefusedCode);
        }
        CTreeGuard guard(*this);
        if (this->Field("EQHigh") == bands[0] && this->Field("EQMid") == bands[1] &&
            this->Field("EQLow") == bands[2])
            return platform::com::S_OK;
        this->SetField("EQHigh", bands[0]);
        this->SetField("EQMid", bands[1]);
        this->SetField("EQLow", bands[2]);
        this->SetDirty(true);
        SendProperty(TANDUServeLib::PRP_EQ);
        return platform::com::S_OK;
    }

    // ---- what the unit calls ----
    void SetChannel(int channel) {
        CTreeGuard guard(*this);
        channel_ = channel;
        T::InitSettings(this->Held(), DeviceType(), channel);
    }
    int Channel() {
        CTreeGuard guard(*this);
        return channel_;
    }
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
    bool EnableMeter(int type) {
        CTreeGuard guard(*this);
        if (!meters_.Offers(type)) return false;
        if (meters_.Flag(type) == 0) {
            meters_.SetFlag(type, 1);
            this->SendLevelReport(T::kGroup, type, 1);
            return true;
        }
        this->CountMeterUser(meters_, true);
        return true;
    }
    bool DisableMeter(int type) {
        CTreeGuard guard(*this);
        if (!meters_.Offers(type)) return false;
        if (meters_.Flag(type) != 0) {
            meters_.SetFlag(type, 0);
            return this->SendLevelReport(T::kGroup, type, 0);
        }
        this->CountMeterUser(meters_, false);
        return true;
    }
    int MeterUsageCount() {
        CTreeGuard guard(*this);
        return meters_.Count();
    }

    // ---- the base's operations ----
    bool IsDataValid() override {
        CTreeGuard guard(*this);
        return T::IsValidSettings(channel_, this->Held(), DeviceType());
    }
    void Init() override {
        Block::Init();
        SetDefaults();
    }
    // Without a channel the record stays zero: the unit numbers its blocks first.
    void SetDefaults() override {
        CTreeGuard guard(*this);
        std::memset(this->Held(), 0, kSize);
        if (channel_ > 0) SetChannel(channel_);
    }
    void FireDataChanged(EPropertyOrd ordinal, int direct) override {
        CTreeGuard guard(*this);
        Block::FireDataChanged(ordinal, direct);
        if (IBlockUnit* unit = blocks::ParentUnit(*this))
            unit->OnChildPropertyChanged(T::kGroup, channel_, ordinal);
    }
    using Block::FireDataChanged;
    void PasteFromClipboard(int rootDepth, int recurse, int parentType) override {
        CTreeGuard guard(*this);
        const std::string label = Label();
        Block::PasteFromClipboard(rootDepth, recurse, parentType);
        TellUnitOfLabel(label);
    }
    void LoadFromDocument(int rootDepth, int recurse,
                          const std::shared_ptr<CMemObjCollection>& collection) override {
        CTreeGuard guard(*this);
        const std::string label = Label();
        Block::LoadFromDocument(rootDepth, recurse, collection);
        TellUnitOfLabel(label);
    }
    void RequestFromUnit(int flag) override {
        if (flag != 0) return;
        CTreeGuard guard(*this);
        if (!askingAgain_) emptyReplies_ = 0;
        PacketPtr packet =
            kdp::NewKDPPutGetRequest(static_cast<std::uint8_t>(channel_), T::kGroup, 0, 1);
        if (!packet) return;
        packet->SetSource(this->PacketSource());
        if (SendPacket(packet, 1)) this->SetQuality(TANDUServeLib::QUALITY_PENDING_DOWN, 1);
    }
    void SendProperty(EPropertyOrd ordinal) override {
        CTreeGuard guard(*this);
        if (ordinal == TANDUServeLib::PRP_ALL) {
            if (SendPacket(BuildPutGetPacket(), 2))
                this->SetQuality(TANDUServeLib::QUALITY_PENDING_UP, 1);
            return;
        }
        if (ordinal == TANDUServeLib::PRP_EQ) {
            PacketPtr packet = kdp::NewKDPCommand(blocks::kCmdEq, 0);
            if (!packet) return;
            packet->SetAddress(0, T::kGroup, static_cast<std::uint16_t>(this->Field("EQHigh")));
            packet->SetArgHigh(1, static_cast<std::uint16_t>(this->Field("EQMid")));
            packet->SetArgLow(1, static_cast<std::uint16_t>(this->Field("EQLow")));
            packet->SetSource(this->PacketSource());
            SendPacket(packet, 2);
            return;
        }
        Block::SendProperty(ordinal);
    }
    bool SendPacket(const PacketPtr& packet, int priority) override {
        if (!packet) return false;
        CTreeGuard guard(*this);
        packet->SetAddress(static_cast<std::uint8_t>(channel_), T::kGroup, packet->GetValue());
        return CTANDUBaseObj::SendPacket(packet, priority);
    }
    std::int32_t PrioritizePending(int reserved1, int reserved2, int, int, int subKey,
                                   int mark) override {
        CTreeGuard guard(*this);
        return CTANDUBaseObj::PrioritizePending(reserved1, reserved2, T::kGroup, channel_, subKey,
                                                mark);
    }
    using Block::PrioritizePending;

    bool HandlePacket(const PacketPtr& packet) override {
        if (!packet) return false;
        CTreeGuard guard(*this);
        if (packet->IsAddressed() &&
            (!kdp::CKDPBinPacket::ChannelsMatch(packet->GetChannel(),
                                                static_cast<std::uint8_t>(channel_)) ||
             !kdp::CKDPBinPacket::GroupsMatch(packet->GetGroup(), T::kGroup)))
            return false;
        const bool handled = packet->GetChannel() != 255 && packet->GetGroup() != 255;
        const std::uint16_t command = packet->GetCommand();
        IBlockUnit* unit = blocks::ParentUnit(*this);
        switch (command) {
            case blocks::kCmdLvl: {
                this->ReportLevel(channel_, T::kGroup, *packet);
                return handled;
            }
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
                HandlePutGet(*packet);
                return handled;
            case blocks::kCmdEq: {
                const auto high = static_cast<std::int16_t>(packet->GetValue());
                const auto mid = static_cast<std::int16_t>(packet->GetArgHigh(1));
                const auto low = static_cast<std::int16_t>(packet->GetArgLow(1));
                if (this->Field("EQHigh") != high || this->Field("EQMid") != mid ||
                    this->Field("EQLow") != low) {
                    std::vector<std::uint8_t> held = this->RecordBytes();
                    this->SetField("EQHigh", high);
                    this->SetField("EQMid", mid);
                    this->SetField("EQLow", low);
                    if (!this->KeepsRecordValid(held)) return handled;
                    FireDataChanged(TANDUServeLib::PRP_EQ, 0);
                    this->SetDirty(true);
                }
                return handled;
            }
            default:
                break;
        }
        const blocks::PropertySpec* row = T::Properties().ByReport(command);
        if (row == nullptr || *row->field == '\0') return this->HandlePacketChildren(packet);
        if (this->ApplyReport(*row, *packet)) {
            FireDataChanged(row->ordinal, row->directEvent ? 1 : 0);
            if (unit != nullptr) {
                if (row->ordinal == TANDUServeLib::PRP_GAIN)
                    unit->OnVolumeSourceChanged(channel_, T::kGroup);
                if (row->ordinal == TANDUServeLib::PRP_MUTE)
                    unit->OnChildMuteChanged(channel_, T::kGroup);
                if (row->ordinal == TANDUServeLib::PRP_NAME)
                    unit->OnChildNameChanged(T::kGroup, channel_, Label());
            }
            this->SetDirty(true);
        }
        return handled;
    }

  protected:
    static constexpr std::size_t kSize = 115;
    // Empty PUTGET replies asked again in a row before the block gives up on them.
    static constexpr int kMaxEmptyReplies = 3;

    TLineBlock() : meters_{TANDUServeLib::MT_INPUT, TANDUServeLib::MT_POSTGAIN} {}

    std::uint8_t DeviceType() override { return blocks::DeviceTypeOfUnit(unitType_); }
    int DefaultChannel() override { return channel_; }

    // A PUTGET reply; each block sets its quality by its own rules.
    virtual void HandlePutGet(const kdp::CKDPBinPacket& packet) = 0;

    // An empty reply asks again, a few times in a row at most; false once given up.
    bool AskAgainAfterEmptyReply() {
        if (emptyReplies_ >= kMaxEmptyReplies) return false;
        ++emptyReplies_;
        askingAgain_ = true;
        RequestFromUnit(0);
        askingAgain_ = false;
        return true;
    }
    void ResetEmptyReplies() { emptyReplies_ = 0; }

    enum class RecordFate { Kept, Replaced, Refused };
    // A unit's record (network order, kSize bytes): checked for the model, taken when
    // it differs (DataChanged PRP_ALL through the pool, the unit told of a new label),
    // reported as AsyncError -110 when it fails the check.
    RecordFate TakeRecord(const std::uint8_t* data) {
        std::uint8_t record[kSize];
        std::memcpy(record, data, kSize);
        T::SwapSettings(record);
        if (!T::IsValidSettings(channel_, record, DeviceType())) {
            if (IBlockUnit* unit = blocks::ParentUnit(*this))
                unit->OnAsyncError(blocks::kInvalidRecordError,
                                   blocks::ChannelGroupText(channel_, T::kGroup) + T::kInvalidText);
            return RecordFate::Refused;
        }
        if (this->Codec().Equal(record, this->Held())) return RecordFate::Kept;
        const std::string label = Label();
        std::memcpy(this->Held(), record, kSize);
        FireDataChanged(TANDUServeLib::PRP_ALL, 0);
        this->SetDirty(true);
        TellUnitOfLabel(label);
        return RecordFate::Replaced;
    }

    std::string Label() { return this->Text("Name").substr(0, 32); }
    void TellUnitOfLabel(const std::string& oldLabel) {
        IBlockUnit* unit = blocks::ParentUnit(*this);
        if (unit != nullptr && Label() != oldLabel)
            unit->OnChildNameChanged(T::kGroup, channel_, Label());
    }

    int channel_ = 0;
    int unitType_ = 0;

  private:
    blocks::MeterUsage meters_;
    int emptyReplies_ = 0;
    bool askingAgain_ = false;
};
