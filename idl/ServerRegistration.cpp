/*
 * Writes and removes the server's class registration under HKEY_CLASSES_ROOT, and finds an
 * installed server when there is no registration to read. registerServer turns the library's class
 * list into a flat list of steps and applies them in order inside one registry update.
 * unregisterServer rebuilds the top-level keys from the same constants and the same class list, so
 * a new top-level key in one needs its counterpart in the other. serverBeside leaves the registry
 * alone and looks only at the class list and the file system.
 */
#include "idl/ServerRegistration.h"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "idl/TANDUServeLib.h"
#include "platform/registry/RegHiveData.h"

namespace TANDUServeLib {

namespace {

using platform::RegHive;
using platform::RegHiveData;
using platform::Registry;
using platform::RegResult;
using platform::RegType;
using platform::RegValue;
using platform::com::CoClassInfo;
using platform::com::HRESULT;

constexpr RegHive kRoot = RegHive::ClassesRoot;

// Puts the registry's code into the low 16 bits of a failure HRESULT: code 5 becomes 0x80070005.
// Success is handled first, as 0x80070000 would read as a failure.
HRESULT fromRegistry(RegResult result) {
    if (result == RegResult::Success) return platform::com::S_OK;
    return platform::com::makeHResult(0x80070000u | static_cast<std::uint32_t>(result));
}

// "TANDUServe.TANDUMIC" -> "TANDUMIC Class".
std::string classDescription(std::string_view progId) {
    // Cuts at the first dot only, so "A.B.C" gives "B.C Class"; an id without a dot is used whole.
    const auto dot = progId.find('.');
    return std::string(dot == std::string_view::npos ? progId : progId.substr(dot + 1)) + " Class";
}

// One registry change of the registration, in the order they are made.
struct Step {
    // SetString uses all the strings below, with an empty name for the key's default value;
    // CreateKey and ReplaceTree read only the key.
    enum Kind { SetString, CreateKey, ReplaceTree } kind;
    std::string key;
    std::string name;
    std::string text;
};

// Builds the list without touching the registry. Two steps come first for the application id, then
// thirteen for each class, so three classes give 41.
std::vector<Step> registrationSteps(std::string_view serverPath) {
    std::vector<Step> steps;
    auto setDefault = [&](std::string key, std::string text) {
        steps.push_back({Step::SetString, std::move(key), "", std::move(text)});
    };
    const std::string appId = APPID_TANDUServe.toString();
    setDefault("AppID\\" + appId, std::string(kAppName));
    steps.push_back({Step::SetString, "AppID\\" + std::string(kAppExeKey), "AppID", appId});

    const std::string libId = LIBID_TANDUServeLib.toString();
    for (const CoClassInfo* coclass : libraryInfo().registrationOrder) {
        const std::string progId(coclass->progId);
        const std::string versioned = progId + ".1";
        const std::string description = classDescription(progId);
        const std::string clsid = coclass->clsid.toString();

        setDefault(versioned, description);
        setDefault(versioned + "\\CLSID", clsid);
        setDefault(progId, description);
        setDefault(progId + "\\CLSID", clsid);
        setDefault(progId + "\\CurVer", versioned);

        // The class key is replaced as a whole, so nothing of an older registration
        // stays behind under it.
        const std::string classKey = "CLSID\\" + clsid;
        // Has to precede the other steps on this class key: they run in list order, and a later
        // erase would take the new values with it. The ProgID keys above are only overwritten.
        steps.push_back({Step::ReplaceTree, classKey, "", ""});
        setDefault(classKey, description);
        steps.push_back({Step::SetString, classKey, "AppID", appId});
        setDefault(classKey + "\\ProgID", versioned);
        setDefault(classKey + "\\VersionIndependentProgID", progId);
        steps.push_back({Step::CreateKey, classKey + "\\Programmable", "", ""});
        setDefault(classKey + "\\LocalServer32", std::string(serverPath));
        setDefault(classKey + "\\TypeLib", libId);
    }
    return steps;
}

}  // namespace

// An empty path is refused before any change, since LocalServer32 would then name no program to
// start.
HRESULT registerServer(Registry& registry, std::string_view serverPath) {
    if (serverPath.empty()) return platform::com::E_INVALIDARG;
    const std::vector<Step> steps = registrationSteps(serverPath);
    // One write for the whole set; the server registers at every start, and on a
    // registered machine the hive comes out unchanged and is not written at all.
    const RegResult result = registry.update(kRoot, [&](RegHiveData& data) {
        for (const Step& step : steps) {
            std::string key;
            // The first key that cannot be normalised ends the loop, and its code becomes the
            // callback's result.
            if (!RegHiveData::normalisePath(step.key, key)) return RegResult::InvalidParameter;
            switch (step.kind) {
                case Step::ReplaceTree:
                    data.eraseTree(key);
                    break;
                case Step::SetString:
                    RegHiveData::setValue(data.createKey(key),
                                          RegValue{step.name, RegType::String, step.text, 0});
                    break;
                case Step::CreateKey:
                    data.createKey(key);
                    break;
            }
        }
        return RegResult::Success;
    });
    return result == RegResult::Success ? platform::com::S_OK : fromRegistry(result);
}

HRESULT unregisterServer(Registry& registry) {
    // Each entry is erased with everything below it, so the CLSID and CurVer subkeys need no entry
    // of their own.
    std::vector<std::string> trees{"AppID\\" + APPID_TANDUServe.toString(),
                                   "AppID\\" + std::string(kAppExeKey)};
    for (const CoClassInfo* coclass : libraryInfo().registrationOrder) {
        const std::string progId(coclass->progId);
        trees.push_back(progId + ".1");
        trees.push_back(progId);
        trees.push_back("CLSID\\" + coclass->clsid.toString());
    }
    const RegResult result = registry.update(kRoot, [&](RegHiveData& data) {
        for (const std::string& tree : trees) {
            std::string key;
            // A key that cannot be normalised is passed over, unlike in registerServer, so the
            // remaining trees are still removed.
            if (RegHiveData::normalisePath(tree, key)) data.eraseTree(key);
        }
        return RegResult::Success;
    });
    return result == RegResult::Success ? platform::com::S_OK : fromRegistry(result);
}

// `out` is written only after every check has passed; on false it keeps what the caller had in it.
bool serverBeside(const platform::com::Guid& clsid, platform::rpc::ClassRegistration& out,
                  const std::filesystem::path& folder) {
    const auto& classes = libraryInfo().registrationOrder;
    if (std::none_of(classes.begin(), classes.end(),
                     [&](const CoClassInfo* coclass) { return coclass->clsid == clsid; })) {
        return false;
    }
    std::filesystem::path where = folder;
    if (where.empty()) {
        // The link names the running program's own file, so the result does not depend on the
        // current directory.
        std::error_code error;
        where = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
        if (error) return false;
    }
    const std::filesystem::path server = where / kServerExecutable;
    std::error_code error;
    // Both tests are needed: a directory can pass X_OK, and a regular file may lack the execute
    // right. With the error argument, a missing file gives false instead of an exception.
    if (!std::filesystem::is_regular_file(server, error) || ::access(server.c_str(), X_OK) != 0) {
        return false;
    }
    out.appId = APPID_TANDUServe;
    out.localServer = server.string();
    return true;
}

}  // namespace TANDUServeLib
