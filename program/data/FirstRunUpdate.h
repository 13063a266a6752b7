#pragma once

#include <filesystem>

#include "program/data/TdmMain.h"

namespace data {

// The database part of the first-run update: both models' tables replaced by the
// factory ones with the user's rows merged back, then the rows of the installation
// that ran last (`lastDataPath`, empty for none) merged in. False, with nothing
// changed, when the factory has no "External Devices" table; an error of a step is
// thrown and leaves the tables as that step found them, so the update can run again.
// The caller deletes "Settings.ini", records the data folder and clears FirstRun.
bool UpdateDatabaseOnFirstRun(TdmMain& module, const std::filesystem::path& lastDataPath);

}  // namespace data
