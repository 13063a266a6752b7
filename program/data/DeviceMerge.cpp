/*
 * Carries device rows between table files by way of memory. userRows copies them out as name and
 * value pairs, and mergeAll posts them one by one through mergeRow under a single transaction.
 * Both ends use the schema and column names of the same set, so one code path serves each kind of
 * device table.
 */
#include "program/data/DeviceMerge.h"

#include "program/data/SqliteDatabase.h"

namespace data {
namespace {

// Gives an empty value for a column the row does not name, which looks the same as a stored empty
// value; hasColumn tells the two apart.
FieldValue valueOf(const DeviceMerge::Row& row, const std::string& column) {
    for (const auto& [name, value] : row) {
        if (SameName(name, column)) return value;
    }
    return {};
}

bool hasColumn(const DeviceMerge::Row& row, const std::string& column) {
    for (const auto& entry : row) {
        if (SameName(entry.first, column)) return true;
    }
    return false;
}

}  // namespace

std::vector<DeviceMerge::Row> DeviceMerge::userRows(const std::filesystem::path& tableFile) const {
    TableCursor source(set_.devices, tableFile);
    source.open();
    std::vector<Row> rows;
    for (source.first(); !source.eof(); source.next()) {
        if (source.field(set_.defaultColumn).asBoolean()) continue;
        Row& row = rows.emplace_back();
        for (const ColumnDef& column : set_.devices.columns()) {
            row.emplace_back(column.name, source.field(column.name));
        }
    }
    return rows;
}

void DeviceMerge::mergeRow(const Row& row, TableCursor& target) const {
    const FieldValue type = valueOf(row, set_.typeColumn);
    const FieldValue name = valueOf(row, set_.nameColumn);
    // The exact key must be tried first, or a shipped row could be taken although the device
    // itself is present. Say the target ships make B, name X: a user row with make A, name X
    // misses the first search, hits the second and overwrites make and default flag. A further
    // user row with make C, name X then finds no shipped row and is added.
    const bool found = target.locate({{set_.typeColumn, type},
                                      {set_.makeColumn, valueOf(row, set_.makeColumn)},
                                      {set_.nameColumn, name}}) ||
                       target.locate({{set_.typeColumn, type},
                                      {set_.nameColumn, name},
                                      {set_.defaultColumn, FieldValue(true)}});
    if (found) {
        target.edit();
    } else {
        target.append();
    }
    for (const ColumnDef& column : target.schema().columns()) {
        // A column the row does not name is left alone, so an edited row keeps its stored value
        // there.
        if (hasColumn(row, column.name)) target.setField(column.name, valueOf(row, column.name));
    }
    target.post();
}

void DeviceMerge::mergeAll(const std::vector<Row>& rows, const std::filesystem::path& tableFile,
                           const TableCursor::PostErrorHandler& handler) const {
    TableCursor target(set_.devices, tableFile);
    target.setPostErrorHandler(handler);
    target.open();
    // Needs the opened target's database. An exception from a row or from the observer leaves
    // before the commit.
    SqliteTransaction transaction(target.database());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        mergeRow(rows[i], target);
        // Called before the commit, so the count is of rows merged, not yet of rows kept.
        if (observer_) observer_(i + 1);
    }
    transaction.commit();
}

}  // namespace data
