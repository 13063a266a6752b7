/*
 * Keeps the cursor as a list of rowids in memory and holds the column values of just the current
 * row. Opening loads the list; a new range or order, a post and a delete reload it, then set the
 * position and read that row. The same values serve as the edit buffer: edit and append fill them,
 * setField changes them and post writes them back. Moving, searching or refreshing with an edit
 * pending posts it first, so those calls can fail the way a post does.
 */
#include "program/data/TableCursor.h"

#include <algorithm>

namespace data {

// The schema is held by reference and must outlive the cursor. values_ has one slot per schema
// column, in the same order.
TableCursor::TableCursor(const TableSchema& schema, std::filesystem::path file)
    : schema_(schema), file_(std::move(file)), values_(schema.columns().size()) {}

TableCursor::~TableCursor() = default;

void TableCursor::setFile(std::filesystem::path file) {
    if (active()) throw DatabaseError("Cannot change the file of an open table.");
    file_ = std::move(file);
}

void TableCursor::setIndexFieldNames(std::vector<std::string> columns) {
    // All names are checked before the order is replaced, so an unknown one leaves the old order
    // in force.
    for (const std::string& column : columns) {
        if (!schema_.indexOf(column)) throw DatabaseError("Field '" + column + "' not found.");
    }
    indexFields_ = std::move(columns);
    if (active()) refresh();
}

// A name that equals a column, or a calculated field added earlier, is never reached: field()
// takes the first match and looks at columns first.
void TableCursor::addCalculatedField(std::string name, CalculatedField field) {
    calculated_.emplace_back(std::move(name), std::move(field));
}

void TableCursor::setRange(std::string column, FieldValue value) {
    const auto index = schema_.indexOf(column);
    if (!index) throw DatabaseError("Field '" + column + "' not found.");
    // A pending edit is posted before the range changes; if that post throws, the old range still
    // holds.
    checkBrowseMode();
    range_.emplace(*index, std::move(value));
    if (active()) {
        loadRowIds();
        first();
    }
}

void TableCursor::cancelRange() {
    checkBrowseMode();
    range_.reset();
    if (active()) {
        loadRowIds();
        first();
    }
}

void TableCursor::open() {
    if (active()) return;
    if (!std::filesystem::is_regular_file(file_)) {
        throw DatabaseError("Table " + file_.string() + " does not exist.");
    }
    // The database stays in a local until its table is found, so a failure here leaves the cursor
    // closed.
    auto db = std::make_unique<SqliteDatabase>(file_, SqliteDatabase::Mode::ReadWrite);
    if (!db->hasTable(schema_.name())) {
        throw DatabaseError("Table " + schema_.name() + " is missing in " + file_.string() + ".");
    }
    db_ = std::move(db);
    state_ = State::Browse;
    try {
        loadRowIds();
        first();
    } catch (...) {
        // The cursor already counts as active here, so a failed first load has to undo that.
        close();
        throw;
    }
}

// Drops a pending edit without posting it. Range, order, calculated fields and error handler stay
// and apply again at the next open.
void TableCursor::close() {
    db_.reset();
    rows_.clear();
    position_ = 0;
    eof_ = true;
    state_ = State::Inactive;
    std::fill(values_.begin(), values_.end(), FieldValue());
}

SqliteDatabase& TableCursor::database() {
    requireActive();
    return *db_;
}

void TableCursor::requireActive() const {
    if (!active()) throw DatabaseError("Cannot perform this operation on a closed table.");
}

// Ends a pending edit by posting it. It may throw, with the edit still pending, so callers run it
// before they change anything of their own.
void TableCursor::checkBrowseMode() {
    if (state_ == State::Edit || state_ == State::Insert) post();
}

// The parameter number lets locate put the range value behind its own: after two searched values
// it becomes ?3.
std::string TableCursor::whereRange(int firstParameter) const {
    if (!range_) return {};
    return schema_.matchExpression(schema_.columns()[range_->first], firstParameter);
}

std::string TableCursor::orderBy() const {
    if (indexFields_.empty()) return schema_.keyExpression() + ", rowid";
    std::string order;
    for (const std::string& column : indexFields_) {
        order += QuoteName(schema_.column(column)->name) + ", ";
    }
    // The rowid breaks ties, so equal rows keep one fixed order and locate agrees with loadRowIds
    // on which comes first.
    return order + "rowid";
}

void TableCursor::loadRowIds() {
    std::string sql = "SELECT rowid FROM " + QuoteName(schema_.name());
    if (range_) sql += " WHERE " + whereRange(1);
    sql += " ORDER BY " + orderBy();
    SqliteStatement query = db_->prepare(sql);
    if (range_) query.bind(1, range_->second);
    rows_.clear();
    while (query.step()) rows_.push_back(query.column(0).asInteger());
    query.reset();
    // Keeps the position inside a list that shrank: position 4 with three rows left becomes 2.
    if (position_ >= rows_.size()) position_ = rows_.empty() ? 0 : rows_.size() - 1;
}

void TableCursor::loadCurrent() {
    if (rows_.empty()) {
        std::fill(values_.begin(), values_.end(), FieldValue());
        return;
    }
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < schema_.columns().size(); ++i) {
        if (i > 0) sql += ", ";
        sql += QuoteName(schema_.columns()[i].name);
    }
    // The columns were selected in schema order, so result column i belongs in values_[i].
    sql += " FROM " + QuoteName(schema_.name()) + " WHERE rowid = ?1";
    SqliteStatement query = db_->prepare(sql);
    query.bind(1, FieldValue(rows_[position_]));
    if (!query.step()) {
        query.reset();
        throw DatabaseError("Record has been deleted by another user.");
    }
    for (std::size_t i = 0; i < values_.size(); ++i) values_[i] = query.column(static_cast<int>(i));
    query.reset();
}

