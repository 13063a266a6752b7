#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "server/blocks/MeterUsage.h"
#include "server/blocks/TTANDUBlock.h"
#include "server/core/kdp/KDPCommandIds.h"
#include "server/rows/EmptyReplies.h"

// The road every block addressed by channel and group takes: the address match, the
// LVL and LVLREPORT meter packets, the PUTGET request and reply, the whole-record send,
// the rows' reports and the unit's notices. A block declares its group, its record and
// what differs on its road, and answers the commands that are its own from a table.
namespace blocks {

// What differs from block to block on the common road; the defaults are the usual.
struct ChannelRoad {
    // Every send is raised to the clients at once, taken or not: for members that no
    // report or record brings back, the event is all another client hears of them. Each
    // block that raises says which members need it.
    bool eventAfterSend = false;
    // A row that counts an equal report as a change tells the unit too (the output's
    // gain feeds the unit's volume, the processing block's label its names), unless the
    // block counts equal reports for its clients alone: then the unit, whose matrix and
    // child names follow the values, hears only of a report that changed the record.
    bool noticeOnByteChange = false;
    // How a meter type the block lacks is refused: the text (the headset and USB
    // outputs have always spelt theirs their own way, and clients may match on it) and
    // whether a put names the type before anything else; where it does not, the switch
    // of a type the block lacks fails as any switch the unit did not get does.
    const char* meterTypeText = kInvalidMeterType;
    bool meterTypeFirst = false;
};

// A block's road: its kRoad, or the usual one when it names none.
template <class T>
constexpr ChannelRoad RoadOf() {
    if constexpr (requires { T::kRoad; })
        return T::kRoad;
    else
        return ChannelRoad{};
}

// A command of a block's own with its handler; false hands "not handled" back.
template <class T>
struct OwnCommand {
    std::uint16_t command;
    bool (T::*handle)(kdp::CKDPBinPacket& packet);
};

}  // namespace blocks

