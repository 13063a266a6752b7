#pragma once

#include <filesystem>
#include <string_view>

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/registry/Registry.h"
#include "platform/rpc/RpcPaths.h"

namespace TANDUServeLib {

// The device server's entries under HKEY_CLASSES_ROOT: its application id, and for
// every class it serves the ProgID, the versioned ProgID and the class key whose
// LocalServer32 names the server's executable (how clients start it on demand).
// Both return S_OK, or the registry's failure as 0x8007xxxx.

// serverPath: the server executable's full path.
platform::com::HRESULT registerServer(platform::Registry& registry, std::string_view serverPath);
// Removes what registerServer writes; the AppID and CLSID keys themselves stay.
// Entries that are already gone are no failure.
platform::com::HRESULT unregisterServer(platform::Registry& registry);

// The server's executable, installed in one folder with its clients.
inline constexpr std::string_view kServerExecutable = "OrvantaServe";

// Where a client reaches a class of the server on a home where the server never ran
// (it registers itself at every start): the server installed in `folder`, by default
// the client's own folder. False when `clsid` is not one of the server's classes or
// there is no server there that can be run. Fits ActivationOptions::unregistered.
bool serverBeside(const platform::com::Guid& clsid, platform::rpc::ClassRegistration& out,
                  const std::filesystem::path& folder = {});

}  // namespace TANDUServeLib
