#pragma once

#include <filesystem>
#include <string>

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"

namespace platform::rpc {

// Where a server listens and how a client finds it.
//
// A server listens on one socket named after its application id:
//     $XDG_RUNTIME_DIR/vantorel/<APPID>.sock   (APPID upper-case, no braces)
// in the private runtime folder (mode 0700, see InstanceLock::runtimeFolder()).
// A client finds the application id of a class in the HKEY_CLASSES_ROOT hive, value
// "AppID" of the key CLSID\{clsid}, and the executable that serves it in the
// default value of CLSID\{clsid}\LocalServer32.

// Throws std::runtime_error when the runtime folder cannot be made or is not private.
std::filesystem::path socketPathForAppId(const com::Guid& appId);

struct ClassRegistration {
    com::Guid appId;
    std::string localServer;  // may be empty: the class is served, but not started on demand
};

// REGDB_E_CLASSNOTREG when the class key or its AppID value is missing or malformed.
com::HRESULT readClassRegistration(const com::Guid& clsid, ClassRegistration& out);

}  // namespace platform::rpc
