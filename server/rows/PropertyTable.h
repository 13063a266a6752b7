#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "idl/TANDUServeLib.h"
#include "server/rows/RecordDescriptor.h"

// What a block's properties are, as data: per member its DISPID, the record field it
// stands for, scale and rounding, the member's own put check with its refusal text,
// the command it sends, the report that updates it, whether 2 toggles, the event it
// raises and whether an equal report still counts. The row road (RowRoad.h) turns a row
// into a checked put, a sent command and a stored report, for blocks and units alike.
namespace rows {

enum class Rounding : std::uint8_t {
    HalfAwayFromZero,  // value × scale, halves away from zero
    AddHalf,           // value × scale + 0.5, cut to a whole number
    Truncate,          // value × scale, cut toward zero
};

// How the refusal text takes the bounds of the accepted range.
enum class MessageForm : std::uint8_t {
    Fixed,     // the text as it is
    Hundreds,  // two doubles: the bounds divided by the scale ("%2.2lf")
    Integers,  // two integers: the bounds divided by the scale ("%d")
};

// What an address row's put holds the address to, beyond its being a dotted IPv4 address.
enum class AddressRule : std::uint8_t {
    None,  // not an address
    Any,   // any address (filters, time servers)
    Own,   // the unit's own, gateway or DNS address: 0 or an address a host may have
    Mask,  // a subnet mask
};

struct PropertySpec {
    platform::com::DispId dispid = 0;
    const char* name = "";
    const char* field = "";  // the record field; empty for members that hold none
    int scale = 1;
    Rounding rounding = Rounding::HalfAwayFromZero;
    // The member's own range in stored units; the record field's range for the device
    // type always holds as well, so a put never stores what the record check refuses.
    ValueRule putRule{};
    const char* message = nullptr;
    MessageForm form = MessageForm::Integers;
    // On/off: 0..2 accepted, 2 resolved against the held value to 0 or 1.
    bool toggle = false;
    // An on/off member that answers its byte as it stands: a get gives 1 for on (not
    // VARIANT_TRUE) and a put stores any true value as 1, 2 too; a toggle is then the
    // unit's reports' alone.
    bool byteOnOff = false;
    TANDUServeLib::EPropertyOrd ordinal = TANDUServeLib::PRP_ALL;
    std::uint16_t command = 0;  // sent on a change; 0 sends nothing
    std::uint16_t report = 0;   // the unit's report that updates the field
    bool directEvent = false;   // DataChanged raised directly instead of through the pool
    bool equalReportCounts = false;
    // An address member: its field holds addresses in network order; `message` is the
    // refusal text of an address the rule does not take.
    AddressRule address = AddressRule::None;
    // How many fields of the row's kind stand one after another from its field on (an
    // Index picks one: the DNS or filter addresses, the pods); the record's descriptor
    // keeps each of them a field of its own, with its own rule.
    std::size_t count = 1;
};

// The outcome of a put check: the value to store, or the refusal text.
struct PutCheck {
    bool accepted = false;
    std::int64_t stored = 0;
    std::string message;
};

class PropertyTable {
  public:
    PropertyTable(const RecordDescriptor& record, std::vector<PropertySpec> rows);

    const RecordDescriptor& Record() const { return record_; }
    const std::vector<PropertySpec>& Rows() const { return rows_; }
    const PropertySpec* ByDispid(platform::com::DispId dispid) const;
    const PropertySpec* ByName(const std::string& name) const;
    const PropertySpec* ByReport(std::uint16_t command) const;
    const PropertySpec* ByOrdinal(TANDUServeLib::EPropertyOrd ordinal) const;
    const FieldSpec& FieldOf(const PropertySpec& row) const;
    // The field that `index` (1 to the row's count) picks.
    const FieldSpec& FieldOf(const PropertySpec& row, int index) const;

    // Scales and rounds `value`, resolves a toggle against the record's held value and
    // checks the member's range and the field's range for the device type; the
    // refusal text names the bounds that both allow.
    PutCheck Check(const PropertySpec& row, double value, const std::uint8_t* record,
                   std::uint8_t deviceType) const;
    // The same for a row with an extra range of the caller's (a range that depends on
    // other fields, such as a filter's gain by type), and for the field `index` picks.
    PutCheck Check(const PropertySpec& row, double value, const std::uint8_t* record,
                   std::uint8_t deviceType, const ValueRule& extra, int index = 1) const;

    // A reported number cut to the field's width (sign-extended for signed fields),
    // a toggle of 2 resolved against the held value.
    std::int64_t Reported(const PropertySpec& row, std::int64_t raw,
                          const std::uint8_t* record) const;

    // The held value in the member's units (field / scale), of the field `index` picks.
    double Get(const PropertySpec& row, const std::uint8_t* record, int index = 1) const;

  private:
    // The index-th field from `first` on, one width apart; null when the record has none.
    const FieldSpec* Element(const FieldSpec& first, std::size_t index) const;

    const RecordDescriptor& record_;
    std::vector<PropertySpec> rows_;
};

// The rows most blocks build, whose command and report are one command: an on/off
// member (0..2, 2 toggles), a number with its own put range and refusal text, a text.
PropertySpec ToggleRow(platform::com::DispId dispid, const char* field,
                       TANDUServeLib::EPropertyOrd ordinal, std::uint16_t command);
PropertySpec NumberRow(platform::com::DispId dispid, const char* field,
                       TANDUServeLib::EPropertyOrd ordinal, std::uint16_t command,
                       ValueRule putRule, const char* message, MessageForm form, int scale = 1);
PropertySpec TextRow(platform::com::DispId dispid, const char* field,
                     TANDUServeLib::EPropertyOrd ordinal, std::uint16_t command);

// 2 means the inverse of the held value: 1 unless the held value is 1.
inline std::int64_t ResolveToggle(std::int64_t value, std::int64_t held) {
    if (value != 2) return value;
    return held == 1 ? 0 : 1;
}

// value × scale rounded as asked; false when it is not a finite number or lies beyond
// what any record field can hold (so nothing wraps).
bool ScaleValue(double value, int scale, Rounding rounding, std::int64_t& out);

// The refusal text of a put on a row whose command no packet can carry (the command
// table ends below 220), which would be stored and marked changed while the unit never
// hears of it; empty when the row sends nothing or its command can be built.
std::string UnsendableText(const PropertySpec& row);

// The refusal text of a row for the bounds lo..hi in stored units.
std::string RefusalText(const PropertySpec& row, std::int64_t lo, std::int64_t hi);
// The refusal text naming what the rules together take: the row's "between" text over
// their common range where they take all of it; otherwise the values they take
// ("Value must be 2 or 4.", "Value must be 0 to 3, 6 or 11.") or 0 beside the range
// ("Value must be 0.00 or between 0.05 and 5.00.").
std::string AllowedText(const PropertySpec& row, const std::vector<const ValueRule*>& rules);
// "a", "a or b", "a, b or c".
std::string ListOfValues(const std::vector<std::string>& values);

}  // namespace rows
