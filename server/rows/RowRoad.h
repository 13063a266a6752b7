#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/Variant.h"
#include "platform/text/Cp1252.h"
#include "server/core/kdp/KDPBinPacket.h"
#include "server/core/text/TextConvert.h"
#include "server/model/BaseObjTexts.h"
#include "server/model/TreeLock.h"
#include "server/model/records/ValueRules.h"
#include "server/rows/PropertyTable.h"
#include "server/rows/RecordCodec.h"
#include "server/rows/RowTexts.h"

// The one road from an object's members to its record through the rows of its property
// table: gets, checked puts, stores, the row's command and the unit's report of a row.
// Blocks and units both stand on it; what differs between them is the host's to say.
namespace rows {

// What a unit's report did to the row's field.
struct RowReport {
    bool changed = false;
    // The echo of a setting a newer one of the row overtook: nothing taken, nothing to
    // tell, not even for a row that counts equal reports.
    bool overtaken = false;
};

// Host, the object class derived from this road, gives:
//   static const PropertyTable& Properties();   its rows and their record
//   std::uint8_t* Held();                       the record as held, in host order
//   std::uint8_t RowDeviceType();               whose field rules a put is held to
//   static constexpr HRESULT kMissingRow;       what a member without a row answers
//   static constexpr bool kReportTogglesByCommand;  a reported 2 toggles where the command
//                                               table says so (else where the row does)
//   HRESULT ReportError(const std::string&, unsigned code);
//   void RowChanged(const PropertySpec&);       a put changed the field: dirty, then sent
//   bool SendRowPacket(PacketPtr);              the row's command on its way
//   HRESULT AddressPutting(const PropertySpec&, const std::uint8_t* trial, bool changes);
//                                               (address rows only) the record the put
//                                               would leave, for the host's own checks
//   bool HeldValid();                           the held record passes its check
//   bool EchoOvertaken(const CKDPBinPacket&);   the report is the echo of a setting a
//                                               newer setting of the row overtook
// and, where it has more to do (none by default):
//   std::string RowText(const PropertySpec&, std::string);  a put text in the form the
//                                               host holds it, before the field's rules
//   void AfterRowPut(const PropertySpec&);      a client's put changed the field; called
//                                               after the road let go of the tree's lock
// A DISPID a table lacks answers kMissingRow from every member, never a crash.
template <class Host, class Base>
class TRowRoad : public Base {
  public:
    using Base::Base;
    // The object is removed through its framework, whose destructor is virtual as well.
    virtual ~TRowRoad() = default;

  protected:
    using DispId = platform::com::DispId;
    using HRESULT = platform::com::HRESULT;
    using UString = platform::UString;
    using VariantBool = platform::com::VariantBool;
    using RowPacketPtr = std::unique_ptr<kdp::CKDPBinPacket>;

    static const PropertyTable& RowTable() { return Host::Properties(); }
    static const PropertySpec* RowOf(DispId dispid) { return RowTable().ByDispid(dispid); }

    // A row's value for the client: on/off, a text, or a number in the member's units; of
    // the field `index` picks where the row has several.
    template <class V>
    HRESULT GetRow(DispId dispid, V* value, int index = 1) {
        const PropertySpec* row = RowOf(dispid);
        if (row == nullptr) return Host::kMissingRow;
        if (HRESULT refused = RefuseIndex(*row, index); refused != platform::com::S_OK)
            return refused;
        if (value == nullptr) return platform::com::E_POINTER;
        CTreeGuard guard(Self());
        const FieldSpec& field = FieldOfRow(*row, index);
        const std::uint8_t* held = Self().Held();
        if constexpr (std::is_same_v<V, VariantBool>)
            *value = RecordCodec::Read(field, held) == 0 ? platform::com::VARIANT_FALSE
                     : row->byteOnOff                    ? VariantBool{1}
                                                         : platform::com::VARIANT_TRUE;
        else if constexpr (std::is_same_v<V, UString>)
            *value = charsToComText(RecordCodec::ReadText(field, held).c_str());
        else if constexpr (std::is_floating_point_v<V>)
            *value = static_cast<V>(RowTable().Get(*row, held, index));
        else if (row->scale == 1)
            *value = static_cast<V>(RecordCodec::Read(field, held));
        else
            *value = static_cast<V>(RowTable().Get(*row, held, index));
        return platform::com::S_OK;
    }
    HRESULT GetTextRow(DispId dispid, UString* value) { return GetRow(dispid, value); }
    HRESULT GetOnOffRow(DispId dispid, VariantBool* value) { return GetRow(dispid, value); }

