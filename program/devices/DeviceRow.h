#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "program/data/FieldValue.h"

namespace data {
class TableCursor;
}  // namespace data

namespace devices {

// The fields of one device row of the tool box, taken when its drag starts, so that
// what is dropped is the row the user picked up whatever the cursor does meanwhile.
class DeviceRow {
  public:
    DeviceRow() = default;
    DeviceRow(std::initializer_list<std::pair<std::string, data::FieldValue>> fields);

    // Every column of the cursor's current row.
    static DeviceRow FromCursor(const data::TableCursor& cursor);

    void set(std::string name, data::FieldValue value);
    // A field by its column name without regard to letter case; null when missing.
    data::FieldValue field(std::string_view name) const;
    bool empty() const { return fields_.empty(); }

  private:
    std::vector<std::pair<std::string, data::FieldValue>> fields_;
};

}  // namespace devices
