#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "program/data/ExternalDeviceSchemas.h"
#include "program/data/FactoryTable.h"
#include "program/data/SqliteDatabase.h"
#include "program/data/TableCursor.h"
#include "program/data/TableFiles.h"

namespace data::testing {

// A fresh folder under the system's temporary folder, removed with the fixture.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "orvanta-data-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A table file of `schema` in `folder` holding the rows `sql` inserts.
inline std::filesystem::path WriteTable(const std::filesystem::path& folder,
                                        const TableSchema& schema, const std::string& sql,
                                        const std::string& fileTable = {}) {
    std::filesystem::create_directories(folder);
    const auto file = TableFile(folder, fileTable.empty() ? schema.name() : fileTable);
    BuildFactoryTable(schema, sql, file);
    return file;
}

// Every row of a device table file as "type|make|name|default", in key order.
inline std::vector<std::string> DeviceRows(const std::filesystem::path& file,
                                           const DeviceSchemaSet& set) {
    TableCursor cursor(set.devices, file);
    cursor.open();
    std::vector<std::string> rows;
    for (cursor.first(); !cursor.eof(); cursor.next()) {
        rows.push_back(cursor.field(set.typeColumn).asText() + "|" +
                       cursor.field(set.makeColumn).asText() + "|" +
                       cursor.field(set.nameColumn).asText() + "|" +
                       cursor.field(set.defaultColumn).asText());
    }
    return rows;
}

// Another process holding an exclusive lock on a table file (as a database browser or
// a backup in the middle of its work would) until release() or the end of the object.
// Fork it before this process opens the file.
class TableLockHolder {
  public:
    explicit TableLockHolder(const std::filesystem::path& file) {
        int ready[2];
        int release[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        if (::pipe2(release, O_CLOEXEC) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            char word = 'F';
            try {
                auto* db = new SqliteDatabase(file, SqliteDatabase::Mode::ReadWrite);
                db->exec("BEGIN EXCLUSIVE");
                word = 'L';
            } catch (...) {
            }
            if (::write(ready[1], &word, 1) != 1) ::_exit(2);
            char ignored = 0;
            while (::read(release[0], &ignored, 1) > 0) {
            }
            ::_exit(0);  // the lock goes with the process
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char word = 0;
        locked_ = pid_ > 0 && ::read(ready[0], &word, 1) == 1 && word == 'L';
        ::close(ready[0]);
    }
    ~TableLockHolder() { release(); }
    TableLockHolder(const TableLockHolder&) = delete;
    TableLockHolder& operator=(const TableLockHolder&) = delete;

    bool locked() const { return locked_; }
    // Ends the process, and with it the lock.
    void release() {
        if (release_ < 0) return;
        ::close(release_);
        release_ = -1;
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }

  private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

}  // namespace data::testing
