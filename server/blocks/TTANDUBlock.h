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
#include "server/blocks/PropertyTable.h"
#include "server/blocks/RecordCodec.h"
#include "server/core/kdp/KDPCommandIds.h"
#include "server/core/text/TextConvert.h"
#include "server/model/TTANDUBaseObj.h"
#include "server/model/records/ValueRules.h"

// A block whose settings are one described record and whose members are rows of a
// property table. T provides `static const PropertyTable& Properties()` (its record
// descriptor comes with it); the record is held in host order and streamed as held.
// What the tables cannot say (addresses, PUTGET blocks, members of their own) T
// writes itself; a block that is all table only names its type, its tables and its
// address match.
template <class T, class I, const platform::com::Guid& Clsid>
class TTANDUBlock : public TTANDUBaseObj<T, I, Clsid> {
  public:
    using Base = TTANDUBaseObj<T, I, Clsid>;
    using typename Base::HRESULT;
    using typename CTANDUBaseObj::EPropertyOrd;
    using typename CTANDUBaseObj::PacketPtr;

    static const blocks::RecordDescriptor& Record() { return T::Properties().Record(); }
    static blocks::RecordCodec Codec() { return blocks::RecordCodec(Record()); }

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
        const blocks::PropertySpec* row = T::Properties().ByOrdinal(ordinal);
        if (row == nullptr) return;
        SendRow(*row);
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
        return blocks::RecordCodec::Read(*Record().Find(name), record_.data());
    }
    void SetField(const char* name, std::int64_t value) {
        blocks::RecordCodec::Write(*Record().Find(name), record_.data(), value);
    }
    std::string Text(const char* name) {
        return blocks::RecordCodec::ReadText(*Record().Find(name), record_.data());
    }

    // A put through the table: refused with the row's text, or stored when it
    // differs, the object marked dirty and the row's command sent. A member left to
    // the rows that the table lacks answers E_NOTIMPL, never a crash.
    HRESULT PutRow(platform::com::DispId dispid, double value,
                   const blocks::ValueRule& extra = blocks::ValueRule::Any()) {
        const blocks::PropertySpec* row = T::Properties().ByDispid(dispid);
        if (row == nullptr) return platform::com::E_NOTIMPL;
        CTreeGuard guard(*this);
        const blocks::PutCheck check =
            T::Properties().Check(*row, value, record_.data(), DeviceType(), extra);
        if (!check.accepted) return this->ReportError(check.message, kRefusedCode);
        StoreRow(*row, check.stored);
        return platform::com::S_OK;
    }
    // Stores a checked value: unchanged does nothing; changed marks dirty and sends.
    // A row whose command cannot be sent stores nothing.
    bool StoreRow(const blocks::PropertySpec& row, std::int64_t value) {
        const blocks::FieldSpec& field = T::Properties().FieldOf(row);
        if (!blocks::UnsendableText(row).empty()) return false;
        if (blocks::RecordCodec::Read(field, record_.data()) == value) return false;
        blocks::RecordCodec::Write(field, record_.data(), value);
        this->SetDirty(true);
        SendProperty(row.ordinal);
        return true;
    }
    template <class V>
    HRESULT GetRow(platform::com::DispId dispid, V* value) {
        if (value == nullptr) return platform::com::E_POINTER;
        const blocks::PropertySpec* row = T::Properties().ByDispid(dispid);
        if (row == nullptr) return platform::com::E_NOTIMPL;
        CTreeGuard guard(*this);
        *value = static_cast<V>(T::Properties().Get(*row, record_.data()));
        return platform::com::S_OK;
    }
    HRESULT PutTextRow(platform::com::DispId dispid, const platform::UString& value) {
        const blocks::PropertySpec* row = T::Properties().ByDispid(dispid);
        if (row == nullptr) return platform::com::E_NOTIMPL;
        CTreeGuard guard(*this);
        if (const std::string refused = blocks::UnsendableText(*row); !refused.empty())
            return this->ReportError(refused, kRefusedCode);
        const blocks::FieldSpec& field = T::Properties().FieldOf(*row);
        if (value.size() > field.textSize - 1)
            return this->ReportError(blocks::kTooManyCharacters, kRefusedCode);
        char text[256] = {};
        if (!comTextToChars(value, text, field.textSize - 1))
            return this->ReportError(blocks::kTooManyCharacters, kRefusedCode);
        // The record check applies the label rule; a put must not store what it refuses.
        if (field.labelRule && !IsValidLabelText(text))
            return this->ReportError(blocks::kInvalidCharacters, kRefusedCode);
        if (blocks::RecordCodec::ReadText(field, record_.data()) == text)
            return platform::com::S_OK;
        blocks::RecordCodec::WriteText(field, record_.data(), text);
        this->SetDirty(true);
        SendProperty(row->ordinal);
        return platform::com::S_OK;
    }
    HRESULT GetTextRow(platform::com::DispId dispid, platform::UString* value) {
        if (value == nullptr) return platform::com::E_POINTER;
        const blocks::PropertySpec* row = T::Properties().ByDispid(dispid);
        if (row == nullptr) return platform::com::E_NOTIMPL;
        CTreeGuard guard(*this);
        *value = charsToComText(
            blocks::RecordCodec::ReadText(T::Properties().FieldOf(*row), record_.data()).c_str());
        return platform::com::S_OK;
    }

    // The row's command with its field's value; the packet goes with priority 2.
    bool SendRow(const blocks::PropertySpec& row) {
        PacketPtr packet = NewRowPacket(row);
        if (!packet) return false;
        return this->SendPacket(packet, 2);
    }
    PacketPtr NewRowPacket(const blocks::PropertySpec& row) {
        PacketPtr packet;
        if (*row.field == '\0') {
            packet = kdp::NewKDPCommand(row.command, 0);
        } else {
            const blocks::FieldSpec& field = T::Properties().FieldOf(row);
            if (field.kind == blocks::FieldKind::Text) {
                packet = kdp::NewKDPCommand(row.command, 0);
                if (packet)
                    packet->SetArgText(1, blocks::RecordCodec::ReadText(field, record_.data()),
                                       field.textSize - 1);
            } else {
                packet = kdp::NewKDPCommand(row.command, 0);
                if (packet) SetValueWord(*packet, blocks::RecordCodec::Read(field, record_.data()));
            }
        }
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

    // Numbers travel in the value word of an addressed command's address word (the
    // first argument word of others).
    static void SetValueWord(kdp::CKDPBinPacket& packet, std::int64_t value) {
        if (packet.IsAddressed())
            packet.SetAddress(packet.GetChannel(), packet.GetGroup(),
                              static_cast<std::uint16_t>(value));
        else
            packet.SetArg(0, static_cast<std::uint32_t>(value));
    }
    static std::int64_t ValueWord(const kdp::CKDPBinPacket& packet) {
        if (packet.IsAddressed()) return packet.GetValue();
        return static_cast<std::int32_t>(packet.GetArg(0));
    }

    // A unit's report for a row: the number from the value word (a text from argument
    // 1 on), a toggle resolved; true when the field changed or the row counts equal
    // reports. A value that would leave the record failing its own check is not stored
    // and counts as no change. The caller raises the event and marks the object dirty.
    bool ApplyReport(const blocks::PropertySpec& row, kdp::CKDPBinPacket& packet) {
        const blocks::FieldSpec& field = T::Properties().FieldOf(row);
        if (field.kind == blocks::FieldKind::Text) {
            const std::string text = packet.GetArgText(1, field.textSize - 1);
            if (blocks::RecordCodec::ReadText(field, record_.data()) == text)
                return row.equalReportCounts;
            std::vector<std::uint8_t> held = record_;
            blocks::RecordCodec::WriteText(field, record_.data(), text);
            return KeepsRecordValid(held);
        }
        const std::int64_t raw = ValueWord(packet);
        const std::int64_t value = T::Properties().Reported(row, raw, record_.data());
        // A toggle is written back, so the packet says what it came to.
        if (row.toggle && raw == 2) SetValueWord(packet, value);
        if (blocks::RecordCodec::Read(field, record_.data()) == value) return row.equalReportCounts;
        std::vector<std::uint8_t> held = record_;
        blocks::RecordCodec::Write(field, record_.data(), value);
        return KeepsRecordValid(held);
    }
    // After a change of the held record: puts `held` back when the change made the record
    // fail its check (a record that failed it already is not the change's doing).
    bool KeepsRecordValid(std::vector<std::uint8_t>& held) {
        if (IsDataValid()) return true;
        record_.swap(held);
        if (IsDataValid()) return false;
        record_.swap(held);
        return true;
    }
    // The whole table flow for a report: the row's change raised (directly or through
    // the pool) and the object marked dirty. False when no row takes the command.
    bool HandleRowReport(const PacketPtr& packet, EPropertyOrd* changed = nullptr) {
        const blocks::PropertySpec* row = T::Properties().ByReport(packet->GetCommand());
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
