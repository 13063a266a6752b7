/*
 * Builds the socket path from an application id and looks up in the registry which application id
 * and executable belong to a class, so a client can get from a class id to a socket.
 */
#include "platform/rpc/RpcPaths.h"

#include "platform/instance/InstanceLock.h"
#include "platform/registry/Registry.h"

namespace platform::rpc {

std::filesystem::path socketPathForAppId(const com::Guid& appId) {
    std::string name = appId.toString();
    // The first and last characters, the braces, are cut: 38 characters become 36, then .sock
    // follows.
    name = name.substr(1, name.size() - 2) + ".sock";
    return InstanceLock::runtimeFolder() / name;
}

com::HRESULT readClassRegistration(const com::Guid& clsid, ClassRegistration& out) {
    Registry registry;
    const std::string key = "CLSID\\" + clsid.toString();
    std::string appId;
    if (registry.readString(RegHive::ClassesRoot, key, "AppID", appId) != RegResult::Success) {
        return com::REGDB_E_CLASSNOTREG;
    }
    const auto parsed = com::Guid::parse(appId);
    if (!parsed) return com::REGDB_E_CLASSNOTREG;
    out.appId = *parsed;
    // Cleared first, so a reused out does not keep the executable of an earlier class when this
    // key has none.
    out.localServer.clear();
    std::string server;
    if (registry.readString(RegHive::ClassesRoot, key + "\\LocalServer32", "", server) ==
        RegResult::Success) {
        // A path written with quotes around it (it may hold spaces) is taken without them.
        if (server.size() >= 2 && server.front() == '"' && server.back() == '"') {
            server = server.substr(1, server.size() - 2);
        }
        out.localServer = std::move(server);
    }
    return com::S_OK;
}

}  // namespace platform::rpc
