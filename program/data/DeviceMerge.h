#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "program/data/ExternalDeviceSchemas.h"
#include "program/data/FieldValue.h"
#include "program/data/TableCursor.h"

namespace data {

// Bringing a user's device rows into a table: a user row replaces the shipped row
// of the same type and name, whatever its make, and every other user row is added.
class DeviceMerge {
  public:
    using Row = std::vector<std::pair<std::string, FieldValue>>;
    // Told the count of rows merged so far, after each row.
    using RowObserver = std::function<void(std::size_t merged)>;

    explicit DeviceMerge(const DeviceSchemaSet& set) : set_(set) {}

    void setRowObserver(RowObserver observer) { observer_ = std::move(observer); }

    // The rows of a table file that are not shipped rows (their default flag is not
    // set), in key order, each with every column by name.
    std::vector<Row> userRows(const std::filesystem::path& tableFile) const;

    // Merges one row into `target` (open, browsing). The same device (type, make and
    // name) is edited in place; otherwise a shipped row of that type and name takes
    // the row's values; otherwise the row is added. So two user rows that share type
    // and name never fold into one. Every target column the row names is copied.
    void mergeRow(const Row& row, TableCursor& target) const;

    // Merges the rows into a table file in one transaction: all of them or, when any
    // fails, none (the error goes to the caller).
    void mergeAll(const std::vector<Row>& rows, const std::filesystem::path& tableFile,
                  const TableCursor::PostErrorHandler& handler = {}) const;

  private:
    const DeviceSchemaSet& set_;
    RowObserver observer_;
};

}  // namespace data
