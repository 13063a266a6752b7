#pragma once

#include <filesystem>
#include <memory>

#include "program/data/ExternalDeviceTables.h"

namespace data {

// The program's data module: the external-device tables of both unit models, by
// the names the windows use. One instance lives for the whole run.
class TdmMain {
  public:
    // `dataFolder` holds the working tables, `databaseFolder` the factory copies.
    TdmMain(std::filesystem::path dataFolder, std::filesystem::path databaseFolder);

    void OpenExternalDevices() { externalDevices_.open(); }
    void OpenProExternalDevices() { proExternalDevices_.open(); }
    void UpdateExternalDevices() { externalDevices_.update(); }
    void ImportExternalDevices(const std::filesystem::path& path) { externalDevices_.import(path); }
    void UpdateProExternalDevices() { proExternalDevices_.update(); }
    void ImportProExternalDevices(const std::filesystem::path& path) {
        proExternalDevices_.import(path);
    }

    // Unit type 2.
    TableCursor& tblName() { return externalDevices_.devices(); }
    TableCursor& tblDevType() { return externalDevices_.types(); }
    TableCursor& tblEdit() { return externalDevices_.editor(); }
    QueryCursor& qryType() { return externalDevices_.typeQuery(); }
    // Unit type 13.
    TableCursor& tblProExternalDevices() { return proExternalDevices_.devices(); }
    TableCursor& tblProExternalTypes() { return proExternalDevices_.types(); }
    TableCursor& tblProEdit() { return proExternalDevices_.editor(); }
    QueryCursor& qryProType() { return proExternalDevices_.typeQuery(); }

    ExternalDeviceTables& externalDevices() { return externalDevices_; }
    ExternalDeviceTables& proExternalDevices() { return proExternalDevices_; }
    // The tables of a unit type (2 or 13); null for another.
    ExternalDeviceTables* tablesForUnitType(int unitType);

    const std::filesystem::path& dataFolder() const { return externalDevices_.dataFolder(); }
    const std::filesystem::path& databaseFolder() const {
        return externalDevices_.databaseFolder();
    }

    // The program's one instance, made by the start-up before the main window.
    static void install(std::unique_ptr<TdmMain> module);
    static TdmMain* current();

  private:
    ExternalDeviceTables externalDevices_;
    ExternalDeviceTables proExternalDevices_;
};

}  // namespace data
