/*
 * Checks how a COM port name becomes a device path when several sources name it. The fixture gives
 * the test a settings store of its own; the test then fills the store, the environment variable
 * and the overrides so that the answers show which source wins.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "server/core/transport/ComPortTable.h"
#include "server/core/service/RegistryHelpers.h"

namespace {

// Points the settings store at a folder of its own and clears the table's inputs.
class ComPortTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ =
            std::filesystem::temp_directory_path() / ("comports-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        ::setenv("VANTOREL_HOME", folder_.c_str(), 1);
        ::unsetenv(ComPortTable::kEnvironmentVariable);
        // Overrides belong to the class, not to an object, so they would carry over from one test
        // to the next.
        ComPortTable::clearOverrides();
    }
    void TearDown() override {
        ComPortTable::clearOverrides();
        ::unsetenv(ComPortTable::kEnvironmentVariable);
        ::unsetenv("VANTOREL_HOME");
        std::filesystem::remove_all(folder_);
    }
    std::filesystem::path folder_;
};

TEST_F(ComPortTableTest, ResolvesThroughOverridesEnvironmentStoreAndDefault) {
    ASSERT_EQ(writeRegistryString(ComPortTable::kSettingsSubKey, "COM5", "/dev/ttyUSB0"), 0);
    ASSERT_EQ(writeRegistryString(ComPortTable::kSettingsSubKey, "COM6", "/dev/ttyUSB1"), 0);
    ::setenv(ComPortTable::kEnvironmentVariable, "COM6=/dev/pts/9;junk;com7=/dev/pts/7", 1);
    ComPortTable::setOverride("com7", "/dev/pts/70");

    EXPECT_EQ(ComPortTable::resolve("COM1"), "/dev/ttyS0");
    // Without an entry the number drops by one, so COM12 becomes ttyS11, and the case of the name
    // does not matter.
    EXPECT_EQ(ComPortTable::resolve("com12"), "/dev/ttyS11");
    EXPECT_EQ(ComPortTable::resolve("COM5"), "/dev/ttyUSB0");
    // The environment beats the store for COM6, and on the next line an override beats the
    // environment for COM7.
    EXPECT_EQ(ComPortTable::resolve("COM6"), "/dev/pts/9");
    EXPECT_EQ(ComPortTable::resolve("COM7"), "/dev/pts/70");
    for (const char* bad : {"COM0", "COM", "LPT1", "COM1A", "/dev/ttyS0", ""}) {
        EXPECT_FALSE(ComPortTable::resolve(bad).has_value()) << bad;
    }
}

}  // namespace
