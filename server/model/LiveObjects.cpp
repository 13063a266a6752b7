#include "server/model/LiveObjects.h"

#include <mutex>
#include <unordered_map>

#include "server/model/TANDUBaseObj.h"

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<platform::com::IDispatch*, CTANDUBaseObj*> objects;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

void CLiveObjects::Add(platform::com::IDispatch* identity, CTANDUBaseObj* object) {
    std::lock_guard guard(registry().mutex);
    registry().objects[identity] = object;
}

void CLiveObjects::Remove(platform::com::IDispatch* identity) {
    std::lock_guard guard(registry().mutex);
    registry().objects.erase(identity);
}

CTANDUBaseObj* CLiveObjects::Resolve(platform::com::IDispatch* dispatch) {
    if (dispatch == nullptr) return nullptr;
    std::lock_guard guard(registry().mutex);
    const auto it = registry().objects.find(dispatch);
    // An object leaves the registry before its memory goes; the reference is taken
    // under the registry's lock, and only while the object is not being destroyed.
    if (it == registry().objects.end() || !it->second->TryAddRefObject()) return nullptr;
    return it->second;
}