    // The row's put check: its range and text, the field's range for the device type, and
    // `extra` where the range depends on other fields.
    PutCheck CheckRow(const PropertySpec& row, double value,
                      const ValueRule& extra = ValueRule::Any(), int index = 1) {
        return RowTable().Check(row, value, Self().Held(), Self().RowDeviceType(), extra, index);
    }
    // A put through the row (of the field `index` picks): refused with the row's text, or
    // stored when it differs.
    HRESULT PutRow(DispId dispid, double value, const ValueRule& extra = ValueRule::Any(),
                   int index = 1) {
        const PropertySpec* row = RowOf(dispid);
        if (row == nullptr) return Host::kMissingRow;
        if (HRESULT refused = RefuseIndex(*row, index); refused != platform::com::S_OK)
            return refused;
        bool changed = false;
        {
            CTreeGuard guard(Self());
            const PutCheck check = CheckRow(*row, value, extra, index);
            if (!check.accepted) return Refuse(check.message);
            changed = StoreRow(*row, check.stored, index);
        }
        return PutDone(*row, changed);
    }
    // On is any value clients pass as true; a toggle row also takes 2, which turns the
    // held value over, and refuses what lies beyond -1..2 (a byte on/off row's toggle is
    // its reports' alone).
    HRESULT PutOnOffRow(DispId dispid, VariantBool value) {
        const PropertySpec* row = RowOf(dispid);
        if (row == nullptr) return Host::kMissingRow;
        if (HRESULT refused = RefuseUnsendable(dispid); refused != platform::com::S_OK)
            return refused;
        bool changed = false;
        {
            CTreeGuard guard(Self());
            std::int64_t on = value.isTrue() ? 1 : 0;
            if (row->toggle && !row->byteOnOff) {
                if (value.raw < -1 || value.raw > 2) return Refuse(kOffToToggle);
                if (value.raw == 2)
                    on = ResolveToggle(2, RecordCodec::Read(FieldOfRow(*row), Self().Held()));
            }
            changed = StoreRow(*row, on);
        }
        return PutDone(*row, changed);
    }
    // A text put: no longer than the field holds, every character one the unit's code
    // page, the field's rule and its reader take (a zero would end the text early),
    // in the host's form of it, stored when it differs.
    HRESULT PutTextRow(DispId dispid, const UString& value) {
        const PropertySpec* row = RowOf(dispid);
        if (row == nullptr) return Host::kMissingRow;
        bool changed = false;
        {
            CTreeGuard guard(Self());
            if (HRESULT refused = RefuseUnsendable(dispid); refused != platform::com::S_OK)
                return refused;
            const FieldSpec& field = FieldOfRow(*row);
            if (value.size() > field.textSize - 1) return Refuse(kTooManyCharacters);
            if (!isUnitText(value)) return Refuse(kInvalidCharacters);
            std::string text = platform::encodeCp1252(value);
            if constexpr (requires { Self().RowText(*row, std::move(text)); })
                text = Self().RowText(*row, std::move(text));
            // The record check applies the label rule and the field's own; a put must not
            // store what it refuses.
            if (field.labelRule && !IsValidLabelText(text.c_str()))
                return Refuse(kInvalidCharacters);
            if (field.textRule != nullptr && !field.textRule(text.c_str()))
                return Refuse(kInvalidCharacters);
            changed = StoreText(*row, text);
        }
        return PutDone(*row, changed);
    }

    // A row whose command no packet can carry is refused: stored and marked changed, it
    // would look sent while the unit never heard of it. S_OK for a member without a row.
    HRESULT RefuseUnsendable(DispId dispid) {
        const PropertySpec* row = RowOf(dispid);
        if (row == nullptr) return platform::com::S_OK;
        const std::string text = UnsendableText(*row);
        return text.empty() ? platform::com::S_OK : Refuse(text);
    }

    // A checked value stored (in the field `index` picks): unchanged does nothing; changed
    // tells the host (dirty, then sent). A row whose command cannot be sent stores nothing.
    // True when it changed.
    bool StoreRow(const PropertySpec& row, std::int64_t value, int index = 1) {
        return StoreField(row, FieldOfRow(row, index), value);
    }
    bool StoreRow(DispId dispid, std::int64_t value) {
        const PropertySpec* row = RowOf(dispid);
        return row != nullptr && StoreRow(*row, value);
    }
    bool StoreText(const PropertySpec& row, const std::string& text) {
        CTreeGuard guard(Self());
        if (!UnsendableText(row).empty()) return false;
        const FieldSpec& field = FieldOfRow(row);
        if (RecordCodec::ReadText(field, Self().Held()) == text) return false;
        RecordCodec::WriteText(field, Self().Held(), text);
        Self().RowChanged(row);
        return true;
    }
    bool StoreText(DispId dispid, const std::string& text) {
        const PropertySpec* row = RowOf(dispid);
        return row != nullptr && StoreText(*row, text);
    }

