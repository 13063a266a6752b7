/*
 * Drives the main window through its widgets and actions and checks what a user would find: menus,
 * pictures, boxes, pages, settings files and the state of the open unit. The first fixture puts
 * the window in a temporary install folder and records boxes as text; files, tables and registry
 * values are laid out before the window is made or shown, because creation and the first show act
 * on them. The second fixture adds an in-process server, scripted links and a manual clock. There
 * units mostly come online by a click in the list, and closing an online one needs that clock
 * moved on.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "platform/clock/ManualClock.h"
#include "platform/registry/Registry.h"
#include "platform/tests/TempFolder.h"
#include "program/client/QtExecutor.h"
#include "program/client/ServerError.h"
#include "program/data/TdmMain.h"
#include "program/data/tests/DataTestSupport.h"
#include "program/dialogs/shared/DialogLauncher.h"
#include "program/dialogs/telephone/DialerLogic.h"
#include "program/dialogs/telephone/DialerMovieView.h"
#include "program/dialogs/telephone/TfrmDialer.h"
#include "program/main/ConnectionList.h"
#include "program/main/DeviceToolBox.h"
#include "program/main/PresetCommands.h"
#include "program/main/TfrmMain.h"
#include "program/main/TfrmNetworkFind.h"
#include "program/main/TfrmNewUnit.h"
#include "program/main/UnitLifeCycle.h"
#include "program/shell/ErrorLog.h"
#include "program/shell/EventWait.h"
#include "program/shell/HeadlessMessagePresenter.h"
#include "program/shell/PictureButton.h"
#include "program/shell/ProgramFolders.h"
#include "program/shell/ProgramRegistry.h"
#include "program/shell/SettingsFiles.h"
#include "program/shell/SystemMovieView.h"
#include "program/shell/TANDUMessages.h"
#include "program/shell/TDLLRes.h"
#include "program/shell/TfrmMessageLog.h"
#include "program/shell/TfrmMessages.h"
#include "program/shell/tests/ScriptedFileChooser.h"
#include "program/shell/tests/ShellTestSupport.h"
#include "program/testing/GuiTestSupport.h"
#include "program/testing/InProcessServer.h"

namespace shell {
namespace {

namespace fs = std::filesystem;
using platform::testing::readFile;
using platform::testing::TempFolder;
using platform::testing::writeFile;
using testing_support::InProcessServer;
using testing_support::ScriptedLink;

// Shows the window and lets its first show, which runs once the window is up, end.
void ShowStarted(TfrmMain& window) {
    // The wait has no time limit of its own and ends when firstShown() turns true. For a window
    // that has been shown before, the condition already holds, so a second call shows the window
    // without waiting for start-up work.
    window.show();
    ASSERT_TRUE(WaitWithMessagesUntil(platform::Clock::TimePoint::max(),
                                      [&] { return window.firstShown(); }));
}

// A window in an install folder of its own, with the built resource library, a fresh
// settings store and the boxes it shows recorded as "caption: text".
class MainWindowTest : public ::testing::Test {
  protected:
    // The run's folders are set up before the settings store is opened and before a test makes its
    // window. The presenter is handed over to the program; presenter_ is a borrowed pointer for
    // scripting answers and may be used only while that presenter stays installed.
    MainWindowTest() {
        testing::installFreshRun(exe_.path());
        store_.emplace();
        auto presenter = std::make_unique<HeadlessMessagePresenter>(
            [this](const QString& line) { boxes_.append(line); });
        presenter_ = presenter.get();
        installMessagePresenter(std::move(presenter));
    }
    // The window goes first, while the data module and the presenter are still installed for
    // whatever its destruction needs. Both are then taken out, so the next test does not meet
    // objects of this one.
    ~MainWindowTest() override {
        window_.reset();
        data::TdmMain::install(nullptr);
        installMessagePresenter(nullptr);
    }

    // The file name carries the language: the default is the English file, and a test for Chinese
    // passes "Orvanta-zh.html". Without such a file the first show brings a warning box, which
    // would upset tests that expect no boxes.
    void installHelpFile(const char* name = "Orvanta-en.html") {
        fs::create_directories(exe_.path() / "Doc");
        writeFile((exe_.path() / "Doc" / name).string(), "<html></html>");
    }
    // The factory database installed and opened, as a first start finds it.
    void installFactoryDatabase() {
        // FACTORY_FOLDER is set by the build. The tables must be copied before the window's first
        // show, which opens them through the installed data module. The module takes the data
        // folder first and the factory folder second.
        fs::copy(FACTORY_FOLDER, exe_.path() / "Database");
        data::TdmMain::install(std::make_unique<data::TdmMain>(DataFolder().toStdString(),
                                                               DatabaseFolder().toStdString()));
    }
    // The factory tables and the data module over the user's tables already in the
    // data folder; the user's device table, for a lock on it.
    fs::path installDatabaseOverUserTables() {
        // Call InstallUserTables() before this, as the start has to find the user's tables already
        // there. The returned path is what a TableLockHolder takes to play the other process.
        fs::copy(FACTORY_FOLDER, exe_.path() / "Database");
        data::TdmMain::install(std::make_unique<data::TdmMain>(DataFolder().toStdString(),
                                                               DatabaseFolder().toStdString()));
        return fs::path(DataFolder().toStdString()) / "External Devices.db";
    }
    // Without an argument the window has no server objects, which is enough for menus, pages and
    // the work of the first show. A second call builds the new window before the old one is
    // destroyed and makes earlier references invalid.
    TfrmMain& makeWindow(TfrmMain::ServerObjects server = {}) {
        window_ = std::make_unique<TfrmMain>(log_, std::move(server));
        return *window_;
    }
    // Separators become "-", so one list comparison covers the commands, their order and their
    // grouping.
    static QStringList captions(const QList<QAction*>& actions) {
        QStringList texts;
        for (const QAction* each : actions) {
            texts.append(each->isSeparator() ? QStringLiteral("-") : each->text());
        }
        return texts;
    }

    // Declared first and therefore destroyed last: the folder is still there while the members
    // that may use files in it go.
    TempFolder exe_;
    ErrorLog log_;
    QStringList boxes_;
    HeadlessMessagePresenter* presenter_ = nullptr;
    std::optional<platform::Registry> store_;
    std::unique_ptr<TfrmMain> window_;
};

TEST_F(MainWindowTest, CreationSizesTheWindowLoadsItsImagesAndStartsAFreshRun) {
    installHelpFile();
    writeFile(TempSettingsFilePath().toStdString(), "[frmMicSettings]\nTop=5\n");  // the last run's
    // Removed so that finding the folder later proves that creating the window made it.
    fs::remove_all(DocumentFolder().toStdString());
    TfrmMain& window = makeWindow();

    EXPECT_EQ(window.size(), QSize(978, 730));
    // The document dialogs' first folder is there to open.
    EXPECT_TRUE(fs::is_directory(DocumentFolder().toStdString()));
    EXPECT_EQ(window.windowTitle(), "Orvanta");
    EXPECT_FALSE(fs::exists(TempSettingsFilePath().toStdString()));
    EXPECT_TRUE(window.helpAvailable());
    EXPECT_EQ(window.helpFile(), "Orvanta-en.html");
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join('\n').toStdString();
    EXPECT_EQ(window.viewMode(), 0);
    EXPECT_FALSE(window.firstShown());

    // Both unit types are enabled by the built library: each image is its own bitmap,
    // and the last one is the sign of a unit type the program does not support.
    const unsigned bitmaps[] = {219, 220, 221, 222, 217, 218, 227, 216, 224, 225, 228, 226, 240};
    // The position is the image index that list entries carry, so the order matters as much as the
    // pictures. Index 6, for example, is bitmap 227, the picture a listed Q45 shows, and index 12
    // is bitmap 240, the sign for an unsupported type.
    ASSERT_EQ(window.connectionImages().size(), 13);
    for (int index = 0; index < 13; ++index) {
        SCOPED_TRACE(index);
        const QImage expected = TDLLRes::instance().LoadBitmap(bitmaps[index]).toImage();
        ASSERT_FALSE(expected.isNull());
        // Asked for at the bitmap's own size, so that no scaling blurs the comparison.
        EXPECT_EQ(window.connectionImages()[index].pixmap(expected.size()).toImage(), expected);
    }
}

TEST_F(MainWindowTest, TheToolBarAndTheToolBoxShowTheirPictures) {
    installHelpFile();
    installFactoryDatabase();
    TfrmMain& window = makeWindow();
    ShowStarted(window);
    const TDLLRes& resources = TDLLRes::instance();
    // QImage compares unequal when the pixel formats differ, even if the pictures look alike.
    // Bringing both sides to one format leaves just the pixels to decide.
    const auto image = [](const QPixmap& pixmap) {
        return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };

    // Each button: its own square of the normal, hot and disabled strips.
    const QPixmap normal = resources.LoadBitmap(169);
    const QPixmap hot = resources.LoadBitmap(168);
    const QPixmap disabled = resources.LoadBitmap(167);
    // The cells are square and stand side by side, so the height of the strip is also the width of
    // one cell. The check after the loop ties this to the number of buttons: the strip is exactly
    // eleven cells wide.
    const int size = normal.height();
    ASSERT_GT(size, 0);
    int index = 0;
    int firstButtonLeft = -1;
    for (QAction* each : window.toolBar()->actions()) {
        // Separators have no cell in the strips, so index counts buttons and not actions. "Network
        // Find..." is the fifth action, after a separator, and takes the cell with index 3, which
        // starts at 3 * size.
        if (each->isSeparator()) continue;
        SCOPED_TRACE(each->text().toStdString());
        const QRect cell(index++ * size, 0, size, size);
        ASSERT_FALSE(each->icon().isNull());
        EXPECT_EQ(image(each->icon().pixmap(size, QIcon::Normal)), image(normal.copy(cell)));
        EXPECT_EQ(image(each->icon().pixmap(size, QIcon::Active)), image(hot.copy(cell)));
        EXPECT_EQ(image(each->icon().pixmap(size, QIcon::Disabled)), image(disabled.copy(cell)));
        auto* button = qobject_cast<QToolButton*>(window.toolBar()->widgetForAction(each));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
        // The first button met is the leftmost one; its left edge is compared with the emblem's
        // width below.
        if (firstButtonLeft < 0) firstButtonLeft = button->geometry().left();
    }
    EXPECT_EQ(index, 11);
    EXPECT_EQ(normal.width(), 11 * size);
    // The emblem at the bar's left, the buttons right of it, the band behind them.
    const QPixmap emblem = resources.LoadBitmap(156);
    EXPECT_GE(firstButtonLeft, emblem.width());
    const QImage bar = window.toolBar()->grab().toImage();
    // Column 3 lies within the emblem, left of the first button. The second sample, two pixels
    // from the right edge, is taken where the bare band shows.
    EXPECT_EQ(bar.pixelColor(3, bar.height() / 2), emblem.toImage().pixelColor(3, 20));
    // Scaled to the height of the bar before sampling, so that half the bar's height means the
    // same row of the band on both sides.
    const QImage band = resources.LoadBitmap(166).scaled(64, bar.height()).toImage();
    EXPECT_EQ(bar.pixelColor(bar.width() - 2, bar.height() / 2),
              band.pixelColor(2, bar.height() / 2));

    // Each tool box node: the picture of its type, the push-to-talk microphones of unit
    // type 13 (type 6) included, and no two types alike.
    DeviceToolBox& box = *window.deviceToolBox();
    for (const int unitType : {2, 13}) {
        SCOPED_TRACE(unitType);
        box.Refresh(unitType);
        ASSERT_GT(box.topLevelItemCount(), 4);
        // Collects the picture indexes met on the type nodes and on the first device below them.
        // Its size is the number of different pictures in the tree: six for unit type 13, which
        // has the push-to-talk microphones, and five for unit type 2.
        std::set<int> types;
        for (int row = 0; row < box.topLevelItemCount(); ++row) {
            QTreeWidgetItem* typeNode = box.topLevelItem(row);
            ASSERT_GT(typeNode->childCount(), 0) << typeNode->text(0).toStdString();
            for (QTreeWidgetItem* node : {typeNode, typeNode->child(0)}) {
                // The index stored on the node picks the entry of kImageBitmaps that the node's
                // icon is checked against. The range check comes first, because the index is used
                // on that array right after.
                const int imageIndex = node->data(0, DeviceToolBox::kImageIndexRole).toInt();
                ASSERT_GE(imageIndex, 0);
                ASSERT_LT(imageIndex, 6);
                types.insert(imageIndex);
                ASSERT_FALSE(node->icon(0).isNull()) << node->text(0).toStdString();
                EXPECT_EQ(image(node->icon(0).pixmap(16)),
                          image(resources.LoadBitmap(DeviceToolBox::kImageBitmaps[imageIndex])));
            }
        }
        EXPECT_EQ(types.size(), unitType == 13 ? 6u : 5u);
    }
    // Starting b after a compares a pair once and leaves out a picture with itself; six pictures
    // make 15 comparisons. Two equal pictures would let the icon checks above pass with the wrong
    // type.
    for (std::size_t a = 0; a < std::size(DeviceToolBox::kImageBitmaps); ++a) {
        for (std::size_t b = a + 1; b < std::size(DeviceToolBox::kImageBitmaps); ++b) {
            EXPECT_NE(image(resources.LoadBitmap(DeviceToolBox::kImageBitmaps[a])),
                      image(resources.LoadBitmap(DeviceToolBox::kImageBitmaps[b])))
                << a << " " << b;
        }
    }
}

TEST_F(MainWindowTest, WithoutTheHelpFileTheWindowWarnsAndHelpOpensNothing) {
    TfrmMain& window = makeWindow();
    // The warning waits for the window to be up.
    EXPECT_TRUE(boxes_.isEmpty());
    ShowStarted(window);
    EXPECT_EQ(boxes_, QStringList({"Warning: Html Help is Not Installed!"}));
    EXPECT_FALSE(window.helpAvailable());
    bool opened = false;
    // Takes the place of the real opener, so a call would be noticed here and no browser would
    // start during the test.
    window.setUrlOpener([&](const QUrl&) { return opened = true; });
    window.action(TfrmMain::kHelp)->trigger();
    EXPECT_FALSE(opened);
}

TEST_F(MainWindowTest, HelpOpensTheFileOfTheLanguageChosen) {
    installHelpFile();
    TfrmMain& window = makeWindow();
    QList<QUrl> opened;
    window.setUrlOpener([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    const QString help = HelpFolder();
    window.action(TfrmMain::kHelp)->trigger();
    // Just the English file was installed, yet the next Help hands over the Chinese path. The path
    // follows the language chosen, which is also written to the registry at once, as the read
    // below shows.
    window.action(TfrmMain::kChinese)->trigger();
    EXPECT_EQ(ProgramRegistry(*store_).readHelpLanguage(), "zh");
    window.action(TfrmMain::kHelp)->trigger();
    window.action(TfrmMain::kEnglish)->trigger();
    EXPECT_EQ(ProgramRegistry(*store_).readHelpLanguage(), "en");
    window.action(TfrmMain::kHelp)->trigger();
    EXPECT_EQ(opened, QList<QUrl>({QUrl::fromLocalFile(help + "Orvanta-en.html"),
                                   QUrl::fromLocalFile(help + "Orvanta-zh.html"),
                                   QUrl::fromLocalFile(help + "Orvanta-en.html")}));
}

TEST_F(MainWindowTest, AStoredChineseLanguageChoosesItsFileAndIsMarkedWhenTheMenuOpens) {
    installHelpFile("Orvanta-zh.html");
    ProgramRegistry(*store_).writeHelpLanguage("zh");
    TfrmMain& window = makeWindow();
    EXPECT_EQ(window.helpFile(), "Orvanta-zh.html");
    EXPECT_TRUE(window.helpAvailable());
    EXPECT_TRUE(window.action(TfrmMain::kEnglish)->isChecked());  // ticked at start
    // The marks are brought up to date when the menu is about to open, not when the window is
    // created. Emitting the signal does what opening the menu would do.
    Q_EMIT window.helpLanguageMenu()->aboutToShow();
    EXPECT_TRUE(window.action(TfrmMain::kChinese)->isChecked());
    EXPECT_FALSE(window.action(TfrmMain::kEnglish)->isChecked());
}

TEST_F(MainWindowTest, MenusToolBarAndPopupCarryEveryCommandInOrder) {
    installHelpFile();
    TfrmMain& window = makeWindow();
    QStringList menus;
    QStringList hidden;
    for (QAction* entry : window.menuBar()->actions()) {
        menus.append(entry->text());
        // A hidden menu keeps its place among the menu bar's actions, so the order check above
        // covers it as well. Visibility is therefore collected in a list of its own.
        if (!entry->isVisible()) hidden.append(entry->text());
    }
    EXPECT_EQ(menus, QStringList({"File", "Configuration Preset", "Tools", "View", "Help"}));
    EXPECT_EQ(hidden, QStringList({"Configuration Preset", "View"}));

    const std::pair<const char*, QStringList> contents[] = {
        {"File",
         {"New File...", "Open File...", "Save File", "Save File As...", "-", "Import File...", "-",
          "Exit"}},
        {"Configuration Preset",
         {"Save Current Configuration As Preset...", "Run Preset 1", "Run Preset 2", "Run Preset 3",
          "Run Preset 4"}},
        {"Tools",
         {"Network Find...", "Phonebook Edit...", "Regional Settings...", "-", "Event Log...",
          "System Checks...", "Firmware Loader...", "Edit Device List...",
          "Orvanta Duvuz Updater"}},
        {"View", {"Device Tool Box", "Tool Bar"}},
        {"Help", {"Help", "About", "-", "Help Language"}},
    };
    for (const auto& [title, expected] : contents) {
        SCOPED_TRACE(title);
        QMenu* menu = nullptr;
        for (QAction* entry : window.menuBar()->actions()) {
            // A title that is not in the bar leaves menu null, and the assertion below then stops
            // the test before the menu is used.
            if (entry->text() == title) menu = entry->menu();
        }
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(captions(menu->actions()), expected);
    }
    EXPECT_EQ(captions(window.helpLanguageMenu()->actions()), QStringList({"English", "Chinese"}));
    EXPECT_TRUE(window.action(TfrmMain::kEnglish)->isChecked());
    EXPECT_FALSE(window.action(TfrmMain::kChinese)->isChecked());
    EXPECT_EQ(window.action(TfrmMain::kHelp)->iconText(), "ZOL Help");
    EXPECT_EQ(window.action(TfrmMain::kHelp)->shortcut(), QKeySequence(Qt::Key_F1));

    EXPECT_EQ(captions(window.toolBar()->actions()),
              QStringList({"New File...", "Open File...", "Save File", "-", "Network Find...",
                           "Phonebook Edit...", "Regional Settings...", "-", "Event Log...",
                           "System Checks...", "Firmware Loader...", "Orvanta Duvuz Updater", "-",
                           "Help"}));
    EXPECT_EQ(captions(window.systemViewPopup()->actions()),
              QStringList({"Clear Device", "Import File...", "Save File"}));

    // Disabled at start: the import, the event log and clearing a device.
    for (QAction* each : window.findChildren<QAction*>(Qt::FindDirectChildrenOnly)) {
        const bool disabledAtStart = each == window.action(TfrmMain::kImport) ||
                                     each == window.action(TfrmMain::kEventLog) ||
                                     each == window.action(TfrmMain::kClearDevice);
        EXPECT_EQ(each->isEnabled(), !disabledAtStart) << each->text().toStdString();
    }
}

TEST_F(MainWindowTest, TheFirstShowSelectsConnectionsSetsViewModeOneAndDisablesUnitCommands) {
    installHelpFile();
    TfrmMain& window = makeWindow();
    // Created with the Q47's system view, hidden until the first show.
    ASSERT_NE(window.movie(), nullptr);
    // Before the first show the window already holds a movie, with the number of the Q47 view;
    // which view it holds is no sign that a unit is open.
    EXPECT_EQ(window.movie()->movieId(), 214u);
    EXPECT_EQ(window.movie()->objectName(), "Flash");
    Q_EMIT window.viewMenu()->aboutToShow();
    EXPECT_FALSE(window.action(TfrmMain::kDeviceToolBox)->isEnabled());

    // Page, check mark and tool bar are set to the opposite of what the first show must leave. The
    // checks after it then prove that it sets them, rather than finding defaults that nobody
    // touched.
    window.selectLeftPage(TfrmMain::kDeviceToolboxPage);
    window.action(TfrmMain::kDeviceToolBox)->setChecked(true);
    window.toolBar()->hide();
    ShowStarted(window);

    EXPECT_TRUE(window.firstShown());
    EXPECT_EQ(window.leftPage(), TfrmMain::kConnectionsPage);
    EXPECT_TRUE(window.toolBar()->isVisible());
    EXPECT_FALSE(window.action(TfrmMain::kDeviceToolBox)->isChecked());
    EXPECT_EQ(window.viewMode(), 1);
    // View mode 1: the empty start of the view, shown, with the general help topic.
    EXPECT_TRUE(window.movie()->isVisible());
    EXPECT_FALSE(dynamic_cast<SystemMovieView&>(*window.movie()).showsUnit());
    EXPECT_EQ(window.helpContext(), 1);
    // The entry's state is worked out as the View menu opens, hence the signal before both looks:
    // disabled in view mode 0, enabled once the first show has set view mode 1.
    Q_EMIT window.viewMenu()->aboutToShow();
    EXPECT_TRUE(window.action(TfrmMain::kDeviceToolBox)->isEnabled());
    // These commands and the tool box page need an open unit and must be off after the first show.
    // The commands in the second list work without one and must stay on.
    for (const char* name :
         {TfrmMain::kDialer, TfrmMain::kFirmwareLoader, TfrmMain::kSystemChecks,
          TfrmMain::kPhonebookEdit, TfrmMain::kSave, TfrmMain::kSaveAs, TfrmMain::kRegionalSettings,
          TfrmMain::kEventLog, TfrmMain::kEditDeviceList, TfrmMain::kImport}) {
        EXPECT_FALSE(window.action(name)->isEnabled()) << name;
    }
    EXPECT_FALSE(window.pageButton(TfrmMain::kDeviceToolboxPage)->isEnabled());
    for (const char* name : {TfrmMain::kNewFile, TfrmMain::kOpen, TfrmMain::kNetworkFind,
                             TfrmMain::kErrorLog, TfrmMain::kUpdater, TfrmMain::kHelp}) {
        EXPECT_TRUE(window.action(name)->isEnabled()) << name;
    }

    // A second show is no first show.
    window.hide();
    // Chosen while the window is hidden. If the start-up work ran a second time, it would switch
    // back to the connections, as the first show did above.
    window.selectLeftPage(TfrmMain::kDeviceToolboxPage);
    ShowStarted(window);
    EXPECT_EQ(window.leftPage(), TfrmMain::kDeviceToolboxPage);
}

TEST_F(MainWindowTest, TheFirstShowOpensBothDeviceSchemas) {
    installHelpFile();
    installFactoryDatabase();
    TfrmMain& window = makeWindow();
    ShowStarted(window);
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join('\n').toStdString();
    for (const char* table :
         {"External Devices", "External Types", "ProExternalDevices", "ProExternalTypes"}) {
        // No user tables were laid out in this test, so files found here were made by the start.
        // They cover both device models, the plain tables and those whose names begin with "Pro".
        EXPECT_TRUE(fs::exists(fs::path(DataFolder().toStdString()) / (std::string(table) + ".db")))
            << table;
    }
    EXPECT_TRUE(data::TdmMain::current()->tblName().active());
    EXPECT_GT(data::TdmMain::current()->tblName().recordCount(), 0);
    EXPECT_TRUE(data::TdmMain::current()->tblProExternalDevices().active());
}

TEST_F(MainWindowTest, AFirstRunUpdatesTheDatabaseRecordsTheDataFolderAndClearsTheFlag) {
    installHelpFile();
    installFactoryDatabase();
    store_->createKey(platform::RegHive::CurrentUser, ProgramRegistry::kKey);
    store_->writeDword(platform::RegHive::CurrentUser, ProgramRegistry::kKey, "FirstRun", 1);
    // Settings left from before; the check below expects the first run to delete them.
    writeFile(SettingsFilePath().toStdString(), "[frmMain]\nTop=5\n");
    TfrmMain& window = makeWindow();
    ShowStarted(window);
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join('\n').toStdString();
    // The cleared flag, the recorded data folder and the deleted settings belong together: they
    // are the marks of a first run that went through. The failing first runs in the tests below
    // keep the flag.
    EXPECT_FALSE(ProgramRegistry(*store_).readFirstRun());
    EXPECT_EQ(ProgramRegistry(*store_).ReadLastDataPath(), DataFolder());
    EXPECT_FALSE(fs::exists(SettingsFilePath().toStdString()));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.viewMode(), 1);
}

TEST_F(MainWindowTest, AFirstRunWithoutFactoryTablesFailsAndClosesTheWindow) {
    installHelpFile();
    // The data module is installed, but its factory folder was not filled, so the update has no
    // tables to work from.
    data::TdmMain::install(std::make_unique<data::TdmMain>(DataFolder().toStdString(),
                                                           DatabaseFolder().toStdString()));
    store_->createKey(platform::RegHive::CurrentUser, ProgramRegistry::kKey);
    store_->writeDword(platform::RegHive::CurrentUser, ProgramRegistry::kKey, "FirstRun", 1);
    TfrmMain& window = makeWindow();
    bool closed = false;
    window.setOnClosed([&] { closed = true; });
    ShowStarted(window);
    EXPECT_EQ(boxes_, QStringList({"Error: Failed to update database"}));
    // ShowStarted() returns as soon as firstShown() is true, and the close may still be waiting in
    // the event queue then. It therefore gets a wait of its own.
    EXPECT_TRUE(WaitWithMessagesUntil(platform::Clock::TimePoint::max(), [&] { return closed; }));
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(ProgramRegistry(*store_).readFirstRun());  // the next start tries again
    EXPECT_EQ(window.viewMode(), 0);                       // the show went no further
}

// The user's tables of an earlier run in the data folder; the device table's rows.
std::vector<std::string> InstallUserTables() {
    // Copies the two tables of one device model; those of the other are left for the start to
    // make. The rows are read back before a lock is taken and are the reference for the later
    // check that a locked table was left alone.
    const fs::path data = DataFolder().toStdString();
    fs::create_directories(data);
    for (const char* table : {"External Devices.db", "External Types.db"}) {
        fs::copy_file(fs::path(FACTORY_FOLDER) / table, data / table);
    }
    return data::testing::DeviceRows(data / "External Devices.db", data::ExternalDeviceSet());
}

// What the data folder holds beside the tables and the engine's Temp folder.
QStringList DataFolderExtras() {
    QStringList extras;
    for (const auto& entry : fs::directory_iterator(DataFolder().toStdString())) {
        const std::string name = entry.path().filename().string();
        // The length test has to come first: for a name shorter than three characters the
        // subtraction would wrap around and substr() would throw. "External Types.db" is passed
        // over by its last three characters, while "External Types.db.bak" would be reported as an
        // extra.
        if (name == "Temp" || (name.size() > 3 && name.substr(name.size() - 3) == ".db")) continue;
        extras.append(QString::fromStdString(name));
    }
    return extras;
}

TEST_F(MainWindowTest, ATableLockedByAnotherProcessIsReportedAndLeftAsItIs) {
    installHelpFile();
    const std::vector<std::string> rows = InstallUserTables();
    const fs::path devices = installDatabaseOverUserTables();
    {
        // The lock is held for this block alone. The comparison after it reads the table once the
        // lock has been given up, and so sees what the start left on disk.
        data::testing::TableLockHolder lock(devices);
        ASSERT_TRUE(lock.locked());
        TfrmMain& window = makeWindow();
        ShowStarted(window);
        ASSERT_EQ(boxes_.size(), 1) << boxes_.join('\n').toStdString();
        EXPECT_TRUE(boxes_[0].startsWith("Error: The table \"External Devices\" ("));
        EXPECT_TRUE(boxes_[0].contains("is locked by another program and was left as it is"));
        EXPECT_FALSE(data::TdmMain::current()->tblName().active());
        // The other model's tables open all the same.
        EXPECT_TRUE(data::TdmMain::current()->tblProExternalDevices().active());
        // A locked table does not stop the start: the window reaches view mode 1 as usual. On a
        // first run the same lock makes the start fail, as a later test shows.
        EXPECT_EQ(window.viewMode(), 1);
        EXPECT_TRUE(DataFolderExtras().isEmpty()) << DataFolderExtras().join(' ').toStdString();
    }
    EXPECT_EQ(data::testing::DeviceRows(devices, data::ExternalDeviceSet()), rows);
}

TEST_F(MainWindowTest, AStartUpBoxComesOnceTheWindowIsUpAndTheMenusTakeClicksAfterIt) {
    InstallUserTables();
    const fs::path devices = installDatabaseOverUserTables();
    data::testing::TableLockHolder lock(devices);
    ASSERT_TRUE(lock.locked());
    // No help file either: two boxes at start, the help warning and the locked table.
    TfrmMain& window = makeWindow();
    EXPECT_TRUE(boxes_.isEmpty()) << "no box before the window is up";
    // From here boxes are real forms over the window and no longer land in boxes_. presenter_ and
    // its scripted answers are out of use for the rest of this test, so the boxes have to be
    // clicked away.
    auto owned =
        std::make_unique<FormMessagePresenter>([&window]() -> QWidget* { return &window; });
    FormMessagePresenter& presenter = *owned;
    installMessagePresenter(std::move(owned));

    struct BoxSeen {
        QString text;
        bool windowUp = false;
        bool boxOverTheWindow = false;
    };
    std::vector<BoxSeen> seen;
    // Answers each box as the user does, with a click on its OK button.
    std::function<void()> answer = [&] {
        // Looks for a box, answers it if there is one and arms itself again. A box holds up the
        // code that opened it until it is answered, so the answer has to come from a timer that
        // fires while the box is up.
        if (presenter.boxVisible()) {
            TfrmMessages& box = *presenter.form();
            QWindow* handle = window.windowHandle();
            // Recorded before the click, since the click ends the box. The window must be exposed,
            // which says more than being marked visible, and the middle of the box must lie inside
            // the window's frame.
            seen.push_back({box.textLabel()->text(),
                            handle != nullptr && handle->isVisible() && handle->isExposed(),
                            window.frameGeometry().contains(box.frameGeometry().center())});
            PictureButton* ok = box.shownButtons().front();
            QTest::mouseClick(ok, Qt::LeftButton);
        }
        // Looks again after 10 ms until two boxes have been recorded, then stops. The window is
        // the timer's context object, so a shot still pending is dropped if the window is
        // destroyed.
        if (seen.size() < 2) QTimer::singleShot(10, &window, answer);
    };
    // Armed before show(), so that a box which comes up early in the start still finds someone to
    // answer it.
    QTimer::singleShot(0, &window, answer);
    window.show();
    ASSERT_TRUE(WaitWithMessagesUntil(platform::Clock::TimePoint::max(), [&] {
        // Two recorded boxes are not enough to go on: the second must also have gone, or it would
        // block the menu click below.
        return window.firstShown() && seen.size() == 2 && !presenter.boxVisible();
    }));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, "Html Help is Not Installed!");
    EXPECT_TRUE(seen[1].text.contains("is locked by another program"))
        << seen[1].text.toStdString();
    for (const BoxSeen& box : seen) {
        EXPECT_TRUE(box.windowUp) << box.text.toStdString();
        EXPECT_TRUE(box.boxOverTheWindow) << box.text.toStdString();
    }
    EXPECT_EQ(window.viewMode(), 1);

    // The menu bar takes a click made at the window, as the user's is.
    QMenuBar* bar = window.menuBar();
    QMenu* file = nullptr;
    for (QAction* each : bar->actions()) {
        if (each->menu() != nullptr && file == nullptr) file = each->menu();
    }
    ASSERT_NE(file, nullptr);
    // The point is turned into window coordinates because the click goes to the native window.
    // From there it takes Qt's usual way to the widget, past the check for a modal box, which a
    // click sent straight to the menu bar would skip.
    const QPoint where = bar->mapTo(&window, bar->actionGeometry(file->menuAction()).center());
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, where);
    EXPECT_TRUE(
        WaitWithMessagesUntil(platform::Clock::current().deadlineAfter(std::chrono::seconds(10)),
                              [&] { return file->isVisible(); }));
    file->hide();
    // The presenter's callback hands out this window, so it is taken out before the fixture
    // destroys the window.
    installMessagePresenter(nullptr);
}

TEST_F(MainWindowTest, AFirstRunWithATableLockedElsewhereChangesNothingAndKeepsTheFlag) {
    installHelpFile();
    const std::vector<std::string> rows = InstallUserTables();
    const fs::path devices = installDatabaseOverUserTables();
    store_->createKey(platform::RegHive::CurrentUser, ProgramRegistry::kKey);
    store_->writeDword(platform::RegHive::CurrentUser, ProgramRegistry::kKey, "FirstRun", 1);
    {
        data::testing::TableLockHolder lock(devices);
        ASSERT_TRUE(lock.locked());
        TfrmMain& window = makeWindow();
        bool closed = false;
        window.setOnClosed([&] { closed = true; });
        ShowStarted(window);
        // Two boxes in a fixed order: first the cause, the locked table, then its result, the
        // failed update. The same lock on an ordinary start gives the first box alone.
        ASSERT_EQ(boxes_.size(), 2) << boxes_.join('\n').toStdString();
        EXPECT_TRUE(boxes_[0].startsWith("Error: The table \"External Devices\" ("));
        EXPECT_TRUE(boxes_[0].contains("is locked by another program and was left as it is"));
        EXPECT_EQ(boxes_[1], "Error: Failed to update database");
        // The error log has it too (the program's own log, which later tests start
        // without).
        EXPECT_TRUE(ErrorLog::instance().lines().contains(boxes_[0].mid(7)));
        ErrorLog::instance().clear();
        EXPECT_TRUE(
            WaitWithMessagesUntil(platform::Clock::TimePoint::max(), [&] { return closed; }));
        EXPECT_TRUE(ProgramRegistry(*store_).readFirstRun());  // the next start tries again
        // An empty path shows that the update stopped before the data folder was recorded, so the
        // next start finds the first run still to be done.
        EXPECT_TRUE(ProgramRegistry(*store_).ReadLastDataPath().isEmpty());
        EXPECT_TRUE(DataFolderExtras().isEmpty()) << DataFolderExtras().join(' ').toStdString();
    }
    EXPECT_EQ(data::testing::DeviceRows(devices, data::ExternalDeviceSet()), rows);
}

TEST_F(MainWindowTest, ActionStatesFollowWhatTheUnitDecides) {
    installHelpFile();
    TfrmMain& window = makeWindow();
    struct Case {
        MainActionStates states;
        bool importBefore;
        bool importAfter;
    };
    // The fourth value steers the import: 1 turns it on, 0 turns it off and -1 leaves it alone.
    // The first row goes from off to on and the second from on to off; the last two use -1 from
    // both starting states, so an import that was wrongly set either way would be caught.
    const Case cases[] = {
        {{true, true, true, 1, true, false}, false, true},
        {{true, false, false, 0, true, false}, true, false},
        {{false, false, false, -1, false, true}, true, true},  // unchanged
        {{false, false, false, -1, false, true}, false, false},
    };
    for (const Case& each : cases) {
        // Set before the states are applied, because with -1 the outcome depends on what was
        // there.
        window.action(TfrmMain::kImport)->setEnabled(each.importBefore);
        window.applyActions(each.states);
        EXPECT_EQ(window.action(TfrmMain::kDialer)->isEnabled(), each.states.dialer);
        EXPECT_EQ(window.action(TfrmMain::kFirmwareLoader)->isEnabled(),
                  each.states.firmwareLoader);
        EXPECT_EQ(window.action(TfrmMain::kSystemChecks)->isEnabled(), each.states.systemChecks);
        EXPECT_EQ(window.action(TfrmMain::kImport)->isEnabled(), each.importAfter);
        for (const char* name :
             {TfrmMain::kPhonebookEdit, TfrmMain::kSave, TfrmMain::kSaveAs,
              TfrmMain::kRegionalSettings, TfrmMain::kEventLog, TfrmMain::kEditDeviceList}) {
            EXPECT_EQ(window.action(name)->isEnabled(), each.states.unitCommands) << name;
        }
        EXPECT_EQ(window.pageButton(TfrmMain::kDeviceToolboxPage)->isEnabled(),
                  each.states.unitCommands);
    }

    // Without a unit the left bar leaves the tool box for the connections.
    window.selectLeftPage(TfrmMain::kDeviceToolboxPage);
    // The last value tells the left bar to leave the tool box page. With false the chosen page
    // stays; with true, two lines further down, it goes back to the connections.
    window.applyActions({false, false, false, -1, true, false});
    EXPECT_EQ(window.leftPage(), TfrmMain::kDeviceToolboxPage);
    window.applyActions({false, false, false, -1, false, true});
    EXPECT_EQ(window.leftPage(), TfrmMain::kConnectionsPage);
}

TEST_F(MainWindowTest, TheChosenPageButtonReadsWhiteTheOtherBlack) {
    installHelpFile();
    TfrmMain& window = makeWindow();
    ShowStarted(window);
    // Turns on the unit commands and with them the tool box page button. While that button is
    // disabled, click() would do nothing and the page could not change.
    window.applyActions({false, false, false, -1, true, false});
    auto captionColour = [&](int page) {
        return window.pageButton(page)->palette().color(QPalette::ButtonText);
    };
    // The caption is drawn in that colour: the button shows more white once chosen.
    auto whitePixels = [&](int page) {
        const QImage image = window.pageButton(page)->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Counts pixels of exactly white, so the blended edges of the letters are left
                // out. The number depends on the font and is therefore used just to compare the
                // same button before and after it is chosen.
                count += image.pixelColor(x, y) == QColor(Qt::white) ? 1 : 0;
            }
        }
        return count;
    };
    EXPECT_EQ(window.pageButton(0)->text(), "Connections");
    EXPECT_EQ(window.pageButton(1)->text(), "Device Toolbox");
    EXPECT_EQ(captionColour(0), QColor(Qt::white));
    EXPECT_EQ(captionColour(1), QColor(Qt::black));
    EXPECT_TRUE(window.pageButton(0)->isChecked());
    EXPECT_FALSE(window.pageButton(1)->isChecked());
    // Taken while the button's caption is still black; white pixels counted here belong to its
    // background or frame.
    const int whiteWhileBlack = whitePixels(1);
    window.pageButton(1)->click();
    EXPECT_EQ(window.leftPage(), TfrmMain::kDeviceToolboxPage);
    EXPECT_EQ(captionColour(0), QColor(Qt::black));
    EXPECT_EQ(captionColour(1), QColor(Qt::white));
    EXPECT_FALSE(window.pageButton(0)->isChecked());
    EXPECT_TRUE(window.pageButton(1)->isChecked());
    EXPECT_GT(whitePixels(1), whiteWhileBlack);
    window.pageButton(0)->click();
    EXPECT_EQ(window.leftPage(), TfrmMain::kConnectionsPage);
}

TEST_F(MainWindowTest, ThePresetMenuAndTheToolBoxCheckFollowTheUnit) {
    installHelpFile();
    TfrmMain& window = makeWindow();
    window.setPresetMenuVisible(true);
    EXPECT_TRUE(window.presetMenu()->menuAction()->isVisible());
    window.setPresetMenuVisible(false);
    EXPECT_FALSE(window.presetMenu()->menuAction()->isVisible());

    // trigger() turns the check mark on as a click in the menu would.
    // setDeviceToolBoxChecked(false) then takes it away from the program's side, without a click.
    window.action(TfrmMain::kDeviceToolBox)->trigger();
    EXPECT_TRUE(window.action(TfrmMain::kDeviceToolBox)->isChecked());
    window.setDeviceToolBoxChecked(false);
    EXPECT_FALSE(window.action(TfrmMain::kDeviceToolBox)->isChecked());
}

TEST_F(MainWindowTest, ExitClosesTheWindowAndSavesItsPosition) {
    installHelpFile();
    TfrmMain& window = makeWindow();
    bool closed = false;
    window.setOnClosed([&] { closed = true; });
    ShowStarted(window);
    window.action(TfrmMain::kExit)->trigger();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(window.isVisible());
    // The text searched for includes the section header, so the entry must come directly after
    // [frmMain] and a WindowState in another section would not do.
    EXPECT_NE(readFile(SettingsFilePath().toStdString()).find("[frmMain]\nWindowState=0\n"),
              std::string::npos);
}

TEST_F(MainWindowTest, CloseOtherWindowsLeavesOnlyTheMainWindowOpen) {
    installHelpFile();
    TfrmMain& window = makeWindow();
    // Lives on the stack although the window is its Qt parent. It is destroyed at the end of the
    // test, before the fixture lets the window go, and takes itself out of the parent's children,
    // so it is not deleted a second time.
    TfrmMessageLog messageLog(log_, &window);
    window.setMessageLog(&messageLog);
    ShowStarted(window);
    window.action(TfrmMain::kErrorLog)->trigger();
    EXPECT_TRUE(messageLog.isVisible());
    window.closeOtherWindows();
    EXPECT_FALSE(messageLog.isVisible());
    EXPECT_TRUE(window.isVisible());
}

TEST_F(MainWindowTest, ALineShowsTheErrorLogButtonAndClearHidesIt) {
    installHelpFile();
    TfrmMain& main = makeWindow();
    ErrorLog& log = log_;
    TfrmMessageLog window(log, &main);
    main.setMessageLog(&window);
    ShowStarted(main);
    EXPECT_FALSE(main.errorLogButton()->isVisible());

    log.addLine("Failed to close connection");
    log.addLine("%s %d %1 %n");  // logged as it stands
    EXPECT_TRUE(log.buttonVisible());
    EXPECT_TRUE(main.errorLogButton()->isVisible());
    // Two lines joined by a line break: the percent signs of the second come out unchanged because
    // the text is not used as a format.
    EXPECT_EQ(window.memo()->toPlainText(), "Failed to close connection\n%s %d %1 %n");

    main.errorLogButton()->click();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "Error Log");
    window.closeButton()->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(log.lines().size(), 2);  // closing keeps the lines

    main.errorLogButton()->click();
    // Unlike the close button, Clear also empties the log, and with no lines left the button in
    // the main window goes too.
    window.clearButton()->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(main.errorLogButton()->isVisible());
    EXPECT_TRUE(window.memo()->toPlainText().isEmpty());
    EXPECT_TRUE(log.lines().isEmpty());

    // A line after a clear starts a new log: the button comes back and the memo holds that line
    // alone.
    log.addLine("Remote Disconnect");
    EXPECT_TRUE(main.errorLogButton()->isVisible());
    EXPECT_EQ(window.memo()->toPlainText(), "Remote Disconnect");
}

// A log of successes alone (a finished firmware update) shows the button without a
// warning sign; an error brings the sign. The log opens at the start of its lines.
TEST_F(MainWindowTest, ASuccessShowsNoWarningAndTheLogOpensAtItsFirstColumn) {
    installHelpFile();
    TfrmMain& main = makeWindow();
    ErrorLog& log = log_;
    TfrmMessageLog window(log, &main);
    main.setMessageLog(&window);
    ShowStarted(main);
    // Drawn through a QIcon at 16 by 16, the same way shown() reads the button, so the two images
    // can be compared directly.
    const auto picture = [](unsigned number) {
        return QIcon(TDLLRes::instance().LoadBitmap(number)).pixmap(16, 16).toImage();
    };
    const auto shown = [&] { return main.errorLogButton()->icon().pixmap(16, 16).toImage(); };
    // If both signs looked alike, the comparisons below could not tell the right one from the
    // wrong one.
    ASSERT_NE(picture(242), picture(243));

    // The 200 letters make the line wider than the memo. Without that there would be nothing to
    // scroll, and a horizontal position of 0 would prove nothing.
    const QString file = QStringLiteral("/home/installer/firmware/") + QString(200, u'f') +
                         QStringLiteral("/Firmware.rb");
    log.addNote("Firmware updated from version 4.1.0.2 to version 4.2.0.17. Elasped Time 00:03");
    log.addNote("Firmware file " + file + "  14/03/2026 09:26");
    EXPECT_TRUE(main.errorLogButton()->isVisible());
    EXPECT_FALSE(log.holdsErrors());
    EXPECT_EQ(shown(), picture(243)) << "the information sign";

    main.errorLogButton()->click();
    ASSERT_TRUE(window.isVisible());
    // Lets posted layout and scroll work run first, so the position read next is the one a user
    // would be left with.
    QApplication::sendPostedEvents();
    EXPECT_EQ(window.memo()->horizontalScrollBar()->value(), 0);
    EXPECT_GT(window.memo()->horizontalScrollBar()->maximum(), 0) << "a line wider than the log";
    window.closeButton()->click();

    // One error among notes is enough to change the sign, and the sign stays a warning while that
    // line is in the log. After the clear below, a note shows the information sign again.
    log.addLine("Firmware upload Failed");
    EXPECT_TRUE(log.holdsErrors());
    EXPECT_EQ(shown(), picture(242)) << "the warning sign";
    main.errorLogButton()->click();
    QApplication::sendPostedEvents();
    EXPECT_EQ(window.memo()->horizontalScrollBar()->value(), 0);
    window.clearButton()->click();
    EXPECT_FALSE(log.holdsErrors());
    log.addNote("Firmware file " + file);
    EXPECT_EQ(shown(), picture(243));
}

// The window on the in-process server: its units are the server's own behind scripted
// links, listed by a scripted locator; the clock is manual.
class MainWindowOnServerTest : public MainWindowTest {
  protected:
    // With the help file in place the first show brings no warning, so tests can compare boxes_
    // with just the boxes they cause themselves.
    MainWindowOnServerTest() { installHelpFile(); }

    TfrmMain& makeServedWindow() {
        platform::com::ComPtr<platform::com::IDispatch> locator;
        platform::com::ComPtr<platform::com::IDispatch> clipBoard;
        client::check(server_.Create(TANDUServeLib::CLSID_TANDULocator, &locator));
        client::check(server_.Create(TANDUServeLib::CLSID_TANDUClipBoard, &clipBoard));
        // The window gets a locator, a clipboard and a function it calls to make a unit of a given
        // type. That function tells Q47 from the rest, which become a Q45, and stores the new
        // unit's scripted link in link_. After a switch to another unit, link_ therefore belongs
        // to the newer one.
        return makeWindow({TANDUServeLib::ITANDULocatorProxy(locator),
                           TANDUServeLib::ITANDUClipBoardProxy(clipBoard),
                           [this](TANDUServeLib::eObjectType type) {
                               const InProcessServer::Unit made = type == TANDUServeLib::ID_TANDUQ47
                                                                      ? server_.CreateQ47(false)
                                                                      : server_.CreateQ45(false);
                               link_ = made.link;
                               return MainWindowParts::Unit(made.object);
                           },
                           nullptr});
    }

    // Lists a Q45, shows the window and clicks the unit in its connection list.
    void goOnline(TfrmMain& window, TANDUServeLib::eObjectType type = TANDUServeLib::ID_TANDUQ45) {
        // Lists one unit under the name "Hall" whatever its type, then waits for exactly one
        // entry, so the list has to be empty before the call. A failed assertion leaves just this
        // helper; the calling test goes on.
        server_.Locator().List({"10.0.0.8:23", TANDUServeLib::CONN_TCP,
                                static_cast<std::uint32_t>(type), "Hall", false});
        ShowStarted(window);
        QListWidget* list = window.connectionList()->olstLocator();
        ASSERT_TRUE(runEventsUntil([&] { return list->count() == 1; }));
        // An item view receives its mouse events on the viewport, and visualItemRect() gives
        // viewport coordinates, so the click must be sent there and not to the list itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(0)).center());
        ASSERT_TRUE(runEventsUntil([&] { return window.lifeCycle().state() == UnitState::Online; }))
            << boxes_.join('\n').toStdString();
        // Lets the traffic of connecting come to rest before the test changes the unit, breaks its
        // link or closes it.
        EXPECT_TRUE(link_->Settle());
    }

    // Lists a Q45 "Hall" and a Q47 "Lobby" and shows the window.
    void listTwoUnits(TfrmMain& window) {
        server_.Locator().List({"10.0.0.8:23", TANDUServeLib::CONN_TCP,
                                static_cast<std::uint32_t>(TANDUServeLib::ID_TANDUQ45), "Hall",
                                false});
        server_.Locator().List({"10.0.0.9:23", TANDUServeLib::CONN_TCP,
                                static_cast<std::uint32_t>(TANDUServeLib::ID_TANDUQ47), "Lobby",
                                false});
        ShowStarted(window);
        QListWidget* list = window.connectionList()->olstLocator();
        // The entries reach the list through events, so both have to be waited for before a test
        // may click one.
        ASSERT_TRUE(runEventsUntil([&] { return list->count() == 2; }));
    }
    // Clicks the listed unit whose line holds `label` and waits until it shows online.
    void openListedUnit(TfrmMain& window, const QString& label) {
        QListWidget* list = window.connectionList()->olstLocator();
        const QList<QListWidgetItem*> found = list->findItems(label, Qt::MatchContains);
        // The label is matched as a part of the line's text, so it must fit one entry only; a
        // label that fits none or two fails here instead of opening the wrong unit.
        ASSERT_EQ(found.size(), 1) << label.toStdString();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(found.first()).center());
        ASSERT_TRUE(runEventsUntil([&] {
            // View mode 2 is the open unit's own view. Waiting for it together with the online
            // state makes sure that the view is in place when the test goes on to click in it.
            return window.lifeCycle().state() == UnitState::Online && window.viewMode() == 2;
        })) << boxes_.join('\n').toStdString();
        EXPECT_TRUE(link_->Settle());
    }

    // "Dialer..." on an online unit: the dialer docked in place of the view, or null.
    static dialogs::TfrmDialer* dockDialer(TfrmMain& window) {
        // The command works both ways: with a dialer docked it would bring back the unit's view.
        // Call this while the unit's view is shown.
        window.action(TfrmMain::kDialer)->trigger();
        return window.findChild<dialogs::TfrmDialer*>();
    }

    // Closes the window, answering "No" to the save question; waits run on the test clock.
    void closeWithoutSaving(TfrmMain& window) {
        presenter_->scriptAnswer(kBoxResultNo);
        // The waits run on the manual clock, which stands still by itself. The hook moves it 100
        // ms at a time while a wait is running; without that, the waits of going offline would not
        // reach their end.
        ScopedWaitHook hook([&] { clock_.advance(std::chrono::milliseconds(100)); });
        EXPECT_TRUE(window.close());
    }

    // Measures its ten seconds on the real steady clock, because the program's clock is manual in
    // this fixture. The condition is looked at before the time, so one that already holds gives
    // true without running events, and false means that the time ran out.
    static bool runEventsUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    // Order matters here: scopedClock_ puts clock_ in place and server_ is built on executor_, so
    // both come after what they use. Destruction runs the other way round and keeps this in order.
    platform::ManualClock clock_;
    platform::ScopedClock scopedClock_{clock_};
    client::QtExecutor executor_;
    InProcessServer server_{executor_.executor()};
    std::shared_ptr<ScriptedLink> link_;
};

// The window's own list shows a unit of a model the program cannot open with the
// library's error sign and says so in its tip; a supported unit has no tip.
TEST_F(MainWindowOnServerTest, AnUnsupportedUnitInTheWindowsListShowsTheSignAndTheTip) {
    TfrmMain& window = makeServedWindow();
    server_.Locator().List({"10.0.0.7:23", TANDUServeLib::CONN_TCP,
                            static_cast<std::uint32_t>(TANDUServeLib::ID_TANDUNimbra), "Booth",
                            false});
    server_.Locator().List({"10.0.0.8:23", TANDUServeLib::CONN_TCP,
                            static_cast<std::uint32_t>(TANDUServeLib::ID_TANDUQ45), "Hall", false});
    ShowStarted(window);
    QListWidget* list = window.connectionList()->olstLocator();
    ASSERT_TRUE(runEventsUntil([&] { return list->count() == 2; }));
    // Looks the entry up by its full name, because the test does not rely on the order in which
    // the two units are listed. A missing entry gives null, which is checked before use.
    const auto row = [&](const char* name) -> QListWidgetItem* {
        const QList<QListWidgetItem*> found =
            list->findItems(QString::fromLatin1(name), Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    };
    const QListWidgetItem* booth = row("Booth");
    const QListWidgetItem* hall = row("Hall");
    ASSERT_TRUE(booth != nullptr && hall != nullptr);
    // Draws the expected bitmap through a QIcon at the same size and in the same pixel format as
    // the entry's icon, so that just the picture itself can make a difference.
    const auto shown = [](const QListWidgetItem* item, unsigned picture) {
        const QSize size(16, 16);
        return item->icon().pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32) ==
               QIcon(TDLLRes::instance().LoadBitmap(picture))
                   .pixmap(size)
                   .toImage()
                   .convertToFormat(QImage::Format_ARGB32);
    };
    EXPECT_EQ(booth->toolTip(), "This unit type is not supported.");
    ASSERT_FALSE(booth->icon().isNull());
    EXPECT_TRUE(shown(booth, 240));
    EXPECT_TRUE(hall->toolTip().isEmpty());
    EXPECT_TRUE(shown(hall, 227));
    // Rules out the sign for the supported unit, which also shows that the comparison can tell the
    // two pictures apart.
    EXPECT_FALSE(shown(hall, 240));
}

TEST_F(MainWindowOnServerTest, ACloseQueryDuringARunningCloseIsRefusedAndTheFirstOneCloses) {
    TfrmMain& window = makeServedWindow();
    goOnline(window);
    bool closed = false;
    window.setOnClosed([&] { closed = true; });
    // Empty means that the second request was not made at all, which is a different failure from
    // one that was accepted.
    std::optional<bool> secondAccepted;
    int looks = 0;
    int disconnects = 0;
    ScopedWaitHook hook([&] {
        // A second close request while the first one shows "Going Offline".
        if (++looks == 5) {
            // Sent in the fifth round of the hook, after four advances and so 400 ms into the
            // waits on the test clock. The event is delivered straight away, inside the close that
            // is still running, and must come back refused.
            QCloseEvent second;
            QCoreApplication::sendEvent(&window, &second);
            secondAccepted = second.isAccepted();
        }
        if (link_ != nullptr) disconnects = link_->Disconnects();
        clock_.advance(std::chrono::milliseconds(100));
    });
    presenter_->scriptAnswer(kBoxResultNo);  // should the unit ask to be saved
    // A second answer, in case the second close request should ask as well.
    presenter_->scriptAnswer(kBoxResultNo);
    EXPECT_TRUE(window.close());
    ASSERT_TRUE(secondAccepted.has_value());
    EXPECT_FALSE(*secondAccepted);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.lifeCycle().state(), UnitState::None);
    // Had the second request started a close of its own, the link would have been disconnected
    // more than once.
    EXPECT_EQ(disconnects, 1);  // one close went offline, once
}

TEST_F(MainWindowOnServerTest, TheLocatorsAnswerToAHuntReachesTheUnitLifeCycle) {
    TfrmMain& window = makeServedWindow();
    ShowStarted(window);
    // A hunt that found nothing.
    server_.Locator().AnswerHunt("10.1.2.3", 0);
    ASSERT_TRUE(runEventsUntil([&] { return !boxes_.isEmpty(); }));
    // Type 0 in the locator's answer stands for nothing found. It ends in a box and leaves the
    // window without a unit, while an answer with a real type opens the unit at once, as below.
    EXPECT_EQ(boxes_, QStringList({"Information: \"10.1.2.3\" not found"}));

    // A hunt that found a Q45 connects to it.
    server_.Locator().AnswerHunt("10.1.2.4", TANDUServeLib::ID_TANDUQ45);
    ASSERT_TRUE(runEventsUntil([&] { return window.lifeCycle().state() == UnitState::Online; }))
        << boxes_.join('\n').toStdString();
    EXPECT_EQ(window.lifeCycle().unitType(), TANDUServeLib::ID_TANDUQ45);
    EXPECT_TRUE(link_->Settle());
    closeWithoutSaving(window);
}

TEST_F(MainWindowOnServerTest, NetworkFindHandsTheAddressToTheLocatorsHunt) {
    TfrmMain& window = makeServedWindow();
    ShowStarted(window);
    // The dialog runs its own event loop inside trigger(), which returns after the dialog has
    // gone. The answer is therefore queued first and runs as soon as that loop turns.
    QTimer::singleShot(0, [] {
        auto* dialog = dynamic_cast<TfrmNetworkFind*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->edtAddress()->setText("10.1.2.3");
        dialog->okButton()->click();
    });
    window.action(TfrmMain::kNetworkFind)->trigger();
    EXPECT_EQ(server_.Locator().Hunts(), std::vector<std::string>({"10.1.2.3"}));
}

// The system view fills the place the window leaves it, also where that is shorter
// than the drawing (a window cut to the area a desktop panel leaves): none of its
// tiles, the bottom row's "Headset Out" / "Headset In" among them, lies under the
// status bar.
TEST_F(MainWindowOnServerTest, TheSystemViewStandsWithinItsPlaceInAShortWindow) {
    TfrmMain& window = makeServedWindow();
    goOnline(window);
    auto* view = window.findChild<shell::SystemMovieView*>(QStringLiteral("Flash"));
    QWidget* place = window.findChild<QWidget*>(QStringLiteral("pnlSystemView"));
    ASSERT_NE(view, nullptr);
    ASSERT_NE(place, nullptr);
    // As it opens with the unit online, and after the user resizes it.
    EXPECT_TRUE(runEventsUntil([&] { return place->rect().contains(view->geometry()); }))
        << "view " << view->width() << "x" << view->height() << " in its place " << place->width()
        << "x" << place->height();
    // The sizes go up and down in height and width, so the view has to shrink and grow with its
    // place and not just fit once.
    for (const QSize size : {QSize(1016, 560), QSize(900, 480), QSize(1200, 700)}) {
        window.resize(size);
        EXPECT_TRUE(runEventsUntil([&] { return place->rect().contains(view->geometry()); }))
            << size.width() << "x" << size.height() << ": view " << view->width() << "x"
            << view->height() << " in its place " << place->width() << "x" << place->height();
        for (const char* tile : {"H1", "N1"}) {
            // areaOf() answers in the view's own coordinates. The corner is mapped to the window
            // so that it can be compared with the status bar, whose geometry is in window
            // coordinates.
            const QRect inWindow(view->mapTo(&window, view->areaOf(tile).topLeft().toPoint()),
                                 view->areaOf(tile).size().toSize());
            // QRect::bottom() is the last row inside the rectangle: a tile that starts at row 100
            // and is 20 high ends at 119.
            EXPECT_LE(inWindow.bottom(), window.statusBar()->geometry().top()) << tile;
        }
    }
    presenter_->scriptAnswer(kBoxResultNo);
    closeWithoutSaving(window);
}

TEST_F(MainWindowOnServerTest, ThePresetMenuOfTheOpenQ45OffersSavingAndItsStoredPresets) {
    TfrmMain& window = makeServedWindow();
    goOnline(window);
    EXPECT_TRUE(window.presetMenu()->menuAction()->isVisible());
    for (const char* name : {TfrmMain::kSavePreset, TfrmMain::kRunPreset1}) {
        // Switched off by hand, so that finding them enabled afterwards can be put down to the
        // signal that the opening menu sends.
        window.action(name)->setEnabled(false);
    }
    Q_EMIT window.presetMenu()->aboutToShow();
    EXPECT_TRUE(window.action(TfrmMain::kSavePreset)->isEnabled());
    const char* runs[] = {TfrmMain::kRunPreset1, TfrmMain::kRunPreset2, TfrmMain::kRunPreset3,
                          TfrmMain::kRunPreset4};
    for (int index = 0; index < 4; ++index) {
        // Presets are numbered from 1 and the array from 0, so index 0 stands for "Run Preset 1"
        // and asks for preset 1. The expected state is read from the unit, so the test does not
        // depend on which presets it holds.
        EXPECT_EQ(window.action(runs[index])->isEnabled(),
                  PresetCommands::HasPreset(window.lifeCycle().currentUnit(), index + 1))
            << index + 1;
    }
    presenter_->scriptAnswer(kBoxResultNo);
    closeWithoutSaving(window);
}

TEST_F(MainWindowOnServerTest, TheWindowsLauncherOpensEverySettingsDialog) {
    TfrmMain& window = makeServedWindow();
    goOnline(window);
    const MainWindowParts::Unit unit = window.lifeCycle().currentUnit();
    const DialogLauncher& dialogs = window.dialogs();
    TANDUServeLib::ITANDUProcBlockProxy processingA;
    // The filter and the compressor work on one processing block and not on the whole unit, so
    // both entries at the end of the table share this one.
    client::check(unit.get_TANDUProcBlock(1, &processingA));
    // Opens one dialog and closes it again: a modal one once its loop runs, a modeless
    // one right after; the caption tells which dialog it was.
    auto openAndClose = [&](const std::function<void()>& open) {
        // Filled by one of two ways. For a modal dialog open() blocks, and the timer reads the
        // caption and closes it from inside the dialog's loop. For a modeless one open() returns
        // with the title still empty, and the scan of the top-level widgets below finds it.
        QString title;
        QTimer::singleShot(0, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                title = modal->windowTitle();
                modal->close();
            }
        });
        open();
        if (title.isEmpty()) {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                // Passes over the main window, hidden windows and windows that are no dialogs, so
                // that what is left is the dialog just opened.
                if (top == &window || !top->isVisible() || !qobject_cast<QDialog*>(top)) continue;
                title = top->windowTitle();
                top->close();
            }
        }
        // After a modeless dialog the timer above may not have fired yet, and its callback refers
        // to title. Running the pending events here lets it finish while title still exists.
        testing_support::RunPendingEvents(link_);
        return title;
    };
    // The caption is the proof that the right dialog came up, so it has to match exactly. Where a
    // caption text is passed in, as with "Line Input", the entry also checks that the dialog uses
    // it.
    const std::vector<std::pair<QString, std::function<void()>>> table = {
        {"Loudspeaker", [&] { dialogs.ShowLoudspeaker(unit); }},
        {"Presets", [&] { dialogs.ShowPresets(unit); }},
        {"Crosspoint Matrix", [&] { dialogs.ShowMatrix(unit); }},
        {"Input Settings", [&] { dialogs.ShowInputSettings(unit); }},
        {"Output Settings", [&] { dialogs.ShowOutputSettings(unit); }},
        {"Processing Settings", [&] { dialogs.ShowProcessing(unit); }},
        {"Mic Settings", [&] { dialogs.ShowMicSettings(unit, 1); }},
        {"Line Input", [&] { dialogs.ShowInput(unit, 2, QStringLiteral("Line Input")); }},
        {"Telephone Settings", [&] { dialogs.ShowTelephoneSettings(unit); }},
        {"Communication Settings", [&] { dialogs.ShowNetworkSettings(unit); }},
        {"Regional Settings", [&] { dialogs.ShowRegionalSettings(unit); }},
        {"Event Log", [&] { dialogs.ShowEventLog(unit); }},
        {"System Checks", [&] { dialogs.ShowSystemChecks(unit); }},
        {"Firmware Loader", [&] { dialogs.ShowFirmwareLoader(unit); }},
        {"Phonebook", [&] { dialogs.ShowPhonebook(unit); }},
        {"Processing A Filter",
         [&] {
             dialogs.ShowFilter(processingA.dispatchPtr(), QStringLiteral("Processing A"), 13);
         }},
        {"Compressor", [&] { dialogs.ShowCompressor(processingA); }},
    };
    for (const auto& [title, open] : table) {
        EXPECT_EQ(openAndClose(open), title);
        // The next round reads the active modal widget, so the one just closed must have gone
        // first; otherwise its caption could be taken for the next dialog's.
        testing_support::RunEventsUntil(
            [] { return QApplication::activeModalWidget() == nullptr; });
    }
    EXPECT_TRUE(boxes_.filter(QStringLiteral("Error")).isEmpty())
        << boxes_.join('\n').toStdString();
    closeWithoutSaving(window);
}

TEST_F(MainWindowOnServerTest, TheDialerDocksInPlaceOfTheViewAndTakesTheWindowsDialKeys) {
    TfrmMain& window = makeServedWindow();
    goOnline(window);
    dialogs::TfrmDialer* dialer = dockDialer(window);
    ASSERT_NE(dialer, nullptr);
    EXPECT_EQ(window.viewMode(), 3);
    EXPECT_TRUE(dialer->isVisible());
    EXPECT_FALSE(window.movie()->isVisible());

    // Dial keys typed anywhere in the window reach the dialer; others do not.
    QTest::keyClicks(window.connectionList()->olstLocator(), QStringLiteral("55x#"));
    // The keys were sent to the connection list, not to the dialer. The "x" is no dial key and is
    // dropped, so "55x#" arrives as "55#", and the backspace below then removes the "#".
    EXPECT_EQ(dialer->Logic().DialString(), "55#");
    QTest::keyClick(&window, Qt::Key_Backspace);
    EXPECT_EQ(dialer->Logic().DialString(), "55");

    // "Dialer..." again brings the unit's view back and the dialer goes.
    QPointer<dialogs::TfrmDialer> docked(dialer);
    window.action(TfrmMain::kDialer)->trigger();
    ASSERT_TRUE(testing_support::RunEventsUntil([&] {
        // An object given to deleteLater() goes when its DeferredDelete event is delivered, which
        // merely processing events from test code need not do. Sending these events by hand lets
        // the dialer go, and the QPointer turns null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return docked.isNull();
    }));
    EXPECT_EQ(window.viewMode(), 2);
    EXPECT_TRUE(window.movie()->isVisible());

    // Docked again, the dialer goes with the window.
    window.action(TfrmMain::kDialer)->trigger();
    ASSERT_NE(window.findChild<dialogs::TfrmDialer*>(), nullptr);

    closeWithoutSaving(window);
}

// The real dialer, docked from the view's own button, is left by every road the window
// has: its "System View" button, "Dialer..." again, opening another unit, File > Open
// (which closes the unit) and closing the window. Its end runs the window's clean-up
// from the dialer's destroyed signal, which the sanitizers watch.
TEST_F(MainWindowOnServerTest, TheRealDockedDialerIsLeftByEveryRoad) {
    TfrmMain& window = makeServedWindow();
    // Closing a unit waits on the test clock.
    ScopedWaitHook waits([&] { clock_.advance(std::chrono::milliseconds(100)); });
    window.setFileChooser(std::make_unique<test::ScriptedFileChooser>());  // cancels
    listTwoUnits(window);
    auto openListed = [&](const QString& label) { openListedUnit(window, label); };
    auto clickArea = [](shell::MovieView& view, const QRectF& area) {
        // An empty area means that the view has no such button now; the click would then land
        // somewhere meaningless.
        ASSERT_FALSE(area.isEmpty());
        QTest::mouseClick(&view, Qt::LeftButton, {}, area.center().toPoint());
    };
    // Docks the dialer by the view's own button (Q45 "Dialer", Q47 "TEL").
    auto dock = [&]() -> QPointer<dialogs::TfrmDialer> {
        // Gives null when the movie is no SystemMovieView, when the dialer button does not appear
        // in time or when the click docks nothing. The callers assert on that, so a failed docking
        // shows up there.
        auto* view = dynamic_cast<SystemMovieView*>(window.movie());
        if (view == nullptr) return {};
        const QString button = window.lifeCycle().unitType() == TANDUServeLib::ID_TANDUQ47
                                   ? QStringLiteral("btnTabletopController")
                                   : QStringLiteral("btnSwitch");
        // The button may appear some time after the unit has come online, so it is waited for
        // before its area is read.
        if (!runEventsUntil([&] { return view->dialerVisible(); })) return {};
        clickArea(*view, view->areaOf(button));
        return window.findChild<dialogs::TfrmDialer*>();
    };
    auto gone = [](const QPointer<dialogs::TfrmDialer>& dialer) {
        return runEventsUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return dialer.isNull();
        });
    };
    struct Road {
        const char* name;
        std::function<void(dialogs::TfrmDialer&)> leave;
        int viewMode;  // after it
    };
    // The number at the end is the view mode after leaving: 2 for a unit's view, 1 for the blank
    // view, since File > Open closes the unit and the chooser then cancels. The order matters: the
    // third road leaves the Q47 "Lobby" open, so the fourth docks from a Q47 while the first three
    // dock from the Q45.
    const std::vector<Road> roads = {
        {"System View",
         [&](dialogs::TfrmDialer& dialer) {
             // A status text shows that the dialer has started; its "System View" button is
             // clicked after that.
             ASSERT_TRUE(runEventsUntil([&] { return !dialer.Movie()->statusText().isEmpty(); }));
             clickArea(*dialer.Movie(), dialer.Movie()->areaOf(QStringLiteral("btnSwitch")));
         },
         2},
        {"Dialer... again",
         [&](dialogs::TfrmDialer&) { window.action(TfrmMain::kDialer)->trigger(); }, 2},
        {"another unit", [&](dialogs::TfrmDialer&) { openListed(QStringLiteral("Lobby")); }, 2},
        {"File > Open", [&](dialogs::TfrmDialer&) { window.action(TfrmMain::kOpen)->trigger(); },
         1},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // Opens "Hall" for the first road. Later ones go on with the unit that the road before
        // left open.
        if (!window.lifeCycle().hasUnit()) openListed(QStringLiteral("Hall"));
        const QPointer<dialogs::TfrmDialer> dialer = dock();
        ASSERT_FALSE(dialer.isNull());
        ASSERT_EQ(window.viewMode(), 3);
        road.leave(*dialer);
        // Checked before the view mode, so the clean-up that runs at the dialer's end is over when
        // the window's state is looked at.
        ASSERT_TRUE(gone(dialer));
        EXPECT_EQ(window.viewMode(), road.viewMode);
        EXPECT_TRUE(window.movie()->isVisible());
        // Dial keys reach nothing once it has gone.
        QTest::keyClick(&window, Qt::Key_5);
    }
    // The unit (Q45 or Q47) as the window closes with its dialer docked.
    openListed(QStringLiteral("Lobby"));
    ASSERT_FALSE(dock().isNull());
    EXPECT_TRUE(window.close());
}

// An online unit without a document keeps what it holds in the unit: no road out of it
// asks to save it (switching to another unit, File > Open), though it is marked
// changed as its data arrive and after a change. An
// online unit with a document is asked about when it has changes.
TEST_F(MainWindowOnServerTest, OnlyAChangeThatWouldBeLostIsAskedAbout) {
    TfrmMain& window = makeServedWindow();
    // Closing a unit waits on the test clock.
    ScopedWaitHook waits([&] { clock_.advance(std::chrono::milliseconds(100)); });
    window.setFileChooser(std::make_unique<test::ScriptedFileChooser>());  // cancels
    listTwoUnits(window);
    const QString question = QStringLiteral("Warning: Save changes to document?");
    // Asks the unit itself whether it counts as changed, so a missing question can be told from a
    // unit without changes.
    auto dirty = [&] {
        platform::com::VariantBool value{};
        client::check(window.lifeCycle().currentUnit().get_Dirty(&value));
        return value.isTrue();
    };
    openListedUnit(window, QStringLiteral("Hall"));
    // The unit counts as changed although nobody edited it. That makes the missing question after
    // the switch to "Lobby" mean something.
    ASSERT_TRUE(dirty()) << "as its data arrived";
    openListedUnit(window, QStringLiteral("Lobby"));
    EXPECT_FALSE(boxes_.contains(question)) << boxes_.join('\n').toStdString();
    // The chooser cancels, so no file is opened, yet the current unit is closed first. This makes
    // the command a way out of a unit that could ask to save.
    window.action(TfrmMain::kOpen)->trigger();
    EXPECT_FALSE(window.lifeCycle().hasUnit());
    openListedUnit(window, QStringLiteral("Hall"));
    // This time the change is made on purpose. The unit has no document and is online, so the new
    // name rests in the unit and closing still does not ask.
    client::check(window.lifeCycle().currentUnit().put_Name(u"Boardroom"));
    ASSERT_TRUE(link_->Settle());
    window.action(TfrmMain::kOpen)->trigger();
    EXPECT_FALSE(window.lifeCycle().hasUnit());
    EXPECT_FALSE(boxes_.contains(question)) << boxes_.join('\n').toStdString();

    // With a document, a change would be lost: the question comes, and No closes.
    openListedUnit(window, QStringLiteral("Lobby"));
    TempFolder documents;
    const std::u16string file =
        QString::fromStdString((documents.path() / "lobby.q47").string()).toStdU16String();
    // Saving gives the unit a document. The rename after it is then a change that the document
    // lacks, which is the case that must be asked about.
    client::check(window.lifeCycle().currentUnit().SaveDocument(file, platform::com::VARIANT_TRUE));
    client::check(window.lifeCycle().currentUnit().put_Name(u"Foyer"));
    ASSERT_TRUE(link_->Settle());
    ASSERT_TRUE(dirty());
    presenter_->scriptAnswer(kBoxResultNo);
    EXPECT_TRUE(window.close());
    // Counted over the whole test: the earlier ways out added no question and this close asked
    // once.
    EXPECT_EQ(boxes_.count(question), 1) << boxes_.join('\n').toStdString();
}

TEST_F(MainWindowOnServerTest, ALostLinkWithTheSaveCancelledShowsTheQ47ViewOffline) {
    TfrmMain& window = makeServedWindow();
    goOnline(window, TANDUServeLib::ID_TANDUQ47);
    auto* view = dynamic_cast<SystemMovieView*>(window.movie());
    ASSERT_NE(view, nullptr);
    // Both must be on to begin with, since the test is about their going off when the link is
    // lost.
    ASSERT_TRUE(runEventsUntil([&] { return view->online() && view->dialerVisible(); }));
    // A change without a document. An online unit would not be asked about it, but here the loss
    // of the link brings the question.
    client::check(window.lifeCycle().currentUnit().put_Name(u"Boardroom"));
    ASSERT_TRUE(link_->Settle());

    // Scripted before the link is lost, because the question comes up while the loss is being
    // handled, inside the wait below.
    presenter_->scriptAnswer(kBoxResultCancel);
    link_->LoseLink("Remote Disconnect");
    ASSERT_TRUE(runEventsUntil([&] {
        return boxes_.contains("Warning: Save changes to document?") &&
               window.lifeCycle().state() == UnitState::Offline;
    })) << boxes_.join('\n').toStdString();
    // Cancel keeps the unit open, now offline, instead of closing it. The view has to follow that
    // state, and does so a little later, hence the wait.
    EXPECT_TRUE(window.lifeCycle().hasUnit());
    EXPECT_TRUE(runEventsUntil([&] { return !view->online() && !view->dialerVisible(); }))
        << "online " << view->online() << ", dialer button " << view->dialerVisible();
    EXPECT_EQ(view->statusText(), "Offline");

    presenter_->scriptAnswer(kBoxResultNo);
    EXPECT_TRUE(window.close());
}

TEST_F(MainWindowOnServerTest, ANameChangeReachesTheDockedDialersStatus) {
    TfrmMain& window = makeServedWindow();
    goOnline(window);
    dialogs::TfrmDialer* dialer = dockDialer(window);
    ASSERT_NE(dialer, nullptr);
    ASSERT_EQ(window.viewMode(), 3);

    const TANDUServeLib::ITANDUUnitObjProxy unit = window.lifeCycle().currentUnit();
    // The dialer has started and shows the unit under the name it had.
    platform::UString before;
    client::check(unit.get_Name(&before));
    // Waiting for the old name first makes sure that the dialer has started. Otherwise it could
    // pick up the new name by starting late, and the test would pass without a name change having
    // reached it.
    ASSERT_TRUE(runEventsUntil([&] {
        return dialer->Movie()->statusText() == QString::fromStdU16String(before) + ": Online";
    })) << dialer->Movie()->statusText().toStdString();
    client::check(unit.put_Name(u"Lecture"));
    ASSERT_TRUE(link_->Settle());  // the unit has taken it: its data are current
    // Sends the notice of a changed name from the unit, once the unit has taken the new one.
    client::check(unit.FireDataChanged(TANDUServeLib::PRP_NAME));
    platform::UString name;
    client::check(unit.get_Name(&name));
    // Built from the name as the unit gives it back and not from the text that was set, so the
    // dialer is compared with what the unit really holds.
    const QString online = QString::fromStdU16String(name) + ": Online";
    EXPECT_TRUE(runEventsUntil([&] { return dialer->Movie()->statusText() == online; }))
        << "the dialer shows \"" << dialer->Movie()->statusText().toStdString() << "\"";

    closeWithoutSaving(window);
}

TEST_F(MainWindowOnServerTest, OpenFileAndNewFileShowTheDeviceToolboxPage) {
    TfrmMain& window = makeServedWindow();
    ShowStarted(window);
    QWidget* toolbox = window.leftPageWidget(TfrmMain::kDeviceToolboxPage);
    QWidget* connections = window.leftPageWidget(TfrmMain::kConnectionsPage);
    ASSERT_TRUE(connections->isVisible());
    TempFolder documents;
    const QString file = QString::fromStdString((documents.path() / "hall.q47").string());
    {
        // A unit made directly at the server, just to write the document. It does not pass through
        // the window's factory, so the window knows nothing of it, and it is let go before the
        // file is opened.
        const InProcessServer::Unit made = server_.CreateQ47(false);
        client::check(TANDUServeLib::ITANDUUnitObjProxy(made.object)
                          .SaveDocument(file.toStdU16String(), platform::com::VARIANT_TRUE));
    }
    auto chooser = std::make_unique<test::ScriptedFileChooser>();
    chooser->scriptAnswer(file);
    window.setFileChooser(std::move(chooser));

    window.action(TfrmMain::kOpen)->trigger();
    ASSERT_TRUE(window.lifeCycle().hasUnit()) << boxes_.join('\n').toStdString();
    EXPECT_TRUE(toolbox->isVisible());
    EXPECT_FALSE(connections->isVisible());
    EXPECT_TRUE(window.pageButton(TfrmMain::kDeviceToolboxPage)->isChecked());

    // Back to the connections, so that New File has to bring the tool box page forward itself and
    // cannot profit from what Open File did.
    window.selectLeftPage(TfrmMain::kConnectionsPage);
    ASSERT_FALSE(toolbox->isVisible());
    // Set up before the command is triggered, because the dialog keeps trigger() from returning
    // until it is answered.
    testing_support::WhenShown<TfrmNewUnit>(
        [](TfrmNewUnit& dialog) { dialog.okButton()->click(); });
    window.action(TfrmMain::kNewFile)->trigger();
    ASSERT_TRUE(window.lifeCycle().hasUnit()) << boxes_.join('\n').toStdString();
    platform::com::VariantBool hasDocument{};
    client::check(window.lifeCycle().currentUnit().get_HasDocument(&hasDocument));
    EXPECT_FALSE(hasDocument.isTrue()) << "a new unit";
    EXPECT_TRUE(toolbox->isVisible());
    EXPECT_FALSE(connections->isVisible());
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join('\n').toStdString();
}

// The blank view says how a unit is opened; a unit's view does not.
TEST_F(MainWindowOnServerTest, TheBlankViewSaysHowToOpenAUnit) {
    TfrmMain& window = makeServedWindow();
    ShowStarted(window);
    ASSERT_EQ(window.viewMode(), 1);
    ASSERT_NE(window.openHint(), nullptr);
    EXPECT_TRUE(window.openHint()->isVisible());
    EXPECT_TRUE(window.openHint()->text().contains("double-click"));
    EXPECT_TRUE(window.openHint()->text().contains("Connections"));

    testing_support::WhenShown<TfrmNewUnit>(
        [](TfrmNewUnit& dialog) { dialog.okButton()->click(); });
    window.action(TfrmMain::kNewFile)->trigger();
    ASSERT_TRUE(window.lifeCycle().hasUnit()) << boxes_.join('\n').toStdString();
    EXPECT_FALSE(window.openHint()->isVisible());

    // Closes the unit through the life cycle and not through the window, which must still go back
    // to the blank view and show the hint again.
    ASSERT_TRUE(window.lifeCycle().CloseCurrentUnit());
    EXPECT_EQ(window.viewMode(), 1);
    EXPECT_TRUE(window.openHint()->isVisible());
}

TEST_F(MainWindowOnServerTest, ACancelledSaveKeepsTheWindowOpenWithItsUnit) {
    TfrmMain& window = makeServedWindow();
    goOnline(window);
    // Changes a document lacks would be lost: the close asks.
    TempFolder documents;
    client::check(window.lifeCycle().currentUnit().SaveDocument(
        QString::fromStdString((documents.path() / "hall.q45").string()).toStdU16String(),
        platform::com::VARIANT_TRUE));
    // Made after the save, so the document lacks it. Without this the unit would have nothing to
    // lose and the close would go through without a question.
    client::check(window.lifeCycle().currentUnit().put_Name(u"Hall2"));
    platform::com::VariantBool dirty{};
    client::check(window.lifeCycle().currentUnit().get_Dirty(&dirty));
    ASSERT_TRUE(dirty.isTrue());
    bool closed = false;
    window.setOnClosed([&] { closed = true; });
    presenter_->scriptAnswer(kBoxResultCancel);
    EXPECT_FALSE(window.close());
    // A count of 0 shows that the question comes before going offline: a cancelled close leaves
    // the link alone and the unit needs no new connection.
    const int disconnects = link_->Disconnects();
    EXPECT_FALSE(closed);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.lifeCycle().state(), UnitState::Online);
    EXPECT_TRUE(boxes_.contains("Warning: Save changes to document?"));
    EXPECT_EQ(disconnects, 0);

    // Answered No the next time, the window closes.
    closeWithoutSaving(window);
    EXPECT_TRUE(closed);
}

TEST_F(MainWindowOnServerTest, ARightButtonOnTheSystemViewOpensThePopupAndNeverReachesTheMovie) {
    TfrmMain& window = makeServedWindow();
    ShowStarted(window);
    QMenu* popup = window.systemViewPopup();
    // Without a unit the right button does nothing at all.
    ASSERT_NE(window.movie(), nullptr);
    QTest::mouseClick(window.movie(), Qt::RightButton, {}, window.movie()->rect().center());
    EXPECT_FALSE(popup->isVisible());

    goOnline(window);
    auto* view = dynamic_cast<SystemMovieView*>(window.movie());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->showsUnit());
    QStringList commands;
    // Records what the movie sends as "command|arguments", so that one list shows both that the
    // right click asked for the target and that nothing else followed.
    view->SetCommandHandler([&](const QString& command, const QString& args) {
        commands.append(command + u'|' + args);
    });
    // Over a microphone's label, where a left click would open its editor.
    const QPoint onLabel = view->areaOf("M1").center().toPoint();
    QTest::mouseClick(view, Qt::RightButton, {}, onLabel);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(captions(popup->actions()),
              QStringList({"Clear Device", "Import File...", "Save File"}));
    // The target under the pointer is kept for the commands of the popup. For this one Clear
    // Device stays disabled.
    EXPECT_EQ(window.menuTarget(), "M1");
    EXPECT_FALSE(window.action(TfrmMain::kClearDevice)->isEnabled());
    // The movie only answered where the pointer was; it saw no click.
    EXPECT_EQ(commands, QStringList({"OnFind|M1"}));
    EXPECT_EQ(view->labelEditor(), nullptr);
    popup->hide();

    // Where no target lies the menu still opens, on no target.
    commands.clear();
    QTest::mouseClick(view, Qt::RightButton, {}, QPoint(1, 1));
    EXPECT_TRUE(popup->isVisible());
    // Empty, and not still "M1" from the click before: a right click where nothing lies must also
    // forget the last target, or a command could act on the wrong one.
    EXPECT_EQ(window.menuTarget(), "");
    EXPECT_TRUE(commands.isEmpty());
    popup->hide();

    presenter_->scriptAnswer(kBoxResultNo);
    closeWithoutSaving(window);
}

}  // namespace
}  // namespace shell
