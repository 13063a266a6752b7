#pragma once

#include <filesystem>

#include "program/data/DeviceMerge.h"
#include "program/data/ExternalDeviceSchemas.h"
#include "program/data/QueryCursor.h"
#include "program/data/TableCursor.h"

namespace data {

// The tables of one unit model's external devices: the working copies in the data
// folder, the factory copies in the database folder, and the cursors the windows
// use. The data folder's "Temp" folder is the scratch and backup area.
class ExternalDeviceTables {
  public:
    struct Settings {
        const DeviceSchemaSet& set;
        // Whether the tool box's cursor stores a colliding row as "_Duplicate".
        bool renameOnToolBoxPost;
    };

    ExternalDeviceTables(Settings settings, std::filesystem::path dataFolder,
                         std::filesystem::path databaseFolder);

    const DeviceSchemaSet& set() const { return set_; }
    const std::filesystem::path& dataFolder() const { return dataFolder_; }
    const std::filesystem::path& databaseFolder() const { return databaseFolder_; }
    std::filesystem::path tempFolder() const { return dataFolder_ / "Temp"; }

    // The tool box's device cursor, showing the devices of the type query's current
    // row once that query is open.
    TableCursor& devices() { return devices_; }
    TableCursor& types() { return types_; }
    // The device list editor's cursor: ordered by type, with the calculated "DevType".
    TableCursor& editor() { return editor_; }
    // The tool box's type query; its text is set by the main window.
    QueryCursor& typeQuery() { return typeQuery_; }

    // Empties (or creates) the Temp folder, finishes a repair that was stopped, takes
    // the factory tables when the data folder has no device table, verifies both
    // tables and repairs a damaged one, and opens the tool box's device cursor. A
    // table that cannot be checked (locked by another process, unreadable) throws
    // DatabaseError with a message for the user and is left as it is.
    void open();

    // Replaces the tables by the factory ones and merges the user's own rows back.
    // The user's table stays in place until the merged one has committed and is
    // renamed over it: a failure loses no row, and running it again completes it. A
    // user's table that cannot be checked throws before anything changed.
    void update();

    // Merges the user's own rows of an older installation's data folder; nothing
    // when that folder has no device table. A self-import (the data folder itself)
    // goes through an "OLD_" copy and loses no row. All rows or none.
    void import(const std::filesystem::path& oldDataFolder);

    // Tests fail a merge in its middle through this.
    void setMergeObserver(DeviceMerge::RowObserver observer);

  private:
    void finishRepairs();
    void closeTables();
    void refreshOpenTables();
    void followTypeQuery();

    const DeviceSchemaSet& set_;
    std::filesystem::path dataFolder_;
    std::filesystem::path databaseFolder_;
    TableCursor devices_;
    TableCursor types_;
    TableCursor editor_;
    QueryCursor typeQuery_;
    DeviceMerge merge_;
    TableCursor::PostErrorHandler toolBoxPostHandler_;
};

}  // namespace data
