#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/text/Utf.h"
#include "tools/tanductl/tests/TanductlWorld.h"

namespace {

using namespace tanductl_e2e;

using TanductlDocument = TanductlUnitTest;

// A client saves a unit into a folder named in a right-to-left script, under a path of
// 300 characters, and another opens it there: the whole path reaches the file system
// as the client wrote it, and comes back the same.
TEST_F(TanductlDocument, ADocumentUnderAHebrewFolderAndALongPathIsSavedAndOpened) {
    ASSERT_TRUE(registered_);
    const std::filesystem::path root = File("\xD7\x9E\xD7\xA1\xD7\x9E\xD7\x9B\xD7\x99\xD7\x9D");
    std::filesystem::path folder = root;
    std::filesystem::create_directory(folder);
    std::string path;
    // Folders until the path, in characters, is 300 long with the file's name.
    const std::string file = "\xD7\x97\xD7\x93\xD7\xA8.q45";  // three letters, ".q45"
    const auto characters = [](const std::string& text) {
        return platform::utf8ToUtf16(text).size();
    };
    while (characters(folder.string()) + 1 + characters(file) < 300) {
        const std::size_t room = 300 - characters(folder.string()) - 1 - characters(file);
        const std::size_t take = room > 81 ? 60 : room - 1;
        folder /= std::string(take, 'r');
        std::filesystem::create_directory(folder);
    }
    path = (folder / file).string();
    ASSERT_EQ(characters(path), 300u);

    ChildProcess saver({Program("tanductl"), "-c",
                        "q = new TANDUServe.TANDUQ45\nq.Name = \"Boardroom\"\n"
                        "q.SaveDocument(\"" +
                            path + "\", true)\nprint q.DocumentName\n"});
    const auto saved = Lines(saver);
    EXPECT_EQ(saver.wait(), 0) << Joined(saved);
    EXPECT_EQ(saved, (std::vector<std::string>{"q.DocumentName = \"" + path + "\""}));
    EXPECT_TRUE(std::filesystem::is_regular_file(path));

    ChildProcess opener({Program("tanductl"), "-c",
                         "loc = new TANDUServe.TANDULocator\n"
                         "print loc.GetUnitTypeByDocument(\"" +
                             path +
                             "\")\n"
                             "r = new TANDUServe.TANDUQ45\nr.OpenDocument(\"" +
                             path +
                             "\", true)\n"
                             "print r.Name\nprint r.DocumentName\n"});
    const auto opened = Lines(opener);
    EXPECT_EQ(opener.wait(), 0) << Joined(opened);
    EXPECT_EQ(opened, (std::vector<std::string>{"loc.GetUnitTypeByDocument(\"" + path + "\") = 13",
                                                "r.Name = \"BOARDROOM\"",
                                                "r.DocumentName = \"" + path + "\""}));
}

}  // namespace
