/*
 * Checks how settings are kept and used again: the ini file itself, the window positions stored in
 * it, their fitting to the screens, the program's folders, its registry values and its file lists.
 * A position goes from SaveFormPosition into the ini file, comes back through FormPosition and
 * RestorePlan, and is fitted to the screens before the window takes it. RestorePlan and
 * ScreenPlacement are also checked alone with plain values, without windows or files. The tests on
 * SettingsFilesTest share one settings folder, which is emptied before each of them; the error log
 * is shared as well and is cleared where it is counted.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <algorithm>
#include <filesystem>
#include <map>

#include "platform/registry/Registry.h"
#include "platform/tests/TempFolder.h"
#include "program/shell/ErrorLog.h"
#include "program/shell/FolderFiles.h"
#include "program/shell/FormPosition.h"
#include "program/shell/FormPositionStore.h"
#include "program/shell/IniFile.h"
#include "program/shell/ProgramFolders.h"
#include "program/shell/ProgramRegistry.h"
#include "program/shell/SettingsFiles.h"
#include "program/shell/tests/ShellTestSupport.h"

namespace shell {
namespace {

using platform::testing::readFile;
using platform::testing::TempFolder;
using platform::testing::writeFile;

QString path(const std::filesystem::path& file) {
    return QString::fromStdString(file.string());
}

// A write changes a key in its place or adds it at the end of its section, and the spelling first
// written stays: "FRMMAIN" and "top" turn Top=20 into Top=35 under [frmMain].
TEST(IniFile, WritesSectionsAndKeysInProfileForm) {
    TempFolder folder;
    const auto file = folder.path() / "new" / "Settings.ini";  // folder made on the first write
    IniFile ini(path(file));
    // Neither the file nor its folder exists yet, and reading gives the default instead of
    // failing.
    EXPECT_EQ(ini.readString("frmMain", "Top", "9999"), "9999");
    ASSERT_TRUE(ini.writeString("frmMain", "WindowState", "0"));
    ASSERT_TRUE(ini.writeString("frmMain", "Top", "20"));
    ASSERT_TRUE(ini.writeString("TfrmNewUnit", "DefaultUnitIndex", "1"));
    ASSERT_TRUE(ini.writeString("FRMMAIN", "top", "35"));  // names compare without case
    // Values are stored raw, so the line is split at its first = and the rest, with its =, ; and
    // quotes, is the value.
    ASSERT_TRUE(ini.writeString("frmmain", "Left", "a=b; \"no escaping\""));
    EXPECT_EQ(readFile(file),
              "[frmMain]\nWindowState=0\nTop=35\nLeft=a=b; \"no escaping\"\n"
              "\n[TfrmNewUnit]\nDefaultUnitIndex=1\n");
    EXPECT_EQ(ini.readString("FrmMain", "TOP", ""), "35");
    EXPECT_EQ(ini.readString("frmMain", "Left", ""), "a=b; \"no escaping\"");
}

// Reading ignores spaces around names and values and takes one pair of quotes off, keeping the
// spaces inside. Writing leaves the other lines as they were, except that CRLF line ends become
// LF.
TEST(IniFile, ReadsWhatOthersWroteAndKeepsTheirLines) {
    TempFolder folder;
    const auto file = folder.path() / "TempSettings.ini";
    // The literal is split after \xE9 because the e that follows is a hex digit and would be read
    // as part of the escape.
    writeFile(file,
              "; kept\r\n[ TfrmMicSettings ]\r\n  ActivePageButton = 3 \r\nName=\"  quoted  \"\r\n"
              "Old=Donn\xE9"
              "es\r\nBad line\r\n\r\n[TfrmMicSettings]\r\nActivePageButton=9\r\n"
              "[Empty]\r\n");
    IniFile ini(path(file));
    EXPECT_EQ(ini.readString("tfrmmicsettings", "activepagebutton", ""), "3");  // the first counts
    EXPECT_EQ(ini.readString("TfrmMicSettings", "Name", ""), "  quoted  ");
    // A line without = is no key, so the default comes back, though the line itself is kept on
    // writing.
    EXPECT_EQ(ini.readString("TfrmMicSettings", "Bad line", "-"), "-");
    EXPECT_EQ(ini.readString("Empty", "Key", "d"), "d");

    // Goes into the first of the two sections with this name, after its last line with text and
    // before the blank one, where reading will find it.
    ASSERT_TRUE(ini.writeString("TfrmMicSettings", "SortField", "2"));
    ASSERT_TRUE(ini.writeString("Empty", "Key", "v"));
    EXPECT_EQ(readFile(file),
              "; kept\n[ TfrmMicSettings ]\n  ActivePageButton = 3 \nName=\"  quoted  \"\n"
              "Old=Donn\xE9"
              "es\nBad line\nSortField=2\n\n[TfrmMicSettings]\nActivePageButton=9\n"
              "[Empty]\nKey=v\n");  // a line in another encoding keeps its bytes
}

// Each of these would read back as something else: a line break starts a new line, "K=1" splits at
// its =, a ] ends the section name early, and a key starting with [ or ; looks like a section or a
// comment.
TEST(IniFile, RefusesWhatCannotBeWrittenAndKeepsTheFile) {
    TempFolder folder;
    const auto file = folder.path() / "Settings.ini";
    IniFile ini(path(file));
    ASSERT_TRUE(ini.writeString("S", "K", "v"));
    const std::string before = readFile(file);
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    for (Case c : {Case{"S", "K", "two\nlines"}, Case{"S", "K=1", "v"}, Case{"S", "", "v"},
                   Case{"S]x", "K", "v"}, Case{"", "K", "v"}, Case{"S", "[K", "v"},
                   Case{"S", ";K", "v"}, Case{"S\r", "K", "v"}}) {
        EXPECT_FALSE(ini.writeString(c.section, c.key, c.value)) << c.section << "/" << c.key;
        EXPECT_FALSE(ini.errorText().isEmpty());
    }
    // A refused write must leave the file as it was, byte for byte.
    EXPECT_EQ(readFile(file), before);
}

// The four bounds count together or not at all: one missing or unreadable bound drops the other
// three. A stored window state can still be applied alone, and with neither the window is left as
// it is.
TEST(FormPosition, RestoreTable) {
    using Action = RestorePlan::Action;
    struct Case {
        std::map<QString, QString> stored;
        Action action;
    };
    const std::map<QString, QString> bounds = {
        {"Top", "10"}, {"Left", "20"}, {"Height", "300"}, {"Width", "400"}};
    // Erases the key before adding the extra values, because insert does not overwrite: this is
    // how a case can give Top the value "x" in place of "10".
    auto without = [&](const char* key, std::map<QString, QString> more = {}) {
        auto values = bounds;
        values.erase(key);
        values.insert(more.begin(), more.end());
        return values;
    };
    // A negative bound such as -5 is a real position, for instance on a screen to the left or
    // above, and must not be taken for a missing one.
    const Case cases[] = {
        {{}, Action::LeaveAsIs},
        {bounds, Action::Bounds},
        {without("Top", {{"WindowState", "2"}}), Action::StateOnly},
        {without("Left", {{"WindowState", "2"}}), Action::StateOnly},
        {without("Height", {{"WindowState", "1"}}), Action::StateOnly},
        {without("Width", {{"WindowState", "2"}}), Action::StateOnly},
        {without("Width"), Action::LeaveAsIs},
        {without("Top", {{"Top", "9999"}}), Action::LeaveAsIs},  // 9999 marks a missing bound
        {without("Top", {{"Top", "x"}, {"WindowState", "2"}}), Action::StateOnly},
        {without("Top", {{"Top", "-5"}, {"WindowState", "2"}}), Action::Bounds},
    };
    for (const Case& c : cases) {
        // The position is read through a lookup function that returns the fallback for an absent
        // key, so the table needs no ini file.
        const FormPosition stored =
            FormPosition::read([&](const QString& key, const QString& fallback) {
                auto value = c.stored.find(key);
                return value == c.stored.end() ? fallback : value->second;
            });
        EXPECT_EQ(RestorePlan::from(stored, true).action, c.action)
            << c.stored.size() << " values, state " << stored.windowState;
    }
}

class SettingsFilesTest : public ::testing::Test {
  protected:
    // Several tests write the same frmMain section, so what an earlier one stored is removed
    // before each test.
    void SetUp() override {
        testing::application();
        testing::installFolders(exe_.path());
        std::filesystem::remove_all(SettingsFolder().toStdString());
    }
    TempFolder exe_;
};

// Saves a normal window, then a maximised one under the same name, and restores both parts: the
// maximised state, and the bounds to return to when it ends.
TEST_F(SettingsFilesTest, MainWindowPositionRoundTripsAndMaximisedKeepsTheBounds) {
    {
        QMainWindow form;
        form.setObjectName("frmMain");
        form.setGeometry(40, 50, 420, 310);
        SaveFormPosition(form);
    }
    EXPECT_EQ(readFile((SettingsFolder() + "Settings.ini").toStdString()),
              "[frmMain]\nWindowState=0\nTop=50\nLeft=40\nHeight=310\nWidth=420\n");
    {
        QMainWindow form;
        form.setObjectName("frmMain");
        form.setWindowState(Qt::WindowMaximized);
        SaveFormPosition(form);  // only the state: the normal bounds of the earlier run stay
    }
    EXPECT_EQ(ReadSetting("frmMain", "Top"), "50");
    EXPECT_EQ(ReadSetting("frmMain", "WindowState"), "2");

    QMainWindow restored;
    restored.setObjectName("frmMain");
    RestoreFormPosition(restored, true);
    EXPECT_EQ(restored.size(), QSize(420, 310));
    EXPECT_EQ(restored.pos(), QPoint(40, 50));
    EXPECT_TRUE(restored.windowState() & Qt::WindowMaximized);

    // With false the position alone is taken from the settings; the form keeps its 200 by 100 and
    // is not maximised, though the file holds another size and state 2.
    QMainWindow placedOnly;
    placedOnly.setObjectName("frmMain");
    placedOnly.resize(200, 100);
    RestoreFormPosition(placedOnly, false);
    EXPECT_EQ(placedOnly.pos(), QPoint(40, 50));
    EXPECT_EQ(placedOnly.size(), QSize(200, 100));
    EXPECT_FALSE(placedOnly.windowState() & Qt::WindowMaximized);
}

// Top, Left and Width are stored but must not be applied by halves: the form stays at 7, 8 with
// 300 by 200, and state 2 still maximises it.
TEST_F(SettingsFilesTest, AMissingBoundLeavesTheDesignAndAppliesAMaximisedStateAlone) {
    ASSERT_TRUE(WriteSetting("frmMain", "WindowState", "2"));
    ASSERT_TRUE(WriteSetting("frmMain", "Top", "5"));
    ASSERT_TRUE(WriteSetting("frmMain", "Left", "5"));
    ASSERT_TRUE(WriteSetting("frmMain", "Width", "500"));  // no Height
    QMainWindow form;
    form.setObjectName("frmMain");
    form.setGeometry(7, 8, 300, 200);
    RestoreFormPosition(form, true);
    EXPECT_EQ(form.geometry(), QRect(7, 8, 300, 200));
    EXPECT_TRUE(form.windowState() & Qt::WindowMaximized);
}

TEST_F(SettingsFilesTest,
       APositionOffEveryScreenIsCentredOnThePrimaryOnePartlyOnItMovedInsideAndSavedSo) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_FALSE(QGuiApplication::primaryScreen()->geometry().isEmpty());
    struct Case {
        QPoint stored;
        bool kept;
    };
    // The cases are built from the full geometry of the screen, while windows are moved inside the
    // available part, which can be smaller. QRect::right() is the last column inside, so right() +
    // 1 is the first one off the screen.
    const QRect whole = QGuiApplication::primaryScreen()->geometry();
    // What decides is how much of the title strip can be seen. At -200 a window 300 wide shows 100
    // pixels of it and is kept; at right() - 50 it shows 51 and is centred. A top of -1 is already
    // too high.
    const Case cases[] = {
        {{30000, -30000}, false},
        {{-5000, 40}, false},
        {{40, whole.bottom() + 1}, false},
        {{whole.right() + 1, 0}, false},
        // Only a corner on the screen, or the title strip above it: nothing to take
        // hold of.
        {{whole.right() - 10, whole.bottom() - 10}, false},
        {{-290, whole.bottom() - 10}, false},
        {{-200, -100}, false},
        {{-200, -1}, false},
        {{whole.right() - 50, 40}, false},
        // Partly on the screen with the title strip to take hold of: moved inside it
        // (below); all on it: left where it was.
        {{-200, 0}, true},
        {{whole.right() - 100, whole.bottom() - 30}, true},
        {{40, 50}, true},
    };
    // The place expected for a window of 300 by 200 moved by the least needed. On a screen 1920
    // wide the largest left edge is 1919 + 1 - 300 = 1620, which fills columns 1620 to 1919.
    // std::clamp needs its lower limit not above the upper one, so the screen has to be at least
    // 300 by 200.
    const auto inside = [&](QPoint at) {
        return QPoint(std::clamp(at.x(), screen.left(), screen.right() + 1 - 300),
                      std::clamp(at.y(), screen.top(), screen.bottom() + 1 - 200));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.stored.x() << "," << c.stored.y());
        // The form already has the stored size, so both rounds must end at the same place whether
        // or not the size is restored.
        for (const bool withSize : {true, false}) {
            SCOPED_TRACE(withSize ? "with size" : "without size");
            ASSERT_TRUE(WriteSetting("frmMain", "WindowState", "0"));
            ASSERT_TRUE(WriteSetting("frmMain", "Left", QString::number(c.stored.x())));
            ASSERT_TRUE(WriteSetting("frmMain", "Top", QString::number(c.stored.y())));
            ASSERT_TRUE(WriteSetting("frmMain", "Width", "300"));
            ASSERT_TRUE(WriteSetting("frmMain", "Height", "200"));
            QMainWindow form;
            form.setObjectName("frmMain");
            form.resize(300, 200);
            RestoreFormPosition(form, withSize);
            EXPECT_EQ(form.size(), QSize(300, 200));
            if (c.kept) {
                EXPECT_EQ(form.pos(), inside(c.stored));
                continue;
            }
            EXPECT_EQ(QRect(form.pos(), form.size()).center(), screen.center());
            // What is saved next is where the window is now.
            SaveFormPosition(form);
            EXPECT_EQ(ReadSetting("frmMain", "Left"), QString::number(form.x()));
            EXPECT_EQ(ReadSetting("frmMain", "Top"), QString::number(form.y()));
        }
    }
}

// Works on plain rectangles and a list of screens. A window that is wholly shown stays, even
// across two screens. One whose title strip can be grasped is cut to that strip's screen and moved
// inside it, and one whose strip cannot is centred on the first screen.
TEST(ScreenPlacement, KeepsAWindowOnItsScreensOrMovesItInsideTheScreenOfItsTitleStrip) {
    const QRect primary(0, 0, 1920, 1040);  // a task bar below
    const QRect second(1920, -200, 1280, 1024);
    struct Case {
        const char* name;
        QRect stored;
        QRect placed;
    };
    // The window with its foot under the second screen reaches down to 1100, past that screen's
    // end at 824. It has 420 of its 800 pixels on the primary, so it goes there: 1920 - 800 = 1120
    // and 1040 - 600 = 440. The 10 by 10 corner is centred instead, at (1920 - 800) / 2 = 560 and
    // (1040 - 600) / 2 = 220. A size of zero becomes 1 by 1.
    const Case cases[] = {
        {"on the primary", {100, 80, 800, 600}, {100, 80, 800, 600}},
        {"on the second", {2000, -150, 800, 600}, {2000, -150, 800, 600}},
        {"across both, all of it shown", {1500, 100, 800, 600}, {1500, 100, 800, 600}},
        {"across both, its foot under the second", {1500, 500, 800, 600}, {1120, 440, 800, 600}},
        {"larger than its screen", {0, 0, 30000, 30000}, {0, 0, 1920, 1040}},
        {"larger than the second", {2000, -100, 30000, 30000}, {1920, -200, 1280, 1024}},
        {"a 10 by 10 corner", {1910, 1030, 800, 600}, {560, 220, 800, 600}},
        {"corner and too large", {1910, 1030, 30000, 30000}, {0, 0, 1920, 1040}},
        {"strip under the task bar", {100, 1020, 800, 600}, {560, 220, 800, 600}},
        {"strip above the second", {2000, -220, 800, 600}, {560, 220, 800, 600}},
        {"narrow window, all of its strip shown", {1850, 10, 60, 60}, {1850, 10, 60, 60}},
        {"no size", {100, 80, 0, 0}, {100, 80, 1, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScreenPlacement::place(c.stored, {primary, second}), c.placed) << c.name;
    }
    // With no screens there is nothing to fit to, and the stored rectangle comes back unchanged.
    EXPECT_EQ(ScreenPlacement::place(QRect(5, 5, 10, 10), {}), QRect(5, 5, 10, 10));
}

// Across and down are fitted separately: a window 1600 wide is cut to 1366 and moved to 0, while
// its top stays at 50. One that fits is only moved, as from 900 to 1366 - 1000 = 366.
TEST(ScreenPlacement, AWindowFromALargerScreenIsMovedInsideALaptopsAndCutWhereItDoesNotFit) {
    const QRect laptop(0, 0, 1366, 728);  // a panel below
    struct Case {
        const char* name;
        QRect stored;
        QRect placed;
    };
    const Case cases[] = {
        {"its right part off", {900, 100, 1000, 600}, {366, 100, 1000, 600}},
        {"its foot off", {100, 400, 800, 600}, {100, 128, 800, 600}},
        {"both", {1200, 600, 600, 300}, {766, 428, 600, 300}},
        {"wider than the screen", {300, 50, 1600, 500}, {0, 50, 1366, 500}},
        {"larger than the screen", {300, 50, 1600, 1000}, {0, 0, 1366, 728}},
        {"inside, at its edges", {766, 428, 600, 300}, {766, 428, 600, 300}},
    };
    for (const Case& c : cases) {
        const QRect placed = ScreenPlacement::place(c.stored, {laptop});
        EXPECT_EQ(placed, c.placed) << c.name;
        // Guards the table itself as well: an expected rectangle that reached off the screen would
        // fail here.
        EXPECT_TRUE(laptop.contains(placed)) << c.name;
    }
}

// The cut size replaces the stored 30000 at the next save, so the settings follow the window as it
// really stands.
TEST_F(SettingsFilesTest, AStoredHugeSizeIsCutToTheScreenAndSavedSo) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_TRUE(WriteSetting("frmMain", "WindowState", "0"));
    ASSERT_TRUE(WriteSetting("frmMain", "Left", QString::number(screen.left())));
    ASSERT_TRUE(WriteSetting("frmMain", "Top", QString::number(screen.top())));
    ASSERT_TRUE(WriteSetting("frmMain", "Width", "30000"));
    ASSERT_TRUE(WriteSetting("frmMain", "Height", "30000"));
    QMainWindow form;
    form.setObjectName("frmMain");
    RestoreFormPosition(form, true);
    EXPECT_EQ(QRect(form.pos(), form.size()), screen);
    SaveFormPosition(form);
    EXPECT_EQ(ReadSetting("frmMain", "Width"), QString::number(screen.width()));
    EXPECT_EQ(ReadSetting("frmMain", "Height"), QString::number(screen.height()));
}

// Temporary settings have a file of their own, so a value written there is not found among the
// lasting ones, and deleting them affects both sections used here, frmMicSettings and
// TfrmMicSettings.
TEST_F(SettingsFilesTest, TempSettingsAreGoneAtTheNextStart) {
    QWidget dialog;
    dialog.setObjectName("frmMicSettings");
    dialog.setGeometry(11, 12, 200, 100);
    SaveFormTempPosition(dialog);
    ASSERT_TRUE(WriteTempSetting("TfrmMicSettings", "ActivePageButton", "2"));
    EXPECT_EQ(ReadTempSetting("frmMicSettings", "Left", "9999"), "11");
    EXPECT_EQ(ReadSetting("frmMicSettings", "Left", "9999"), "9999");  // the other file

    DeleteTempSettings();
    EXPECT_EQ(ReadTempSetting("TfrmMicSettings", "ActivePageButton", "0"), "0");
    QWidget reopened;
    reopened.setObjectName("frmMicSettings");
    reopened.setGeometry(1, 2, 30, 40);
    // No bounds are left to read, so the geometry set just above has to survive the call.
    RestoreFormTempPosition(reopened, false);
    EXPECT_EQ(reopened.geometry(), QRect(1, 2, 30, 40));
}

TEST_F(SettingsFilesTest, AFailedWriteIsLoggedNotLost) {
    // The settings folder is a file: nothing can be written below it.
    const std::filesystem::path settings = SettingsFolder().chopped(1).toStdString();
    std::filesystem::create_directories(settings.parent_path());
    writeFile(settings, "x");
    // Cleared first so that the one line counted below comes from this failed write.
    ErrorLog::instance().clear();
    EXPECT_FALSE(WriteSetting("frmMain", "Top", "1"));
    ASSERT_EQ(ErrorLog::instance().lines().size(), 1);
    EXPECT_TRUE(ErrorLog::instance().lines().front().startsWith("Settings not saved: "));
    ErrorLog::instance().clear();
    // Later writes need a folder of this name, so the file must not stay behind.
    std::filesystem::remove(settings);
}

// The folders are given with and without a final separator, and the results have exactly one, so
// callers can append a file name directly. The first folder added is in lower case under the data
// folder but has a capital under Documents; on a file system that tells case apart the two names
// differ.
TEST(ProgramFolders, EveryFolderEndsWithASeparator) {
    const ProgramFolders folders("/opt/vantorel/bin", "/home/u/.local/share/", "/home/u/Documents");
    EXPECT_EQ(folders.exeFolder(), "/opt/vantorel/bin/");
    EXPECT_EQ(folders.databaseFolder(), "/opt/vantorel/bin/Database/");
    EXPECT_EQ(folders.firmwareFolder(), "/opt/vantorel/bin/Firmware/");
    EXPECT_EQ(folders.helpFolder(), "/opt/vantorel/bin/Doc/");
    EXPECT_EQ(folders.settingsFolder(), "/home/u/.local/share/vantorel/Orvanta/1.0/");
    EXPECT_EQ(folders.dataFolder(), "/home/u/.local/share/vantorel/Orvanta/1.0/Data/");
    EXPECT_EQ(folders.dataTempFolder(), "/home/u/.local/share/vantorel/Orvanta/1.0/Data/Temp/");
    EXPECT_EQ(folders.documentFolder(), "/home/u/Documents/Vantorel/Orvanta/");

    // The running program's folder and the XDG data folder of the environment.
    const ProgramFolders running = ProgramFolders::fromEnvironment();
    // On Linux /proc/self/exe is a link to the running program; parent_path drops the separator,
    // so it is added again.
    EXPECT_EQ(running.exeFolder().toStdString(),
              std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/");
    // What comes before this ending depends on the environment of the test run and is not checked.
    EXPECT_TRUE(running.settingsFolder().endsWith("/vantorel/Orvanta/1.0/"));
}

// Reading works without the key and gives defaults: false, "en" and an empty path. Writing differs
// by value: writeFirstRun needs the key to be there, while writeHelpLanguage makes it.
TEST(ProgramRegistry, ValuesAndTheirDefaults) {
    TempFolder store;
    platform::Registry registry(store.path());
    ProgramRegistry values(registry);
    EXPECT_FALSE(values.readFirstRun());
    values.writeFirstRun(false);  // no key yet: nothing is written
    EXPECT_NE(registry.openKey(platform::RegHive::CurrentUser, ProgramRegistry::kKey),
              platform::RegResult::Success);
    EXPECT_EQ(values.readHelpLanguage(), "en");
    EXPECT_EQ(values.ReadLastDataPath(), "");

    values.writeHelpLanguage("zh");  // creates the key
    EXPECT_EQ(values.readHelpLanguage(), "zh");
    // Set through the registry itself, so that the later writeFirstRun(false) has a true value to
    // change now that the key exists.
    registry.writeDword(platform::RegHive::CurrentUser, ProgramRegistry::kKey, "FirstRun", 1);
    EXPECT_TRUE(values.readFirstRun());
    values.writeFirstRun(false);
    EXPECT_FALSE(values.readFirstRun());
}

// The path is looked for under the current key first and under the older one when that gives
// nothing. Writing goes to the current key, which is why the old path is still found after an
// empty one is written.
TEST(ProgramRegistry, LastDataPathFallsBackToTheOlderKey) {
    TempFolder store;
    platform::Registry registry(store.path());
    ProgramRegistry values(registry);
    registry.writeString(platform::RegHive::CurrentUser, ProgramRegistry::kOlderKey, "LastDataPath",
                         "/old/Data/");
    EXPECT_EQ(values.ReadLastDataPath(), "/old/Data/");
    values.WriteLastDataPath("");
    EXPECT_EQ(values.ReadLastDataPath(), "/old/Data/");  // empty under the key: the older one
    values.WriteLastDataPath("/new/Data/");
    EXPECT_EQ(values.ReadLastDataPath(), "/new/Data/");
}

// Hidden files, folders, links and files that may not be written are passed over, both in listing
// and in deleting. The list is sorted without regard to case, so "b.v2.dat" comes before "External
// Devices.dat".
TEST(FolderFiles, ListsAndDeletesPlainFilesOnly) {
    TempFolder folder;
    const auto& f = folder.path();
    for (const char* name : {"External Devices.dat", "External Devices.IDX", "README", "b.v2.dat",
                             ".hidden.dat", "locked.dat"}) {
        writeFile(f / name, "x");
    }
    std::filesystem::create_directory(f / "Sub.dat");
    std::filesystem::permissions(f / "locked.dat", std::filesystem::perms::owner_read);
    std::filesystem::create_symlink(f / "README", f / "link.dat");

    const bool root = ::geteuid() == 0;  // root may write any file: "locked" is plain then
    QStringList all = {"b.v2.dat", "External Devices.dat", "External Devices.IDX"};
    if (root) all.append("locked.dat");
    all.append("README");
    EXPECT_EQ(ListFolderFiles(path(f)), all);
    // The pattern ignores case, and true takes off the last extension only: "b.v2.dat" becomes
    // "b.v2". A name without one, such as README below, stays whole.
    EXPECT_EQ(ListFolderFiles(path(f), "*.DAT", true),
              root ? QStringList({"b.v2", "External Devices", "locked"})
                   : QStringList({"b.v2", "External Devices"}));
    EXPECT_EQ(ListFolderFiles(path(f), "READ*", true), QStringList({"README"}));
    EXPECT_EQ(ListFolderFiles(path(f / "none")), QStringList());

    DeleteFolderFiles(path(f));
    EXPECT_TRUE(std::filesystem::exists(f / ".hidden.dat"));
    EXPECT_TRUE(std::filesystem::is_directory(f / "Sub.dat"));
    // The link is asked about itself, since exists() would follow it to README, which has just
    // been deleted, and say false.
    EXPECT_TRUE(std::filesystem::is_symlink(f / "link.dat"));
    EXPECT_FALSE(std::filesystem::exists(f / "README"));
    // Linux lets a read-only file be removed from a folder that can be written to, so this file
    // stays because DeleteFolderFiles passes it over, not because the system refuses.
    EXPECT_EQ(std::filesystem::exists(f / "locked.dat"), !root);
    DeleteFolderFiles(path(f / "none"));  // nothing to do, no error
}

}  // namespace
}  // namespace shell
