#pragma once

#include <string>

#include "program/data/FieldValue.h"

struct sqlite3;
struct sqlite3_stmt;

namespace data {

// One prepared statement of a SqliteDatabase. Parameters count from 1, columns from
// 0. A statement is reset whenever it is bound again, so it never holds a read lock
// between the calls of its owner.
class SqliteStatement {
  public:
    SqliteStatement(sqlite3* db, const std::string& sql);
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    SqliteStatement& operator=(SqliteStatement&&) = delete;

    void bind(int index, const FieldValue& value);
    // True while a row is ready; false when done. Throws DatabaseError.
    bool step();
    // Runs to the end.
    void run();
    void reset();

    int columnCount() const;
    std::string columnName(int column) const;
    FieldValue column(int column) const;

  private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

}  // namespace data
