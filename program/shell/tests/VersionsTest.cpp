/*
 * Checks how version texts are split into four fields, how they are read from binaries, and how
 * the versions window lists them. The expected values come from the build's own version constants,
 * so they follow the build. Files without a version record are covered too, where the two reader
 * classes answer differently: TCEVersionInfo fills in a placeholder and TrpVersionInfo returns an
 * empty text.
 */
#include <gtest/gtest.h>

#include <QTreeWidget>
#include <filesystem>

#include "platform/tests/TempFolder.h"
#include "platform/version/BuildVersion.h"
#include "program/shell/FileVersionList.h"
#include "program/shell/TCEVersionInfo.h"
#include "program/shell/TfrmFileVersions.h"
#include "program/shell/TrpVersionInfo.h"
#include "program/shell/tests/ShellTestSupport.h"

namespace shell {
namespace {

// Must match the program's placeholder exactly, since it is compared as text.
const QString kNotAvailable = "<info not available>";

TEST(Versions, SplitAtDotsOrCommas) {
    using Parts = std::array<QString, 4>;
    struct Case {
        const char* version;
        Parts parts;
    };
    // The first field takes the first piece and the last takes whatever remains, so 2.5 fills the
    // outer two and 1.2.3.4.5 ends in 4.5. In 3.1,4 the dot separates and the comma stays in the
    // text. Blanks are kept. Without a separator there is nothing to split and the four fields get
    // the placeholder.
    for (const Case& c :
         {Case{"1,0,0,12", {"1", "0", "0", "12"}}, Case{"2.5", {"2", "", "", "5"}},
          Case{"1.2.3.4", {"1", "2", "3", "4"}}, Case{"1.2.3.4.5", {"1", "2", "3", "4.5"}},
          Case{"1, 0, 2, 7", {"1", " 0", " 2", " 7"}}, Case{"3.1,4", {"3", "", "", "1,4"}},
          Case{"", {kNotAvailable, kNotAvailable, kNotAvailable, kNotAvailable}},
          Case{"12", {kNotAvailable, kNotAvailable, kNotAvailable, kNotAvailable}}}) {
        EXPECT_EQ(SplitFileVersion(c.version), c.parts) << c.version;
    }
}

TEST(Versions, ABuiltBinaryShowsTheBuildsVersion) {
    const QString build = QString::fromLatin1(platform::kBuildVersionText);
    TCEVersionInfo info;
    info.GetInfo(ORVANTA_PROGRAM);
    EXPECT_EQ(info.FileVersion, build);
    EXPECT_EQ(info.ProductVersion, build);
    EXPECT_EQ(info.MajorVersion, QString::number(platform::kBuildVersionMajor));
    // The fourth number of the build version is what TCEVersionInfo calls Build.
    EXPECT_EQ(info.Build, QString::number(platform::kBuildVersionTweak));
    EXPECT_EQ(info.CompanyName, "");  // the record holds no texts

    EXPECT_EQ(TrpVersionInfo().ProductVersion(), build);  // this test program
    EXPECT_EQ(TrpVersionInfo(QUORIL_LIBRARY).FileVersion(), build);

    platform::testing::TempFolder folder;
    platform::testing::writeFile(folder.path() / "plain", "not a program");
    // The same object is used again, so a failed read has to overwrite the values left from the
    // program above. CompanyName shows the difference: empty for a record without texts, the
    // placeholder for no record.
    info.GetInfo(QString::fromStdString((folder.path() / "plain").string()));
    EXPECT_EQ(info.FileVersion, kNotAvailable);
    EXPECT_EQ(info.CompanyName, kNotAvailable);
    EXPECT_EQ(info.Release, kNotAvailable);
    EXPECT_EQ(
        TrpVersionInfo(QString::fromStdString((folder.path() / "plain").string())).ProductVersion(),
        "");
}

TEST(Versions, TheListShowsTheSuitesFilesInOrder) {
    testing::application();
    testing::installBuiltResources();
    platform::testing::TempFolder folder;
    // The copies carry the names the list looks for; the other three files are left out on purpose
    // to get rows without a version.
    std::filesystem::copy_file(ORVANTA_PROGRAM, folder.path() / "Orvanta");
    std::filesystem::copy_file(QUORIL_LIBRARY, folder.path() / "libQuoril.so");
    // The folder is passed with its closing slash, and the Path column shows it unchanged.
    const QString place = QString::fromStdString(folder.path().string()) + "/";
    const QString build = QString::fromLatin1(platform::kBuildVersionText);
    // A missing file's version is four placeholders joined by dots, the same way four real fields
    // would be joined.
    const QString missing = QStringList(4, kNotAvailable).join(".");

    TfrmFileVersions form;
    form.rebuild(place);
    EXPECT_EQ(form.windowTitle(), "Versions");
    QTreeWidget* list = form.list();
    EXPECT_EQ(list->headerItem()->text(0), "Name");
    EXPECT_EQ(list->headerItem()->text(1), "Version");
    EXPECT_EQ(list->headerItem()->text(2), "Path");
    // Files that are not there still get their row, so the count is five with two files present.
    ASSERT_EQ(list->topLevelItemCount(), 5);
    const QStringList names = {"Orvanta", "OrvantaServe", "libQuoril.so", "libPendrel.so",
                               "Flashmere"};
    const QStringList versions = {build, missing, build, missing, missing};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(list->topLevelItem(row)->text(0), names[row]);
        EXPECT_EQ(list->topLevelItem(row)->text(1), versions[row]) << row;
        EXPECT_EQ(list->topLevelItem(row)->text(2), place);
    }
}

}  // namespace
}  // namespace shell
