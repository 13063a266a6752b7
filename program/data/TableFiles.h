#pragma once

#include <filesystem>
#include <string>

// A table at rest is its database file "<table>.db" and, after an interrupted write,
// the file's "-journal" beside it, which the engine plays back at the next open.
// Copying or moving a table handles both; a file that does not exist is skipped.
namespace data {

inline constexpr char kTableFileExtension[] = ".db";

std::filesystem::path TableFile(const std::filesystem::path& folder, const std::string& table);
std::filesystem::path JournalFile(const std::filesystem::path& tableFile);
bool TableExists(const std::filesystem::path& folder, const std::string& table);

// Copies table `table` of `from` into `to` as `newName` (its own name when empty),
// replacing what is there. Each file arrives whole (written aside, synced, renamed)
// and writable by the user, whatever the source's permissions.
void CopyTable(const std::filesystem::path& from, const std::filesystem::path& to,
               const std::string& table, const std::string& newName = {});

// Copies one file the same way; a missing source throws DatabaseError
// "Cannot find " followed by its path.
void CopyTableFile(const std::filesystem::path& source, const std::filesystem::path& destination);

// Puts `replacement` in place of `tableFile` in one rename; the old file's journal
// goes first, so it can never be played into the new file.
void ReplaceTableFile(const std::filesystem::path& replacement,
                      const std::filesystem::path& tableFile);

void DeleteTable(const std::filesystem::path& folder, const std::string& table);
void DeleteTableFile(const std::filesystem::path& tableFile);

// Empties `folder` of its regular files, or creates it.
void PrepareEmptyFolder(const std::filesystem::path& folder);

}  // namespace data
