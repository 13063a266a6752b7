#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "server/rows/PropertyTable.h"
#include "server/rows/RecordDescriptor.h"
#include "server/rows/RowTexts.h"

// The unit records' fields as the record descriptors name them: the field's kind follows
// the struct member's type, so a row's field cannot disagree with the record's layout.
namespace unitrows {

template <class V>
constexpr rows::FieldKind KindOf() {
    if constexpr (std::is_array_v<V>)
        return rows::FieldKind::Text;
    else if constexpr (std::is_same_v<V, std::int8_t>)
        return rows::FieldKind::S8;
    else if constexpr (std::is_same_v<V, std::uint16_t>)
        return rows::FieldKind::U16;
    else if constexpr (std::is_same_v<V, std::int16_t>)
        return rows::FieldKind::S16;
    else if constexpr (std::is_same_v<V, std::uint32_t>)
        return rows::FieldKind::U32;
    else if constexpr (std::is_same_v<V, std::int32_t>)
        return rows::FieldKind::S32;
    else {
        static_assert(std::is_same_v<V, std::uint8_t>, "a unit record field of another type");
        return rows::FieldKind::U8;
    }
}

// A field of a unit record; `swapped` false for the addresses, which the record holds in
// network order at all times.
template <class V>
rows::FieldSpec Field(const char* name, std::size_t offset, bool swapped = true) {
    rows::FieldSpec field{.name = name, .offset = offset, .kind = KindOf<V>()};
    if constexpr (std::is_array_v<V>) field.textSize = sizeof(V);
    field.swapped = swapped;
    return field;
}

// A member that reads or writes its field and sends and takes no command of its own.
inline rows::PropertySpec PlainRow(platform::com::DispId dispid, const char* field,
                                   TANDUServeLib::EPropertyOrd ordinal = TANDUServeLib::PRP_NONE) {
    return rows::TextRow(dispid, field, ordinal, 0);
}
// A member whose field travels in the first argument word of `command` both ways.
inline rows::PropertySpec CommandRow(platform::com::DispId dispid, const char* field,
                                     TANDUServeLib::EPropertyOrd ordinal, std::uint16_t command) {
    return rows::TextRow(dispid, field, ordinal, command);
}
// A number whose put is held to its field's rule in the record's descriptor, refused
// with "Value must be between %d and %d." over that rule's bounds.
inline rows::PropertySpec CheckedRow(platform::com::DispId dispid, const char* field,
                                     TANDUServeLib::EPropertyOrd ordinal, std::uint16_t command) {
    return rows::NumberRow(dispid, field, ordinal, command, rows::ValueRule::Any(),
                           "Value must be between %d and %d.", rows::MessageForm::Integers);
}
// A number whose put is held to its field's rule, refused with a fixed text.
inline rows::PropertySpec CheckedRow(platform::com::DispId dispid, const char* field,
                                     TANDUServeLib::EPropertyOrd ordinal, std::uint16_t command,
                                     const char* message) {
    return rows::NumberRow(dispid, field, ordinal, command, rows::ValueRule::Any(), message,
                           rows::MessageForm::Fixed);
}
// The row taken by the unit's `command` report instead of its send command (0: none).
inline rows::PropertySpec ReportedBy(rows::PropertySpec row, std::uint16_t command) {
    row.report = command;
    return row;
}
// An address member: a dotted IPv4 address held to `rule`, refused with `message`.
inline rows::PropertySpec AddressRow(rows::PropertySpec row,
                                     rows::AddressRule rule = rows::AddressRule::Any,
                                     const char* message = rows::kInvalidIpAddress) {
    row.address = rule;
    row.message = message;
    row.form = rows::MessageForm::Fixed;
    return row;
}
// A row over `count` fields one after another from its field on, an Index picking one
// (the DNS and filter addresses, the pods).
inline rows::PropertySpec Indexed(rows::PropertySpec row, std::size_t count) {
    row.count = count;
    return row;
}

// Every report of the row reaches the clients, changed or not.
inline rows::PropertySpec EqualReportsCount(rows::PropertySpec row) {
    row.equalReportCounts = true;
    return row;
}

}  // namespace unitrows

// The descriptor's field of member M of record S, of M's type at M's offset.
#define UNIT_FIELD(S, M) \
    unitrows::Field<std::remove_cvref_t<decltype(std::declval<S&>().M)>>(#M, offsetof(S, M))
#define UNIT_ADDRESS(S, M) \
    unitrows::Field<std::remove_cvref_t<decltype(std::declval<S&>().M)>>(#M, offsetof(S, M), false)
