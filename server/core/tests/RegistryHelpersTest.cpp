/*
 * Checks the registry string helpers: result codes, defaults, text encoding and size limits. The
 * fixture gives each test a fresh temporary folder through VANTOREL_HOME, so values from one test
 * do not reach the next. Where the helpers alone cannot show the point, a test goes to
 * platform::Registry directly to see what was stored or to plant a value.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/registry/Registry.h"
#include "server/core/service/RegistryHelpers.h"

namespace {

class RegistryHelpersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vantorel-helpers-XXXXXX").string();
        // mkdtemp fills in the X's inside `pattern`, so the buffer has to be writable.
        folder_ = ::mkdtemp(pattern.data());
        ::setenv("VANTOREL_HOME", folder_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("VANTOREL_HOME");
        std::filesystem::remove_all(folder_);
    }
    std::filesystem::path folder_;
};

TEST_F(RegistryHelpersTest, StringsUnderTheProductKey) {
    char dest[32];
    // A missing value gives 2, and the default still lands in the destination.
    EXPECT_EQ(readRegistryString("", "ApplicationPath", "/default/", dest, sizeof dest), 2);
    EXPECT_STREQ(dest, "/default/");

    // \xE9 is "é" as a single byte in Latin-1; the read below must return that same byte.
    EXPECT_EQ(writeRegistryString("", "ApplicationPath", "/opt/caf\xE9/"), 0);
    EXPECT_EQ(writeRegistryString("IPHunt", "IDX0", "room-1"), 0);
    EXPECT_EQ(readRegistryString("", "ApplicationPath", "/default/", dest, sizeof dest), 0);
    EXPECT_STREQ(dest, "/opt/caf\xE9/");
    EXPECT_EQ(readRegistryString("IPHunt", "IDX0", "", dest, sizeof dest), 0);
    EXPECT_STREQ(dest, "room-1");

    // Stored as UTF-8 where the other programs of the suite read it.
    platform::Registry store;
    std::string stored;
    EXPECT_EQ(store.readString(platform::RegHive::CurrentUser, "Software\\Vantorel\\Orvanta",
                               "ApplicationPath", stored),
              platform::RegResult::Success);
    // In the store the same letter takes two bytes, C3 A9, so the helpers convert in both
    // directions.
    EXPECT_EQ(stored, "/opt/caf\xC3\xA9/");
}

TEST_F(RegistryHelpersTest, ValuesThatDoNotFitKeepTheDefault) {
    char dest[8];
    // Seven characters and the terminator fill the 8 bytes of `dest` exactly; eight characters
    // would need 9.
    ASSERT_EQ(writeRegistryString("", "Fits", "1234567"), 0);
    ASSERT_EQ(writeRegistryString("", "TooLong", "12345678"), 0);
    EXPECT_EQ(readRegistryString("", "Fits", "d", dest, sizeof dest), 0);
    EXPECT_STREQ(dest, "1234567");
    // An oversized value is refused with 234 and replaced by the default, not cut. Only a default
    // is cut, as the "Missing" case shows.
    EXPECT_EQ(readRegistryString("", "TooLong", "d", dest, sizeof dest), 234);
    EXPECT_STREQ(dest, "d");
    EXPECT_EQ(readRegistryString("", "Missing", "a long default", dest, sizeof dest), 2);
    EXPECT_STREQ(dest, "a long ");  // the default is cut to the destination

    // With 400 bytes the buffer is no longer the limit. The helper has its own: 255 characters are
    // read, while 256 are refused although they would fit.
    char big[400];
    ASSERT_EQ(writeRegistryString("", "Max", std::string(255, 'm')), 0);
    ASSERT_EQ(writeRegistryString("", "Over", std::string(256, 'o')), 0);
    EXPECT_EQ(readRegistryString("", "Max", "", big, sizeof big), 0);
    EXPECT_EQ(std::strlen(big), 255u);
    EXPECT_EQ(readRegistryString("", "Over", "d", big, sizeof big), 234);
    EXPECT_STREQ(big, "d");

    // The helpers used here write strings, so the number is planted through the store. Reading it
    // as a string gives 13 and the default.
    platform::Registry store;
    ASSERT_EQ(store.writeDword(platform::RegHive::CurrentUser, kProductKey, "Number", 3),
              platform::RegResult::Success);
    EXPECT_EQ(readRegistryString("", "Number", "d", dest, sizeof dest), 13);
    EXPECT_STREQ(dest, "d");
}

TEST_F(RegistryHelpersTest, ClassesRootRegistrationCheck) {
    const char* key = "CLSID\\{E3499D64-CC13-4BFA-A0C6-B1E14EB11FEF}";
    char dest[128];
    EXPECT_EQ(readClassesRootString(key, "", "", dest, sizeof dest), 2);
    EXPECT_STREQ(dest, "");
    platform::Registry store;
    // The value goes into the ClassesRoot hive, not the CurrentUser one used above, and the same
    // read then changes from 2 to 0.
    ASSERT_EQ(store.writeString(platform::RegHive::ClassesRoot, key, "", "TANDUServe"),
              platform::RegResult::Success);
    EXPECT_EQ(readClassesRootString(key, "", "", dest, sizeof dest), 0);
    EXPECT_STREQ(dest, "TANDUServe");
}

}  // namespace
