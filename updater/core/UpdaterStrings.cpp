#include "updater/core/UpdaterStrings.h"

namespace updater {
namespace {

constexpr StringEntry kStrings[] = {
    {kStrDatabaseError, kLanguageEnglishUs, u"Database Error."},
    {kStrDeviceReadWriteError, kLanguageEnglishUs, u"Device Read/Write Error."},
    {kStrOnlyOneDevice, kLanguageEnglishUs,
     u"Only one device allowed.\nPlease unplug all devices but one."},
    {kStrUnknown, kLanguageEnglishUs, u"(unknown)"},
    {kStrDfuUpdateException, kLanguageEnglishUs,
     u"DfuUpdate Exception = %s\nPlease unplug device, then restart the software and plug in "
     u"the device."},
    {kStrError, kLanguageEnglishUs, u"Error"},
    {kStrWarning, kLanguageEnglishUs, u"Warning"},
};

}  // namespace

std::span<const StringEntry> updaterStrings() {
    return kStrings;
}

}  // namespace updater
