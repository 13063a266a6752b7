#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "program/data/FieldValue.h"

namespace data {

enum class ColumnKind { Word, Integer, Float, Boolean, Text };

// One column: its kind, its limits and its default. A Word holds 0 to 65535; a Text
// holds at most `size` characters; a required column refuses a row without a value
// (a required text refuses an empty one too).
struct ColumnDef {
    std::string name;
    ColumnKind kind = ColumnKind::Integer;
    int size = 0;
    bool required = false;
    FieldValue defaultValue;
    std::optional<double> minimum;
    std::optional<double> maximum;
};

// The layout of one table: columns in order and the columns of its unique key, in
// which a missing text counts as an empty one. The table's limits live in the
// database file as constraints, so every writer meets them.
class TableSchema {
  public:
    TableSchema(std::string name, std::vector<ColumnDef> columns, std::vector<std::string> key);

    const std::string& name() const { return name_; }
    const std::vector<ColumnDef>& columns() const { return columns_; }
    const std::vector<std::string>& key() const { return key_; }

    // Position of a column, its name matched without regard to letter case.
    std::optional<std::size_t> indexOf(std::string_view column) const;
    const ColumnDef* column(std::string_view name) const;

    // The statements that create the table and its unique key in an empty file.
    std::vector<std::string> createStatements() const;
    std::string keyIndexName() const { return name_ + " Key"; }
    // The key columns as the unique index compares them.
    std::string keyExpression() const;
    // Comparison of `column` with a parameter the way the key compares it.
    std::string matchExpression(const ColumnDef& column, int parameter) const;

  private:
    std::string name_;
    std::vector<ColumnDef> columns_;
    std::vector<std::string> key_;
};

// Names equal without regard to ASCII letter case.
bool SameName(std::string_view a, std::string_view b);

}  // namespace data
