#pragma once

#include <cstddef>
#include <filesystem>

#include "program/data/TableSchema.h"

namespace data {

// Creates an empty table file with its columns, limits and unique key; an existing
// file of that name is replaced.
void CreateTableFile(const std::filesystem::path& file, const TableSchema& schema);

// True when the file is a sound database that holds the table with every column and
// its unique key.
bool VerifyTable(const std::filesystem::path& file, const TableSchema& schema);

// Rebuilds the table from every row that can still be read and that keeps the
// table's limits, and puts it in place of the damaged file, which stays beside it
// as "<file>.bad". Returns the count of rows kept.
std::size_t RepairTable(const std::filesystem::path& file, const TableSchema& schema);

// Verifies the table and repairs it when it fails; false when it was repaired.
bool VerifyOrRepairTable(const std::filesystem::path& file, const TableSchema& schema);

}  // namespace data
