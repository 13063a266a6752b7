/*
 * Owns one prepared SQLite statement and carries values between it and FieldValue. A caller binds
 * from parameter 1 upwards, steps through the rows and reads columns while a row is ready. Result
 * codes that mean failure go through one helper that throws DatabaseError with the connection's
 * message.
 */
#include "program/data/SqliteStatement.h"

#include <sqlite3.h>

#include "program/data/DatabaseError.h"

namespace data {
namespace {

// The low byte of an extended code is its primary code. For code 5 and extended 261, 261 & 0xff is
// 5, so 261 is reported; if the bytes differ, the extended code belongs to another error and the
// given code is used.
[[noreturn]] void fail(sqlite3* db, int code) {
    // Extended codes are on, but a few calls report only the primary one.
    const int extended = sqlite3_extended_errcode(db);
    throw DatabaseError(sqlite3_errmsg(db), (extended & 0xff) == (code & 0xff) ? extended : code);
}

}  // namespace

SqliteStatement::SqliteStatement(sqlite3* db, const std::string& sql) : db_(db) {
    const int code =
        sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement_, nullptr);
    if (code != SQLITE_OK) fail(db_, code);
    // SQLite reports success with no statement for text that is blank or only a comment.
    if (statement_ == nullptr) throw DatabaseError("Empty SQL statement.");
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(statement_);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : db_(other.db_), statement_(other.statement_) {
    // The source must give up the handle, or it would be finalized twice; finalizing null does
    // nothing.
    other.statement_ = nullptr;
}

void SqliteStatement::bind(int index, const FieldValue& value) {
    // Binding parameter 1 starts a new run and clears the other values, so it must be bound first.
    if (index == 1) reset();
    int code = SQLITE_OK;
    if (value.isNull()) {
        code = sqlite3_bind_null(statement_, index);
    } else if (value.isInteger()) {
        code = sqlite3_bind_int64(statement_, index, value.asInteger());
    } else if (value.isFloat()) {
        code = sqlite3_bind_double(statement_, index, value.asFloat());
    } else {
        const std::string text = value.asText();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, as the local text is gone before the
        // statement runs.
        code = sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                                 SQLITE_TRANSIENT);
    }
    if (code != SQLITE_OK) fail(db_, code);
}

bool SqliteStatement::step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    // Resetting before the throw releases the statement's locks; the error message stays
    // available.
    sqlite3_reset(statement_);
    fail(db_, code);
}

void SqliteStatement::run() {
    while (step()) {
    }
    reset();
}

void SqliteStatement::reset() {
    sqlite3_reset(statement_);
    // sqlite3_reset alone keeps the old values; after this, unbound parameters read as null.
    sqlite3_clear_bindings(statement_);
}

int SqliteStatement::columnCount() const {
    return sqlite3_column_count(statement_);
}

std::string SqliteStatement::columnName(int column) const {
    const char* name = sqlite3_column_name(statement_, column);
    return name ? name : "";
}

FieldValue SqliteStatement::column(int column) const {
    switch (sqlite3_column_type(statement_, column)) {
        case SQLITE_INTEGER:
            return FieldValue(static_cast<std::int64_t>(sqlite3_column_int64(statement_, column)));
        case SQLITE_FLOAT:
            return FieldValue(sqlite3_column_double(statement_, column));
        case SQLITE_NULL:
            return {};
        default: {
            const auto* text =
                reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
            // The size is asked after the text, so it counts the UTF-8 bytes, and zero bytes
            // inside the value are kept.
            const int size = sqlite3_column_bytes(statement_, column);
            return FieldValue(text ? std::string(text, static_cast<std::size_t>(size))
                                   : std::string());
        }
    }
}

}  // namespace data
