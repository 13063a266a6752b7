#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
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

// What is no file to read whole is refused at once, with a text that says why: a FIFO
// (whose blocking open would wait for a writer for good), a device that never ends, a
// file past the limit.
TEST(WholeFile, RefusesWhatIsNoRegularFileAndWhatIsPastTheLimit) {
    using namespace std::chrono_literals;
    platform::testing::TempFolder folder;
    const auto fifo = folder.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(folder.path() / "full", std::ios::binary) << std::string(100, 'x');
    std::ofstream(folder.path() / "over", std::ios::binary) << std::string(101, 'x');
    // A link is judged by what it names.
    std::filesystem::create_symlink(fifo, folder.path() / "link-to-fifo");
    struct Case {
        std::filesystem::path path;
        int error;
        const char* text;
    } cases[] = {
        {fifo, platform::kNotARegularFile, "is not a regular file"},
        {"/dev/zero", platform::kNotARegularFile, "is not a regular file"},
        {folder.path() / "over", platform::kFileTooLarge,
         "is larger than 100 bytes, more than such a file holds"},
        {folder.path() / "link-to-fifo", platform::kNotARegularFile, "is not a regular file"},
        // A file that holds more than its size said when it was opened, as one that
        // grows while it is read: the limit holds all the same.
        {"/proc/self/maps", platform::kFileTooLarge,
         "is larger than 100 bytes, more than such a file holds"},
        {folder.path() / "full", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string text = "old";
        auto read = std::async(std::launch::async,
                               [&] { return platform::ReadWholeFile(c.path, text, 100); });
        if (read.wait_for(10s) != std::future_status::ready) {
            // Let a reader stuck in the FIFO go: a writer comes and goes.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
            ADD_FAILURE() << "the read waited";
        }
        EXPECT_EQ(read.get(), c.error);
        if (c.text != nullptr) {
            EXPECT_TRUE(text.empty());
            EXPECT_EQ(platform::WholeFileErrorText(c.error, 100), c.text);
        } else {
            EXPECT_EQ(text, std::string(100, 'x'));
        }
    }
}

}  // namespace
