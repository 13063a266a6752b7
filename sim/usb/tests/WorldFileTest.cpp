/*
 * Checks that the text form of a simulated USB machine is parsed into a description, built into a
 * live world, and refused with an exact message when it is wrong. The tests enter at three levels:
 * parseWorld on a string, loadWorldFile on a path, and loadWorldFromEnvironment on the path held
 * in an environment variable. Most messages are compared as whole strings, so a change of wording
 * in the parser shows up here. The environment test sets a process-wide variable and clears it
 * again before its last step.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/tests/TempFolder.h"
#include "sim/usb/WorldFile.h"

namespace sim::usb {
namespace {

// Entries follow the order of the lines: indexes 0 and 1 are the controllers, 2 the hub, 3 and 4
// the speakerphones, 5 the device. The comment and the os line make no entry, so a line added in
// the middle shifts the indexes used below.
const char* kWorld = R"(# two controllers, a hub and a speakerphone
os xp
controller ports=4
controller
hub at=0.3 ports=7
speakerphone at=0.3.2 product=0x0013 bcd=0x0106 name="Talvo 60 Pro" firmware=0x10203 dfu-error-at-block=2
speakerphone at=1.1 mode=download download-interface=EEPROM replug-when-asked=yes functional-length=7
device at=0.1 vendor=0x046D product=0xC52B name="Receiver"
)";

TEST(WorldFile, ParsesAndBuilds) {
    WorldParse parsed = parseWorld(kWorld);
    ASSERT_TRUE(parsed.world) << parsed.error;
    EXPECT_EQ(parsed.world->os, sys::OsProfile::WindowsXP);
    ASSERT_EQ(parsed.world->entries.size(), 6u);
    const auto& phone = std::get<WorldDescription::Speakerphone>(parsed.world->entries[3]);
    EXPECT_EQ(phone.at.text(), "0.3.2");
    EXPECT_EQ(phone.setup.product, 0x0013);
    EXPECT_EQ(phone.setup.productText, u"Talvo 60 Pro");
    EXPECT_EQ(phone.setup.firmwareVersion, 0x10203u);
    EXPECT_EQ(phone.setup.dfuFaults.errorAtBlock, 2);
    const auto& other = std::get<WorldDescription::Speakerphone>(parsed.world->entries[4]);
    EXPECT_TRUE(other.setup.replugWhenAsked);
    EXPECT_EQ(other.setup.dfuFunctionalLength, 7);
    // The first speakerphone names a block to fail at, this one does not: -1 is the value for no
    // such fault.
    EXPECT_EQ(other.setup.dfuFaults.errorAtBlock, -1);

    SimUsbWorld world;
    buildWorld(world, *parsed.world);
    // An address is the controller's index and then the chain of ports, so {1, {1}} is the file's
    // 1.1 and {0, {3, 2}} is 0.3.2.
    EXPECT_TRUE(world.inDownloadMode({1, {1}}));
    EXPECT_FALSE(world.inDownloadMode({0, {3, 2}}));
    EXPECT_FALSE(world.plugDevice({0, {3, 2}}, {}));  // taken
    // The hub has seven ports, so 7 is its last one and still free.
    EXPECT_TRUE(world.plugDevice({0, {3, 7}}, {.vendor = 1, .product = 1}));
}

TEST(WorldFile, BadInputIsRefusedWholeWithItsLine) {
    // Each row is a whole file and the whole message. Lines count from 1, and a controller without
    // ports= has a port 1 but no port 5.
    struct Case {
        std::string text, error;
    } cases[] = {
        {"controller\nhubb at=0.1", "line 2: unknown keyword 'hubb'"},
        {"controller\nhub at=0.5", "line 2: hub 0 has no port 5"},
        {"controller\nhub at=1.1", "line 2: no hub at 1"},
        {"controller\nhub at=0.1\nhub at=0.1", "line 3: port 0.1 is taken"},
        {"controller\ndevice at=0.1 vendor=0x1", "line 2: a device needs vendor= and product="},
        {"controller\ndevice at=0.1 vendor=0x10000 product=1",
         "line 2: bad value for vendor: '0x10000'"},
        {"controller\nspeakerphone at=0.1 color=red",
         "line 2: unknown key 'color' for speakerphone"},
        {"controller\nspeakerphone at=0.1 name=\"open", "line 2: unterminated quote"},
        {"controller\nspeakerphone at=0.1 mode=sleep",
         "line 2: bad value for mode: 'sleep' (runtime or download)"},
        {"controller\nspeakerphone at=0.1 bcd=1 bcd=2", "line 2: key 'bcd' given twice"},
        {"controller\nspeakerphone at=0.", "line 2: bad address '0.'"},
        {"controller\nspeakerphone 0.1", "line 2: expected key=value, found '0.1'"},
        {"os vista", "line 1: unknown os 'vista' (2000, xp or 6.x)"},
        {"controller ports=0", "line 1: a controller needs ports"},
        {"controller\nspeakerphone", "line 2: speakerphone needs at="},
        {"controller\nspeakerphone at=0.1 functional-length=8",
         "line 2: bad value for functional-length: '8' (0, 7 or 9)"},
    };
    for (const Case& c : cases) {
        WorldParse parsed = parseWorld(c.text);
        // The valid controller line before the bad one must not survive as a partial world.
        EXPECT_FALSE(parsed.world) << c.text;
        EXPECT_EQ(parsed.error, c.error) << c.text;
    }
}

// A file that is no world (a program, say) is refused with its bytes escaped where they
// are not printable, and a file that describes nothing is refused as such: an empty
// machine is never made of either without a word.
TEST(WorldFile, WhatIsSaidOfAFileIsPrintableAndNothingIsRefused) {
    platform::testing::TempFolder folder;
    // The program row passes its length, 13, because the text holds a zero byte that would end a
    // plain literal. Literals are split where the next letter, E or b, would be read as one more
    // hex digit. The byte C3 opens a two-byte UTF-8 character: followed by 0x28 it is escaped,
    // followed by BC it stays.
    struct Case {
        const char* name;
        std::string content;
        std::string error;  // after the path and ": "
    } cases[] = {
        {"a program",
         std::string("\x7F"
                     "ELF\x02\x01\x01\0\x1B[2J\n",
                     13),
         "line 1: unknown keyword '\\x7FELF\\x02\\x01\\x01\\x00\\x1B[2J'"},
        {"bytes of no character", "hub\xC3\x28 at=0.1\n", "line 1: unknown keyword 'hub\\xC3('"},
        {"a character kept whole",
         "h\xC3\xBC"
         "b at=0.1\n",
         "line 1: unknown keyword 'h\xC3\xBC"
         "b'"},
        {"an empty file", "", "is empty"},
        {"blanks only", " \n\t\r\n", "is empty"},
        {"comments only", "# nothing yet\n", "describes nothing (it holds only comments)"},
    };
    for (const Case& c : cases) {
        const auto path = folder.path() / "world.txt";
        // The unnamed stream closes at the end of the statement, so the content is on disk before
        // the load.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
        const LoadedWorld loaded = loadWorldFile(path.string());
        EXPECT_FALSE(loaded.world) << c.name;
        EXPECT_EQ(loaded.error, path.string() + ": " + c.error) << c.name;
    }
    // A name with a control byte in it is escaped as well.
    const std::string odd = (folder.path() / "odd\nname").string();
    EXPECT_EQ(loadWorldFile(odd).error,
              folder.path().string() + "/odd\\x0Aname: cannot be read (No such file or directory)");
    // What is no world file is refused at once: a FIFO would hold the first call for good,
    // /dev/zero fill the memory.
    const auto fifo = folder.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo.string(), std::string("/dev/zero")})
        EXPECT_EQ(loadWorldFile(path).error, path + ": cannot be read (is not a regular file)");
    // An os alone is a world: an empty machine of that system, asked for.
    {
        std::ofstream(folder.path() / "os.txt") << "os xp\n";
        EXPECT_TRUE(loadWorldFile((folder.path() / "os.txt").string()).world);
    }
}

TEST(WorldFile, EnvironmentNamesTheFile) {
    platform::testing::TempFolder folder;
    auto path = folder.path() / "world.txt";
    {
        // The block closes the file before it is read.
        std::ofstream file(path);
        file << kWorld;
    }
    ::setenv(kWorldFileVariable, path.c_str(), 1);
    LoadedWorld loaded = loadWorldFromEnvironment();
    ASSERT_TRUE(loaded.world) << loaded.error;
    EXPECT_EQ(loaded.os, sys::OsProfile::WindowsXP);
    {
        // The variable still names the same path, so the second load has to read the file anew.
        std::ofstream file(path);
        file << "controller\nhub at=0.9\n";
    }
    loaded = loadWorldFromEnvironment();
    EXPECT_FALSE(loaded.world);
    EXPECT_NE(loaded.error.find("line 2: hub 0 has no port 9"), std::string::npos) << loaded.error;
    ::unsetenv(kWorldFileVariable);
    loaded = loadWorldFromEnvironment();
    EXPECT_FALSE(loaded.world);
    // No variable is no error: a caller can tell a world not asked for from one that failed.
    EXPECT_TRUE(loaded.error.empty());
}

}  // namespace
}  // namespace sim::usb
