#pragma once

#include <string>

#include "usblib/exports/Pendrel.h"

namespace updater {

// The seventeen exports of the USB library, bound by name in this order.
struct PendrelEntryPoints {
    decltype(&AudGetDspType) audGetDspType = nullptr;
    decltype(&AudSetDspType) audSetDspType = nullptr;
    decltype(&AudGetLEC) audGetLEC = nullptr;
    decltype(&AudSetLEC) audSetLEC = nullptr;
    decltype(&AudGetMIX) audGetMIX = nullptr;
    decltype(&AudSetMIX) audSetMIX = nullptr;
    decltype(&AudGetType) audGetType = nullptr;
    decltype(&AudGetVersion) audGetVersion = nullptr;
    decltype(&AudGetVolume) audGetVolume = nullptr;
    decltype(&AudSetVolume) audSetVolume = nullptr;
    decltype(&DbExtract) dbExtract = nullptr;
    decltype(&DbGetVersion) dbGetVersion = nullptr;
    decltype(&DfuGetVersion) dfuGetVersion = nullptr;
    decltype(&DfuRecover) dfuRecover = nullptr;
    decltype(&DfuRegister) dfuRegister = nullptr;
    decltype(&DfuUpdate) dfuUpdate = nullptr;
    decltype(&DfuValidate) dfuValidate = nullptr;

    // Binds every export of `library` (a dlopen handle); the name of the first one
    // missing, empty when all are there.
    std::string Bind(void* library);
};

}  // namespace updater
