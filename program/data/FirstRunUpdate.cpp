/*
 * Runs each model's update before its import, so the older installation's rows merge into a table
 * already rebuilt from the factory copy.
 */
#include "program/data/FirstRunUpdate.h"

#include "program/data/TableFiles.h"

namespace data {

bool UpdateDatabaseOnFirstRun(TdmMain& module, const std::filesystem::path& lastDataPath) {
    if (!TableExists(module.databaseFolder(), ExternalDevicesSchema().name())) return false;
    module.UpdateExternalDevices();
    module.ImportExternalDevices(lastDataPath);
    module.UpdateProExternalDevices();
    module.ImportProExternalDevices(lastDataPath);
    return true;
}

}  // namespace data
