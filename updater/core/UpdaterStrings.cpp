/*
 * Holds the updater's texts as a constant table that pairs the numbers of UpdaterStringId with US
 * English strings. StringTable::Load searches it from the front and returns a text as it stands,
 * so filling in placeholders is left to whoever shows it. The array and the literals it points to
 * have static storage, which lets the span and the entries be kept for the life of the program.
 */
#include "updater/core/UpdaterStrings.h"

namespace updater {
namespace {

// A row is found only if its language is kLanguageEnglishUs and its text is not empty; otherwise
// Load gives an empty string. Rows follow the order of the enumeration, but the search does not
// depend on it. The ampersand in the button and tab texts stands before the letter that serves as
// keyboard shortcut, as in "Ad&vanced", so it must stay unique among controls shown together.
// Texts with %s or %d need arguments of that kind and in that order: kStrUpdateChanged takes a
// name first and a number second.
constexpr StringEntry kStrings[] = {
    {kStrFirmwareVersion, kLanguageEnglishUs, u"Firmware Version:"},
    {kStrSoftwareVersion, kLanguageEnglishUs, u"Software Version:"},
    {kStrAppTitle, kLanguageEnglishUs, u"Vantorel Firmware Update Utility"},
    {kStrSelectFile, kLanguageEnglishUs, u"&Select File"},
    {kStrAdvancedButton, kLanguageEnglishUs, u"Ad&vanced"},
    {kStrDeviceSetupButton, kLanguageEnglishUs, u"Device Se&tup"},
    {kStrHelpButton, kLanguageEnglishUs, u"&Help"},
    {kStrMyDevicesButton, kLanguageEnglishUs, u"&My Devices"},
    {kStrUpdateFirmwareButton, kLanguageEnglishUs, u"&Update Firmware"},
    {kStrContactInformation, kLanguageEnglishUs, u"Contact Information"},
    {kStrSubtitle, kLanguageEnglishUs, u"Personal Speaker Phone"},
    {kStrProductLine, kLanguageEnglishUs, u"ORVANTA"},
    // The contact data are this project's own placeholders.
    {kStrSupportEmail, kLanguageEnglishUs, u"support@vantorel.example"},
    {kStrEmailLabel, kLanguageEnglishUs, u"Email:"},
    {kStrDatabaseError, kLanguageEnglishUs, u"Database Error."},
    {kStrDeviceReadWriteError, kLanguageEnglishUs, u"Device Read/Write Error."},
    {kStrFailedToWriteFile, kLanguageEnglishUs, u"Failed to write to file."},
    {kStrNoDevicesFound, kLanguageEnglishUs, u"No devices were found."},
    {kStrFaxNumber, kLanguageEnglishUs, u"+1 555 0100 101"},
    {kStrFaxLabel, kLanguageEnglishUs, u"Fax Number:"},
    {kStrFirmwareFile, kLanguageEnglishUs, u"Firmware file:"},
    {kStrProgress, kLanguageEnglishUs, u"Progress"},
    {kStrSelectedFirmwareVersion, kLanguageEnglishUs, u"Selected firmware version:"},
    {kStrAudioSettingsTab, kLanguageEnglishUs, u"Audi&o Settings"},
    {kStrDatabaseTab, kLanguageEnglishUs, u"Data&base"},
    {kStrLogTab, kLanguageEnglishUs, u"&Log"},
    {kStrClear, kLanguageEnglishUs, u"&Clear"},
    {kStrSave, kLanguageEnglishUs, u"&Save"},
    {kStrAdvancedSettings, kLanguageEnglishUs, u"Advanced Settings"},
    {kStrFirmwareUpdate, kLanguageEnglishUs, u"Firmware Update"},
    {kStrUpdate, kLanguageEnglishUs, u"U&pdate"},
    {kStrDeviceFirmwareVersion, kLanguageEnglishUs, u"Firmware Version:"},
    {kStrStep1, kLanguageEnglishUs, u"Step 1:"},
    {kStrStep2, kLanguageEnglishUs, u"Step 2:"},
    {kStrAbout, kLanguageEnglishUs, u"About"},
    {kStrHelpItem, kLanguageEnglishUs, u"Help"},
    {kStrHomePageItem, kLanguageEnglishUs, u"Vantorel Homepage"},
    {kStrRegistrationItem, kLanguageEnglishUs, u"Registration"},
    {kStrOnlyOneDevice, kLanguageEnglishUs,
     u"Only one device allowed.\nPlease unplug all devices but one."},
    {kStrOk, kLanguageEnglishUs, u"OK"},
    {kStrPhoneNumber, kLanguageEnglishUs, u"+1 555 0100 100"},
    {kStrPhoneLabel, kLanguageEnglishUs, u"Phone Number:"},
    {kStrUnitName, kLanguageEnglishUs, u"Unit Name:"},
    {kStrUnknown, kLanguageEnglishUs, u"(unknown)"},
    {kStrDfuUpdateException, kLanguageEnglishUs,
     u"DfuUpdate Exception = %s\nPlease unplug device, then restart the software and plug in "
     u"the device."},
    {kStrHomePage, kLanguageEnglishUs, u"https://www.vantorel.example/"},
    {kStrRegistrationPage, kLanguageEnglishUs, u"https://www.vantorel.example/register"},
    {kStrWebSiteLabel, kLanguageEnglishUs, u"Web Site:"},
    {kStrError, kLanguageEnglishUs, u"Error"},
    {kStrFirmwareNotValid, kLanguageEnglishUs, u"Firmware is not valid for the current device."},
    {kStrDowngradeQuestion, kLanguageEnglishUs,
     u"This will be a firmware DOWNGRADE!!\n\nAre you sure?"},
    {kStrUpdateChanged, kLanguageEnglishUs,
     u"Update Successful!\nThe firmware for %s has been changed to %d."},
    {kStrUpdateUpgraded, kLanguageEnglishUs,
     u"Update Successful!\nThe firmware for %s has been upgraded to %d."},
    {kStrUpdateFailed, kLanguageEnglishUs, u"The firmware upload for %s failed."},
    {kStrUpdateTimedOut, kLanguageEnglishUs, u"The firmware upload for %s timed out."},
    {kStrWarning, kLanguageEnglishUs, u"Warning"},
};

}  // namespace

// The span takes its length from the array, so a new row needs no count to be changed. It views
// the array without copying it.
std::span<const StringEntry> updaterStrings() {
    return kStrings;
}

}  // namespace updater
