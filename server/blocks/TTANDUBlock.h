#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "server/blocks/BlockNumbering.h"
#include "server/blocks/BlockTexts.h"
#include "server/blocks/BlockUnit.h"
#include "server/blocks/MeterUsage.h"
#include "server/core/kdp/KDPCommandIds.h"
#include "server/model/TTANDUBaseObj.h"
#include "server/rows/PropertyTable.h"
#include "server/rows/RecordCodec.h"
#include "server/rows/RowRoad.h"

// A block whose settings are one described record and whose members are rows of a
// property table. T provides `static const PropertyTable& Properties()` (its record
// descriptor comes with it); the record is held in host order and streamed as held.
// What the tables cannot say (addresses, PUTGET blocks, members of their own) T
// writes itself; a block that is all table only names its type, its tables and its
// address match. Its members reach the record through the rows' road; a member left to
// the rows that the table lacks answers E_NOTIMPL.
template <class T, class I, const platform::com::Guid& Clsid>
class TTANDUBlock : public rows::TRowRoad<T, TTANDUBaseObj<T, I, Clsid>> {
    using Road = rows::TRowRoad<T, TTANDUBaseObj<T, I, Clsid>>;
    friend Road;

  public:
    using Base = TTANDUBaseObj<T, I, Clsid>;
    using typename Base::HRESULT;
    using typename CTANDUBaseObj::EPropertyOrd;
    using typename CTANDUBaseObj::PacketPtr;

    // The road's policies: a member without a row is not implemented, and a reported 2
    // toggles where the row says so.
    static constexpr HRESULT kMissingRow = platform::com::E_NOTIMPL;
    static constexpr bool kReportTogglesByCommand = false;

    static const rows::RecordDescriptor& Record() { return T::Properties().Record(); }
    static rows::RecordCodec Codec() { return rows::RecordCodec(Record()); }

    // A copy of the record as held.
    std::vector<std::uint8_t> RecordBytes() {
        CTreeGuard guard(*this);
        return record_;
    }

    // ---- the base's operations the tables answer ----

    bool IsDataValid() override {
        CTreeGuard guard(*this);
        return Codec().IsValid(record_.data(), DeviceType());
    }
    void SetDefaults() override {
        CTreeGuard guard(*this);
        Codec().Init(record_.data(), DeviceType(), DefaultChannel());
    }
    std::int32_t Serialize(int operation, int mode, std::uint8_t* buffer,
                           std::int32_t length) override {
        CTreeGuard guard(*this);
        std::uint8_t* cursor = buffer;
        std::int32_t remaining = operation == CTANDUBaseObj::kSizeOf ? 0x7FFFFFFF : length;
        const std::int32_t size = CTANDUBaseObj::StreamBytes(operation, mode, cursor, remaining,
                                                             record_.data(), record_.size());
        return size < 0 ? size : size + SerializeExtra(operation, mode, cursor, remaining);
    }
    // Each row with a command sends its field's value in argument 1 (texts from
    // argument 1 on); other ordinals send nothing.
    void SendProperty(EPropertyOrd ordinal) override {
        CTreeGuard guard(*this);
        this->SendRowOf(ordinal);
    }

  protected:
    static constexpr std::uint16_t kLevelReportCommand = kdp::cmd::LVLREPORT;

    TTANDUBlock() : record_(Record().size, 0) {}
    ~TTANDUBlock() override = default;

    // The device type the record's rules are taken for; 0 selects the general rules.
    virtual std::uint8_t DeviceType() { return 0; }
    virtual int DefaultChannel() { return 0; }
    // What the block streams after its record (none by default).
    virtual std::int32_t SerializeExtra(int, int, std::uint8_t*&, std::int32_t&) { return 0; }

    std::uint8_t* Held() { return record_.data(); }
    std::int64_t Field(const char* name) {
        return rows::RecordCodec::Read(*Record().Find(name), record_.data());
    }
    void SetField(const char* name, std::int64_t value) {
        rows::RecordCodec::Write(*Record().Find(name), record_.data(), value);
    }
    std::string Text(const char* name) {
        return rows::RecordCodec::ReadText(*Record().Find(name), record_.data());
    }

    using Road::CheckRow;
    using Road::GetOnOffRow;
    using Road::GetRow;
    using Road::GetTextRow;
    using Road::KeepValidAfterReport;
    using Road::PutOnOffRow;
    using Road::PutRow;
    using Road::PutTextRow;
    using Road::SendRow;
    using Road::SetValueWord;
    using Road::StoreRow;
    using Road::ValueWord;

