/*
 * Registers and unregisters the server against a registry store in a temporary folder and compares
 * dumps of the whole ClassesRoot hive from before and after. dumpHive flattens the key tree into a
 * sorted map through the recursive dumpKey, so one map comparison catches missing, changed and
 * extra keys alike. The fixture seeds foreign entries first and keeps their dump as the baseline
 * that registration must preserve and unregistration must restore. The later tests need no hive:
 * they look for a server executable beside the client, and fill a class table from the library's
 * registrationOrder list.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "idl/ServerRegistration.h"
#include "idl/TANDUServeLib.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ClassTable.h"
#include "platform/registry/Registry.h"
#include "platform/tests/TempFolder.h"

namespace TANDUServeLib {
namespace {

using platform::RegHive;
using platform::Registry;
using platform::RegResult;
using platform::RegValue;
using namespace platform::com;

constexpr RegHive kRoot = RegHive::ClassesRoot;
constexpr char kServer[] = "/opt/vantorel/bin/OrvantaServe";

// Every key below the hive root with its values, as "name=text" lines.
using Dump = std::map<std::string, std::string>;

// Walks depth first. The function returns void because ASSERT_EQ leaves by a plain return, so a
// failure ends this call alone: the callers carry on with their other keys and the test is still
// marked as failed.
void dumpKey(Registry& registry, const std::string& path, Dump& dump) {
    std::vector<RegValue> values;
    ASSERT_EQ(registry.enumValues(kRoot, path, values), RegResult::Success) << path;
    std::string text;
    // The unnamed default value is written as "@", and values are joined in the order enumValues
    // gives them, so a class key reads "@=TANDUMIC Class;AppID={...};". A change in that order
    // would make dumps differ.
    for (const RegValue& value : values)
        text += (value.name.empty() ? "@" : value.name) + "=" + value.text + ";";
    // A key without values is stored with empty text, so its mere presence still counts in
    // comparisons. The root has no path of its own and is left out of the dump.
    if (!path.empty()) dump[path] = text;
    std::vector<std::string> keys;
    ASSERT_EQ(registry.enumSubKeys(kRoot, path, keys), RegResult::Success) << path;
    // Keys directly below the root get no leading backslash: "CLSID" comes first, then
    // "CLSID\{...}" below it.
    for (const std::string& key : keys)
        dumpKey(registry, path.empty() ? key : path + "\\" + key, dump);
}

Dump dumpHive(Registry& registry) {
    Dump dump;
    dumpKey(registry, "", dump);
    return dump;
}

class ServerRegistrationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Entries of other programs that registration must leave alone.
        ASSERT_EQ(registry_.writeString(kRoot, "AppID\\{00000000-0000-0000-0000-0000000000AA}", "",
                                        "Other"),
                  RegResult::Success);
        ASSERT_EQ(registry_.writeString(
                      kRoot, "CLSID\\{00000000-0000-0000-0000-0000000000BB}\\LocalServer32", "",
                      "/usr/bin/other"),
                  RegResult::Success);
        ASSERT_EQ(registry_.writeString(kRoot, ".txt", "", "txtfile"), RegResult::Success);
        // Taken after the seeding, so it also holds the parents made on the way. That gives six
        // keys: AppID and its entry, CLSID with its class and LocalServer32, and .txt.
        before_ = dumpHive(registry_);
    }

    // Must stay declared before registry_, whose initialiser reads its path. Destruction runs in
    // reverse, so the registry goes before its folder.
    platform::testing::TempFolder folder_;
    Registry registry_{folder_.path() / "store"};
    Dump before_;
};

TEST_F(ServerRegistrationTest, WritesAndRemovesTheApplicationAndEveryRegisteredClass) {
    ASSERT_EQ(registerServer(registry_, kServer), S_OK);
    const Dump after = dumpHive(registry_);

    const std::string appId = "{57D6BB04-79F6-4E66-9646-4989AE9B4607}";
    const std::string mic = "CLSID\\{BDA77B01-6C76-4E7C-9EB5-2E0C076739BD}";
    // One class is spelled out in full: the 2 application keys plus its 5 ProgID and 6 class keys,
    // 13 entries. The other classes are covered by the total count further down.
    const Dump expectedForMic{
        {"AppID\\" + appId, "@=TANDUServe;"},
        {"AppID\\TANDUServe.EXE", "AppID=" + appId + ";"},
        {"TANDUServe.TANDUMIC.1", "@=TANDUMIC Class;"},
        {"TANDUServe.TANDUMIC.1\\CLSID", "@={BDA77B01-6C76-4E7C-9EB5-2E0C076739BD};"},
        {"TANDUServe.TANDUMIC", "@=TANDUMIC Class;"},
        {"TANDUServe.TANDUMIC\\CLSID", "@={BDA77B01-6C76-4E7C-9EB5-2E0C076739BD};"},
        {"TANDUServe.TANDUMIC\\CurVer", "@=TANDUServe.TANDUMIC.1;"},
        {mic, "@=TANDUMIC Class;AppID=" + appId + ";"},
        {mic + "\\ProgID", "@=TANDUServe.TANDUMIC.1;"},
        {mic + "\\VersionIndependentProgID", "@=TANDUServe.TANDUMIC;"},
        {mic + "\\Programmable", ""},
        {mic + "\\LocalServer32", std::string("@=") + kServer + ";"},
        {mic + "\\TypeLib", "@={57D6BB05-79F6-4E66-9646-4989AE9B4607};"},
    };
    for (const auto& [key, values] : expectedForMic) {
        auto it = after.find(key);
        // Stops the test here for a missing key, because the next line dereferences the iterator.
        ASSERT_NE(it, after.end()) << key;
        EXPECT_EQ(it->second, values) << key;
    }
    // If a foreign key has vanished, at() throws and the test fails with that exception.
    for (const auto& [key, values] : before_) EXPECT_EQ(after.at(key), values) << key;
    // 2 application keys, then 5 ProgID keys and 6 class keys for each of the 24
    // classes (the AppID and CLSID parents existed already).
    EXPECT_EQ(after.size(), before_.size() + 2 + 24 * 11);
    EXPECT_FALSE(after.contains("CLSID\\" + CLSID_TANDUBaseObj.toString()));

    // Registering again (every start does) gives the same entries, and a class key
    // left over with stray content is replaced whole.
    ASSERT_EQ(registry_.writeString(kRoot, mic + "\\InprocServer32", "", "stale"),
              RegResult::Success);
    ASSERT_EQ(registerServer(registry_, kServer), S_OK);
    EXPECT_EQ(dumpHive(registry_), after);

    // Undoing it leaves exactly the entries of other programs.
    ASSERT_EQ(unregisterServer(registry_), S_OK);
    EXPECT_EQ(dumpHive(registry_), before_);
}

TEST(ServerUnregistration, LeavesOnlyTheParentKeys) {
    // On an empty hive the AppID and CLSID parents come into being with the
    // registration and stay after it is undone.
    platform::testing::TempFolder folder;
    Registry registry(folder.path());
    ASSERT_EQ(registerServer(registry, kServer), S_OK);
    ASSERT_EQ(unregisterServer(registry), S_OK);
    // Both parents appear with empty text because they carry no values, and nothing else may
    // remain.
    EXPECT_EQ(dumpHive(registry), (Dump{{"AppID", ""}, {"CLSID", ""}}));
    EXPECT_EQ(unregisterServer(registry), S_OK) << "nothing left to remove is no failure";
}

TEST_F(ServerRegistrationTest, RefusesAnEmptyPathAndReportsRegistryFailures) {
    EXPECT_EQ(registerServer(registry_, ""), E_INVALIDARG);
    // An unchanged dump shows that the empty path is refused before anything is written.
    EXPECT_EQ(dumpHive(registry_), before_);
    // A store whose folder cannot be made.
    Registry broken(folder_.path() / ".txt-file");
    // A regular file now occupies the store's own path, so no folder can be made there, whatever
    // rights the user running the test has.
    platform::testing::writeFile(folder_.path() / ".txt-file", "not a folder");
    const HRESULT hr = registerServer(broken, kServer);
    EXPECT_TRUE(failed(hr));
    // The upper half 0x8007 marks a failure that wraps a Win32 error code, as in 0x80070005 for
    // access denied. The mask drops the lower half, so the test does not depend on which error the
    // file system gives.
    EXPECT_EQ(static_cast<std::uint32_t>(hr) & 0xFFFF0000u, 0x80070000u);
}

// A class object for any registered class (the classes themselves come later).
class CAnyObject : public ObjectRoot, public IDispatch {
  public:
    using Interfaces = InterfaceList<IDispatch>;
    // The tests create this object but call no member on it, so every DISPID can be answered as
    // unknown.
    HRESULT Invoke(DispId, InvokeKind, std::span<Variant>, Variant*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
};

// Where the server never ran: a client reaches the server's classes at the server
// installed beside it, when there is one it can run, and nothing else.
TEST(ServerBeside, PlacesOnlyTheServersClassesAtARunnableServerBesideTheClient) {
    platform::testing::TempFolder folder;
    const auto server = folder.path() / std::string(kServerExecutable);
    platform::rpc::ClassRegistration placed;
    EXPECT_FALSE(serverBeside(CLSID_TANDULocator, placed, folder.path())) << "no server there";
    { std::ofstream(server) << "#!/bin/sh\n"; }
    // Without an option, permissions() replaces the whole mode, so the file has no execute bit
    // whatever the umask was.
    std::filesystem::permissions(
        server, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_FALSE(serverBeside(CLSID_TANDULocator, placed, folder.path())) << "cannot be run";
    // The add option keeps the read and write bits, so the execute bit is the one difference from
    // the refused case above.
    std::filesystem::permissions(server, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    for (const CoClassInfo* coclass : libraryInfo().registrationOrder) {
        // Cleared on every pass, so values left by the previous class cannot satisfy the checks.
        placed = {};
        ASSERT_TRUE(serverBeside(coclass->clsid, placed, folder.path())) << coclass->progId;
        EXPECT_EQ(placed.appId, APPID_TANDUServe);
        EXPECT_EQ(placed.localServer, server.string());
    }
    EXPECT_FALSE(
        serverBeside(makeGuid("{00000000-0000-0000-0000-0000000000BB}"), placed, folder.path()))
        << "not a class of the server";
    // On Linux this link names the running executable, here the test binary, which plays the
    // client.
    const auto beside = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    placed = {};
    // The expected answer is read from the disk, so the test holds whether or not a server
    // executable lies beside the test binary.
    EXPECT_EQ(serverBeside(CLSID_TANDULocator, placed),
              std::filesystem::exists(beside / std::string(kServerExecutable)))
        << "the client's own folder by default";
}

TEST(ServerClassTable, DeclaredOnlyClassesAreNotRegistered) {
    ClassTable table;
    for (const CoClassInfo* coclass : libraryInfo().registrationOrder) {
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(ClassFactory<CAnyObject>::create(&factory), S_OK);
        ASSERT_EQ(table.registerClassObject(coclass->clsid, factory), S_OK);
    }
    // These four are absent from registrationOrder, so the loop above gave the table no factory
    // for them.
    for (const Guid& clsid :
         {CLSID_TANDUBaseObj, CLSID_TANDUUnitObj, CLSID_TANDUChannel, CLSID_TANDUChannelDragDrop}) {
        ComPtr<IDispatch> object;
        EXPECT_EQ(table.createInstance(clsid, &object), REGDB_E_CLASSNOTREG) << clsid.toString();
    }
    // The counterpart: a registered class can be created from the same table, so the refusals
    // above are not due to a table that refuses everything.
    ComPtr<IDispatch> mic;
    EXPECT_EQ(table.createInstance(CLSID_TANDUMic, &mic), S_OK);
}

}  // namespace
}  // namespace TANDUServeLib
