#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "server/blocks/EmptyReplies.h"
#include "server/blocks/MeterUsage.h"
#include "server/blocks/TTANDUBlock.h"

// The road every block addressed by channel and group takes: the address match, the
// LVL and LVLREPORT meter packets, the PUTGET request and reply, the whole-record send,
// the rows' reports and the unit's notices. A block declares its group, its record and
// what differs on its road, and answers the commands that are its own from a table.
namespace blocks {

inline constexpr std::uint16_t kCmdGain = 5;
inline constexpr std::uint16_t kCmdLabel = 8;
inline constexpr std::uint16_t kCmdLvl = 9;
inline constexpr std::uint16_t kCmdLvlReport = 10;
inline constexpr std::uint16_t kCmdMute = 12;
inline constexpr std::uint16_t kCmdPutGet = 18;

// How a client's meter switch goes. Either way a LVLREPORT the unit did not take fails
// the switch and leaves the flag as it was, so switching again asks the unit again.
enum class MeterSwitch : std::uint8_t {
    Flag,  // the flag takes the switch as it goes to the unit
    // Switching on is only asked of the unit (its echo sets the flag) and a flag already
    // set counts no user; switching off as Flag.
    EchoSets,
};

// Which changes of a row's report the unit hears of (the matrix shows them).
enum Notice : unsigned {
    kNoticeNone = 0,
    kNoticeGain = 1,  // OnVolumeSourceChanged
    kNoticeMute = 2,  // OnChildMuteChanged
    kNoticeName = 4,  // OnChildNameChanged, for a report and for a new record's label
    kNoticeAll = 7,
};

// When a PUTGET reply may set the block's quality.
enum class QualityWhen : std::uint8_t { Always, HasComm, Connected };

// What differs from block to block on the common road; the defaults are the usual.
struct ChannelRoad {
    // The record's ranges follow the unit's model (else the general rules hold).
    bool modelRanges = true;
    // Meters: the text of a type the block lacks, whether a put names it before it
    // checks the value, and what a switch the unit did not take leaves.
    const char* meterTypeText = kInvalidMeterType;
    bool meterTypeFirst = false;
    MeterSwitch meterSwitch = MeterSwitch::Flag;
    // LVLREPORT echo: on for argument 1 = 1 only (else for any non-zero), and whether a
    // changed flag marks the block dirty.
    bool echoOnWhenOne = false;
    bool echoMarksDirty = true;
    unsigned notices = kNoticeAll;
    // The unit hears of a report only when it changed the record (else when it counts).
    bool noticeOnByteChange = false;
    // PUTGET replies: when the quality may fall to error after the empty replies asked
    // again, when a reply sets it, whether it is set on every reply (an empty or short
    // one too), and whether the value word -1 marks a reply without a record.
    QualityWhen giveUpQuality = QualityWhen::HasComm;
    QualityWhen replyQuality = QualityWhen::HasComm;
    bool qualityOnEveryReply = false;
    bool failedReplyWord = true;
    // Pending packets are put first by the block's own group and channel.
    bool ownPending = false;
    // Every send raises DataChanged directly, taken or not.
    bool eventAfterSend = false;
    // A paste or a document that changes the label tells the unit.
    bool documentsTellLabel = false;
};

// The road of the blocks whose every PUTGET reply sets the quality, none carrying a
// failure word, which put pending packets first by their own address and tell the unit
// of a label a paste or a document changed (the telephone blocks, the outputs).
constexpr ChannelRoad EveryReplyRoad(ChannelRoad road) {
    road.giveUpQuality = QualityWhen::Always;
    road.replyQuality = QualityWhen::Always;
    road.qualityOnEveryReply = true;
    road.failedReplyWord = false;
    road.ownPending = true;
    road.documentsTellLabel = true;
    return road;
}

// A command of a block's own with its handler; false hands "not handled" back.
template <class T>
struct OwnCommand {
    std::uint16_t command;
    bool (T::*handle)(kdp::CKDPBinPacket& packet);
};

}  // namespace blocks

