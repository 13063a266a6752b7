#include "idl/ServerRegistration.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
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
using platform::com::CoClassInfo;
using platform::com::HRESULT;

constexpr RegHive kRoot = RegHive::ClassesRoot;

HRESULT fromRegistry(RegResult result) {
    if (result == RegResult::Success) return platform::com::S_OK;
    return platform::com::makeHResult(0x80070000u | static_cast<std::uint32_t>(result));
}

// "TANDUServe.TANDUMIC" -> "TANDUMIC Class".
std::string classDescription(std::string_view progId) {
    const auto dot = progId.find('.');
    return std::string(dot == std::string_view::npos ? progId : progId.substr(dot + 1)) + " Class";
}

// One registry change of the registration, in the order they are made.
struct Step {
    enum Kind { SetString, CreateKey, ReplaceTree } kind;
    std::string key;
    std::string name;
    std::string text;
};

bool isWithin(const std::string& key, const std::string& root) {
    return key.size() >= root.size() &&
           std::equal(root.begin(), root.end(), key.begin(),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      }) &&
           (key.size() == root.size() || key[root.size()] == '\\');
}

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

// The hive as it is now, read without the store's lock (the store replaces the file
// whole, so the text is always one complete version). Nothing when it cannot be
// read; then every step is made.
std::optional<RegHiveData> readHive(const Registry& registry) {
    const std::filesystem::path path = registry.hivePath(kRoot);
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        if (error) return std::nullopt;
        return RegHiveData();
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) return std::nullopt;
    RegHiveData data;
    std::string parseError;
    if (!data.parse(text.str(), Registry::hiveName(kRoot), parseError)) return std::nullopt;
    return data;
}

bool stringInPlace(RegHiveData& data, const Step& step) {
    RegHiveData::Values* values = data.findKey(step.key);
    if (!values) return false;
    const platform::RegValue* value = RegHiveData::findValue(*values, step.name);
    return value && value->type == RegType::String && value->text == step.text;
}

void collectKeys(const RegHiveData& data, const std::string& key, std::size_t& count) {
    ++count;
    for (const std::string& sub : data.subKeys(key)) collectKeys(data, key + "\\" + sub, count);
}

// Whether the tree at steps[at] already holds exactly what the steps after it write
// into it: the same keys, the same values and nothing else.
bool treeInPlace(RegHiveData& data, const std::vector<Step>& steps, std::size_t at) {
    const std::string& root = steps[at].key;
    std::map<std::string, std::size_t> valueCounts;  // key -> values written to it
    for (std::size_t i = at + 1; i < steps.size() && isWithin(steps[i].key, root); ++i) {
        const Step& step = steps[i];
        std::size_t& count = valueCounts[step.key];
        if (step.kind == Step::SetString) {
            if (!stringInPlace(data, step)) return false;
            ++count;
        } else if (!data.hasKey(step.key)) {
            return false;
        }
    }
    for (const auto& [key, count] : valueCounts) {
        if (data.findKey(key)->size() != count) return false;
    }
    std::size_t keys = 0;
    if (data.hasKey(root)) collectKeys(data, root, keys);
    return keys == valueCounts.size();
}

}  // namespace

HRESULT registerServer(Registry& registry, std::string_view serverPath) {
    if (serverPath.empty()) return platform::com::E_INVALIDARG;
    const std::vector<Step> steps = registrationSteps(serverPath);
    // The server registers at every start: what is in place already is not written
    // again, so a registered machine costs one read of the hive.
    std::optional<RegHiveData> current = readHive(registry);
    std::string replaced;  // a tree removed just now: everything in it is written
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        if (!replaced.empty() && !isWithin(step.key, replaced)) replaced.clear();
        const bool known = current && replaced.empty();
        RegResult result = RegResult::Success;
        switch (step.kind) {
            case Step::ReplaceTree:
                if (known && treeInPlace(*current, steps, i)) continue;
                result = registry.deleteKeyTree(kRoot, step.key);
                if (result == RegResult::NotFound) result = RegResult::Success;
                replaced = step.key;
                break;
            case Step::SetString:
                if (known && stringInPlace(*current, step)) continue;
                result = registry.writeString(kRoot, step.key, step.name, step.text);
                break;
            case Step::CreateKey:
                if (known && current->hasKey(step.key)) continue;
                result = registry.createKey(kRoot, step.key);
                break;
        }
        if (result != RegResult::Success) return fromRegistry(result);
    }
    return platform::com::S_OK;
}

HRESULT unregisterServer(Registry& registry) {
    std::vector<std::string> trees{"AppID\\" + APPID_TANDUServe.toString(),
                                   "AppID\\" + std::string(kAppExeKey)};
    for (const CoClassInfo* coclass : libraryInfo().registrationOrder) {
        const std::string progId(coclass->progId);
        trees.push_back(progId + ".1");
        trees.push_back(progId);
        trees.push_back("CLSID\\" + coclass->clsid.toString());
    }
    std::optional<RegHiveData> current = readHive(registry);
    for (const std::string& tree : trees) {
        if (current && !current->hasKey(tree)) continue;
        const RegResult result = registry.deleteKeyTree(kRoot, tree);
        if (result != RegResult::Success && result != RegResult::NotFound) {
            return fromRegistry(result);
        }
    }
    return platform::com::S_OK;
}

}  // namespace TANDUServeLib
