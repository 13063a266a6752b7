/*
 * Gives the updater's texts their numbers and declares the table that holds the texts under them.
 * Callers pass a number to LoadResString, which searches that table. A number without a row there
 * yields an empty string and no error, so an enumerator and its row have to be added together.
 */
#pragma once

#include <cstdint>
#include <span>

#include "updater/core/StringTable.h"

namespace updater {

// Numbers of the updater's own texts.
enum UpdaterStringId : std::uint32_t {
    // The values are written out rather than counted up, so adding or removing one leaves the
    // others unchanged.
    kStrFirmwareVersion = 11001,
    kStrSoftwareVersion = 11002,
    kStrAppTitle = 11008,
    kStrSelectFile = 11019,
    kStrAdvancedButton = 11023,
    kStrDeviceSetupButton = 11024,
    kStrHelpButton = 11025,
    kStrMyDevicesButton = 11026,
    kStrUpdateFirmwareButton = 11027,
    kStrContactInformation = 11028,
    kStrSubtitle = 11031,
    kStrProductLine = 11038,
    kStrSupportEmail = 11039,
    kStrEmailLabel = 11040,
    kStrDatabaseError = 11041,
    kStrDeviceReadWriteError = 11042,
    kStrFailedToWriteFile = 11043,
    kStrNoDevicesFound = 11044,
    kStrFaxNumber = 11045,
    kStrFaxLabel = 11046,
    kStrFirmwareFile = 11048,
    kStrProgress = 11050,
    kStrSelectedFirmwareVersion = 11052,
    kStrAudioSettingsTab = 11055,
    kStrDatabaseTab = 11056,
    kStrLogTab = 11065,
    kStrClear = 11066,
    kStrSave = 11067,
    kStrAdvancedSettings = 11070,
    kStrFirmwareUpdate = 11086,
    kStrUpdate = 11087,
    // Has the same wording as kStrFirmwareVersion but its own number, so one can be reworded
    // without the other.
    kStrDeviceFirmwareVersion = 11088,
    kStrStep1 = 11099,
    kStrStep2 = 11100,
    kStrAbout = 11104,
    kStrHelpItem = 11105,
    kStrHomePageItem = 11106,
    kStrRegistrationItem = 11107,
    kStrOnlyOneDevice = 11108,
    kStrOk = 11109,
    kStrPhoneNumber = 11110,
    kStrPhoneLabel = 11111,
    kStrUnitName = 11114,
    kStrUnknown = 11115,
    kStrDfuUpdateException = 11117,
    kStrHomePage = 11125,
    kStrRegistrationPage = 11126,
    kStrWebSiteLabel = 11127,
    kStrError = 12008,
    kStrFirmwareNotValid = 12009,
    kStrDowngradeQuestion = 12010,
    // This text and the next take the same arguments, a name and then a number, and differ in one
    // word.
    kStrUpdateChanged = 12011,
    kStrUpdateUpgraded = 12012,
    kStrUpdateFailed = 12019,
    kStrUpdateTimedOut = 12020,
    kStrWarning = 12021,
};

// The updater's string table (its windows add their texts here).
std::span<const StringEntry> updaterStrings();

}  // namespace updater
