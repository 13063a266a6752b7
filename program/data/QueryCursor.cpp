/*
 * Runs a query once, keeps its whole result in memory and moves a position over it. The database
 * connection lives only inside open(), so no file lock remains while the rows are browsed.
 * Opening, closing and moving to a row end in the after-scroll callback, which runs after the new
 * state is set.
 */
#include "program/data/QueryCursor.h"

#include <algorithm>

#include "program/data/DatabaseError.h"
#include "program/data/SqliteDatabase.h"
#include "program/data/TableSchema.h"

namespace data {

QueryCursor::QueryCursor(std::filesystem::path file) : file_(std::move(file)) {}

void QueryCursor::setSql(std::vector<std::string> lines) {
    if (active_) throw DatabaseError("Cannot change the SQL of an open query.");
    lines_ = std::move(lines);
}

std::string QueryCursor::sqlText() const {
    std::string text;
    for (const std::string& line : lines_) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

void QueryCursor::open() {
    if (active_) return;
    if (!std::filesystem::is_regular_file(file_)) {
        throw DatabaseError("Table " + file_.string() + " does not exist.");
    }
    SqliteDatabase db(file_, SqliteDatabase::Mode::ReadOnly);
    SqliteStatement query = db.prepare(sqlText());
    std::vector<std::string> names;
    for (int i = 0; i < query.columnCount(); ++i) names.push_back(query.columnName(i));
    // Names and rows are gathered in locals, so an error while reading leaves the cursor closed
    // and unchanged.
    std::vector<std::vector<FieldValue>> rows;
    while (query.step()) {
        std::vector<FieldValue>& row = rows.emplace_back();
        for (int i = 0; i < query.columnCount(); ++i) row.push_back(query.column(i));
    }
    query.reset();
    names_ = std::move(names);
    rows_ = std::move(rows);
    active_ = true;
    position_ = 0;
    eof_ = rows_.empty();
    scrolled();
}

// The callback runs even if the cursor was closed already.
void QueryCursor::close() {
    active_ = false;
    names_.clear();
    rows_.clear();
    position_ = 0;
    eof_ = true;
    scrolled();
}

void QueryCursor::first() {
    position_ = 0;
    eof_ = rows_.empty();
    scrolled();
}

void QueryCursor::next() {
    if (position_ + 1 < rows_.size()) {
        ++position_;
        scrolled();
    } else {
        // Past the last row the position stays put, so field() still reads that row, and no scroll
        // is reported.
        eof_ = true;
    }
}

int QueryCursor::recNo() const {
    return active_ && !rows_.empty() ? static_cast<int>(position_) + 1 : 0;
}

void QueryCursor::setRecNo(int recNo) {
    if (rows_.empty()) return;
    // Numbers out of range are clamped: with 5 rows, 9 selects position 4 and 0 selects position
    // 0.
    position_ = static_cast<std::size_t>(std::clamp(recNo, 1, recordCount()) - 1);
    eof_ = false;
    scrolled();
}

FieldValue QueryCursor::field(std::string_view name) const {
    for (std::size_t i = 0; i < names_.size(); ++i) {
        // If two result columns share a name, the first one wins.
        if (!SameName(names_[i], name)) continue;
        return rows_.empty() ? FieldValue() : rows_[position_][i];
    }
    // A closed cursor has no names to check against, so an unknown name throws only while it is
    // open.
    if (!active_) return {};
    throw DatabaseError("Field '" + std::string(name) + "' not found.");
}

void QueryCursor::scrolled() {
    if (afterScroll_) afterScroll_();
}

}  // namespace data