void TableCursor::first() {
    requireActive();
    checkBrowseMode();
    position_ = 0;
    eof_ = rows_.empty();
    loadCurrent();
}

void TableCursor::next() {
    requireActive();
    checkBrowseMode();
    if (position_ + 1 < rows_.size()) {
        ++position_;
        loadCurrent();
    } else {
        // The position stays on the last row and its values can still be read; just the flag
        // changes.
        eof_ = true;
    }
}

bool TableCursor::eof() const {
    return !active() || eof_;
}

int TableCursor::recNo() const {
    return active() && !rows_.empty() ? static_cast<int>(position_) + 1 : 0;
}

void TableCursor::setRecNo(int recNo) {
    requireActive();
    checkBrowseMode();
    // std::clamp needs a lower bound no greater than the upper, which an empty table would break.
    // With five rows, 9 goes to the last and 0 to the first.
    if (rows_.empty()) return;
    position_ = static_cast<std::size_t>(std::clamp(recNo, 1, recordCount()) - 1);
    eof_ = false;
    loadCurrent();
}

bool TableCursor::locate(const std::vector<std::pair<std::string, FieldValue>>& values) {
    requireActive();
    checkBrowseMode();
    std::string sql = "SELECT rowid FROM " + QuoteName(schema_.name()) + " WHERE ";
    int parameter = 1;
    for (const auto& [name, value] : values) {
        const ColumnDef* column = schema_.column(name);
        if (!column) throw DatabaseError("Field '" + name + "' not found.");
        sql += schema_.matchExpression(*column, parameter++) + " AND ";
    }
    // Completes the trailing " AND " with the range or, without one, with a condition that is true
    // for every row.
    sql += range_ ? whereRange(parameter) : std::string("1");
    sql += " ORDER BY " + orderBy() + " LIMIT 1";
    SqliteStatement query = db_->prepare(sql);
    // Values are bound in the order in which the loop above numbered them, with the range value
    // last.
    parameter = 1;
    for (const auto& entry : values) query.bind(parameter++, entry.second);
    if (range_) query.bind(parameter, range_->second);
    const bool found = query.step();
    const std::int64_t rowId = found ? query.column(0).asInteger() : 0;
    query.reset();
    if (!found) return false;
    const auto it = std::find(rows_.begin(), rows_.end(), rowId);
    // The file can hold a row that another cursor added after this list was loaded; it counts as
    // not found until a refresh.
    if (it == rows_.end()) return false;
    position_ = static_cast<std::size_t>(it - rows_.begin());
    eof_ = false;
    loadCurrent();
    return true;
}

void TableCursor::append() {
    requireActive();
    checkBrowseMode();
    for (std::size_t i = 0; i < values_.size(); ++i) values_[i] = schema_.columns()[i].defaultValue;
    // A new row starts with the range's value, so it falls within the range unless the caller
    // changes that column.
    if (range_) values_[range_->first] = range_->second;
    state_ = State::Insert;
}

void TableCursor::edit() {
    requireActive();
    if (state_ == State::Edit || state_ == State::Insert) return;
    if (rows_.empty()) {
        append();
        return;
    }
    // Reads the row again so that the buffer starts from what the file holds now; if the row is
    // gone this throws while the state is still Browse.
    loadCurrent();
    editRowId_ = rows_[position_];
    state_ = State::Edit;
}

