/*
 * Keeps a raw pointer to the live clipboard object and one to the live locator object, and passes
 * the server's events on to them. Entering, leaving and looking up share one mutex. A raise finds
 * its object under that mutex, takes a reference, and calls it with the mutex free again, so a
 * sink that comes back into this registry does not deadlock. With nothing entered, a raise does
 * nothing.
 */
#include "server/services/LiveServiceObjects.h"

#include <mutex>

#include "platform/com/ComPtr.h"
#include "server/services/COMTANDUClipBoard.h"
#include "server/services/COMTANDULocator.h"

namespace {

struct Registry {
    std::mutex mutex;
    CCOMTANDUClipBoard* clipboard = nullptr;
    CCOMTANDULocator* locator = nullptr;
};

// Built on first use, so a caller that runs during static initialisation still finds the mutex
// constructed.
Registry& registry() {
    static Registry instance;
    return instance;
}

// The object with a reference taken under the registry's lock, or none: an object
// leaves the registry before its memory goes, so what is found here is still there.
template <class T>
platform::com::ComPtr<platform::com::IUnknown> Take(T* Registry::*slot, T** out) {
    std::lock_guard guard(registry().mutex);
    T* object = registry().*slot;
    // An object may still be entered while its count has already run out; TryAddRef then refuses
    // and it counts as absent.
    if (object == nullptr || !object->TryAddRef()) return {};
    *out = object;
    // adopt takes over the reference TryAddRef made and adds none of its own.
    return platform::com::ComPtr<platform::com::IUnknown>::adopt(
        static_cast<platform::com::IConnectionPointContainer*>(object));
}

}  // namespace

void LiveServiceObjects::SetClipboard(CCOMTANDUClipBoard* clipboard) {
    std::lock_guard guard(registry().mutex);
    registry().clipboard = clipboard;
}

void LiveServiceObjects::ClearClipboard(CCOMTANDUClipBoard* clipboard) {
    std::lock_guard guard(registry().mutex);
    // A newer object may already hold the slot; an older one leaving must not wipe that entry.
    if (registry().clipboard == clipboard) registry().clipboard = nullptr;
}

void LiveServiceObjects::SetLocator(CCOMTANDULocator* locator) {
    std::lock_guard guard(registry().mutex);
    registry().locator = locator;
}

void LiveServiceObjects::ClearLocator(CCOMTANDULocator* locator) {
    std::lock_guard guard(registry().mutex);
    if (registry().locator == locator) registry().locator = nullptr;
}

void LiveServiceObjects::FireClipboardChanged() {
    CCOMTANDUClipBoard* clipboard = nullptr;
    const auto keep = Take(&Registry::clipboard, &clipboard);
    // `keep` holds the reference until the call has returned.
    if (keep) clipboard->FireClipboardChanged();
}

void LiveServiceObjects::FireConnectionsChanged() {
    CCOMTANDULocator* locator = nullptr;
    const auto keep = Take(&Registry::locator, &locator);
    if (keep) locator->FireConnectionsChanged();
}

void LiveServiceObjects::FireAsyncFoundNetworkUnit(const std::string& address, int unitType) {
    CCOMTANDULocator* locator = nullptr;
    const auto keep = Take(&Registry::locator, &locator);
    if (keep) locator->FireAsyncFoundNetworkUnit(address, unitType);
}
