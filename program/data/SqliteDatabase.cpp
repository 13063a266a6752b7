/*
 * Wraps a SQLite connection so that failures become DatabaseError and the handle is closed with
 * its object. Statements are prepared on the connection and borrow its handle. A transaction
 * object sends BEGIN when built and ROLLBACK when destroyed, unless commit() succeeded in between.
 */
#include "program/data/SqliteDatabase.h"

#include <sqlite3.h>

#include "program/data/DatabaseError.h"

namespace data {

SqliteDatabase::SqliteDatabase(const std::filesystem::path& file, Mode mode) : file_(file) {
    // Without SQLite's own mutex, one connection must not be used by two threads at once.
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
        case Mode::ReadOnly:
            flags |= SQLITE_OPEN_READONLY;
            break;
        case Mode::ReadWrite:
            flags |= SQLITE_OPEN_READWRITE;
            break;
        case Mode::Create:
            flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
            break;
    }
    const int code = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
    if (code != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. It carries the message and
        // must be closed here, because the destructor does not run after a throwing constructor.
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw DatabaseError("Cannot open " + file.string() + ": " + message, code);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
}

SqliteDatabase::~SqliteDatabase() {
    // Statements must be gone by now, since sqlite3_close refuses to close while one is not
    // finalized.
    sqlite3_close(db_);
}

void SqliteDatabase::exec(const std::string& sql) {
    char* error = nullptr;
    const int code = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
    if (code != SQLITE_OK) {
        // The message is copied before SQLite's buffer is freed.
        const std::string message = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        throw DatabaseError(message, sqlite3_extended_errcode(db_));
    }
}

SqliteStatement SqliteDatabase::prepare(const std::string& sql) {
    return SqliteStatement(db_, sql);
}

std::int64_t SqliteDatabase::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(db_);
}

int SqliteDatabase::changes() const {
    return sqlite3_changes(db_);
}

bool SqliteDatabase::inTransaction() const {
    // Autocommit is off exactly between BEGIN and the end of the transaction.
    return sqlite3_get_autocommit(db_) == 0;
}

bool SqliteDatabase::hasTable(const std::string& table) {
    SqliteStatement query =
        prepare("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
    query.bind(1, FieldValue(table));
    const bool found = query.step();
    query.reset();
    return found;
}

SqliteTransaction::SqliteTransaction(SqliteDatabase& db) : db_(db) {
    // IMMEDIATE takes the write lock at once, so a busy file is reported here and not at a later
    // write.
    db_.exec("BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction() {
    if (!open_) return;
    try {
        db_.exec("ROLLBACK");
    } catch (const DatabaseError&) {
        // A failed statement may have rolled back already.
    }
}

void SqliteTransaction::commit() {
    db_.exec("COMMIT");
    // Cleared only after COMMIT succeeded, so a failed commit is still rolled back by the
    // destructor.
    open_ = false;
}

std::string QuoteName(const std::string& name) {
    std::string quoted = "\"";
    for (const char c : name) {
        // A quote inside the name is doubled: a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace data