// Writes the whole buffer, as a new row in Insert state and otherwise over the row edit()
// remembered, and returns its rowid so that post can find it again.
std::int64_t TableCursor::write() {
    const auto& columns = schema_.columns();
    std::string sql;
    if (state_ == State::Insert) {
        std::string names;
        std::string parameters;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            names += (i ? ", " : "") + QuoteName(columns[i].name);
            parameters += (i ? ", ?" : "?") + std::to_string(i + 1);
        }
        sql = "INSERT INTO " + QuoteName(schema_.name()) + " (" + names + ") VALUES (" +
              parameters + ")";
    } else {
        sql = "UPDATE " + QuoteName(schema_.name()) + " SET ";
        for (std::size_t i = 0; i < columns.size(); ++i) {
            sql += (i ? ", " : "") + QuoteName(columns[i].name) + " = ?" + std::to_string(i + 1);
        }
        // The rowid takes the parameter after the last column: ?4 for a table of three columns.
        sql += " WHERE rowid = ?" + std::to_string(columns.size() + 1);
    }
    SqliteStatement statement = db_->prepare(sql);
    for (std::size_t i = 0; i < values_.size(); ++i) {
        statement.bind(static_cast<int>(i + 1), values_[i]);
    }
    if (state_ == State::Edit) statement.bind(static_cast<int>(columns.size() + 1), editRowId_);
    statement.run();
    return state_ == State::Insert ? db_->lastInsertRowId() : editRowId_;
}

void TableCursor::post() {
    requireActive();
    if (state_ != State::Edit && state_ != State::Insert) {
        throw DatabaseError("Table is not in edit or insert mode.");
    }
    std::int64_t rowId = 0;
    // The handler may change the buffer between attempts. With four retries allowed, a post writes
    // at most five times before the error goes to the caller.
    for (int retries = 0;; ++retries) {
        try {
            rowId = write();
            break;
        } catch (const DatabaseError& error) {
            // A handler that cannot make the row unique must not keep us here.
            if (!error.isKeyViolation() || !postErrorHandler_ || retries >= kMaxPostRetries) throw;
            if (postErrorHandler_(*this, error) != PostErrorAction::Retry) throw;
        }
    }
    // Reached only after a successful write; when write fails for good, the state and the buffer
    // stay as they were for another try or a cancel.
    state_ = State::Browse;
    const std::size_t fallback = position_;
    loadRowIds();
    positionOn(rowId, fallback);
}

// Goes to the given row or, when the list lacks it, to the fallback index cut to the last row. A
// posted row can be missing because its new value lies outside the range.
void TableCursor::positionOn(std::int64_t rowId, std::size_t fallback) {
    const auto it = std::find(rows_.begin(), rows_.end(), rowId);
    position_ = it != rows_.end() ? static_cast<std::size_t>(it - rows_.begin())
                                  : std::min(fallback, rows_.empty() ? 0 : rows_.size() - 1);
    eof_ = rows_.empty();
    loadCurrent();
}

void TableCursor::cancel() {
    requireActive();
    if (state_ != State::Edit && state_ != State::Insert) return;
    // The position did not move during append or edit, so loading the current row brings back the
    // one shown before.
    state_ = State::Browse;
    loadCurrent();
}

void TableCursor::deleteRecord() {
    requireActive();
    // A row being inserted is not in the file yet, so deleting it just discards the buffer.
    if (state_ == State::Insert) {
        cancel();
        return;
    }
    if (rows_.empty()) throw DatabaseError("Cannot perform this operation on an empty table.");
    const std::int64_t rowId = state_ == State::Edit ? editRowId_ : rows_[position_];
    SqliteStatement statement =
        db_->prepare("DELETE FROM " + QuoteName(schema_.name()) + " WHERE rowid = ?1");
    statement.bind(1, FieldValue(rowId));
    statement.run();
    state_ = State::Browse;
    const std::size_t fallback = position_;
    loadRowIds();
    // The same index now holds the row that followed the deleted one, or the new last row if the
    // last was deleted.
    positionOn(0, fallback);
}

void TableCursor::refresh() {
    requireActive();
    checkBrowseMode();
    // Remembers the row by its rowid, as its index may differ once the list is reloaded.
    const std::int64_t rowId = rows_.empty() ? 0 : rows_[position_];
    const std::size_t fallback = position_;
    loadRowIds();
    positionOn(rowId, fallback);
}

bool TableCursor::hasField(std::string_view name) const {
    if (schema_.indexOf(name)) return true;
    return std::any_of(calculated_.begin(), calculated_.end(),
                       [&](const auto& entry) { return SameName(entry.first, name); });
}

FieldValue TableCursor::field(std::string_view name) const {
    // Columns come from the buffer; a calculated field is worked out anew at each call and so
    // follows unposted changes too.
    if (const auto index = schema_.indexOf(name)) return values_[*index];
    for (const auto& [calculatedName, calculate] : calculated_) {
        if (SameName(calculatedName, name)) return calculate(*this);
    }
    throw DatabaseError("Field '" + std::string(name) + "' not found.");
}

void TableCursor::setField(std::string_view name, FieldValue value) {
    if (state_ != State::Edit && state_ != State::Insert) {
        throw DatabaseError("Table is not in edit or insert mode.");
    }
    // Calculated fields are not in the schema, so setting one is refused as an unknown name.
    const auto index = schema_.indexOf(name);
    if (!index) throw DatabaseError("Field '" + std::string(name) + "' not found.");
    values_[*index] = std::move(value);
}

}  // namespace data
