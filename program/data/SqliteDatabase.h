#pragma once

#include <filesystem>
#include <string>

#include "program/data/SqliteStatement.h"

struct sqlite3;

namespace data {

// A connection to one database file, which holds one table. Rollback journal only
// (no write-ahead log), so the table at rest is a single file beside at most its
// "-journal". Another process may have the file open (a second instance, a database
// browser, a backup): a lock it holds is waited for a short time before a statement
// fails as busy.
class SqliteDatabase {
  public:
    enum class Mode { ReadOnly, ReadWrite, Create };
    static constexpr int kBusyTimeoutMs = 2000;

    // Throws DatabaseError when the file cannot be opened (or, without Create, does
    // not exist).
    SqliteDatabase(const std::filesystem::path& file, Mode mode);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    const std::filesystem::path& file() const { return file_; }

    void exec(const std::string& sql);
    SqliteStatement prepare(const std::string& sql);
    std::int64_t lastInsertRowId() const;
    // Rows changed by the last statement.
    int changes() const;
    bool inTransaction() const;

    // Whether a table of this name exists in the file.
    bool hasTable(const std::string& table);

  private:
    std::filesystem::path file_;
    sqlite3* db_ = nullptr;
};

// A write transaction that rolls back unless committed.
class SqliteTransaction {
  public:
    explicit SqliteTransaction(SqliteDatabase& db);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    void commit();

  private:
    SqliteDatabase& db_;
    bool open_ = true;
};

// An identifier in double quotes, inner quotes doubled: table and column names hold
// blanks.
std::string QuoteName(const std::string& name);

}  // namespace data
