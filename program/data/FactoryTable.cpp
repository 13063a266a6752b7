/*
 * Seeds a new table in a ".part" file inside one transaction, then puts it in place of the output.
 */
#include "program/data/FactoryTable.h"

#include "program/data/SqliteDatabase.h"
#include "program/data/TableCheck.h"
#include "program/data/TableFiles.h"

namespace data {

void BuildFactoryTable(const TableSchema& schema, const std::string& seedSql,
                       const std::filesystem::path& output) {
    const std::filesystem::path building = output.string() + ".part";
    CreateTableFile(building, schema);
    try {
        {
            // This scope closes the connection before the file is moved.
            SqliteDatabase db(building, SqliteDatabase::Mode::ReadWrite);
            SqliteTransaction transaction(db);
            db.exec(seedSql);
            transaction.commit();
        }
        ReplaceTableFile(building, output);
    } catch (...) {
        // A failed seed leaves no ".part" file, and the caller still gets the error.
        DeleteTableFile(building);
        throw;
    }
}

}  // namespace data
