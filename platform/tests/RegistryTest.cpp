/*
 * Checks a file-backed registry of hives, keys and values from the outside: by its results, by the
 * exact bytes of the hive files and by what other processes see. Each fixture test works on its
 * own store in a fresh temporary folder, so no test depends on what another wrote. Some tests fork
 * children that open their own Registry on the same folder; a child's memory is separate, so its
 * writes can reach the parent only through that folder. The last test needs no store: it sets
 * environment variables and checks which default folder follows from them.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/tests/TempFolder.h"

namespace platform {
namespace {

using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

constexpr RegHive kUser = RegHive::CurrentUser;
constexpr RegHive kClasses = RegHive::ClassesRoot;
constexpr const char* kProduct = "Software\\Vantorel\\Orvanta";

// Runs `body` in a child process and returns its exit status (or -1 on a signal).
template <typename Body>
int inChildProcess(Body body) {
    pid_t pid = ::fork();
    // The child leaves through _exit, so it neither goes on with the remaining tests nor runs the
    // fixture's destructors, which would delete the folder the parent still uses.
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit status means something only after a normal exit, and just its low 8 bits come
    // through, so a body should return 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class RegistryTest : public ::testing::Test {
  protected:
    // Must stay declared before registry_, whose initializer takes its path. Members are destroyed
    // in reverse order, so the folder goes only after the registry is gone.
    TempFolder folder_;
    Registry registry_{folder_.path() / "store"};
};

TEST_F(RegistryTest, HiveFileIsReadableRegedit4Text) {
    ASSERT_EQ(registry_.writeString(kUser, kProduct, "ApplicationPath", "/opt/vantorel/"),
              RegResult::Success);
    // Decimal 10 must show up in the file as dword:0000000a, eight lower-case hex digits.
    ASSERT_EQ(registry_.writeDword(kUser, kProduct, "FirstRun", 10), RegResult::Success);
    // The backslash at the end of the key path is dropped: the section expected below ends in
    // IPHunt]. In the text, the quotes and the backslash each gain a backslash in the file.
    ASSERT_EQ(registry_.writeString(kUser, "Software\\Vantorel\\Orvanta\\IPHunt\\", "IDX0",
                                    "Room \"A\\1\""),
              RegResult::Success);
    // The empty name is the key's default value. It is written last here but expected first in its
    // section, as @, ahead of the named values.
    ASSERT_EQ(registry_.writeString(kUser, kProduct, "", "default"), RegResult::Success);
    ASSERT_EQ(registry_.writeString(kClasses, "CLSID\\{E3499D64-CC13-4BFA-A0C6-B1E14EB11FEF}", "",
                                    "Caf\xC3\xA9"),
              RegResult::Success);

    const std::string comment =
        "; Vantorel settings store. The text is UTF-8; in strings a backslash, a quote and\n"
        "; line breaks are escaped as \\\\, \\\", \\n and \\r. Written whole by the suite:\n"
        "; edit it only while no program of the suite runs.\n";
    // The comparison is byte for byte, so the header, the comment, the blank lines and the order
    // are all fixed by it. Parent keys that were never written to directly still get sections of
    // their own, each ahead of its children.
    EXPECT_EQ(readFile(registry_.hivePath(kUser)),
              "REGEDIT4\n" + comment +
                  "\n[HKEY_CURRENT_USER\\Software]\n"
                  "\n[HKEY_CURRENT_USER\\Software\\Vantorel]\n"
                  "\n[HKEY_CURRENT_USER\\Software\\Vantorel\\Orvanta]\n"
                  "@=\"default\"\n"
                  "\"ApplicationPath\"=\"/opt/vantorel/\"\n"
                  "\"FirstRun\"=dword:0000000a\n"
                  "\n[HKEY_CURRENT_USER\\Software\\Vantorel\\Orvanta\\IPHunt]\n"
                  "\"IDX0\"=\"Room \\\"A\\\\1\\\"\"\n"
                  "\n");
    // Each hive has a file of its own. Text outside ASCII is stored as it came: the bytes C3 A9
    // appear unescaped.
    EXPECT_EQ(readFile(registry_.hivePath(kClasses)),
              "REGEDIT4\n" + comment +
                  "\n[HKEY_CLASSES_ROOT\\CLSID]\n"
                  "\n[HKEY_CLASSES_ROOT\\CLSID\\{E3499D64-CC13-4BFA-A0C6-B1E14EB11FEF}]\n"
                  "@=\"Caf\xC3\xA9\"\n"
                  "\n");
}

TEST_F(RegistryTest, StringsRoundTripThroughTheFile) {
    // Names and texts are built from the characters the file format itself uses: quotes,
    // backslashes, equals signs, brackets, @ and line breaks. A reader that simply split a line at
    // its first = or its second quote would fail here.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "text"},
        {"back\\slash", "C:\\Program Files\\Vantorel\\"},
        {"quote\"d", "say \"hi\""},
        {"lines", "one\ntwo\r\nthree"},
        {"=]@[", "=]@["},
        {"utf8", "Caf\xC3\xA9 \xE2\x80\x93 1 \xE2\x82\xAC"},
        {"empty", ""},
        {"\\\"", "\\\""},
    };
    for (const auto& [name, text] : cases) {
        ASSERT_EQ(registry_.writeString(kUser, "Strings", name, text), RegResult::Success) << name;
    }
    // The second instance took no part in the writes, so its answers cannot come from anything
    // registry_ itself holds.
    Registry other(registry_.folder());
    for (const auto& [name, text] : cases) {
        std::string read;
        EXPECT_EQ(other.readString(kUser, "Strings", name, read), RegResult::Success) << name;
        EXPECT_EQ(read, text) << name;
    }
}

TEST_F(RegistryTest, KeysValuesAndResults) {
    std::string text;
    std::uint32_t number = 0;
    // Before the first write there is nothing at all in the store; that counts as NotFound, not as
    // an error of its own.
    EXPECT_EQ(registry_.openKey(kUser, kProduct), RegResult::NotFound);
    EXPECT_EQ(registry_.readString(kUser, kProduct, "x", text), RegResult::NotFound);

    ASSERT_EQ(registry_.createKey(kUser, "Software\\Vantorel\\Orvanta\\USBNameCache"),
              RegResult::Success);
    // createKey made the missing parents too, and key lookup ignores case.
    EXPECT_EQ(registry_.openKey(kUser, "software\\VANTOREL"), RegResult::Success);
    ASSERT_EQ(registry_.writeString(kUser, kProduct, "Name", "one"), RegResult::Success);
    // The same key and value name in other letters: this replaces "one" and adds no second value.
    // The spelling of the first write stays, as the enumeration below shows with Name.
    ASSERT_EQ(registry_.writeString(kUser, "SOFTWARE\\vantorel\\orvanta", "NAME", "two"),
              RegResult::Success);
    ASSERT_EQ(registry_.writeDword(kUser, kProduct, "Count", 7), RegResult::Success);
    ASSERT_EQ(registry_.createKey(kUser, "Software\\Vantorel\\Orvanta\\IPHunt"),
              RegResult::Success);
    // A sibling whose name begins with the whole of the product key's name. It must neither count
    // as a subkey of that key nor vanish with its tree. In plain byte order it even falls between
    // the key and its children, since '-' (0x2D) sorts before the backslash (0x5C).
    ASSERT_EQ(registry_.createKey(kUser, "Software\\Vantorel\\Orvanta-Old"), RegResult::Success);

    EXPECT_EQ(registry_.readString(kUser, kProduct, "name", text), RegResult::Success);
    EXPECT_EQ(text, "two");
    // A value of the other type gives InvalidData, not NotFound, and numbers are not turned into
    // text.
    EXPECT_EQ(registry_.readString(kUser, kProduct, "Count", text), RegResult::InvalidData);
    EXPECT_EQ(registry_.readDword(kUser, kProduct, "count", number), RegResult::Success);
    EXPECT_EQ(number, 7u);
    EXPECT_EQ(registry_.readDword(kUser, kProduct, "Name", number), RegResult::InvalidData);

    std::vector<std::string> keys;
    EXPECT_EQ(registry_.enumSubKeys(kUser, kProduct, keys), RegResult::Success);
    // Direct children only, as bare names in sorted order: USBNameCache was created before IPHunt
    // but follows it.
    EXPECT_EQ(keys, (std::vector<std::string>{"IPHunt", "USBNameCache"}));
    // The vector still holds the names from the call before; the result must replace them, not add
    // to them.
    EXPECT_EQ(registry_.enumSubKeys(kUser, "Software\\Vantorel", keys), RegResult::Success);
    EXPECT_EQ(keys, (std::vector<std::string>{"Orvanta", "Orvanta-Old"}));
    // An empty path stands for the root of the hive, so this lists the top-level keys.
    EXPECT_EQ(registry_.enumSubKeys(kUser, "", keys), RegResult::Success);
    EXPECT_EQ(keys, (std::vector<std::string>{"Software"}));
    EXPECT_EQ(registry_.enumSubKeys(kUser, "Nothing", keys), RegResult::NotFound);

    ASSERT_EQ(registry_.writeString(kUser, kProduct, "", "dflt"), RegResult::Success);
    std::vector<RegValue> values;
    EXPECT_EQ(registry_.enumValues(kUser, kProduct, values), RegResult::Success);
    // The default value leads although it was written last. The others keep the order of their
    // first write: sorted by name, Count would come before Name. The field that does not belong to
    // a value's type stays empty or 0.
    EXPECT_EQ(values, (std::vector<RegValue>{{"", RegType::String, "dflt", 0},
                                             {"Name", RegType::String, "two", 0},
                                             {"Count", RegType::Dword, "", 7}}));

    EXPECT_EQ(registry_.deleteValue(kUser, kProduct, "NAME"), RegResult::Success);
    EXPECT_EQ(registry_.deleteValue(kUser, kProduct, "Name"), RegResult::NotFound);
    EXPECT_EQ(registry_.readString(kUser, kProduct, "Name", text), RegResult::NotFound);

    // The tree goes with its subkeys, again found without regard to case, while the sibling with
    // the longer name stays.
    EXPECT_EQ(registry_.deleteKeyTree(kUser, "software\\vantorel\\orvanta"), RegResult::Success);
    EXPECT_EQ(registry_.openKey(kUser, "Software\\Vantorel\\Orvanta\\IPHunt"), RegResult::NotFound);
    EXPECT_EQ(registry_.openKey(kUser, "Software\\Vantorel\\Orvanta-Old"), RegResult::Success);
    EXPECT_EQ(registry_.deleteKeyTree(kUser, kProduct), RegResult::NotFound);

    // The root of a hive cannot be deleted, and names or texts that cannot be stored are refused
    // up front.
    EXPECT_EQ(registry_.deleteKeyTree(kUser, ""), RegResult::InvalidParameter);
    EXPECT_EQ(registry_.createKey(kUser, "bad\nname"), RegResult::InvalidParameter);
    // The explicit length keeps the NUL and the b in the string. Built from the bare literal it
    // would end after "a", which is an acceptable text.
    EXPECT_EQ(registry_.writeString(kUser, "k", "v", std::string("a\0b", 3)),
              RegResult::InvalidParameter);
}

TEST_F(RegistryTest, ValueWrittenByOneProcessIsReadByAnother) {
    // registry_ was set up before the fork and must still see what the child stores afterwards
    // through its own instance.
    int status = inChildProcess([&] {
        Registry child(registry_.folder());
        return child.writeString(kUser, kProduct, "ApplicationPath", "/from/child/") ==
                       RegResult::Success
                   ? 0
                   : 1;
    });
    ASSERT_EQ(status, 0);
    std::string text;
    EXPECT_EQ(registry_.readString(kUser, kProduct, "ApplicationPath", text), RegResult::Success);
    EXPECT_EQ(text, "/from/child/");
}

TEST_F(RegistryTest, ConcurrentWritersLoseNoValue) {
    constexpr int kWriters = 4;
    constexpr int kValuesEach = 20;
    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; ++writer) {
        // Forked by hand because inChildProcess waits for its child: the writers would then run
        // one after another and never compete.
        pid_t pid = ::fork();
        if (pid == 0) {
            Registry child(registry_.folder());
            for (int i = 0; i < kValuesEach; ++i) {
                // Names such as W2_13 are unique across the writers, so no write replaces
                // another's value and the count at the end is exact.
                std::string name = "W" + std::to_string(writer) + "_" + std::to_string(i);
                if (child.writeString(kUser, "Race", name, name) != RegResult::Success) {
                    ::_exit(1);
                }
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    // Wait for every child before counting; a writer still at work would make the count below too
    // low.
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<RegValue> values;
    ASSERT_EQ(registry_.enumValues(kUser, "Race", values), RegResult::Success);
    // 4 writers with 20 values each make 80. If two writers read the same old file and each wrote
    // it back with just its own addition, one value would be lost and the count would fall short.
    EXPECT_EQ(values.size(), static_cast<std::size_t>(kWriters * kValuesEach));
}

TEST_F(RegistryTest, WriterKilledBeforeRenameLeavesTheOldFileWhole) {
    ASSERT_EQ(registry_.writeString(kUser, kProduct, "Value", "old"), RegResult::Success);
    const std::string before = readFile(registry_.hivePath(kUser));

    int status = inChildProcess([&] {
        Registry child(registry_.folder());
        child.setCommitHook([] { ::_exit(42); });  // dies holding the lock, temp file written
        child.writeString(kUser, kProduct, "Value", "new");
        return 0;
    });
    // 42 can come only from the hook, since the body returns 0 if the write runs to its end.
    // Without this check the test could pass on a write that was never interrupted.
    ASSERT_EQ(status, 42);
    const std::filesystem::path temp = registry_.hivePath(kUser).string() + ".tmp";
    // The leftover file shows that the child died after writing the new text and before renaming
    // it over the hive.
    EXPECT_TRUE(std::filesystem::exists(temp));
    EXPECT_EQ(readFile(registry_.hivePath(kUser)), before);

    std::string text;
    EXPECT_EQ(registry_.readString(kUser, kProduct, "Value", text), RegResult::Success);
    EXPECT_EQ(text, "old");
    // The dead writer's lock is gone with it; the next write goes through.
    ASSERT_EQ(registry_.writeString(kUser, kProduct, "Value", "newer"), RegResult::Success);
    EXPECT_EQ(registry_.readString(kUser, kProduct, "Value", text), RegResult::Success);
    EXPECT_EQ(text, "newer");
    // The leftover did not stand in the way of the next write, and that write left none behind.
    EXPECT_FALSE(std::filesystem::exists(temp));
}

TEST_F(RegistryTest, DamagedHiveIsReportedAndKeptAside) {
    std::filesystem::create_directories(registry_.folder());
    const std::string damaged = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\"Broken=\"x\"\n";
    writeFile(registry_.hivePath(kUser), damaged);
    std::vector<std::string> reports;
    registry_.setReporter([&](const std::string& text) { reports.push_back(text); });

    std::string text;
    EXPECT_EQ(registry_.readString(kUser, "Software", "Broken", text), RegResult::RegistryCorrupt);
    EXPECT_NE(registry_.lastError().find("line 4"), std::string::npos) << registry_.lastError();
    EXPECT_EQ(readFile(registry_.hivePath(kUser)), damaged);
    // Reading damage is told through the result and lastError alone; the file stays as it is and
    // the reporter is not called.
    EXPECT_TRUE(reports.empty());

    // The first write is what moves the damaged file aside under .bad, starts a new hive and calls
    // the reporter, once.
    ASSERT_EQ(registry_.writeString(kUser, "Software", "Fresh", "yes"), RegResult::Success);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(readFile(registry_.hivePath(kUser).string() + ".bad"), damaged);
    std::vector<RegValue> values;
    EXPECT_EQ(registry_.enumValues(kUser, "Software", values), RegResult::Success);
    // Nothing is carried over from the damaged file; the key holds just the new value.
    EXPECT_EQ(values, (std::vector<RegValue>{{"Fresh", RegType::String, "yes", 0}}));
}

TEST_F(RegistryTest, HandEditedFilesAreRead) {
    std::filesystem::create_directories(registry_.folder());
    // Forms the registry reads though it writes them otherwise: a byte order mark, CRLF line ends,
    // a key without a section for its parent, and a dword with two upper-case digits, FF for 255.
    writeFile(registry_.hivePath(kClasses),
              "\xEF\xBB\xBFREGEDIT4\r\n\r\n; comment\r\n[HKEY_CLASSES_ROOT\\CLSID\\{X}]\r\n"
              "@=\"srv\"\r\n\"N\"=dword:FF\r\n");
    std::string text;
    std::uint32_t number = 0;
    EXPECT_EQ(registry_.readString(kClasses, "clsid\\{x}", "", text), RegResult::Success);
    EXPECT_EQ(text, "srv");
    EXPECT_EQ(registry_.readDword(kClasses, "CLSID\\{X}", "n", number), RegResult::Success);
    EXPECT_EQ(number, 0xFFu);

    // Each text breaks one rule: an empty file, a wrong header, a value before the first section,
    // a section of another hive, an unsupported type, an unknown escape, an open string, a dword
    // of nine digits, an open section line.
    const char* const bad[] = {
        "",
        "REGEDIT5\n",
        "REGEDIT4\n\"v\"=\"x\"\n",
        "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n",
        "REGEDIT4\n[HKEY_CLASSES_ROOT\\A]\n\"v\"=hex:00\n",
        "REGEDIT4\n[HKEY_CLASSES_ROOT\\A]\n\"v\"=\"bad \\q escape\"\n",
        "REGEDIT4\n[HKEY_CLASSES_ROOT\\A]\n\"v\"=\"open\n",
        "REGEDIT4\n[HKEY_CLASSES_ROOT\\A]\n\"v\"=dword:123456789\n",
        "REGEDIT4\n[HKEY_CLASSES_ROOT\\A\n",
    };
    for (const char* file : bad) {
        writeFile(registry_.hivePath(kClasses), file);
        // One bad line condemns the whole file: in four of the texts the section for A is well
        // formed and just its value is wrong, yet opening A fails.
        EXPECT_EQ(registry_.openKey(kClasses, "A"), RegResult::RegistryCorrupt) << file;
    }
}

TEST_F(RegistryTest, UnreadableHiveIsRefusedNotReplaced) {
    // A folder where the hive should be: no one can read it, not even root.
    std::filesystem::create_directories(registry_.hivePath(kUser) / "inside");
    std::string text;
    EXPECT_EQ(registry_.readString(kUser, "K", "V", text), RegResult::AccessDenied);
    // Unlike a damaged file, a hive that cannot be read is not set aside for a new one: the write
    // fails and the last check finds the contents still in place.
    EXPECT_EQ(registry_.writeString(kUser, "K", "V", "x"), RegResult::AccessDenied);
    EXPECT_FALSE(registry_.lastError().empty());
    EXPECT_TRUE(std::filesystem::is_directory(registry_.hivePath(kUser) / "inside"));
}

TEST(RegistryFolder, FollowsTheEnvironment) {
    struct Case {
        const char* vantorelHome;
        const char* xdgConfig;
        const char* home;
        const char* expected;
    };
    // The first variable wins as it stands; the other two get a subfolder added. Row two shows
    // that an empty variable counts as unset, row three that a relative XDG path is passed over in
    // favour of HOME.
    const Case cases[] = {
        {"/v", "/x", "/h", "/v"},
        {"", "/x", "/h", "/x/vantorel"},
        {nullptr, "relative", "/h", "/h/.config/vantorel"},
        {nullptr, nullptr, "/h", "/h/.config/vantorel"},
    };
    auto set = [](const char* name, const char* value) {
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    };
    // Every round sets or unsets all three variables, so neither the round before nor the caller's
    // environment can decide the result.
    for (const Case& c : cases) {
        set("VANTOREL_HOME", c.vantorelHome);
        set("XDG_CONFIG_HOME", c.xdgConfig);
        set("HOME", c.home);
        EXPECT_EQ(Registry::defaultFolder(), std::filesystem::path(c.expected)) << c.expected;
    }
}

}  // namespace
}  // namespace platform
