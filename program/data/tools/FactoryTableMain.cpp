// Builds one factory table of the external-device database from its seed:
//   orvanta_factory_table <table name> <seed.sql> <output file>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>

#include "program/data/ExternalDeviceSchemas.h"
#include "program/data/FactoryTable.h"

// Exit code 2 means wrong arguments or an unknown table, found before the seed is opened; 1 means
// an unreadable seed or a failed build.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: orvanta_factory_table <table name> <seed.sql> <output file>\n";
        return 2;
    }
    const data::TableSchema* schema = data::SchemaByName(argv[1]);
    if (!schema) {
        std::cerr << "orvanta_factory_table: no table named " << argv[1] << "\n";
        return 2;
    }
    // Binary mode keeps the platform from translating line ends, so the builder gets the seed's
    // bytes as stored.
    std::ifstream seed(argv[2], std::ios::binary);
    if (!seed) {
        std::cerr << "orvanta_factory_table: cannot read " << argv[2] << "\n";
        return 1;
    }
    std::ostringstream sql;
    // An empty seed inserts nothing and goes on to the builder as empty text.
    sql << seed.rdbuf();
    try {
        data::BuildFactoryTable(*schema, sql.str(), argv[3]);
    } catch (const std::exception& error) {
        std::cerr << "orvanta_factory_table: " << argv[2] << ": " << error.what() << "\n";
        return 1;
    }
    return 0;
}
