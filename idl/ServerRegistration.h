#pragma once

#include <string_view>

#include "platform/com/HResult.h"
#include "platform/registry/Registry.h"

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

}  // namespace TANDUServeLib
