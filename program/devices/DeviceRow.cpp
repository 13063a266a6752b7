/*
 * Holds a row as name and value pairs searched from the front. Writes go through set, which keeps
 * each name once, so field can return its first match.
 */
#include "program/devices/DeviceRow.h"

#include <algorithm>
#include <cctype>

#include "program/data/TableCursor.h"
#include "program/data/TableSchema.h"

namespace devices {

namespace {

bool SameName(std::string_view a, std::string_view b) {
    // Passing both end iterators makes differing lengths unequal, so a prefix of a name doesn't
    // match. The casts keep tolower defined for negative char values.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

DeviceRow::DeviceRow(std::initializer_list<std::pair<std::string, data::FieldValue>> fields) {
    for (const auto& [name, value] : fields) set(name, value);
}

DeviceRow DeviceRow::FromCursor(const data::TableCursor& cursor) {
    DeviceRow row;
    for (const auto& column : cursor.schema().columns()) {
        row.set(column.name, cursor.field(column.name));
    }
    return row;
}

void DeviceRow::set(std::string name, data::FieldValue value) {
    for (auto& field : fields_) {
        if (SameName(field.first, name)) {
            // A repeated name takes the new value but keeps its first spelling and position.
            field.second = std::move(value);
            return;
        }
    }
    fields_.emplace_back(std::move(name), std::move(value));
}

data::FieldValue DeviceRow::field(std::string_view name) const {
    for (const auto& field : fields_) {
        if (SameName(field.first, name)) return field.second;
    }
    return {};
}

}  // namespace devices
