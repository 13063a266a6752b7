/*
 * Exercises CCabinetPackage on real files: a test writes a cabinet into a temporary folder of its
 * own, opens it by path, and compares the returned list and the folders on disk with what went in.
 * Most cabinets are built in memory by makeCabinet; one test has the gcab tool make them. Validate
 * extracts into the temporary folder, so tests that call it first redirect that folder with
 * ScopedTemporaryFolder and can then see what is left there. Passing true as the second
 * constructor argument makes the destructor remove the extracted files, which is why some packages
 * live in an inner scope.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "sim/usb/CabinetWriter.h"
#include "usblib/dfu/CCabinetPackage.h"
#include "usblib/dfu/DfuSuffix.h"
#include "usblib/tests/TestFiles.h"

namespace dfu {
namespace {

namespace fs = std::filesystem;
using sim::usb::makeCabinet;
using Member = sim::usb::CabinetMember;

// The size counts the image alone; the 16-byte DFU suffix comes on top, so a file of 5539 bytes is
// asked for as 5539 - 16.
std::vector<std::uint8_t> dfuFile(std::uint16_t product, std::size_t size, std::uint8_t seed) {
    return MakeDfuFile(patternBytes(size, seed), 0x0106, product, 0x7A3C);
}

// The folder is the target followed by the package's name without its last extension; an empty
// target means the package's own folder. An empty result is a refusal: "...dfp" without ".dfp"
// leaves "..", which under /tmp/x/ would be /tmp/, and ".dfp" leaves no name, which would be the
// target itself.
TEST(CabinetPackage, FolderNamingRule) {
    struct Case {
        std::string package, folder, expected;
    } cases[] = {
        {"/fw/pack.dfp", "/tmp/", "/tmp/pack/"},
        {"/fw/pack.dfp", "/tmp", "/tmppack/"},  // no separator is inserted
        {"/fw/pack.dfp", "", "/fw/pack/"},
        {"/fw/v1.2/pack", "", "/fw/v1.2/pack/"},  // a dot in a folder is not the extension
        {"pack.hdp", "", "pack/"},
        // Names that would put the files above or into the target itself.
        {"/fw/...dfp", "/tmp/x/", ""},
        {"/fw/.dfp", "/tmp/x/", ""},
        {"/fw/..", "", ""},
        {"/fw/.", "/tmp/x/", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CCabinetPackage::ExtractionFolderFor(c.package, c.folder), c.expected)
            << c.package;
}

TEST(CabinetPackage, HandWrittenCabinetExtractsInOrderWithItsSetId) {
    TempFolder folder;
    ScopedTemporaryFolder temporary(folder.path());
    // With its suffix the first member has 40016 bytes, and a cabinet data block holds at most
    // 32768 uncompressed, so extraction has to join blocks.
    std::vector<Member> members = {{"a_dsp.dfu", dfuFile(3, 40000, 1)},  // spans two data blocks
                                   {"b.txt", {'h', 'i'}},
                                   {"c.dfu", dfuFile(3, 500, 2)}};
    writeFile(folder / "pack.dfp", makeCabinet(members, 0x0123));
    // Starts at a value the cabinet does not hold, so the check below passes only if GetVersion
    // writes the id.
    std::uint16_t version = 7;
    CCabinetPackage package(folder / "pack.dfp", false);
    ASSERT_TRUE(package.GetVersion(version));
    EXPECT_EQ(version, 0x0123);
    EXPECT_FALSE(fs::exists(folder / "pack"));  // reading the version extracts nothing

    // Extract appends to the caller's list and leaves earlier entries alone, so member i is found
    // at list[i + 1]. The target's parent folders do not exist yet and must be created on the way.
    std::vector<std::string> list = {"kept"};
    ASSERT_TRUE(package.Extract(folder.path() + "/out/deeper/", list)) << package.LastError();
    const std::string target = folder.path() + "/out/deeper/pack/";
    EXPECT_EQ(list, (std::vector<std::string>{"kept", target + "a_dsp.dfu", target + "b.txt",
                                              target + "c.dfu"}));
    for (std::size_t i = 0; i < members.size(); ++i)
        EXPECT_EQ(readFile(list[i + 1]), members[i].bytes) << members[i].name;

    // "b.txt" is no DFU file, so the package is no firmware package.
    EXPECT_FALSE(package.Validate(0x7A3C, 3, 0));
}

// A package is programmed file by file, so every file must be fit for the device
// before the device is switched into download mode.
TEST(CabinetPackage, EveryMemberMustPassValidation) {
    TempFolder folder;
    ScopedTemporaryFolder temporary(folder.path());
    // The suffix ends with the CRC, so flipping a bit of the last byte damages the stored checksum
    // while the image stays whole. The broken generic image below is the opposite case: an image
    // byte changes and the stored checksum stays.
    std::vector<std::uint8_t> badCrc = dfuFile(3, 64, 1);
    badCrc.back() ^= 0x01;
    std::vector<std::uint8_t> badGeneric = dfuFile(0xFFFF, 64, 1);
    badGeneric[10] ^= 0x01;
    // A well-formed suffix with no image in front of it: the checksum fits, yet there is nothing
    // to program.
    const std::vector<std::uint8_t> suffixOnly = MakeDfuFile({}, 0x0106, 3, 0x7A3C);
    // The bad member is tried in first, middle and last place, so a check that stops after the
    // first or looks only at the last is caught. The generic exception needs both product 0xFFFF
    // and the file name: the same bytes pass as generic.dfu and fail as main.dfu.
    struct Case {
        const char* name;
        std::vector<Member> members;
        bool valid;
    } cases[] = {
        {"one good", {{"a.dfu", dfuFile(3, 64, 1)}}, true},
        {"all good", {{"a_dsp.dfu", dfuFile(3, 64, 1)}, {"b.dfu", dfuFile(3, 80, 2)}}, true},
        {"no member", {}, false},
        {"bad first", {{"a.dfu", badCrc}, {"b.dfu", dfuFile(3, 64, 2)}}, false},
        {"bad last", {{"a.dfu", dfuFile(3, 64, 2)}, {"b.dfu", badCrc}}, false},
        {"other product first",
         {{"a.dfu", dfuFile(4, 64, 1)}, {"b.dfu", dfuFile(3, 64, 2)}},
         false},
        {"bad middle",
         {{"a.dfu", dfuFile(3, 64, 1)}, {"b.dfu", badCrc}, {"c.dfu", dfuFile(3, 64, 3)}},
         false},
        // The generic image is for any download-mode product, as its download takes it.
        {"generic image first",
         {{"generic.dfu", dfuFile(0xFFFF, 64, 1)}, {"b.dfu", dfuFile(3, 64, 2)}},
         true},
        {"broken generic image",
         {{"generic.dfu", badGeneric}, {"b.dfu", dfuFile(3, 64, 2)}},
         false},
        {"other product, not the generic image",
         {{"main.dfu", dfuFile(0xFFFF, 64, 1)}, {"b.dfu", dfuFile(3, 64, 2)}},
         false},
        {"suffix only first", {{"a.dfu", suffixOnly}, {"b.dfu", dfuFile(3, 64, 2)}}, false},
    };
    for (const Case& c : cases) {
        // The package lies in the folder that also serves as the temporary folder, so the listing
        // after the loop shows anything a check left there.
        writeFile(folder / "pack.dfp", makeCabinet(c.members, 1));
        EXPECT_EQ(CCabinetPackage(folder / "pack.dfp", false).Validate(0x7A3C, 3, 0), c.valid)
            << c.name;
    }
    // The check leaves nothing behind, whatever its result.
    for (const auto& entry : fs::directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().filename(), "pack.dfp");
}

TEST(CabinetPackage, CleanUpRemovesWhatItWrote) {
    TempFolder folder;
    writeFile(folder / "pack.hdp", makeCabinet({{"one.xml", {'1'}}, {"two.xml", {'2'}}}, 5));
    std::vector<std::string> list;
    {
        // The empty target puts the files in "pack" beside the package. The scope's end runs the
        // destructor, which must take the files and the folder it created.
        CCabinetPackage package(folder / "pack.hdp", true);
        ASSERT_TRUE(package.Extract("", list));
        EXPECT_TRUE(fs::exists(folder / "pack/two.xml"));
    }
    EXPECT_FALSE(fs::exists(folder / "pack"));
    // A folder that held something before stays, with what it held.
    fs::create_directories(folder / "pack");
    // This file makes "pack" a folder the package did not create. Extraction into it still
    // succeeds, but cleanup may then remove just the extracted members.
    writeFile(folder / "pack/mine.txt", {'m'});
    {
        CCabinetPackage package(folder / "pack.hdp", true);
        ASSERT_TRUE(package.Extract("", list));
    }
    EXPECT_TRUE(fs::exists(folder / "pack/mine.txt"));
    EXPECT_FALSE(fs::exists(folder / "pack/one.xml"));
}

TEST(CabinetPackage, RefusedNamesWriteNothing) {
    TempFolder folder;
    // Parent steps, both kinds of separator, an absolute path, a drive prefix and an empty name
    // are refused on whatever platform the test runs.
    const std::string names[] = {"../evil.dfu", "..", "sub/evil.dfu", "sub\\evil.dfu", "/etc/evil",
                                 "C:evil",      ""};
    for (const std::string& name : names) {
        // The good member comes first on purpose: refusing the bad name only on reaching it would
        // leave good.dfu behind on disk and in the list.
        writeFile(folder / "bad.dfp", makeCabinet({{"good.dfu", {'g'}}, {name, {'e'}}}, 1));
        CCabinetPackage package(folder / "bad.dfp", false);
        std::vector<std::string> list;
        EXPECT_FALSE(package.Extract(folder.path() + "/x/", list)) << name;
        EXPECT_TRUE(list.empty()) << name;
        EXPECT_FALSE(fs::exists(folder / "x/bad/good.dfu")) << name;
        EXPECT_FALSE(fs::exists(folder / "evil.dfu")) << name;
        // A cabinet with an empty member name is refused as unreadable already.
        if (!name.empty()) {
            EXPECT_NE(package.LastError().find("member name refused"), std::string::npos) << name;
        }
    }
}

TEST(CabinetPackage, CabinetsOfAnIndependentTool) {
    TempFolder folder;
    ScopedTemporaryFolder temporary(folder.path());
    writeFile(folder / "generic.dfu", dfuFile(0xFFFF, 5539 - 16, 4));
    writeFile(folder / "talvo_bob.dfu", dfuFile(3, 2000, 5));
    // The first cabinet is stored uncompressed and the second, made with -z, is compressed, so
    // both ways of reading data blocks are covered by a writer other than makeCabinet.
    ASSERT_EQ(run("cd " + folder.path() + " && gcab -c -n tool.dfp generic.dfu talvo_bob.dfu"), 0);
    ASSERT_EQ(run("cd " + folder.path() + " && gcab -c -z -n zipped.dfp generic.dfu talvo_bob.dfu"),
              0);
    for (const char* name : {"tool.dfp", "zipped.dfp"}) {
        // The set id is patched straight into the 36-byte cabinet header, where it sits at offset
        // 32 with the low byte first: 0x13, 0x00 reads as 19. The size check keeps both writes
        // inside the buffer.
        auto bytes = readFile(folder / name);
        ASSERT_GT(bytes.size(), 36u);
        bytes[32] = 0x13;  // set id 19
        bytes[33] = 0x00;
        writeFile(folder / name, bytes);
        std::uint16_t version = 0;
        CCabinetPackage package(folder / name, true);
        ASSERT_TRUE(package.GetVersion(version)) << name;
        EXPECT_EQ(version, 19);
        std::vector<std::string> list;
        ASSERT_TRUE(package.Extract(folder.path() + "/", list)) << name << package.LastError();
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(readFile(list[0]), readFile(folder / "generic.dfu"));
        EXPECT_EQ(readFile(list[1]), readFile(folder / "talvo_bob.dfu"));
        EXPECT_TRUE(package.Validate(0x7A3C, 3, 0)) << name;
    }
}

// Without its extension this package is named "..", so extracting under out/ would land in the
// folder above. Both that folder and out/ itself must stay without the member.
TEST(CabinetPackage, DotNamedPackageWritesNothingAboveItsTarget) {
    TempFolder folder;
    fs::create_directories(folder / "out");
    writeFile(folder / "...dfp", makeCabinet({{"a.dfu", {'a'}}}, 1));
    CCabinetPackage package(folder / "...dfp", true);
    std::vector<std::string> list;
    EXPECT_FALSE(package.Extract(folder.path() + "/out/", list));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(fs::exists(folder / "a.dfu"));
    EXPECT_FALSE(fs::exists(folder / "out/a.dfu"));
}

TEST(CabinetPackage, PlantedLinksAreNeverFollowed) {
    TempFolder folder;
    const std::string outside = folder / "outside.txt";
    writeFile(outside, {'k', 'e', 'e', 'p'});
    writeFile(folder / "pack.dfp", makeCabinet({{"a.dfu", dfuFile(3, 64, 1)}}, 1));

    // A link waiting where a check would extract in the temporary folder.
    TempFolder shared;
    // Validate must extract into a new folder of its own, not into "pack" in the shared temporary
    // folder, where the link waits. The count of 1 at the end is the planted "pack" itself.
    ScopedTemporaryFolder temporary(shared.path());
    fs::create_directories(shared / "pack");
    fs::create_symlink(outside, shared / "pack/a.dfu");
    EXPECT_TRUE(CCabinetPackage(folder / "pack.dfp", false).Validate(0x7A3C, 3, 0));
    EXPECT_EQ(readFile(outside), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(fs::is_symlink(shared / "pack/a.dfu"));
    // The check's own folder is gone with it.
    EXPECT_EQ(std::distance(fs::directory_iterator(shared.path()), fs::directory_iterator()), 1);

    // A link in a folder a caller chose is refused, not written through.
    fs::create_directories(folder / "x/pack");
    fs::create_symlink(outside, folder / "x/pack/a.dfu");
    CCabinetPackage package(folder / "pack.dfp", false);
    std::vector<std::string> list;
    EXPECT_FALSE(package.Extract(folder.path() + "/x/", list));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(readFile(outside), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(fs::is_symlink(folder / "x/pack/a.dfu"));
}

// A failed GetVersion sets the version to 0 instead of leaving the 9 put there before. A file that
// is no cabinet and a path that does not exist both fail by return value.
TEST(CabinetPackage, NotACabinetAndUncreatableFolder) {
    TempFolder folder;
    writeFile(folder / "junk.dfp", patternBytes(100, 1));
    std::uint16_t version = 9;
    CCabinetPackage junk(folder / "junk.dfp", true);
    EXPECT_FALSE(junk.GetVersion(version));
    EXPECT_EQ(version, 0);
    std::vector<std::string> list;
    EXPECT_FALSE(junk.Extract("", list));
    EXPECT_FALSE(CCabinetPackage(folder / "missing.dfp", false).GetVersion(version));

    // The target would be file/ok/, and no folder can be created beneath a regular file, so
    // Extract fails with the list still empty.
    writeFile(folder / "file", {'x'});
    writeFile(folder / "ok.dfp", makeCabinet({{"a", {'a'}}}, 2));
    CCabinetPackage blocked(folder / "ok.dfp", false);
    EXPECT_FALSE(blocked.Extract(folder.path() + "/file/", list));  // a file is in the way
    EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace dfu
