#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/StoppedChild.h"
#include "updater/core/AHardwareDatabase.h"
#include "updater/core/AtomicFileWriter.h"
#include "updater/core/tests/HardwareFileFixture.h"

namespace {

using updater::testing::ModelXml;
using updater::testing::Record;

using SaveInterruptedTest = updater::testing::HardwareFileTest;

TEST_F(SaveInterruptedTest, AProcessKilledInTheMiddleOfASaveLeavesTheOldFile) {
    std::string original =
        "<?xml version=\"1.0\"?>\n<HardwareList>\n\t<HardwareType Name=\"Headset\">\n"
        "\t\t<Manufacturer Name=\"Acme\">\n";
    for (int i = 0; i < 40; ++i)
        original += "\t\t\t" + ModelXml("Model " + std::to_string(i)) + "\n";
    original += "\t\t</Manufacturer>\n\t</HardwareType>\n</HardwareList>\n";
    ASSERT_GT(original.size(), 2 * updater::AtomicFileWriter::kPieceSize);
    Write(original);

    // The child saves the database and stops in the middle of it, saying 'W'.
    platform::testing::StoppedChild child;
    ASSERT_TRUE(child.start(UPDATER_SAVE_CHILD, {File().string()}));
    ASSERT_TRUE(child.awaitWord('W'));
    // Part of the new file is written beside the old one.
    std::uintmax_t partial = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
        if (entry.path() != File()) partial = entry.file_size();
    }
    EXPECT_EQ(partial, updater::AtomicFileWriter::kPieceSize);

    EXPECT_TRUE(child.kill());

    EXPECT_EQ(Read(), original);
    AHardwareDatabase database(File());
    database.Enumerate();
    EXPECT_EQ(database.records().size(), 40u);
    // The leftover of the killed save does not stand in the way of the next one.
    database.Add(Record(u"Headset", u"Acme", u"After"));
    EXPECT_EQ(database.records().size(), 41u);
}

// The temporary files of saves, named as the writer names them.
std::vector<std::string> Temporaries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find("hardware.xml.") != std::string::npos) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(SaveInterruptedTest, TheLeftoverOfAKilledSaveGoesAtTheNextStartNotThatOfARunningOne) {
    Write("<HardwareList/>");
    // A user's own copies, some named as an older writer named its temporaries
    // (the file's name, a dot and six letters or digits): they stay.
    const std::vector<std::string> others{
        ".hardware.xml.~save-ABCDEFG", ".hardware.xml.~save-Fold01", "hardware.xml.261213",
        "hardware.xml.ABCDEFG",        "hardware.xml.backup",         "hardware.xml.bak"};
    for (const std::string& name : others) {
        if (name.find("Fold") != std::string::npos)
            std::filesystem::create_directory(folder_.path() / name);
        else
            platform::testing::writeFile(folder_.path() / name, "mine");
    }

    platform::testing::StoppedChild child;
    ASSERT_TRUE(child.start(UPDATER_SAVE_CHILD, {File().string()}));
    ASSERT_TRUE(child.awaitWord('W'));
    const std::vector<std::string> during = Temporaries(folder_.path());
    ASSERT_EQ(during.size(), others.size() + 1);

    // Another updater starting while the save runs leaves that save alone.
    AHardwareDatabase(File()).RemoveLeftovers();
    EXPECT_EQ(Temporaries(folder_.path()), during);

    EXPECT_TRUE(child.kill());
    AHardwareDatabase(File()).RemoveLeftovers();
    EXPECT_EQ(Temporaries(folder_.path()), others);
    EXPECT_EQ(Read(), "<HardwareList/>");
}

}  // namespace