    // An address member at `index` of its row's list (1 for a single address).
    HRESULT GetAddressRow(DispId dispid, UString* value, int index = 1) {
        const PropertySpec* row = RowOf(dispid);
        if (row == nullptr) return Host::kMissingRow;
        if (HRESULT refused = RefuseIndex(*row, index); refused != platform::com::S_OK)
            return refused;
        if (value == nullptr) return platform::com::E_POINTER;
        CTreeGuard guard(Self());
        const auto address =
            static_cast<std::uint32_t>(RecordCodec::Read(FieldOfRow(*row, index), Self().Held()));
        *value = platform::decodeCp1252(AddressText(address));
        return platform::com::S_OK;
    }
    // A dotted address put: held to the row's rule, then to the host's checks of the record
    // it would leave; stored in network order when it differs, then dirty and sent.
    HRESULT PutAddressRow(DispId dispid, const UString& value, int index = 1) {
        const PropertySpec* row = RowOf(dispid);
        if (row == nullptr) return Host::kMissingRow;
        if (HRESULT refused = RefuseUnsendable(dispid); refused != platform::com::S_OK)
            return refused;
        if (HRESULT refused = RefuseIndex(*row, index); refused != platform::com::S_OK)
            return refused;
        if (value.size() >= 16) return Refuse(kTooManyCharacters);
        std::uint32_t address = 0;
        if (!ParseAddress(platform::encodeCp1252(value), address)) return Refuse(kInvalidIpAddress);
        const char* refusal = row->message != nullptr ? row->message : kInvalidIpAddress;
        if (row->address == AddressRule::Mask && !IsValidSubnetMask(address))
            return Refuse(refusal);
        if (row->address == AddressRule::Own && address != 0 && !IsValidIpAddress(address))
            return Refuse(refusal);
        bool changed = false;
        {
            CTreeGuard guard(Self());
            // The address is a 32-bit field of its own, its bytes in network order.
            const FieldSpec& at = FieldOfRow(*row, index);
            const std::size_t size = RowTable().Record().size;
            std::vector<std::uint8_t> trial(Self().Held(), Self().Held() + size);
            RecordCodec::Write(at, trial.data(), address);
            const bool changes = RecordCodec::Read(at, Self().Held()) != address;
            if (HRESULT refused = Self().AddressPutting(*row, trial.data(), changes);
                refused != platform::com::S_OK)
                return refused;
            changed = StoreField(*row, at, address);
        }
        return PutDone(*row, changed);
    }

    // The row's command with its field: a text from argument 1 on, an address in network
    // order in the first argument word, a number in the value word (the address word of an
    // addressed command, else the first argument word). Null when no packet can be built.
    RowPacketPtr RowPacket(const PropertySpec& row) {
        RowPacketPtr packet = kdp::NewKDPCommand(row.command, 0);
        if (!packet || *row.field == '\0') return packet;
        const FieldSpec& field = FieldOfRow(row);
        const std::uint8_t* held = Self().Held();
        if (field.kind == FieldKind::Text) {
            packet->SetArgText(1, RecordCodec::ReadText(field, held), field.textSize - 1);
        } else if (IsAddress(row)) {
            std::uint32_t address = 0;
            std::memcpy(&address, held + field.offset, sizeof address);
            packet->SetArgFromNetwork(0, address);
        } else {
            SetValueWord(*packet, RecordCodec::Read(field, held));
        }
        return packet;
    }
    // The row's command sent through the host; false when no packet could be built or sent.
    bool SendRow(const PropertySpec& row) {
        RowPacketPtr packet = RowPacket(row);
        if (!packet) return false;
        return Self().SendRowPacket(std::move(packet));
    }
    // The command of the row that sends `ordinal`; false when no row sends it.
    bool SendRowOf(TANDUServeLib::EPropertyOrd ordinal) {
        const PropertySpec* row = RowTable().ByOrdinal(ordinal);
        if (row == nullptr) return false;
        SendRow(*row);
        return true;
    }

