#include "program/data/TableCheck.h"

#include <optional>
#include <string>
#include <vector>

#include "program/data/DatabaseError.h"
#include "program/data/SqliteDatabase.h"
#include "program/data/TableFiles.h"

namespace data {
namespace fs = std::filesystem;
namespace {

std::vector<std::string> tableColumns(SqliteDatabase& db, const std::string& table) {
    SqliteStatement info = db.prepare("SELECT name FROM pragma_table_info(?1)");
    info.bind(1, FieldValue(table));
    std::vector<std::string> names;
    while (info.step()) names.push_back(info.column(0).asText());
    info.reset();
    return names;
}

// The table's key index: present under its name, on this table, unique and over the
// key as the schema states it (a plain index of the same name does not keep the key).
bool hasKeyIndex(SqliteDatabase& db, const TableSchema& schema) {
    SqliteStatement query = db.prepare(
        "SELECT sql FROM sqlite_schema WHERE type = 'index' AND name = ?1 AND tbl_name = ?2");
    query.bind(1, FieldValue(schema.keyIndexName()));
    query.bind(2, FieldValue(schema.name()));
    const bool found = query.step();
    const std::string sql = found ? query.column(0).asText() : std::string();
    query.reset();
    return found && sql == schema.createStatements().back();
}

std::string tableMessage(const fs::path& file, const TableSchema& schema,
                         const DatabaseError& error) {
    const std::string table = "The table \"" + schema.name() + "\" (" + file.string() + ")";
    if (error.isBusy()) {
        return table +
               " is locked by another program and was left as it is. Close the other program "
               "and start again.";
    }
    return table + " cannot be read and was left as it is: " + error.what();
}

fs::path withSuffix(const fs::path& file, const std::string& suffix) {
    return file.string() + suffix;
}

// The first name for a damaged file that neither a file nor a journal holds yet.
fs::path freeDamagedName(const fs::path& file) {
    for (int number = 1;; ++number) {
        const fs::path name =
            withSuffix(file, number == 1 ? ".bad" : ".bad" + std::to_string(number));
        if (!fs::exists(fs::symlink_status(name)) &&
            !fs::exists(fs::symlink_status(JournalFile(name)))) {
            return name;
        }
    }
}

// Copies what can be read of the damaged table into `out`: forward from the first
// row until a read fails, then backward from the last row down to where it failed.
std::size_t salvage(const fs::path& file, const TableSchema& schema, SqliteDatabase& out) {
    std::size_t kept = 0;
    try {
        SqliteDatabase in(file, SqliteDatabase::Mode::ReadWrite);
        if (!in.hasTable(schema.name())) return 0;
        std::vector<std::string> common;
        for (const std::string& name : tableColumns(in, schema.name())) {
            if (const ColumnDef* column = schema.column(name)) common.push_back(column->name);
        }
        if (common.empty()) return 0;
        std::string names;
        std::string parameters;
        for (std::size_t i = 0; i < common.size(); ++i) {
            names += (i ? ", " : "") + QuoteName(common[i]);
            parameters += (i ? ", ?" : "?") + std::to_string(i + 1);
        }
        SqliteStatement insert = out.prepare("INSERT OR IGNORE INTO " + QuoteName(schema.name()) +
                                             " (" + names + ") VALUES (" + parameters + ")");
        const std::string select = "SELECT rowid, " + names + " FROM " + QuoteName(schema.name());
        const auto copyRows = [&](SqliteStatement& query, std::optional<std::int64_t>& last) {
            try {
                while (query.step()) {
                    last = query.column(0).asInteger();
                    for (std::size_t i = 0; i < common.size(); ++i) {
                        insert.bind(static_cast<int>(i + 1), query.column(static_cast<int>(i + 1)));
                    }
                    try {
                        insert.run();
                        kept += static_cast<std::size_t>(out.changes());
                    } catch (const DatabaseError&) {
                        // A value the table's limits refuse: the row is lost.
                    }
                    insert.reset();
                }
                query.reset();
                return true;
            } catch (const DatabaseError&) {
                return false;
            }
        };
        std::optional<std::int64_t> forwardLast;
        SqliteStatement forward = in.prepare(select + " ORDER BY rowid");
        if (copyRows(forward, forwardLast)) return kept;
        SqliteStatement backward = in.prepare(select + " WHERE rowid > ?1 ORDER BY rowid DESC");
        backward.bind(1, FieldValue(forwardLast.value_or(INT64_MIN)));
        std::optional<std::int64_t> backwardLast;
        copyRows(backward, backwardLast);
    } catch (const DatabaseError&) {
        // Not readable as a database at all: nothing to keep.
    }
    return kept;
}

}  // namespace

void CreateTableFile(const fs::path& file, const TableSchema& schema) {
    DeleteTableFile(file);
    SqliteDatabase db(file, SqliteDatabase::Mode::Create);
    SqliteTransaction transaction(db);
    for (const std::string& statement : schema.createStatements()) db.exec(statement);
    transaction.commit();
}

bool VerifyTable(const fs::path& file, const TableSchema& schema) {
    try {
        SqliteDatabase db(file, SqliteDatabase::Mode::ReadWrite);
        SqliteStatement check = db.prepare("PRAGMA integrity_check");
        bool sound = check.step() && check.column(0).asText() == "ok" && !check.step();
        check.reset();
        if (!sound || !db.hasTable(schema.name())) return false;
        const std::vector<std::string> present = tableColumns(db, schema.name());
        for (const ColumnDef& column : schema.columns()) {
            bool found = false;
            for (const std::string& name : present) found = found || SameName(name, column.name);
            if (!found) return false;
        }
        return hasKeyIndex(db, schema);
    } catch (const DatabaseError& error) {
        if (error.isDamage()) return false;
        throw DatabaseError(tableMessage(file, schema, error), error.code());
    }
}

// The rebuilt table is written as "<file>.rebuild" and renamed "<file>.repair" once it
// is whole; then the damaged file (its journal first) moves to a free ".bad" name and
// the rebuilt one into its place. FinishInterruptedRepair knows these steps.
std::size_t RepairTable(const fs::path& file, const TableSchema& schema) {
    const fs::path building = withSuffix(file, ".rebuild");
    const fs::path rebuilt = withSuffix(file, ".repair");
    CreateTableFile(building, schema);
    std::size_t kept = 0;
    {
        SqliteDatabase out(building, SqliteDatabase::Mode::ReadWrite);
        SqliteTransaction transaction(out);
        kept = salvage(file, schema, out);
        transaction.commit();
    }
    DeleteTableFile(rebuilt);
    fs::rename(building, rebuilt);
    const fs::path damaged = freeDamagedName(file);
    if (fs::exists(JournalFile(file))) fs::rename(JournalFile(file), JournalFile(damaged));
    if (fs::exists(file)) fs::rename(file, damaged);
    ReplaceTableFile(rebuilt, file);
    return kept;
}

void FinishInterruptedRepair(const fs::path& file) {
    // A rebuild still being written: the damaged table has not moved yet.
    DeleteTableFile(withSuffix(file, ".rebuild"));
    const fs::path rebuilt = withSuffix(file, ".repair");
    if (!fs::is_regular_file(rebuilt)) return;
    if (fs::exists(fs::symlink_status(file))) {
        // Stopped before the damaged table moved aside: every row of the rebuilt copy is
        // still in it, and the next check repairs it again.
        DeleteTableFile(rebuilt);
        return;
    }
    ReplaceTableFile(rebuilt, file);
}

bool VerifyOrRepairTable(const fs::path& file, const TableSchema& schema) {
    if (VerifyTable(file, schema)) return true;
    RepairTable(file, schema);
    return false;
}

}  // namespace data
