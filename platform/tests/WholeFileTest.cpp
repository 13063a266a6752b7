#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "platform/files/WholeFile.h"
#include "platform/tests/TempFolder.h"

namespace {

TEST(WholeFile, ReadsEveryByteOrSaysWhyNot) {
    platform::testing::TempFolder folder;
    // Longer than one read, with a NUL inside.
    std::string written(20000, 'x');
    written[10] = '\0';
    const auto file = folder.path() / "data";
    std::ofstream(file, std::ios::binary) << written;

    std::string text = "old";
    EXPECT_EQ(platform::ReadWholeFile(file, text), 0);
    EXPECT_EQ(text, written);

    text = "old";
    EXPECT_EQ(platform::ReadWholeFile(folder.path() / "missing", text), ENOENT);
    EXPECT_TRUE(text.empty());
    text = "old";
    EXPECT_EQ(platform::ReadWholeFile(folder.path(), text), EISDIR);
    EXPECT_TRUE(text.empty());
}

}  // namespace