// T names `static constexpr std::uint32_t kGroup`, `static constexpr blocks::ChannelRoad
// kRoad` and its property table, and may hide these hooks: OwnCommands(),
// BuildPutGetPacket(), NewPropertyPacket(), IsValidRecord(), PrepareRecord(), TakeRecordExtra(),
// RecordReplaced(), SendRecordRequest(), SetRoadQuality().
template <class T, class I, const platform::com::Guid& Clsid>
class TChannelBlock : public TTANDUBlock<T, I, Clsid> {
  public:
    using Block = TTANDUBlock<T, I, Clsid>;
    using typename Block::HRESULT;
    using typename Block::PacketPtr;
    using EPropertyOrd = TANDUServeLib::EPropertyOrd;
    using EQuality = TANDUServeLib::EQuality;
    using EOnOffToggle = TANDUServeLib::EOnOffToggle;
    using EMeterType = TANDUServeLib::EMeterType;
    using UString = platform::UString;

    // Empty PUTGET replies asked again in a row before the block gives up on them.
    static constexpr int kMaxEmptyReplies = blocks::EmptyReplies::kMax;

    // ---- what the unit calls ----
    int Channel() {
        CTreeGuard guard(*this);
        return channel_;
    }
    // The unit's object type: its model decides the record's ranges.
    void SetUnitType(int objectType) {
        CTreeGuard guard(*this);
        unitType_ = objectType;
    }
    int UnitType() {
        CTreeGuard guard(*this);
        return unitType_;
    }
    int MeterUsageCount() {
        CTreeGuard guard(*this);
        return meters_.Count();
    }
    // The record in network order as one PUTGET block; the caller owns it.
    PacketPtr BuildPutGetPacket() {
        CTreeGuard guard(*this);
        std::vector<std::uint8_t> data = this->record_;
        this->Codec().Swap(data.data());
        PacketPtr packet =
            kdp::NewKDPPutGetBlock(static_cast<std::uint8_t>(channel_), T::kGroup, 0, data.data(),
                                   data.size(), kdp::kKdpSettingsBlockSize);
        if (packet) packet->SetSource(this->PacketSource());
        return packet;
    }
    // A client's meter switch as the block's road says.
    bool EnableMeter(int type) { return SwitchMeterAsRoad(type, true); }
    bool DisableMeter(int type) { return SwitchMeterAsRoad(type, false); }

