#include "program/data/TdmMain.h"

namespace data {
namespace {

std::unique_ptr<TdmMain>& installed() {
    static std::unique_ptr<TdmMain> module;
    return module;
}

}  // namespace

TdmMain::TdmMain(std::filesystem::path dataFolder, std::filesystem::path databaseFolder)
    : externalDevices_({ExternalDeviceSet(), true}, dataFolder, databaseFolder),
      // The type 13 tool box has no rename on post: its editor reports a collision.
      proExternalDevices_({ProExternalDeviceSet(), false}, dataFolder, databaseFolder) {}

ExternalDeviceTables* TdmMain::tablesForUnitType(int unitType) {
    if (unitType == 2) return &externalDevices_;
    if (unitType == 13) return &proExternalDevices_;
    return nullptr;
}

void TdmMain::install(std::unique_ptr<TdmMain> module) {
    installed() = std::move(module);
}

TdmMain* TdmMain::current() {
    return installed().get();
}

}  // namespace data