    // The road's hooks: a stored change marks the block dirty and sends the row's command
    // with the block as its source, with priority 2.
    std::uint8_t RowDeviceType() { return DeviceType(); }
    void RowChanged(const rows::PropertySpec& row) {
        this->SetDirty(true);
        SendProperty(row.ordinal);
    }
    bool SendRowPacket(PacketPtr packet) {
        packet->SetSource(this->PacketSource());
        return this->SendPacket(packet, 2);
    }
    PacketPtr NewRowPacket(const rows::PropertySpec& row) {
        PacketPtr packet = this->RowPacket(row);
        if (packet) packet->SetSource(this->PacketSource());
        return packet;
    }

    // The held record, swapped to the wire's order, as one PUTGET block.
    PacketPtr NewRecordPutGetPacket(int channel, std::uint32_t group,
                                    void (*toWireOrder)(std::uint8_t*)) {
        std::vector<std::uint8_t> data = record_;
        toWireOrder(data.data());
        PacketPtr packet =
            kdp::NewKDPPutGetBlock(static_cast<std::uint8_t>(channel), group, 0, data.data(),
                                   data.size(), kdp::kKdpSettingsBlockSize);
        if (packet) packet->SetSource(this->PacketSource());
        return packet;
    }

    // Switches the unit's level reports of one meter type of a group on or off.
    bool SendLevelReport(std::uint32_t group, int type, int on) {
        PacketPtr packet = kdp::NewKDPCommand(kLevelReportCommand, 0);
        if (!packet) return false;
        packet->SetAddress(0, group, static_cast<std::uint16_t>(type));
        packet->SetArg(1, static_cast<std::uint32_t>(on));
        packet->SetSource(this->PacketSource());
        return this->SendPacket(packet, 2);
    }
    // One meter user more or less; the unit hears when a block's first user comes and
    // its last one goes.
    void CountMeterUser(blocks::MeterUsage& meters, bool on) {
        IBlockUnit* unit = blocks::ParentUnit(*this);
        if (on) {
            if (meters.Up() && unit != nullptr) unit->IncrementMeterUsage();
        } else {
            if (meters.Down() && unit != nullptr) unit->DecrementMeterUsage();
        }
    }

    // Switches a meter of a group: a change of its flag goes to the unit, and a switch the
    // unit did not take leaves the flag as it was, so asking again retries; a switch to the
    // state the flag already has counts a user more or less.
    bool SwitchMeter(blocks::MeterUsage& meters, std::uint32_t group, int type, bool on) {
        CTreeGuard guard(*this);
        if (!meters.Offers(type)) return false;
        const std::uint8_t wanted = on ? 1 : 0;
        if (meters.Flag(type) != wanted) {
            meters.SetFlag(type, wanted);
            if (SendLevelReport(group, type, wanted)) return true;
            meters.SetFlag(type, on ? 0 : 1);
            return false;
        }
        CountMeterUser(meters, on);
        return true;
    }

    // A level the unit reports (type in the value word, hundredths in argument 1): raised
    // to the clients and handed on to the unit.
    void ReportLevel(int channel, std::uint32_t group, const kdp::CKDPBinPacket& packet) {
        const int type = packet.GetValue();
        const float level =
            static_cast<float>(static_cast<std::int32_t>(packet.GetArg(1))) / 100.0f;
        this->FireMeterChanged(static_cast<TANDUServeLib::EMeterType>(type), level);
        if (IBlockUnit* unit = blocks::ParentUnit(*this))
            unit->OnChildMeterChanged(channel, group, type, level);
    }

    // A unit's report for a row: the number from the value word (a text from argument
    // 1 on), a toggle resolved; true when the field changed or the row counts equal
    // reports. A value that would leave the record failing its own check is not stored
    // and counts as no change, as does an echo a newer setting overtook. The caller
    // raises the event and marks the object dirty.
    bool ApplyReport(const rows::PropertySpec& row, kdp::CKDPBinPacket& packet) {
        std::vector<std::uint8_t> held = record_;
        const rows::RowReport report = this->ApplyRowReport(row, packet);
        if (report.overtaken) return false;
        if (!report.changed) return row.equalReportCounts;
        return this->KeepValidAfterReport(held);
    }
    // The road's hook: whether the held record passes the block's check.
    bool HeldValid() { return IsDataValid(); }
    // The whole table flow for a report: the row's change raised (directly or through
    // the pool) and the object marked dirty. False when no row takes the command.
    bool HandleRowReport(const PacketPtr& packet, EPropertyOrd* changed = nullptr) {
        const rows::PropertySpec* row = T::Properties().ByReport(packet->GetCommand());
        if (row == nullptr) return false;
        if (ApplyReport(*row, *packet)) {
            if (changed != nullptr) *changed = row->ordinal;
            this->FireDataChanged(row->ordinal, row->directEvent ? 1 : 0);
            this->SetDirty(true);
        }
        return true;
    }

    std::vector<std::uint8_t> record_;
};
