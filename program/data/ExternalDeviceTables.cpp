/*
 * Keeps one unit model's device and type tables in the data folder and links the cursors that show
 * them. The working copies come from the factory folder, are checked against their schemas, and
 * take in the user's rows through one merge object. Opening and updating both close the table
 * cursors and finish stopped repairs before they touch a table. Scrolling the type query moves the
 * device cursor's range, so the two act as master and detail.
 */
#include "program/data/ExternalDeviceTables.h"

#include "program/data/DeviceTypes.h"
#include "program/data/DuplicateRename.h"
#include "program/data/TableCheck.h"
#include "program/data/TableFiles.h"

namespace data {
namespace fs = std::filesystem;

// The cursors are built from set_ and dataFolder_, so those members must stay declared before
// them; the dataFolder parameter has already been moved from by then.
ExternalDeviceTables::ExternalDeviceTables(Settings settings, fs::path dataFolder,
                                           fs::path databaseFolder)
    : set_(settings.set),
      dataFolder_(std::move(dataFolder)),
      databaseFolder_(std::move(databaseFolder)),
      devices_(set_.devices, TableFile(dataFolder_, set_.devices.name())),
      types_(set_.types, TableFile(dataFolder_, set_.types.name())),
      editor_(set_.devices, TableFile(dataFolder_, set_.devices.name())),
      typeQuery_(TableFile(dataFolder_, set_.types.name())),
      merge_(set_) {
    if (settings.renameOnToolBoxPost) {
        toolBoxPostHandler_ = DuplicateRenameHandler(set_.nameColumn);
        devices_.setPostErrorHandler(toolBoxPostHandler_);
    }
    editor_.setPostErrorHandler(DuplicateRenameHandler(set_.nameColumn));
    editor_.setIndexFieldNames({set_.typeColumn});
    // The models are told apart by address, so a copy of the pro set would count as the plain one.
    const bool pro = &set_ == &ProExternalDeviceSet();
    const std::string typeColumn = set_.typeColumn;
    editor_.addCalculatedField("DevType", [typeColumn, pro](const TableCursor& cursor) {
        const FieldValue type = cursor.field(typeColumn);
        return FieldValue(type.isNull() ? std::string() : DeviceTypeText(type.asInteger(), pro));
    });
    // The callback holds this object's address, so the object must stay where it is while the
    // query can scroll.
    typeQuery_.setAfterScroll([this] { followTypeQuery(); });
}

void ExternalDeviceTables::followTypeQuery() {
    // Closing the query also fires the callback, with active() already false; that is how the
    // device cursor gets its full view back.
    if (typeQuery_.active()) {
        // The query's SQL must return the first column of the types schema under its own name, or
        // field() throws. A result without rows gives a null range value.
        devices_.setRange(set_.typeColumn, typeQuery_.field(set_.types.columns()[0].name));
    } else {
        devices_.cancelRange();
    }
}

void ExternalDeviceTables::setMergeObserver(DeviceMerge::RowObserver observer) {
    merge_.setRowObserver(std::move(observer));
}

void ExternalDeviceTables::closeTables() {
    devices_.close();
    types_.close();
    editor_.close();
}

void ExternalDeviceTables::refreshOpenTables() {
    for (TableCursor* cursor : {&devices_, &types_, &editor_}) {
        if (cursor->active()) cursor->refresh();
    }
}

void ExternalDeviceTables::finishRepairs() {
    for (const TableSchema* schema : {&set_.types, &set_.devices}) {
        FinishInterruptedRepair(TableFile(dataFolder_, schema->name()));
    }
}

void ExternalDeviceTables::open() {
    PrepareEmptyFolder(tempFolder());
    closeTables();
    // Before the tables are looked for: a repair stopped half-way has the user's
    // rows beside the table, not in it.
    finishRepairs();
    // A missing device table brings in both factory tables, even if a types table is there;
    // otherwise only a missing types table is fetched.
    if (!TableExists(dataFolder_, set_.devices.name())) {
        CopyTable(databaseFolder_, dataFolder_, set_.devices.name());
        CopyTable(databaseFolder_, dataFolder_, set_.types.name());
    } else if (!TableExists(dataFolder_, set_.types.name())) {
        CopyTable(databaseFolder_, dataFolder_, set_.types.name());
    }
    for (const TableSchema* schema : {&set_.types, &set_.devices}) {
        const fs::path file = TableFile(dataFolder_, schema->name());
        if (fs::is_regular_file(file)) VerifyOrRepairTable(file, *schema);
    }
    devices_.open();
}

// The three table cursors are left closed, so they must be opened again before use.
void ExternalDeviceTables::update() {
    const std::string& table = set_.devices.name();
    const fs::path temp = tempFolder();
    const fs::path userTable = TableFile(dataFolder_, table);
    PrepareEmptyFolder(temp);
    closeTables();
    finishRepairs();

    // The backup: a copy, so the user's table stays where it is until the end.
    const bool hasUserTable = fs::is_regular_file(userTable);
    if (hasUserTable) {
        // Checked before the copy, so the backup in Temp holds repaired rows, and a throw here
        // comes before the user's table is replaced.
        VerifyOrRepairTable(userTable, set_.devices);
        CopyTable(dataFolder_, temp, table);
    }

    // The new table is built aside from the factory copy (or empty without one).
    const fs::path staged = TableFile(temp, "New " + table);
    if (TableExists(databaseFolder_, table)) {
        CopyTable(databaseFolder_, temp, table, "New " + table);
    } else {
        CreateTableFile(staged, set_.devices);
    }
    if (hasUserTable) {
        // Merged as through the tool box's cursor, with its post-error handling.
        merge_.mergeAll(merge_.userRows(TableFile(temp, table)), staged, toolBoxPostHandler_);
    }
    // Temp lies inside the data folder, so the finished table can be renamed into place. This must
    // follow the merge, because until here the user's table is the one in use.
    ReplaceTableFile(staged, userTable);
    // The types table is taken from the factory as it is; no user rows are merged into it.
    CopyTable(databaseFolder_, dataFolder_, set_.types.name());
    DeleteTable(temp, table);
}

void ExternalDeviceTables::import(const fs::path& oldDataFolder) {
    const std::string& table = set_.devices.name();
    if (oldDataFolder.empty() || !fs::is_directory(oldDataFolder) ||
        !TableExists(oldDataFolder, table)) {
        return;
    }
    const fs::path source = TableFile(oldDataFolder, table);
    finishRepairs();
    // With nothing to merge into, the old table is copied whole and keeps its factory rows too.
    if (!TableExists(dataFolder_, table)) {
        CopyTableFile(source, TableFile(dataFolder_, table));
        return;
    }
    // The old table is read from a copy, which also lets a folder merge into itself.
    const fs::path oldCopy = TableFile(dataFolder_, "OLD_" + table);
    // Declared before the copy starts, so a copy that fails half-way is removed as well. The
    // destructor swallows the file error because a throw during unwinding would end the program.
    struct Remove {
        const fs::path& file;
        ~Remove() {
            try {
                DeleteTableFile(file);
            } catch (const fs::filesystem_error&) {
            }
        }
    } removeCopy{oldCopy};
    CopyTableFile(source, oldCopy);
    // SQLite finds a rollback journal by the database's file name, so the journal is copied under
    // the copy's name; without it an unfinished transaction could not be rolled back.
    if (fs::is_regular_file(JournalFile(source))) {
        CopyTableFile(JournalFile(source), JournalFile(oldCopy));
    }
    VerifyOrRepairTable(oldCopy, set_.devices);
    merge_.mergeAll(merge_.userRows(oldCopy), TableFile(dataFolder_, table));
    // The merge writes to the file and not through these cursors, so open ones must read again to
    // show the new rows.
    refreshOpenTables();
}

}  // namespace data