    // ---- the base's operations ----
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
        if (T::kRoad.documentsTellLabel) Self().RecordReplacedByDocument(label);
    }
    void LoadFromDocument(int rootDepth, int recurse,
                          const std::shared_ptr<CMemObjCollection>& collection) override {
        CTreeGuard guard(*this);
        const std::string label = Label();
        Block::LoadFromDocument(rootDepth, recurse, collection);
        if (T::kRoad.documentsTellLabel) Self().RecordReplacedByDocument(label);
    }
    void RequestFromUnit(int flag) override {
        if (flag != TANDUServeLib::PRP_ALL) return;
        CTreeGuard guard(*this);
        emptyReplies_.Requesting();
        if (Self().SendRecordRequest()) Self().SetRoadQuality(TANDUServeLib::QUALITY_PENDING_DOWN);
    }
    void SendProperty(EPropertyOrd ordinal) override {
        CTreeGuard guard(*this);
        bool known = true;
        PacketPtr packet = ordinal == TANDUServeLib::PRP_ALL
                               ? Self().BuildPutGetPacket()
                               : Self().NewPropertyPacket(ordinal, known);
        if (!known) return;
        if (packet) {
            packet->SetSource(this->PacketSource());
            if (SendPacket(packet, 2) && ordinal == TANDUServeLib::PRP_ALL)
                Self().SetRoadQuality(TANDUServeLib::QUALITY_PENDING_UP);
        }
        if (T::kRoad.eventAfterSend) FireDataChanged(ordinal, 1);
    }
    bool SendPacket(const PacketPtr& packet, int priority) override {
        if (!packet) return false;
        CTreeGuard guard(*this);
        // An unaddressed command keeps its first word.
        const std::uint32_t first = packet->GetArg(0);
        packet->SetAddress(static_cast<std::uint8_t>(channel_), T::kGroup, packet->GetValue());
        if (!packet->IsAddressed()) packet->SetArg(0, first);
        return CTANDUBaseObj::SendPacket(packet, priority);
    }
    std::int32_t PrioritizePending(int reserved1, int reserved2, int group, int channel, int subKey,
                                   int mark) override {
        CTreeGuard guard(*this);
        if (T::kRoad.ownPending) {
            group = static_cast<int>(T::kGroup);
            channel = channel_;
        }
        return CTANDUBaseObj::PrioritizePending(reserved1, reserved2, group, channel, subKey, mark);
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
        switch (command) {
            case blocks::kCmdLvl:
                this->ReportLevel(channel_, T::kGroup, *packet);
                return handled;
            case blocks::kCmdLvlReport:
                TakeMeterEcho(*packet);
                return handled;
            case blocks::kCmdPutGet:
                Self().HandlePutGet(*packet);
                return handled;
            default:
                break;
        }
        for (const blocks::OwnCommand<T>& own : T::LayerCommands())
            if (own.command == command) return (Self().*own.handle)(*packet) && handled;
        for (const blocks::OwnCommand<T>& own : T::OwnCommands())
            if (own.command == command) return (Self().*own.handle)(*packet) && handled;
        const blocks::PropertySpec* row = T::Properties().ByReport(command);
        if (row == nullptr || *row->field == '\0') return this->HandlePacketChildren(packet);
        TakeRowReport(*row, *packet);
        return handled;
    }

  protected:
    explicit TChannelBlock(std::initializer_list<int> meters) : meters_(meters) {}

    std::uint8_t DeviceType() override {
        return T::kRoad.modelRanges ? blocks::DeviceTypeOfUnit(unitType_) : 0;
    }
    int DefaultChannel() override { return channel_; }

    // ---- members of ITANDUChannel the block answers with one line ----
    HRESULT ChannelMember(std::int16_t* value) {
        if (value == nullptr) return platform::com::E_POINTER;
        *value = static_cast<std::int16_t>(Channel());
        return platform::com::S_OK;
    }
    HRESULT GetMeterStatusMember(EMeterType type, EOnOffToggle* value) {
        if (value == nullptr) return platform::com::E_POINTER;
        CTreeGuard guard(*this);
        if (!meters_.Offers(type)) return this->ReportError(T::kRoad.meterTypeText, kRefusedCode);
        *value = static_cast<EOnOffToggle>(meters_.Flag(type));
        return platform::com::S_OK;
    }
    HRESULT PutMeterStatusMember(EMeterType type, EOnOffToggle value) {
        if (T::kRoad.meterTypeFirst && !OffersMeter(type))
            return this->ReportError(T::kRoad.meterTypeText, kRefusedCode);
        if (value < 0 || value > 2) return this->ReportError(blocks::kOffToToggle, kRefusedCode);
        const bool done =
            value == TANDUServeLib::TGL_OFF ? Self().DisableMeter(type) : Self().EnableMeter(type);
        if (!done) return this->ReportError(blocks::kUnknownError, kRefusedCode);
        return platform::com::S_OK;
    }

    // A gain put as a step relative to the unit's gain: the held gain changes only when
    // the unit reports where the step took it.
    HRESULT PutGainStep(platform::com::DispId dispid, float value) {
        CTreeGuard guard(*this);
        const blocks::PutCheck check = T::Properties().Check(
            *T::Properties().ByDispid(dispid), value, this->Held(), this->DeviceType());
        if (!check.accepted) return this->ReportError(check.message, kRefusedCode);
        gainStep_ = static_cast<std::int16_t>(check.stored);
        this->SendProperty(TANDUServeLib::PRP_GAIN);
        return platform::com::S_OK;
    }
    PacketPtr NewGainStepPacket() {
        PacketPtr packet = kdp::NewKDPCommand(blocks::kCmdGain, 0);
        if (!packet) return packet;
        this->SetValueWord(*packet, gainStep_);
        // The unit adds the step to the gain it has.
        packet->ClearFlags(kdp::kKdpFlagAbsolute);
        return packet;
    }

    // ---- hooks T may hide ----
    // The commands of a family of blocks (a layer between this road and the block), and
    // then the block's own, each with its handler.
    static std::span<const blocks::OwnCommand<T>> LayerCommands() { return {}; }
    static std::span<const blocks::OwnCommand<T>> OwnCommands() { return {}; }
    // The packet of a member's change; `known` false for an ordinal the block lacks.
    PacketPtr NewPropertyPacket(EPropertyOrd ordinal, bool& known) {
        const blocks::PropertySpec* row = T::Properties().ByOrdinal(ordinal);
        known = row != nullptr;
        return known ? this->NewRowPacket(*row) : nullptr;
    }
    bool IsValidRecord(const std::uint8_t* record) {
        return this->Codec().IsValid(record, this->DeviceType());
    }
    // A unit's record that passed the check, before it meets the held one.
    void PrepareRecord(std::uint8_t*) {}
    // What a PUTGET reply carries after a record the block took (filters).
    void TakeRecordExtra(const kdp::CKDPBinPacket&) {}
    // After a unit's record replaced the held one.
    void RecordReplaced(const std::string& oldLabel) {
        this->FireDataChanged(TANDUServeLib::PRP_ALL, 0);
        this->SetDirty(true);
        TellUnitOfLabel(oldLabel);
    }
    void RecordReplacedByDocument(const std::string& oldLabel) { TellUnitOfLabel(oldLabel); }
    bool SendRecordRequest() {
        PacketPtr packet =
            kdp::NewKDPPutGetRequest(static_cast<std::uint8_t>(channel_), T::kGroup, 0, 1);
        if (!packet) return false;
        packet->SetSource(this->PacketSource());
        return SendPacket(packet, 1);
    }
    void SetRoadQuality(EQuality quality) { this->SetQuality(quality, 1); }

    // ---- the road's steps ----
    // A PUTGET reply: an empty one asks again (a few times in a row at most), a short one
    // says nothing, a record the check refuses is reported as AsyncError -110, and one it
    // takes makes the block current and replaces the held one when it differs.
    void HandlePutGet(const kdp::CKDPBinPacket& packet) {
        constexpr const blocks::ChannelRoad& road = T::kRoad;
        const std::size_t length = packet.GetDataLength();
        const blocks::EmptyReplies::Reply reply =
            emptyReplies_.Take(length, [this] { this->RequestFromUnit(TANDUServeLib::PRP_ALL); });
        if (reply != blocks::EmptyReplies::Reply::Data) {
            if (road.qualityOnEveryReply ||
                (reply == blocks::EmptyReplies::Reply::GivenUp && QualityMay(road.giveUpQuality)))
                Self().SetRoadQuality(TANDUServeLib::QUALITY_CURRENT_ERROR);
            return;
        }
        // The value word -1 says the unit could not give the record: nothing to check.
        const bool failedReply = road.failedReplyWord && packet.GetValue() == 0xFFFF;
        if (length < this->Record().size && !failedReply && !road.qualityOnEveryReply) return;
        EQuality quality = TANDUServeLib::QUALITY_CURRENT_ERROR;
        if (!failedReply && length >= this->Record().size &&
            TakeRecord(packet.GetData()) != RecordFate::Refused) {
            quality = this->GetBaseQuality();
            Self().TakeRecordExtra(packet);
        }
        if (QualityMay(road.replyQuality)) Self().SetRoadQuality(quality);
    }
    bool QualityMay(blocks::QualityWhen when) {
        if (when == blocks::QualityWhen::HasComm) return this->GetHasComm();
        if (when == blocks::QualityWhen::Connected) return this->IsConnected();
        return true;
    }

    enum class RecordFate { Kept, Replaced, Refused };
    // A unit's record (network order): checked for the model, taken when it differs,
    // reported as AsyncError -110 with the block's text when it fails the check.
    RecordFate TakeRecord(const std::uint8_t* data) {
        std::vector<std::uint8_t> record(data, data + this->Record().size);
        this->Codec().Swap(record.data());
        if (!Self().IsValidRecord(record.data())) {
            if (IBlockUnit* unit = blocks::ParentUnit(*this))
                unit->OnAsyncError(blocks::kInvalidRecordError,
                                   blocks::ChannelGroupText(channel_, T::kGroup) + T::kInvalidText);
            return RecordFate::Refused;
        }
        Self().PrepareRecord(record.data());
        if (this->Codec().Equal(record.data(), this->Held())) return RecordFate::Kept;
        const std::string label = Label();
        this->record_.swap(record);
        Self().RecordReplaced(label);
        return RecordFate::Replaced;
    }

    // A row's report: the change raised and the object marked dirty, the unit told of
    // what its road names. True when it counted as a change.
    bool TakeRowReport(const blocks::PropertySpec& row, kdp::CKDPBinPacket& packet) {
        const std::vector<std::uint8_t> before = this->record_;
        const bool changed = this->ApplyReport(row, packet);
        if (changed) {
            FireDataChanged(row.ordinal, row.directEvent ? 1 : 0);
            if (!T::kRoad.noticeOnByteChange) TellUnitOfRow(row.ordinal);
            this->SetDirty(true);
        }
        if (T::kRoad.noticeOnByteChange && before != this->record_) TellUnitOfRow(row.ordinal);
        return changed;
    }
    void TellUnitOfRow(EPropertyOrd ordinal) {
        IBlockUnit* unit = blocks::ParentUnit(*this);
        if (unit == nullptr) return;
        const unsigned notices = T::kRoad.notices;
        if (ordinal == TANDUServeLib::PRP_GAIN && (notices & blocks::kNoticeGain) != 0)
            unit->OnVolumeSourceChanged(channel_, T::kGroup);
        if (ordinal == TANDUServeLib::PRP_MUTE && (notices & blocks::kNoticeMute) != 0)
            unit->OnChildMuteChanged(channel_, T::kGroup);
        if (ordinal == TANDUServeLib::PRP_NAME && (notices & blocks::kNoticeName) != 0)
            unit->OnChildNameChanged(T::kGroup, channel_, Label());
    }
    std::string Label() { return this->Text("Name").substr(0, 32); }
    void TellUnitOfLabel(const std::string& oldLabel) {
        if ((T::kRoad.notices & blocks::kNoticeName) == 0) return;
        IBlockUnit* unit = blocks::ParentUnit(*this);
        if (unit != nullptr && Label() != oldLabel)
            unit->OnChildNameChanged(T::kGroup, channel_, Label());
    }

    // The unit's echo of a meter switch: the flag of an offered type takes it, and the
    // user is counted.
    void TakeMeterEcho(const kdp::CKDPBinPacket& packet) {
        const int type = packet.GetValue();
        const bool on = T::kRoad.echoOnWhenOne ? packet.GetArg(1) == 1 : packet.GetArg(1) != 0;
        if (meters_.Offers(type) && meters_.Flag(type) != (on ? 1 : 0)) {
            meters_.SetFlag(type, on ? 1 : 0);
            if (T::kRoad.echoMarksDirty) this->SetDirty(true);
        }
        this->CountMeterUser(meters_, on);
    }
    bool OffersMeter(int type) {
        CTreeGuard guard(*this);
        return meters_.Offers(type);
    }
    bool SwitchMeterAsRoad(int type, bool on) {
        CTreeGuard guard(*this);
        if (on && T::kRoad.meterSwitch == blocks::MeterSwitch::EchoSets)
            return meters_.Offers(type) &&
                   (meters_.Flag(type) != 0 || this->SendLevelReport(T::kGroup, type, 1));
        return this->SwitchMeter(meters_, T::kGroup, type, on);
    }

    T& Self() { return static_cast<T&>(*this); }

    int channel_ = 0;
    int unitType_ = 0;
    blocks::MeterUsage meters_;

  private:
    std::int16_t gainStep_ = 0;
    blocks::EmptyReplies emptyReplies_;
};

// The ITANDUChannel members every channel block answers alike: the label, gain and mute
// are the generated row members of I (each interface names their DISPIDs), the channel
// and the meter switches the road's. A block whose put differs (a gain step, a label it
// checks first) hides it.
template <class T, class I, const platform::com::Guid& Clsid>
class TChannelMembers : public I::template RowMembers<TChannelBlock<T, I, Clsid>> {
  public:
    using Road = TChannelBlock<T, I, Clsid>;
    using RowBase = typename I::template RowMembers<Road>;
    using typename Road::EMeterType;
    using typename Road::EOnOffToggle;
    using typename Road::HRESULT;
    using typename Road::UString;

    HRESULT get_Channel(std::int16_t* value) override { return this->ChannelMember(value); }
    HRESULT get_MeterStatus(EMeterType type, EOnOffToggle* value) override {
        return this->GetMeterStatusMember(type, value);
    }
    HRESULT put_MeterStatus(EMeterType type, EOnOffToggle value) override {
        return this->PutMeterStatusMember(type, value);
    }

  protected:
    using RowBase::RowBase;
};
