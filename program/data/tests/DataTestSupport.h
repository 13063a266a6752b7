#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "program/data/ExternalDeviceSchemas.h"
#include "program/data/FactoryTable.h"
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

}  // namespace data::testing
