#pragma once

#include <filesystem>
#include <string>

#include "program/data/TableSchema.h"

namespace data {

// Builds a factory table file from its seed, SQL statements that fill the empty
// table. The table's limits check every seeded row; the file appears whole or not
// at all.
void BuildFactoryTable(const TableSchema& schema, const std::string& seedSql,
                       const std::filesystem::path& output);

}  // namespace data
