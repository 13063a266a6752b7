/*
 * Exercises the device tables end to end on real files in temporary folders: first-run update,
 * merge, import, repair at open, locking and the tool box queries. The fixture runs each of its
 * tests once per model, reaching TdmMain through the member pointers in Model. Tests write tables
 * as SQL, call the module, then read the file back as "type|make|name|default" strings and
 * compare. Separate tests check VerifyTable against altered layouts and look at the factory tables
 * in FACTORY_FOLDER.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "program/data/DatabaseError.h"
#include "program/data/DeviceTypes.h"
#include "program/data/FirstRunUpdate.h"
#include "program/data/SqliteDatabase.h"
#include "program/data/TableCheck.h"
#include "program/data/TdmMain.h"
#include "program/data/ToolBoxQueries.h"
#include "program/data/tests/DataTestSupport.h"

namespace {

namespace fs = std::filesystem;
using data::DeviceSchemaSet;
using data::TableCursor;
using data::testing::DeviceRows;
using data::testing::TableLockHolder;
using data::testing::TempFolder;
using data::testing::WriteTable;
using Rows = std::vector<std::string>;

struct Row {
    int type;
    const char* make;  // null for none
    const char* name;
    bool shipped;
    // A setting outside the key, used to see whether a row's other values travel with it.
    int gain = 0;
};

// The two models' tables run the same algorithms under their own names.
struct Model {
    const char* label;
    const DeviceSchemaSet& set;
    const char* gainColumn;
    // Member pointers let one test body drive either model's methods on the same module.
    void (data::TdmMain::*update)();
    void (data::TdmMain::*import)(const fs::path&);
    TableCursor& (data::TdmMain::*toolBox)();
    void (data::TdmMain::*open)();
};

const Model kModels[] = {
    {"Type2", data::ExternalDeviceSet(), "Input Gain", &data::TdmMain::UpdateExternalDevices,
     &data::TdmMain::ImportExternalDevices, &data::TdmMain::tblName,
     &data::TdmMain::OpenExternalDevices},
    {"Type13", data::ProExternalDeviceSet(), "ped_input_gain",
     &data::TdmMain::UpdateProExternalDevices, &data::TdmMain::ImportProExternalDevices,
     &data::TdmMain::tblProExternalDevices, &data::TdmMain::OpenProExternalDevices},
};

// GoogleTest finds this by argument lookup and prints the label in failure messages, where it
// would otherwise dump the struct's bytes.
void PrintTo(const Model& model, std::ostream* out) {
    *out << model.label;
}

std::string InsertSql(const Model& model, const std::vector<Row>& rows) {
    // VALUES with nothing after it is no valid SQL, so an empty list gives no statement.
    if (rows.empty()) return "";
    const DeviceSchemaSet& set = model.set;
    std::string sql = "INSERT INTO \"" + set.devices.name() + "\" (\"" + set.typeColumn + "\", \"" +
                      set.makeColumn + "\", \"" + set.nameColumn + "\", \"" + set.defaultColumn +
                      "\", \"" + model.gainColumn + "\") VALUES ";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        // Texts go in between quotes without escaping, so a make or name here must not contain a
        // quote mark. The row {4, nullptr, "No Make", false} becomes (4, NULL, 'No Make', 0, 0).
        sql += (i ? ", (" : "(") + std::to_string(row.type) + ", " +
               (row.make ? "'" + std::string(row.make) + "'" : "NULL") + ", '" + row.name + "', " +
               (row.shipped ? "1" : "0") + ", " + std::to_string(row.gain) + ")";
    }
    return sql;
}

// Relies on the first three columns of both type tables being the number, the name and the tag, in
// that order.
std::string TypesSql(const DeviceSchemaSet& set) {
    const auto& c = set.types.columns();
    return "INSERT INTO \"" + set.types.name() + "\" (\"" + c[0].name + "\", \"" + c[1].name +
           "\", \"" + c[2].name +
           "\") VALUES (1, 'Video Codec', 'VCODEC'), (2, 'Sound Card', 'SCARD'), "
           "(3, 'Record/Playback', 'VCR'), (4, 'Amplifier', 'AMP'), (5, 'Microphone', 'MIC')";
}

int GainOf(const Model& model, const fs::path& file, const std::string& make) {
    TableCursor cursor(model.set.devices, file);
    cursor.open();
    // No row in these tests has this gain, so a make that is not found shows up as a mismatch
    // instead of passing for a gain of 0.
    if (!cursor.locate({{model.set.makeColumn, make}})) return -999;
    return static_cast<int>(cursor.field(model.gainColumn).asInteger());
}

const std::vector<Row> kFactory = {
    {1, "Halvik", "VC-200", true, 4},
    {2, "Pelwyn", "Audio Link", true},
    {5, "Korrin", "B3", true},
};

// An older installation's tables: its own shipped rows and the user's.
const std::vector<Row> kUserTable = {
    {1, "Halvik", "VC-200", true, 4},
    {1, "Orsena", "VC-200", false, 9},  // the shipped VC-200, by another make
    {3, "Old", "Discontinued", true},   // shipped once, no more
    {4, "Mine", "Amp", false},
    {4, "Other", "Amp", false},  // shares type and name with the row before
    {4, nullptr, "No Make", false},
};

// kUserTable merged into kFactory: the three factory rows lose Halvik's VC-200 to Orsena's and
// gain the three user rows of type 4, which makes six. The old table's two shipped rows are
// dropped. The missing make sorts as an empty text, so "No Make" comes before "Mine".
const Rows kMerged = {"1|Orsena|VC-200|0", "2|Pelwyn|Audio Link|1", "4||No Make|0",
                      "4|Mine|Amp|0",      "4|Other|Amp|0",         "5|Korrin|B3|1"};

class ExternalDeviceDatabaseTest : public ::testing::TestWithParam<Model> {
  protected:
    ExternalDeviceDatabaseTest() : module_(dataFolder_, databaseFolder_) {
        // Both models get factory tables whichever one is under test, because several tests open
        // both sets of tables.
        for (const Model& model : kModels) {
            WriteTable(databaseFolder_, model.set.devices, InsertSql(model, kFactory));
            WriteTable(databaseFolder_, model.set.types, TypesSql(model.set));
        }
        fs::create_directories(dataFolder_);
    }

    const Model& model() const { return GetParam(); }
    fs::path UserFile() const { return data::TableFile(dataFolder_, model().set.devices.name()); }
    void WriteUserTable(const std::vector<Row>& rows, const fs::path& folder) {
        WriteTable(folder, model().set.devices, InsertSql(model(), rows));
    }
    void Update() { (module_.*model().update)(); }
    void Import(const fs::path& folder) { (module_.*model().import)(folder); }
    void Open() { (module_.*model().open)(); }
    TableCursor& ToolBox() { return (module_.*model().toolBox)(); }
    // The files of the data folder whose names start with the device table's file name.
    std::vector<std::string> UserFiles() const {
        std::vector<std::string> names;
        // The prefix includes the ".db" ending, so journals and the copies a repair leaves, such
        // as ".bad" or ".repair", are listed, while the type table is not.
        const std::string prefix = UserFile().filename().string();
        for (const auto& entry : fs::directory_iterator(dataFolder_)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0) names.push_back(name);
        }
        // A directory iterator gives no fixed order, and the tests compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Declaration order matters: the folders are built from root_ and module_ from the folders.
    // Destruction runs the other way, so the module is gone before its files are removed.
    TempFolder root_;
    fs::path dataFolder_ = root_.path() / "Data";
    fs::path databaseFolder_ = root_.path() / "Database";
    data::TdmMain module_;
};

// The label becomes the end of each test's name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Models, ExternalDeviceDatabaseTest, ::testing::ValuesIn(kModels),
                         [](const auto& param) { return std::string(param.param.label); });

TEST_P(ExternalDeviceDatabaseTest, WithoutUserTablesTheFactoryTablesAreTaken) {
    ASSERT_TRUE(data::UpdateDatabaseOnFirstRun(module_, {}));
    const Rows factory = {"1|Halvik|VC-200|1", "2|Pelwyn|Audio Link|1", "5|Korrin|B3|1"};
    EXPECT_EQ(DeviceRows(UserFile(), model().set), factory);
    EXPECT_TRUE(data::TableExists(dataFolder_, model().set.types.name()));
    EXPECT_TRUE(fs::is_directory(dataFolder_ / "Temp"));

    // Opening a data folder that has no tables takes the factory ones as well.
    TempFolder other;
    // This data folder does not exist yet, so the open has to create it as well as fill it.
    data::TdmMain fresh(other.path() / "Data", databaseFolder_);
    fresh.OpenExternalDevices();
    fresh.OpenProExternalDevices();
    TableCursor& toolBox = (fresh.*model().toolBox)();
    ASSERT_TRUE(toolBox.active());
    // The three rows of kFactory.
    EXPECT_EQ(toolBox.recordCount(), 3);
}

TEST_P(ExternalDeviceDatabaseTest, UpdateMergesTheUsersRowsIntoTheFactoryRows) {
    WriteUserTable(kUserTable, dataFolder_);
    Update();
    // The user's VC-200 by another make replaced the shipped one, make included; the
    // shipped rows of the old table are gone; two user rows sharing a name both stay.
    EXPECT_EQ(DeviceRows(UserFile(), model().set), kMerged);
    EXPECT_EQ(GainOf(model(), UserFile(), "Orsena"), 9);
    // The update may work in Temp but leaves no device table behind there.
    EXPECT_FALSE(data::TableExists(dataFolder_ / "Temp", model().set.devices.name()));

    // Running it again changes nothing.
    Update();
    EXPECT_EQ(DeviceRows(UserFile(), model().set), kMerged);
}

TEST_P(ExternalDeviceDatabaseTest, AFolderImportedIntoItselfLosesNoRow) {
    WriteUserTable(kUserTable, dataFolder_);
    Update();
    // Source and destination are the same file here, so an import that cleared or overwrote its
    // target before reading would lose the rows.
    Import(dataFolder_);
    EXPECT_EQ(DeviceRows(UserFile(), model().set), kMerged);
    // No "OLD_" copy of the table may stay in the data folder after an import.
    EXPECT_FALSE(data::TableExists(dataFolder_, "OLD_" + model().set.devices.name()));
}

TEST_P(ExternalDeviceDatabaseTest, ImportBringsTheOlderInstallationsOwnRowsOnly) {
    ASSERT_TRUE(data::UpdateDatabaseOnFirstRun(module_, {}));
    const fs::path older = root_.path() / "Older";
    WriteUserTable({{1, "Halvik", "VC-200", true, 7},  // shipped there: not brought
                    {2, "Pelwyn", "Audio Link", false, 5},
                    {5, "Vendor", "New Mic", false}},
                   older);
    // Pelwyn's row is the user's own there, so it replaces the shipped one: its flag turns to 0
    // and its gain to 5. Halvik's is marked as shipped, so the gain stays 4 instead of becoming 7.
    // The new microphone is added, which makes four rows.
    Import(older);
    EXPECT_EQ(DeviceRows(UserFile(), model().set),
              (Rows{"1|Halvik|VC-200|1", "2|Pelwyn|Audio Link|0", "5|Korrin|B3|1",
                    "5|Vendor|New Mic|0"}));
    EXPECT_EQ(GainOf(model(), UserFile(), "Halvik"), 4);
    EXPECT_EQ(GainOf(model(), UserFile(), "Pelwyn"), 5);

    // No older folder, or one without the table: nothing happens.
    Import(root_.path() / "Missing");
    Import(databaseFolder_ / "Nowhere");
    // This folder exists but holds no device table itself, only subfolders.
    Import(root_.path());
    EXPECT_EQ(DeviceRows(UserFile(), model().set).size(), 4u);
}

TEST_P(ExternalDeviceDatabaseTest, AFailedMergeLosesNothingAndTheNextRunCompletesIt) {
    WriteUserTable(kUserTable, dataFolder_);
    const Rows before = DeviceRows(UserFile(), model().set);
    const fs::path older = root_.path() / "Older";
    // Two rows, so that the observer's count reaches 2 during the import as well.
    WriteUserTable({{5, "Vendor", "New Mic", false}, {5, "Vendor", "Old Mic", false}}, older);

    // Captured by reference in both observers, so the test can turn the failure on and off without
    // installing them again.
    bool fail = true;
    module_.externalDevices().setMergeObserver([&](std::size_t merged) {
        // kUserTable has four rows of the user's own, so a count of 2 stops the merge with part of
        // them done.
        if (fail && merged == 2) throw std::runtime_error("injected");
    });
    module_.proExternalDevices().setMergeObserver([&](std::size_t merged) {
        if (fail && merged == 2) throw std::runtime_error("injected");
    });
    EXPECT_THROW(Update(), std::runtime_error);
    // A merge that stops half-way must not show in the user's table: the old rows are all there,
    // the shipped ones included.
    EXPECT_EQ(DeviceRows(UserFile(), model().set), before);

    // The next start runs the whole update again and completes it.
    fail = false;
    Update();
    EXPECT_EQ(DeviceRows(UserFile(), model().set), kMerged);

    // An import that fails half-way adds none of its rows.
    fail = true;
    EXPECT_THROW(Import(older), std::runtime_error);
    EXPECT_EQ(DeviceRows(UserFile(), model().set), kMerged);
    // The failed import has to clean up its "OLD_" copy too, not just the successful one.
    EXPECT_FALSE(data::TableExists(dataFolder_, "OLD_" + model().set.devices.name()));
    fail = false;
    Import(older);
    // The six merged rows plus the two from the older folder.
    EXPECT_EQ(DeviceRows(UserFile(), model().set).size(), kMerged.size() + 2);
}

TEST_P(ExternalDeviceDatabaseTest, WithoutAFactoryTableTheUsersRowsStay) {
    data::DeleteTable(databaseFolder_, model().set.devices.name());
    WriteUserTable(kUserTable, dataFolder_);
    Update();
    // The user's four rows remain. The two marked as shipped, Halvik's and "Discontinued", go even
    // though there are no factory rows to take their place.
    EXPECT_EQ(DeviceRows(UserFile(), model().set),
              (Rows{"1|Orsena|VC-200|0", "4||No Make|0", "4|Mine|Amp|0", "4|Other|Amp|0"}));
}

// The table's leaf pages, in key order.
std::vector<std::int64_t> LeafPages(const fs::path& file, const std::string& table) {
    // dbstat is an optional SQLite table that lists the pages of each b-tree, so the linked
    // library must be built with it. An index is listed under its own name, so filtering by the
    // table's name leaves the index pages out.
    data::SqliteDatabase db(file, data::SqliteDatabase::Mode::ReadOnly);
    auto query = db.prepare("SELECT pageno FROM dbstat WHERE name = ?1 AND pagetype = 'leaf'");
    query.bind(1, data::FieldValue(table));
    std::vector<std::int64_t> pages;
    while (query.step()) pages.push_back(query.column(0).asInteger());
    return pages;
}

TEST_P(ExternalDeviceDatabaseTest, ADamagedTableIsRepairedAtOpen) {
    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i) names.push_back("Device " + std::to_string(1000 + i));
    std::vector<Row> rows;
    // Row keeps the bare pointer from c_str(), so names must be complete before this loop: a
    // growing vector moves its strings, and short ones carry their characters with them. It must
    // also outlive rows.
    for (const std::string& name : names) rows.push_back({1, "Make", name.c_str(), false});
    WriteUserTable(rows, dataFolder_);
    WriteTable(dataFolder_, model().set.types, TypesSql(model().set));

    // One page of rows in the middle of the table overwritten.
    const auto leaves = LeafPages(UserFile(), model().set.devices.name());
    // At least three leaves, so that the middle one has rows on both sides of it.
    ASSERT_GE(leaves.size(), 3u);
    {
        // Opening for both reading and writing keeps the existing content. The block closes the
        // stream, which puts the bytes in the file before it is verified.
        std::fstream file(UserFile(), std::ios::in | std::ios::out | std::ios::binary);
        // SQLite numbers pages from 1, so page 5 starts at 4 * 4096 = 16384. This counts on the
        // table file having 4096-byte pages.
        file.seekp((leaves[leaves.size() / 2] - 1) * 4096);
        const std::string junk(4096, '\xA5');
        file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    // Makes sure the damage is one that the check notices; otherwise the rest would prove nothing
    // about repair.
    ASSERT_FALSE(data::VerifyTable(UserFile(), model().set.devices));

    module_.OpenExternalDevices();
    module_.OpenProExternalDevices();
    EXPECT_TRUE(data::VerifyTable(UserFile(), model().set.devices));
    EXPECT_TRUE(fs::exists(UserFile().string() + ".bad"));
    TableCursor& toolBox = (module_.*model().toolBox)();
    ASSERT_TRUE(toolBox.active());
    // The rows before the damage and after it are kept.
    EXPECT_GT(toolBox.recordCount(), 100);
    EXPECT_LT(toolBox.recordCount(), 400);
    EXPECT_TRUE(toolBox.locate({{model().set.nameColumn, names.front()}}));
    EXPECT_TRUE(toolBox.locate({{model().set.nameColumn, names.back()}}));

    // A file that is no database at all opens as an empty table; the file is kept, and
    // so is the one damaged before.
    toolBox.close();
    // The temporary stream is closed at the end of this statement, before the next open.
    std::ofstream(UserFile(), std::ios::binary | std::ios::trunc) << "not a table";
    module_.OpenExternalDevices();
    module_.OpenProExternalDevices();
    EXPECT_TRUE(toolBox.active());
    EXPECT_EQ(toolBox.recordCount(), 0);
    const auto firstLine = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::string line;
        std::getline(in, line);
        return line;
    };
    // ".bad" is taken by the first repair, so the second damaged file gets the next free name
    // instead of overwriting it.
    EXPECT_EQ(firstLine(UserFile().string() + ".bad2"), "not a table");
    // Only one page in the middle was overwritten, so the header is intact. It is this text and a
    // zero byte, 16 bytes in all; 15 leaves the zero out.
    EXPECT_EQ(firstLine(UserFile().string() + ".bad").substr(0, 15), "SQLite format 3");
    EXPECT_EQ(UserFiles(), (std::vector<std::string>{UserFile().filename().string(),
                                                     UserFile().filename().string() + ".bad",
                                                     UserFile().filename().string() + ".bad2"}));
}

TEST_P(ExternalDeviceDatabaseTest, ATableLockedByAnotherProcessIsLeftAsItIs) {
    WriteUserTable(kUserTable, dataFolder_);
    WriteTable(dataFolder_, model().set.types, TypesSql(model().set));
    // Read before the lock is taken, since an exclusive lock keeps readers out as well.
    const Rows before = DeviceRows(UserFile(), model().set);
    const std::vector<std::string> files = UserFiles();
    {
        TableLockHolder lock(UserFile());
        ASSERT_TRUE(lock.locked());
        const auto start = std::chrono::steady_clock::now();
        // Caught by hand instead of with EXPECT_THROW because the message is checked too: it has
        // to name the table and its file.
        try {
            Open();
            ADD_FAILURE() << "a locked table opened";
        } catch (const data::DatabaseError& error) {
            EXPECT_NE(std::string(error.what())
                          .find("\"" + model().set.devices.name() + "\" (" + UserFile().string() +
                                ") is locked by another program and "
                                "was left as it is"),
                      std::string::npos)
                << error.what();
        }
        // The lock was waited for a while before the open gave up.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
        EXPECT_FALSE(ToolBox().active());
        // The same list of files means that no repair was begun: a locked table must not be taken
        // for a damaged one and moved aside.
        EXPECT_EQ(UserFiles(), files);

        // The first-run update stops before it changes anything.
        EXPECT_THROW(Update(), data::DatabaseError);
        EXPECT_THROW(data::UpdateDatabaseOnFirstRun(module_, {}), data::DatabaseError);
        EXPECT_EQ(UserFiles(), files);
    }
    EXPECT_EQ(DeviceRows(UserFile(), model().set), before);

    // Once the other program is done, the table opens with every row.
    Open();
    ASSERT_TRUE(ToolBox().active());
    EXPECT_EQ(ToolBox().recordCount(), static_cast<int>(before.size()));
    EXPECT_EQ(UserFiles(), files);
}

TEST_P(ExternalDeviceDatabaseTest, ARepairStoppedBetweenItsRenamesIsFinishedAtTheNextOpen) {
    const std::vector<Row> rows = {{4, "Mine", "Amp", false}, {5, "Vendor", "New Mic", false}};
    const fs::path repaired = UserFile().string() + ".repair";
    const fs::path damaged = UserFile().string() + ".bad";
    // Sets up what an interrupted repair leaves: a complete rebuilt table under the ".repair"
    // name. The type table is written as well, so the device table is the one that is missing.
    const auto stoppedRepair = [&] {
        WriteUserTable(rows, root_.path() / "Rebuilt");
        fs::rename(data::TableFile(root_.path() / "Rebuilt", model().set.devices.name()), repaired);
        WriteTable(dataFolder_, model().set.types, TypesSql(model().set));
    };

    // Stopped after the damaged table moved aside: the rebuilt one takes its place, and
    // the factory tables are not taken for a missing table.
    stoppedRepair();
    std::ofstream(damaged, std::ios::binary) << "damaged";
    Open();
    EXPECT_EQ(DeviceRows(UserFile(), model().set), (Rows{"4|Mine|Amp|0", "5|Vendor|New Mic|0"}));
    // The ".repair" file has become the table, so two files are left, and the older damaged one is
    // still kept.
    EXPECT_EQ(UserFiles(), (std::vector<std::string>{UserFile().filename().string(),
                                                     damaged.filename().string()}));
    ToolBox().close();

    // Stopped before it: the table is still the damaged one, repaired again now; a
    // rebuild that was still being written goes too.
    fs::remove(UserFile());
    stoppedRepair();
    std::ofstream(UserFile(), std::ios::binary) << "damaged again";
    std::ofstream(UserFile().string() + ".rebuild", std::ios::binary) << "half";
    Open();
    // The two rows of the ".repair" file are not used while a table file is in place. That file is
    // repaired afresh, and as it is no database, nothing can be read from it.
    EXPECT_EQ(ToolBox().recordCount(), 0);
    // ".repair" and ".rebuild" are both gone. The ".bad" file from the first half still holds its
    // name, so this one became ".bad2".
    EXPECT_EQ(UserFiles(),
              (std::vector<std::string>{UserFile().filename().string(), damaged.filename().string(),
                                        damaged.filename().string() + "2"}));
}

TEST(VerifyTableTest, ATableWithoutItsKeyIndexOrAColumnIsRepaired) {
    const DeviceSchemaSet& set = data::ExternalDeviceSet();
    const std::string index = data::QuoteName(set.devices.keyIndexName());
    const std::string table = data::QuoteName(set.devices.name());
    struct Case {
        const char* what;
        std::string sql;
    };
    // In the index cases an index of the right name may still exist, so looking for the name is
    // not enough. The third one is unique and spans three columns, yet Make is not among them.
    // "Fine Gain" is outside the key, so SQLite lets it be dropped.
    const Case cases[] = {
        {"no key index", "DROP INDEX " + index},
        {"a key index that is not unique", "DROP INDEX " + index + "; CREATE INDEX " + index +
                                               " ON " + table + " (\"Type\", " +
                                               "IFNULL(\"Make\", ''), \"Name\")"},
        {"a unique key index over too few columns",
         "DROP INDEX " + index + "; CREATE UNIQUE INDEX " + index + " ON " + table +
             " (\"Type\", \"Name\", \"Input Gain\")"},
        {"the key index on another table", "DROP INDEX " + index +
                                               "; CREATE TABLE other (a, b); CREATE UNIQUE INDEX " +
                                               index + " ON other (a)"},
        {"a column missing", "ALTER TABLE " + table + " DROP COLUMN \"Fine Gain\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        // One shipped row and one without a make, so the comparison below also shows that a NULL
        // make and the flag survive the rebuild.
        const fs::path file = WriteTable(folder.path(), set.devices,
                                         InsertSql(kModels[0], {{1, "Halvik", "VC-200", true, 4},
                                                                {4, nullptr, "No Make", false}}));
        ASSERT_TRUE(data::VerifyTable(file, set.devices));
        // The connection is a temporary and closes with this statement, before the file is
        // checked.
        data::SqliteDatabase(file, data::SqliteDatabase::Mode::ReadWrite).exec(c.sql);
        EXPECT_FALSE(data::VerifyTable(file, set.devices));
        // The result tells how the table was found, not how it was left: false here, although the
        // next check passes on the repaired file.
        EXPECT_FALSE(data::VerifyOrRepairTable(file, set.devices));
        EXPECT_TRUE(data::VerifyTable(file, set.devices));
        EXPECT_EQ(DeviceRows(file, set), (Rows{"1|Halvik|VC-200|1", "4||No Make|0"}));
        EXPECT_TRUE(fs::exists(file.string() + ".bad"));
    }
}

TEST(FirstRunUpdateTest, WithoutTheFactoryTableNothingChanges) {
    TempFolder root;
    const fs::path dataFolder = root.path() / "Data";
    WriteTable(dataFolder, data::ExternalDevicesSchema(),
               InsertSql(kModels[0], {{1, "Mine", "Codec", false}}));
    // No factory folder was ever made here, so the update must return false before it creates Temp
    // or touches the user's row.
    data::TdmMain module(dataFolder, root.path() / "Database");
    EXPECT_FALSE(data::UpdateDatabaseOnFirstRun(module, dataFolder));
    EXPECT_EQ(
        DeviceRows(data::TableFile(dataFolder, "External Devices"), data::ExternalDeviceSet()),
        (Rows{"1|Mine|Codec|0"}));
    EXPECT_FALSE(fs::exists(dataFolder / "Temp"));
}

// The factory tables the build makes, and the tool box's view of them.
TEST(FactoryTablesTest, ToolBoxQueriesListTheTypesByNameWithTheirDevices) {
    TempFolder root;
    // The data folder does not exist, so opening takes the tables from FACTORY_FOLDER.
    data::TdmMain module(root.path() / "Data", FACTORY_FOLDER);
    module.OpenExternalDevices();
    module.OpenProExternalDevices();

    struct Case {
        int unitType;
        Rows types;
    };
    const Case cases[] = {
        {2, {"Amplifier", "Microphone", "Record/Playback", "Sound Card", "Video Codec"}},
        {13,
         {"Amplifier", "Microphone", "PTT Microphone", "Record/Playback", "Sound Card",
          "Video Codec"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unitType);
        // Both lookups return null for an unknown unit type; the cases use just the two known
        // ones, so the results can be dereferenced.
        data::ExternalDeviceTables& tables = *module.tablesForUnitType(c.unitType);
        const data::ToolBoxQuery& toolBox = *data::ToolBoxQueryFor(c.unitType);
        data::QueryCursor& query = tables.typeQuery();
        query.close();
        query.setSql(toolBox.sql);
        query.open();
        const auto& typeColumns = tables.set().types.columns();
        EXPECT_EQ(query.fieldNames(),
                  (Rows{typeColumns[0].name, typeColumns[1].name, typeColumns[2].name}));

        Rows names;
        for (query.first(); !query.eof(); query.next()) {
            names.push_back(query.field(typeColumns[1].name).asText());
            // Under each type row, that type's devices in key order.
            TableCursor& devices = tables.devices();
            const auto type = query.field(typeColumns[0].name);
            Rows keys;
            for (devices.first(); !devices.eof(); devices.next()) {
                EXPECT_EQ(devices.field(tables.set().typeColumn), type);
                EXPECT_TRUE(devices.field(tables.set().defaultColumn).asBoolean());
                keys.push_back(devices.field(tables.set().makeColumn).asText() + " " +
                               devices.field(tables.set().nameColumn).asText());
            }
            // An empty list counts as sorted, so without this check a type with no devices would
            // pass.
            EXPECT_FALSE(keys.empty()) << names.back();
            EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
        }
        // The types come back by name, not by number, as the query's ORDER BY asks.
        EXPECT_EQ(names, c.types);

        // Closing the query shows every device again.
        query.close();
        // More than one type's devices are expected once the query no longer narrows the cursor.
        EXPECT_GT(tables.devices().recordCount(), 10);
    }
    EXPECT_EQ(data::ToolBoxQueryFor(5), nullptr);
}

TEST(FactoryTablesTest, AreSoundAndListTypeKInRowK) {
    for (const data::DeviceSchemaSet* set :
         {&data::ExternalDeviceSet(), &data::ProExternalDeviceSet()}) {
        SCOPED_TRACE(set->devices.name());
        EXPECT_TRUE(
            data::VerifyTable(data::TableFile(FACTORY_FOLDER, set->devices.name()), set->devices));
        const fs::path typesFile = data::TableFile(FACTORY_FOLDER, set->types.name());
        EXPECT_TRUE(data::VerifyTable(typesFile, set->types));
        TableCursor types(set->types, typesFile);
        types.open();
        int position = 0;
        for (types.first(); !types.eof(); types.next()) {
            // Counts up with each row, so the first row must be type 1, the second type 2, with no
            // gap or repeat.
            EXPECT_EQ(types.field(set->types.columns()[0].name).asInteger(), ++position);
            // The drag and drop knows a type by its tag and the unit by its code.
            EXPECT_EQ(types.field(set->types.columns()[2].name).asText(),
                      data::DeviceCodeToTag(position));
        }
        // Type 13 has one type more, the PTT microphone. The count also keeps an empty table from
        // passing, since the loop would then check nothing.
        EXPECT_EQ(position, set == &data::ExternalDeviceSet() ? 5 : 6);
    }
}

}  // namespace
