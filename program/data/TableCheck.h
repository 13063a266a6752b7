#pragma once

#include <cstddef>
#include <filesystem>

#include "program/data/TableSchema.h"

namespace data {

// Creates an empty table file with its columns, limits and unique key; an existing
// file of that name is replaced.
void CreateTableFile(const std::filesystem::path& file, const TableSchema& schema);

// True when the file is a sound database that holds the table with every column and
// its unique key index; false when it is damaged, another kind of file or lacks any
// of these. A file that cannot be looked at (locked by another process, not
// readable) is no proof of damage: that throws DatabaseError with a message for the
// user, and the file stays as it is.
bool VerifyTable(const std::filesystem::path& file, const TableSchema& schema);

// Rebuilds the table from every row that can still be read and that keeps the
// table's limits, and puts it in place of the damaged file, which stays beside it
// under the first free name of "<file>.bad", "<file>.bad2", ... (never deleted).
// Returns the count of rows kept.
std::size_t RepairTable(const std::filesystem::path& file, const TableSchema& schema);

// Verifies the table and repairs it when it is damaged; false when it was repaired.
// Throws as VerifyTable does, leaving the file as it is.
bool VerifyOrRepairTable(const std::filesystem::path& file, const TableSchema& schema);

// A repair that was stopped (the process killed) between its steps is finished: a
// whole rebuilt table whose damaged original was already moved aside takes its place;
// what was left of a rebuild while the original still stands goes. Nothing else
// changes.
void FinishInterruptedRepair(const std::filesystem::path& file);

}  // namespace data