// T names `static constexpr std::uint32_t kGroup` and its property table, may name
// `static constexpr blocks::ChannelRoad kRoad` where its road differs, and may hide these
// hooks: LayerCommands(), OwnCommands(), BuildPutGetPacket(), NewPropertyPacket(),
// IsValidRecord(), PrepareRecord(), TakeRecordExtra(), RecordReplaced(),
// RecordReplacedByDocument(), SendRecordRequest(), SetRoadQuality().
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
    static constexpr int kMaxEmptyReplies = rows::EmptyReplies::kMax;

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
    // A client's meter switch: a switch the unit did not get fails and leaves the flag.
    bool EnableMeter(int type) { return this->SwitchMeter(meters_, T::kGroup, type, true); }
    bool DisableMeter(int type) { return this->SwitchMeter(meters_, T::kGroup, type, false); }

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
        Self().RecordReplacedByDocument(label);
    }
    void LoadFromDocument(int rootDepth, int recurse,
                          const std::shared_ptr<CMemObjCollection>& collection) override {
        CTreeGuard guard(*this);
        const std::string label = Label();
        Block::LoadFromDocument(rootDepth, recurse, collection);
        Self().RecordReplacedByDocument(label);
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
        if (blocks::RoadOf<T>().eventAfterSend) FireDataChanged(ordinal, 1);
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
    // The packets waiting for this block, its filters' included, go by its own address.
    std::int32_t PrioritizePending(int reserved1, int reserved2, int, int, int subKey,
                                   int mark) override {
        CTreeGuard guard(*this);
        return CTANDUBaseObj::PrioritizePending(reserved1, reserved2, static_cast<int>(T::kGroup),
                                                channel_, subKey, mark);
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
            case kdp::cmd::LVL:
                this->ReportLevel(channel_, T::kGroup, *packet);
                return handled;
            case kdp::cmd::LVLREPORT:
                TakeMeterEcho(*packet);
                return handled;
            case kdp::cmd::PUTGET:
                Self().HandlePutGet(*packet);
                return handled;
            default:
                break;
        }
        for (const blocks::OwnCommand<T>& own : T::LayerCommands())
            if (own.command == command) return (Self().*own.handle)(*packet) && handled;
        for (const blocks::OwnCommand<T>& own : T::OwnCommands())
            if (own.command == command) return (Self().*own.handle)(*packet) && handled;
        const rows::PropertySpec* row = T::Properties().ByReport(command);
        if (row == nullptr || *row->field == '\0') return this->HandlePacketChildren(packet);
        TakeRowReport(*row, *packet);
        return handled;
    }

  protected:
    explicit TChannelBlock(std::initializer_list<int> meters) : meters_(meters) {}

    std::uint8_t DeviceType() override { return blocks::DeviceTypeOfUnit(unitType_); }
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
        if (!meters_.Offers(type))
            return this->ReportError(blocks::RoadOf<T>().meterTypeText, kRefusedCode);
        *value = static_cast<EOnOffToggle>(meters_.Flag(type));
        return platform::com::S_OK;
    }
    HRESULT PutMeterStatusMember(EMeterType type, EOnOffToggle value) {
        if (blocks::RoadOf<T>().meterTypeFirst && !OffersMeter(type))
            return this->ReportError(blocks::RoadOf<T>().meterTypeText, kRefusedCode);
        if (value < 0 || value > 2) return this->ReportError(rows::kOffToToggle, kRefusedCode);
        const bool done =
            value == TANDUServeLib::TGL_OFF ? Self().DisableMeter(type) : Self().EnableMeter(type);
        if (!done) return this->ReportError(blocks::kUnknownError, kRefusedCode);
        return platform::com::S_OK;
    }

    // A gain put as a step relative to the unit's gain: the held gain changes only when
    // the unit reports where the step took it.
    HRESULT PutGainStep(platform::com::DispId dispid, float value) {
        CTreeGuard guard(*this);
        const rows::PutCheck check = T::Properties().Check(*T::Properties().ByDispid(dispid), value,
                                                           this->Held(), this->DeviceType());
        if (!check.accepted) return this->ReportError(check.message, kRefusedCode);
        gainStep_ = static_cast<std::int16_t>(check.stored);
        this->SendProperty(TANDUServeLib::PRP_GAIN);
        return platform::com::S_OK;
    }
    PacketPtr NewGainStepPacket() {
        PacketPtr packet = kdp::NewKDPCommand(kdp::cmd::GAIN, 0);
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
        const rows::PropertySpec* row = T::Properties().ByOrdinal(ordinal);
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
    // A PUTGET reply: an empty one asks again (a few times in a row at most). A reply
    // without a record the block takes (empty, marked failed by the value word -1, short,
    // or refused by the check and reported as AsyncError -110) sets the quality to error,
    // so an answered request never stays pending; a record it takes makes the block
    // current and replaces the held one when it differs. The quality tells of exchanges
    // with the unit: a record a preset brings while the unit is offline leaves it.
    void HandlePutGet(const kdp::CKDPBinPacket& packet) {
        const std::size_t length = packet.GetDataLength();
        const rows::EmptyReplies::Reply reply =
            emptyReplies_.Take(length, [this] { this->RequestFromUnit(TANDUServeLib::PRP_ALL); });
        EQuality quality = TANDUServeLib::QUALITY_CURRENT_ERROR;
        if (reply == rows::EmptyReplies::Reply::Data && packet.GetValue() != 0xFFFF &&
            length >= this->Record().size && TakeRecord(packet.GetData()) != RecordFate::Refused) {
            quality = this->GetBaseQuality();
            Self().TakeRecordExtra(packet);
        }
        if (!this->IsConnected()) return;
        Self().SetRoadQuality(quality);
        // The reads asked again are given up: the clients hear of it once.
        if (reply == rows::EmptyReplies::Reply::GivenUp)
            blocks::TellRecordNotSent(*this, channel_, T::kGroup);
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

    // A row's report: the change raised and the object marked dirty, and the unit told
    // of a gain, mute or label, which its volume, matrix and child names follow. True
    // when it counted as a change.
    bool TakeRowReport(const rows::PropertySpec& row, kdp::CKDPBinPacket& packet) {
        const std::vector<std::uint8_t> before = this->record_;
        const bool changed = this->ApplyReport(row, packet);
        if (changed) {
            FireDataChanged(row.ordinal, row.directEvent ? 1 : 0);
            this->SetDirty(true);
        }
        if (blocks::RoadOf<T>().noticeOnByteChange ? before != this->record_ : changed)
            TellUnitOfRow(row.ordinal);
        return changed;
    }
    void TellUnitOfRow(EPropertyOrd ordinal) {
        IBlockUnit* unit = blocks::ParentUnit(*this);
        if (unit == nullptr) return;
        if (ordinal == TANDUServeLib::PRP_GAIN) unit->OnVolumeSourceChanged(channel_, T::kGroup);
        if (ordinal == TANDUServeLib::PRP_MUTE) unit->OnChildMuteChanged(channel_, T::kGroup);
        if (ordinal == TANDUServeLib::PRP_NAME)
            unit->OnChildNameChanged(T::kGroup, channel_, Label());
    }
    std::string Label() { return this->Text("Name").substr(0, 32); }
    void TellUnitOfLabel(const std::string& oldLabel) {
        IBlockUnit* unit = blocks::ParentUnit(*this);
        if (unit != nullptr && Label() != oldLabel)
            unit->OnChildNameChanged(T::kGroup, channel_, Label());
    }

    // The unit's echo of a meter switch: the flag of an offered type takes it, and the
    // user is counted. Meters are no settings a document keeps, so nothing turns dirty.
    void TakeMeterEcho(const kdp::CKDPBinPacket& packet) {
        const int type = packet.GetValue();
        const bool on = packet.GetArg(1) != 0;
        meters_.SetFlag(type, on ? 1 : 0);
        this->CountMeterUser(meters_, on);
    }
    bool OffersMeter(int type) {
        CTreeGuard guard(*this);
        return meters_.Offers(type);
    }

    T& Self() { return static_cast<T&>(*this); }

    int channel_ = 0;
    int unitType_ = 0;
    blocks::MeterUsage meters_;

  private:
    std::int16_t gainStep_ = 0;
    rows::EmptyReplies emptyReplies_;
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
