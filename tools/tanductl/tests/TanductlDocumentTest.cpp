#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

// Every file under `folder` with its bytes.
std::map<std::string, std::string> FilesUnder(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        files[entry.path().string()] =
            std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return files;
}

// A script author's three roads to overwriting a file: an import into a connected unit
// followed by a plain save, a failed open followed by one, a document name set directly
// (long, or relative) followed by one. Each writes the unit's own document or nothing,
// and every other file stays byte-identical.
TEST_F(TanductlDocument, AnImportAFailedOpenOrADocumentNameThenSaveWriteNoOtherFile) {
    ASSERT_TRUE(registered_);
    const std::filesystem::path docs = File("docs");
    std::filesystem::create_directory(docs);
    const std::string second = (docs / "second room.q45").string();
    const std::string own = (docs / "own.q45").string();
    const std::string damaged = (docs / "damaged.q45").string();
    auto run = [](const std::string& script) {
        ChildProcess client({Program("tanductl"), "-c", script});
        auto lines = Lines(client);
        const int code = client.wait();
        EXPECT_EQ(code, 0) << Joined(lines);
        return lines;
    };
    run("d = new TANDUServe.TANDUQ45\nd.Name = \"Second\"\nd.SaveDocument(\"" + second +
        "\", true)\nd.SaveDocument(\"" + damaged + "\", true)\n");
    {
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(-1, std::ios::end);
        const char last = static_cast<char>(file.get());
        file.seekp(-1, std::ios::end);
        file.put(static_cast<char>(last ^ 1));  // a bad sum
    }
    const auto before = FilesUnder(docs);

    SimulatedUnit unit("Q45", File("wire.log"));
    ASSERT_FALSE(unit.connection().empty());
    const auto imported =
        run(ConnectAndRead(unit.connection(), "TANDUQ45") + "q.OpenDocument(\"" + second +
            "\", true)\nprint q.Name\nprint q.HasDocument\n"
            "try q.SaveDocument(\"\", true)\nprint q.DocumentName\n");
    EXPECT_EQ(Count(imported, "q.Name = \"SECOND\""), 1u) << Joined(imported);
    EXPECT_EQ(Count(imported, "q.HasDocument = false"), 1u) << Joined(imported);
    EXPECT_EQ(Count(imported, "No document name was specified to save."), 1u) << Joined(imported);
    EXPECT_EQ(Count(imported, "q.DocumentName = \"\""), 1u) << Joined(imported);
    EXPECT_EQ(FilesUnder(docs), before);

    const auto reopened = run("r = new TANDUServe.TANDUQ45\nr.SaveDocument(\"" + own +
                              "\", true)\ntry r.OpenDocument(\"" + damaged +
                              "\", true)\nr.Name = \"Foyer\"\nr.SaveDocument(\"\", true)\n"
                              "print r.DocumentName\n");
    EXPECT_EQ(Count(reopened, "r.DocumentName = \"" + own + "\""), 1u) << Joined(reopened);
    auto after = FilesUnder(docs);
    EXPECT_EQ(after.erase(own), 1u);
    EXPECT_EQ(after, before);

    // A name of 300 characters is kept whole; a relative one is refused, as by a save.
    std::filesystem::path folder = docs / std::string(150, 'f');
    std::filesystem::create_directory(folder);
    const std::string longName =
        (folder / (std::string(300 - folder.string().size() - 5, 'n') + ".q45")).string();
    ASSERT_EQ(longName.size(), 300u);
    const auto named = run("s = new TANDUServe.TANDUQ45\ns.DocumentName = \"" + longName +
                           "\"\ns.SaveDocument(\"\", true)\ntry s.DocumentName = "
                           "\"relative.q45\"\nprint s.DocumentName\n");
    EXPECT_EQ(Count(named, "is not a full path"), 1u) << Joined(named);
    EXPECT_EQ(Count(named, "s.DocumentName = \"" + longName + "\""), 1u) << Joined(named);
    auto last = FilesUnder(docs);
    EXPECT_EQ(last.erase(longName), 1u);
    last.erase(own);
    EXPECT_EQ(last, before);
}

}  // namespace
