#pragma once

#include <string>

class CCOMTANDUClipBoard;
class CCOMTANDULocator;

// The live clipboard and locator service objects, through which the server raises
// their events: each object enters itself when it is made and leaves when it goes.
// A raise takes the object with a reference under this registry's lock and calls
// its sinks outside it, so an object on its way out is never reached.
class LiveServiceObjects {
  public:
    static void SetClipboard(CCOMTANDUClipBoard* clipboard);
    // Clears the entry only while it still names `clipboard`.
    static void ClearClipboard(CCOMTANDUClipBoard* clipboard);
    static void SetLocator(CCOMTANDULocator* locator);
    static void ClearLocator(CCOMTANDULocator* locator);

    // ClipboardChanged on each sink, directly on the calling thread.
    static void FireClipboardChanged();
    // ConnectionsChanged on each sink, directly on the calling (the main) thread.
    static void FireConnectionsChanged();
    // AsyncFoundNetworkUnit(address, unit type) through the event pool.
    static void FireAsyncFoundNetworkUnit(const std::string& address, int unitType);
};