    // A unit's report of a row's field stored: a text from argument 1 on, an address from
    // the first argument word, a number from the value word cut to the field (a reported 2
    // that toggles is resolved against the held value and written back into the packet).
    // The echo of a setting a newer setting of the row overtook is not taken: the held
    // value is the newer one. The caller holds the tree's lock over this and what it does
    // with the outcome.
    RowReport ApplyRowReport(const PropertySpec& row, kdp::CKDPBinPacket& packet) {
        if (Self().EchoOvertaken(packet)) return {.overtaken = true};
        const FieldSpec& field = FieldOfRow(row);
        std::uint8_t* held = Self().Held();
        if (field.kind == FieldKind::Text) {
            const std::string text = packet.GetArgText(1, field.textSize - 1);
            if (RecordCodec::ReadText(field, held) == text) return {};
            RecordCodec::WriteText(field, held, text);
            return {true};
        }
        if (IsAddress(row)) {
            const std::uint32_t word = packet.GetArg(0);
            const std::uint8_t bytes[4] = {
                static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
                static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
            if (std::memcmp(held + field.offset, bytes, sizeof bytes) == 0) return {};
            std::memcpy(held + field.offset, bytes, sizeof bytes);
            return {true};
        }
        const std::int64_t raw = ValueWord(packet);
        std::int64_t value = 0;
        if constexpr (Host::kReportTogglesByCommand) {
            value = RowTable().Reported(NotToggling(row), raw, held);
            if (raw == 2 && RecordCodec::Read(field, held) != value && packet.IsToggleArg(0)) {
                value = ResolveToggle(2, RecordCodec::Read(field, held));
                packet.SetToggleValue(static_cast<int>(value));
            }
        } else {
            value = RowTable().Reported(row, raw, held);
            // A toggle is written back, so the packet says what it came to.
            if (row.toggle && raw == 2) SetValueWord(packet, value);
        }
        if (RecordCodec::Read(field, held) == value) return {};
        RecordCodec::Write(field, held, value);
        return {true};
    }

    // A unit's report leaves the held record one its check passes: a change that makes it
    // fail is undone back to `before` (the record as the report found it); a record that
    // failed already is not the report's doing and stays as it came. True when the change
    // stands.
    bool KeepValidAfterReport(std::vector<std::uint8_t>& before) {
        std::uint8_t* held = Self().Held();
        if (Self().HeldValid()) return true;
        std::swap_ranges(before.begin(), before.end(), held);
        if (Self().HeldValid()) return false;
        std::swap_ranges(before.begin(), before.end(), held);
        return true;
    }
    // The held record as it stands, for KeepValidAfterReport.
    std::vector<std::uint8_t> HeldBytes() {
        CTreeGuard guard(Self());
        const std::uint8_t* held = Self().Held();
        return {held, held + RowTable().Record().size};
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

  private:
    Host& Self() { return static_cast<Host&>(*this); }
    static const FieldSpec& FieldOfRow(const PropertySpec& row, int index = 1) {
        return RowTable().FieldOf(row, index);
    }
    // An address row's member is a dotted address; its field holds it in network order at
    // all times, whatever the rule its puts are held to.
    static bool IsAddress(const PropertySpec& row) { return row.address != AddressRule::None; }
    // A checked value stored in `field` (the row's own, or one of its list): unchanged does
    // nothing; changed tells the host. A row whose command cannot be sent stores nothing.
    bool StoreField(const PropertySpec& row, const FieldSpec& field, std::int64_t value) {
        CTreeGuard guard(Self());
        if (!UnsendableText(row).empty()) return false;
        // Compared as stored: a value the field cuts to what it holds already is no change.
        const std::int64_t before = RecordCodec::Read(field, Self().Held());
        RecordCodec::Write(field, Self().Held(), value);
        if (RecordCodec::Read(field, Self().Held()) == before) return false;
        Self().RowChanged(row);
        return true;
    }
    static PropertySpec NotToggling(PropertySpec row) {
        row.toggle = false;
        return row;
    }
    HRESULT Refuse(const std::string& text) { return Self().ReportError(text, kRefusedCode); }
    // A client's put that changed its row, told the host once the tree's lock is let go.
    HRESULT PutDone(const PropertySpec& row, bool changed) {
        if constexpr (requires { Self().AfterRowPut(row); })
            if (changed) Self().AfterRowPut(row);
        return platform::com::S_OK;
    }
    // S_OK for an index of one of the row's fields (1 to its count), else the refusal.
    HRESULT RefuseIndex(const PropertySpec& row, int index) {
        const int count = static_cast<int>(row.count);
        if (index >= 1 && index <= count) return platform::com::S_OK;
        char text[64];
        std::snprintf(text, sizeof text, kIndexBetweenIntegers, 1, count);
        return Refuse(text);
    }
};

}  // namespace rows
