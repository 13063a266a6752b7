/*
 * Pins the type library that libraryInfo() describes: its identity, the number of types, the
 * functions of each interface, the DISPIDs and the classes with their registration order. The
 * tests read these static descriptions and create no objects. Counts catch a lost or added entry,
 * while the DISPID checks catch clashes that counts would miss. Interfaces are checked along their
 * base chain, because a DISPID must have one meaning for a caller whichever level declares it.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "idl/TANDUServeLib.h"

namespace TANDUServeLib {
namespace {

using platform::com::InterfaceInfo;
using platform::com::LibraryInfo;
using platform::com::MemberKind;

TEST(TypeLibrary, HoldsEveryTypeDescription) {
    const LibraryInfo& library = libraryInfo();
    EXPECT_EQ(library.name, "TANDUServeLib");
    EXPECT_EQ(library.libid.toString(), "{57D6BB05-79F6-4E66-9646-4989AE9B4607}");
    EXPECT_EQ(library.majorVersion, 1);
    EXPECT_EQ(library.minorVersion, 0);
    EXPECT_EQ(library.enums.size(), 30u);
    EXPECT_EQ(library.records.size(), 3u);
    EXPECT_EQ(library.eventInterfaces.size(), 4u);
    EXPECT_EQ(library.interfaces.size(), 28u);
    EXPECT_EQ(library.coclasses.size(), 28u);
    // The parts add up as 30 + 3 + 4 + 28 + 28 = 93.
    EXPECT_EQ(library.enums.size() + library.records.size() + library.eventInterfaces.size() +
                  library.interfaces.size() + library.coclasses.size(),
              93u);
    // Spot checks at the ends of two lists: the last enum by name, and the first field of the
    // first record, which must be an array of 32 rows.
    EXPECT_EQ(library.enums.back().name, "EArgType");
    EXPECT_EQ(library.records.front().fields.front().rows, 32u);
}

// The functions (property accessors and methods) each dual interface declares itself.
const std::map<std::string, std::size_t> kFunctionCounts{
    {"ITANDUBaseObj", 29},   {"ITANDUChannel", 9},   {"ITANDUChannelDragDrop", 4},
    {"ITANDUMatrix", 39},    {"ITANDUInput", 10},    {"ITANDUOutput", 10},
    {"ITANDUFilter", 12},    {"ITANDUMic", 47},      {"ITANDUTelcoRx", 53},
    {"ITANDUTelcoTx", 11},   {"ITANDUPhoneBook", 8}, {"ITANDUCamera", 13},
    {"ITANDUCamPreset", 15}, {"ITANDUPreset", 6},    {"ITANDUVirtualRef", 8},
    {"ITANDUProcBlock", 19}, {"ITANDUUsbIn", 7},     {"ITANDUNimbraUsbIn", 33},
    {"ITANDUUsbOut", 2},     {"ITANDUHeadsetIn", 6}, {"ITANDUHeadsetOut", 2},
    {"ITANDUUnitObj", 205},  {"ITANDUClipBoard", 3}, {"ITANDUConnection", 8},
    {"ITANDULocator", 12},   {"ITANDUQ47", 0},       {"ITANDUQ45", 0},
    {"ITANDUNimbra", 0},
};

// Interfaces whose members come with their block or unit. Whoever fills one takes it
// off this list, and from then on its count is held to the table above.
const std::set<std::string> kNotYetFilled{};

TEST(TypeLibrary, FilledInterfacesHaveTheirFunctionCounts) {
    std::set<std::string> seen;
    for (const InterfaceInfo* iface : libraryInfo().interfaces) {
        const std::string name(iface->name);
        auto it = kFunctionCounts.find(name);
        // Ends the test for an interface the table does not know, since it->second is read below.
        ASSERT_NE(it, kFunctionCounts.end()) << name << " is not in the table";
        seen.insert(name);
        // A listed interface must still be empty, so filling one without taking it off the list
        // fails. While the set is empty, every interface is held to the table.
        if (kNotYetFilled.contains(name)) {
            EXPECT_EQ(iface->members.size(), 0u) << name << " is filled: take it off kNotYetFilled";
        } else {
            EXPECT_EQ(iface->members.size(), it->second) << name;
        }
    }
    // Covers the opposite direction. Every name in seen is known to be in the table, so equal
    // sizes mean that no table entry lacks its interface.
    EXPECT_EQ(seen.size(), kFunctionCounts.size());
    // Catches a misspelt name in the set, which would otherwise exempt nothing without notice.
    for (const auto& name : kNotYetFilled) EXPECT_TRUE(kFunctionCounts.contains(name)) << name;
}

// The unit interface takes DISPIDs 1-50 and 81-173 (119, 123, 124 and 136 unused);
// the base members sit between them at 51-77.
TEST(TypeLibrary, UnitInterfaceDispidRanges) {
    const InterfaceInfo* unit = nullptr;
    for (const InterfaceInfo* iface : libraryInfo().interfaces)
        if (std::string_view(iface->name) == "ITANDUUnitObj") unit = iface;
    ASSERT_NE(unit, nullptr);
    // A set, because the getter and setter of a property share one DISPID: the interface's 205
    // functions use fewer distinct numbers.
    std::set<platform::com::DispId> dispids;
    for (const auto& member : unit->members) {
        EXPECT_TRUE((member.dispId >= 1 && member.dispId <= 50) ||
                    (member.dispId >= 81 && member.dispId <= 173))
            << member.name << " " << member.dispId;
        dispids.insert(member.dispId);
    }
    // 1-50 gives 50 numbers and 81-173 gives 93; less the 4 unused ones that makes 139. The count
    // does not tell which four are missing.
    EXPECT_EQ(dispids.size(), 139u);
}

TEST(TypeLibrary, DispidsAreUniqueAlongEveryInterfaceChain) {
    for (const InterfaceInfo* iface : libraryInfo().interfaces) {
        std::map<platform::com::DispId, std::string_view> names;
        std::map<std::string_view, platform::com::DispId> dispids;
        // The kind belongs to the key, so a getter and a setter may share a DISPID, while two
        // getters on the same number are a clash.
        std::set<std::pair<platform::com::DispId, MemberKind>> answered;
        // Goes from the interface itself up through its bases with the same three containers, so a
        // member that collides with an inherited one is found too.
        for (const InterfaceInfo* level = iface; level; level = level->base) {
            for (const auto& member : level->members) {
                EXPECT_TRUE(answered.emplace(member.dispId, member.kind).second)
                    << iface->name << " answers DISPID " << member.dispId << " twice";
                // emplace leaves an existing entry alone and returns it, so the first name seen
                // for a DISPID is compared with this one. If 5 already belongs to a property's
                // getter, its setter passes, but a member of another name at 5 fails.
                auto [name, newName] = names.emplace(member.dispId, member.name);
                EXPECT_EQ(name->second, member.name) << iface->name << " DISPID " << member.dispId;
                // The same check the other way round: one name may not appear under two DISPIDs.
                auto [dispid, newDispid] = dispids.emplace(member.name, member.dispId);
                EXPECT_EQ(dispid->second, member.dispId) << iface->name << "." << member.name;
            }
        }
    }
    for (const InterfaceInfo* events : libraryInfo().eventInterfaces) {
        // Starts afresh for each event interface, so different ones may reuse a number. The kind
        // is not considered here: within one interface each DISPID may occur once.
        std::set<platform::com::DispId> seen;
        for (const auto& member : events->members) {
            EXPECT_TRUE(seen.insert(member.dispId).second) << events->name;
        }
    }
}

TEST(TypeLibrary, ClassesAndTheirRegistration) {
    const LibraryInfo& library = libraryInfo();
    // Must stop the test on a mismatch, because the loop below indexes the list up to entry 23.
    ASSERT_EQ(library.registrationOrder.size(), 24u);
    const char* order[] = {
        "TANDUClipBoard",  "TANDUConnection",  "TANDULocator",    "TANDUPhoneBook",
        "TANDUCamPreset",  "TANDUCamera",      "TANDUMic",        "TANDUMatrix",
        "TANDUFilter",     "TANDUInput",       "TANDUOutput",     "TANDUTelcoRx",
        "TANDUTelcoTx",    "TANDUPreset",      "TANDUVirtualRef", "TANDUProcBlock",
        "TANDUUsbIn",      "TANDUNimbraUsbIn", "TANDUUsbOut",     "TANDUHeadsetIn",
        "TANDUHeadsetOut", "TANDUQ45",         "TANDUQ47",        "TANDUNimbra"};
    for (std::size_t i = 0; i < std::size(order); ++i) {
        // Compared position by position, so a swap of two classes fails even though the set of
        // classes is unchanged.
        EXPECT_EQ(library.registrationOrder[i]->name, order[i]);
        EXPECT_TRUE(library.registrationOrder[i]->registered);
    }
    std::set<std::string_view> declaredOnly;
    for (const auto& coclass : library.coclasses) {
        if (!coclass.registered) declaredOnly.insert(coclass.name);
        // Comparing the two booleans checks both directions: the two named classes must have the
        // flag, and no other class may have it.
        EXPECT_EQ(coclass.singleInstance,
                  coclass.name == "TANDUClipBoard" || coclass.name == "TANDULocator")
            << coclass.name;
    }
    // The four names account for the difference between the 28 classes and the 24 registered ones.
    EXPECT_EQ(declaredOnly, (std::set<std::string_view>{"TANDUBaseObj", "TANDUUnitObj",
                                                        "TANDUChannel", "TANDUChannelDragDrop"}));

    const auto* mic = findCoClass(CLSID_TANDUMic);
    ASSERT_NE(mic, nullptr);
    // The ProgID spells MIC in capitals, unlike the class name TANDUMic, and this comparison is
    // case-sensitive.
    EXPECT_EQ(mic->progId, "TANDUServe.TANDUMIC");
    EXPECT_EQ(mic->defaultInterface->iid, ITANDUMic::kIid);
    EXPECT_EQ(mic->source->iid, ITANDUBaseObjEventsSink::kIid);
    // A class that raises no events has a null source, so users of CoClassInfo must check it
    // before following it.
    EXPECT_EQ(findCoClass(CLSID_TANDUConnection)->source, nullptr);
    // An interface's IID is not a class identifier, so the lookup finds nothing and returns null.
    EXPECT_EQ(findCoClass(IID_ITANDUMic), nullptr);
}

}  // namespace
}  // namespace TANDUServeLib
