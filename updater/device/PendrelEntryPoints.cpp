/*
 * Fills a table of function pointers from a loaded shared library, looking each export up by name
 * with dlsym. A failed lookup leaves its slot null and the pass goes on, so afterwards each slot
 * holds either this library's address or null.
 */
#include "updater/device/PendrelEntryPoints.h"

#include <dlfcn.h>

namespace updater {
namespace {

template <typename Function>
bool bindOne(void* library, const char* name, Function& slot, std::string& missing) {
    slot = reinterpret_cast<Function>(dlsym(library, name));
    // The first failure is the one reported: with DbExtract and DfuValidate both absent, missing
    // stays "DbExtract".
    if (!slot && missing.empty()) missing = name;
    return slot != nullptr;
}

}  // namespace

// Binding again overwrites the slots, including those the new library lacks.
std::string PendrelEntryPoints::Bind(void* library) {
    std::string missing;
    bindOne(library, "AudGetDspType", audGetDspType, missing);
    bindOne(library, "AudSetDspType", audSetDspType, missing);
    bindOne(library, "AudGetLEC", audGetLEC, missing);
    bindOne(library, "AudSetLEC", audSetLEC, missing);
    bindOne(library, "AudGetMIX", audGetMIX, missing);
    bindOne(library, "AudSetMIX", audSetMIX, missing);
    bindOne(library, "AudGetType", audGetType, missing);
    bindOne(library, "AudGetVersion", audGetVersion, missing);
    bindOne(library, "AudGetVolume", audGetVolume, missing);
    bindOne(library, "AudSetVolume", audSetVolume, missing);
    bindOne(library, "DbExtract", dbExtract, missing);
    bindOne(library, "DbGetVersion", dbGetVersion, missing);
    bindOne(library, "DfuGetVersion", dfuGetVersion, missing);
    bindOne(library, "DfuRecover", dfuRecover, missing);
    bindOne(library, "DfuRegister", dfuRegister, missing);
    bindOne(library, "DfuUpdate", dfuUpdate, missing);
    bindOne(library, "DfuValidate", dfuValidate, missing);
    return missing;
}

}  // namespace updater
