/*
 * Names, copies, swaps and deletes table files and the journals beside them. The path helpers give
 * the names the other functions act on, and both copy functions leave the bytes to copyWhole. That
 * helper fills a ".part" file in the destination's folder, syncs it and renames it, so an
 * unfinished copy does not appear under the destination's name.
 */
#include "program/data/TableFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "program/data/DatabaseError.h"

namespace data {
namespace fs = std::filesystem;
namespace {

void syncFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw fs::filesystem_error("Cannot sync", file,
                                   std::error_code(errno, std::generic_category()));
    const int result = ::fsync(fd);
    // close may overwrite errno, so the fsync error is kept before it.
    const int error = errno;
    ::close(fd);
    if (result != 0)
        throw fs::filesystem_error("Cannot sync", file,
                                   std::error_code(error, std::generic_category()));
}

void copyWhole(const fs::path& source, const fs::path& destination) {
    const fs::path aside = destination.string() + ".part";
    // A leftover of an interrupted copy may be read-only, which would make the overwrite fail;
    // removing it needs rights on the folder, not on the file.
    fs::remove(aside);
    try {
        fs::copy_file(source, aside, fs::copy_options::overwrite_existing);
        // copy_file gives the copy the source's mode, so a read-only source would otherwise yield
        // a read-only table.
        fs::permissions(aside,
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read,
                        fs::perm_options::replace);
        // Synced before the rename, since after a power loss the new name could otherwise stand on
        // incomplete data.
        syncFile(aside);
        fs::rename(aside, destination);
    } catch (...) {
        std::error_code ignored;
        fs::remove(aside, ignored);
        throw;
    }
}

}  // namespace

fs::path TableFile(const fs::path& folder, const std::string& table) {
    return folder / (table + kTableFileExtension);
}

fs::path JournalFile(const fs::path& tableFile) {
    return tableFile.string() + "-journal";
}

bool TableExists(const fs::path& folder, const std::string& table) {
    return fs::is_regular_file(TableFile(folder, table));
}

void CopyTableFile(const fs::path& source, const fs::path& destination) {
    if (!fs::is_regular_file(source)) throw DatabaseError("Cannot find " + source.string());
    fs::remove(destination);
    copyWhole(source, destination);
}

void CopyTable(const fs::path& from, const fs::path& to, const std::string& table,
               const std::string& newName) {
    const fs::path source = TableFile(from, table);
    const fs::path destination = TableFile(to, newName.empty() ? table : newName);
    // A missing source returns before the destination is touched, so a table and journal already
    // there stay.
    if (!fs::is_regular_file(source)) return;
    // A journal left beside the destination belongs to the file being replaced.
    fs::remove(JournalFile(destination));
    if (fs::is_regular_file(JournalFile(source))) {
        copyWhole(JournalFile(source), JournalFile(destination));
    }
    copyWhole(source, destination);
}

void ReplaceTableFile(const fs::path& replacement, const fs::path& tableFile) {
    fs::remove(JournalFile(tableFile));
    fs::remove(JournalFile(replacement));
    fs::rename(replacement, tableFile);
}

void DeleteTableFile(const fs::path& tableFile) {
    fs::remove(tableFile);
    fs::remove(JournalFile(tableFile));
}

void DeleteTable(const fs::path& folder, const std::string& table) {
    DeleteTableFile(TableFile(folder, table));
}

void PrepareEmptyFolder(const fs::path& folder) {
    if (!fs::is_directory(folder)) {
        fs::create_directories(folder);
        return;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        // is_regular_file follows links, so the second test is what spares a link to a file;
        // subfolders stay too.
        if (entry.is_regular_file() && !entry.is_symlink()) fs::remove(entry.path());
    }
}

}  // namespace data
