/*
 * Turns a table layout into the SQL that creates the table and compares its key. columnSql writes
 * a column's type, default and CHECK constraints, so SQLite itself enforces the limits.
 * keyExpression and matchExpression treat a NULL text as an empty one, so a lookup agrees with the
 * unique index. Column names are looked up through SameName.
 */
#include "program/data/TableSchema.h"

#include <charconv>
#include <stdexcept>

#include "program/data/SqliteDatabase.h"

namespace data {
namespace {

std::string number(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string literal(const FieldValue& value) {
    if (value.isNull()) return "NULL";
    if (!value.isText()) return value.asText();
    std::string quoted = "'";
    for (const char c : value.asText()) {
        // A quote inside an SQL string is written twice: O'Neil becomes 'O''Neil'.
        if (c == '\'') quoted += '\'';
        quoted += c;
    }
    return quoted + "'";
}

std::string columnSql(const ColumnDef& column) {
    const std::string name = QuoteName(column.name);
    std::string sql = name;
    std::vector<std::string> checks;
    switch (column.kind) {
        case ColumnKind::Word:
            sql += " INTEGER";
            checks.push_back(name + " BETWEEN 0 AND 65535");
            break;
        case ColumnKind::Integer:
            sql += " INTEGER";
            break;
        case ColumnKind::Boolean:
            sql += " INTEGER";
            checks.push_back(name + " IN (0, 1)");
            break;
        case ColumnKind::Float:
            sql += " REAL";
            break;
        case ColumnKind::Text:
            sql += " TEXT";
            // SQLite's length counts characters of a text, not bytes. For NULL the check yields
            // NULL, which passes, so an optional text may be missing.
            checks.push_back("length(" + name + ") <= " + std::to_string(column.size));
            // NOT NULL alone would let an empty text through.
            if (column.required) checks.push_back(name + " <> ''");
            break;
    }
    if (column.required) sql += " NOT NULL";
    if (!column.defaultValue.isNull()) sql += " DEFAULT " + literal(column.defaultValue);
    if (column.minimum) checks.push_back(name + " >= " + number(*column.minimum));
    if (column.maximum) checks.push_back(name + " <= " + number(*column.maximum));
    for (const std::string& check : checks) sql += " CHECK (" + check + ")";
    return sql;
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

TableSchema::TableSchema(std::string name, std::vector<ColumnDef> columns,
                         std::vector<std::string> key)
    : name_(std::move(name)), columns_(std::move(columns)), key_(std::move(key)) {
    // keyExpression dereferences the column found for each key part without a check; refusing
    // unknown names here is what allows it.
    for (const std::string& part : key_) {
        if (!indexOf(part)) throw std::invalid_argument("key column " + part + " is no column");
    }
}

std::optional<std::size_t> TableSchema::indexOf(std::string_view column) const {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (SameName(columns_[i].name, column)) return i;
    }
    return std::nullopt;
}

const ColumnDef* TableSchema::column(std::string_view name) const {
    const auto index = indexOf(name);
    return index ? &columns_[*index] : nullptr;
}

std::string TableSchema::keyExpression() const {
    std::string sql;
    for (const std::string& part : key_) {
        const ColumnDef& def = *column(part);
        if (!sql.empty()) sql += ", ";
        // A unique index takes NULLs as different from each other, so without IFNULL two rows that
        // both lack this text would not collide.
        sql += def.kind == ColumnKind::Text && !def.required
                   ? "IFNULL(" + QuoteName(def.name) + ", '')"
                   : QuoteName(def.name);
    }
    return sql;
}

std::string TableSchema::matchExpression(const ColumnDef& def, int parameter) const {
    const std::string p = "?" + std::to_string(parameter);
    if (def.kind == ColumnKind::Text) {
        return "IFNULL(" + QuoteName(def.name) + ", '') = IFNULL(" + p + ", '')";
    }
    // IS also holds between two NULLs, where = would yield NULL and match nothing.
    return QuoteName(def.name) + " IS " + p;
}

std::vector<std::string> TableSchema::createStatements() const {
    std::string table = "CREATE TABLE " + QuoteName(name_) + " (";
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (i > 0) table += ", ";
        table += columnSql(columns_[i]);
    }
    // STRICT makes SQLite refuse a value that does not fit the column's type instead of storing it
    // as it came.
    table += ") STRICT";
    return {table, "CREATE UNIQUE INDEX " + QuoteName(keyIndexName()) + " ON " + QuoteName(name_) +
                       " (" + keyExpression() + ")"};
}

}  // namespace data
