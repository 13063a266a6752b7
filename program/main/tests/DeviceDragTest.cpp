/*
 * Drives the real main window, connected to a unit of an in-process server, through its device
 * tool box: the tree and its names, the popup and the device list editor, dragging a device onto
 * the movie view, and labels read back from a unit. Each test calls OpenOnline first, because it
 * creates the window and the link that the other helpers rely on. A drag runs in two halves that
 * share mime_: DragOver makes the data and sends the enter and move events, then DropOn sends the
 * drop with that same data. Message boxes need no user here; their lines gather in boxes_, so a
 * test can require that none appeared.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/clock/ManualClock.h"
#include "platform/registry/Registry.h"
#include "platform/tests/TempFolder.h"
#include "program/client/QtExecutor.h"
#include "program/client/ServerError.h"
#include "program/data/TdmMain.h"
#include "program/devices/DeviceApplier.h"
#include "program/shell/ErrorLog.h"
#include "program/shell/EventWait.h"
#include "program/shell/HeadlessMessagePresenter.h"
#include "program/shell/ProgramFolders.h"
#include "program/shell/SystemMovieView.h"
#include "program/shell/TANDUMessages.h"
#include "program/main/ConnectionList.h"
#include "program/main/DeviceToolBox.h"
#include "program/main/TfrmMain.h"
#include "program/main/UnitLifeCycle.h"
#include "program/shell/tests/ShellTestSupport.h"
#include "program/testing/GuiTestSupport.h"
#include "program/testing/InProcessServer.h"

namespace shell {
namespace {

namespace fs = std::filesystem;
using namespace TANDUServeLib;
using client::check;
using testing_support::InProcessServer;

// The main window with the factory device tables, online to a unit of the in-process
// server, its boxes recorded.
class DeviceDragTest : public ::testing::Test {
  protected:
    // The steps build on each other: the run is installed on the temporary folder before any
    // folder function is asked, the data folder is emptied before store_ is made, and the factory
    // tables are copied before TdmMain is constructed on the database folder.
    DeviceDragTest() {
        testing::installFreshRun(exe_.path());
        // Clears what an earlier test may have left there. remove_all reports nothing removed when
        // the folder does not exist, so a first run passes here too.
        fs::remove_all(DataFolder().toStdString());
        store_.emplace();
        // The callback writes to boxes_ through this, so the presenter must not outlive the
        // fixture; the destructor takes it out again while boxes_ still exists.
        auto presenter = std::make_unique<HeadlessMessagePresenter>(
            [this](const QString& line) { boxes_.append(line); });
        installMessagePresenter(std::move(presenter));
        fs::create_directories(exe_.path() / "Doc");
        platform::testing::writeFile((exe_.path() / "Doc" / "Orvanta-en.html").string(), "x");
        // Given a folder and no options, std::filesystem::copy creates the target and copies the
        // files directly in it, without descending into subfolders.
        fs::copy(FACTORY_FOLDER, exe_.path() / "Database");
        data::TdmMain::install(std::make_unique<data::TdmMain>(DataFolder().toStdString(),
                                                               DatabaseFolder().toStdString()));
    }
    // The window is closed while the server, the clock and the presenter are still in place. Two
    // No answers are put ready for questions the close may ask. The clock is a manual one, so a
    // wait measured on it needs the hook, which moves it on by 100 ms each time it is called.
    ~DeviceDragTest() override {
        if (window_) {
            HeadlessMessagePresenter* presenter =
                dynamic_cast<HeadlessMessagePresenter*>(&messagePresenter());
            if (presenter != nullptr) {
                presenter->scriptAnswer(kBoxResultNo);
                presenter->scriptAnswer(kBoxResultNo);
            }
            ScopedWaitHook hook([&] { clock_.advance(std::chrono::milliseconds(100)); });
            window_->close();
        }
        // Destroyed by hand, before the data module and the presenter are taken away. Left to the
        // member destructors, the window would outlive both.
        window_.reset();
        data::TdmMain::install(nullptr);
        installMessagePresenter(nullptr);
    }

    // Builds the window on server objects, lists one connection, clicks it as a user would and
    // waits until the life cycle reports Online. The checks are EXPECT because an ASSERT returns
    // without a value, which a function returning a reference does not allow.
    TfrmMain& OpenOnline(eObjectType type) {
        ComPtrDispatch locator;
        ComPtrDispatch clipBoard;
        check(server_.Create(CLSID_TANDULocator, &locator));
        check(server_.Create(CLSID_TANDUClipBoard, &clipBoard));
        window_ = std::make_unique<TfrmMain>(
            log_,
            TfrmMain::ServerObjects{ITANDULocatorProxy(locator), ITANDUClipBoardProxy(clipBoard),
                                    [this](eObjectType made) {
                                        // Each type other than ID_TANDUQ47 gives a Q45. link_ is
                                        // replaced with each unit made, so it belongs to the
                                        // latest one.
                                        const InProcessServer::Unit unit =
                                            made == ID_TANDUQ47 ? server_.CreateQ47(false)
                                                                : server_.CreateQ45(false);
                                        link_ = unit.link;
                                        return MainWindowParts::Unit(unit.object);
                                    },
                                    nullptr});
        server_.Locator().List(
            {"10.0.0.8:23", CONN_TCP, static_cast<std::uint32_t>(type), "Hall", false});
        window_->show();
        // The row appears only once events have run, so the test waits for it before asking for
        // item 0.
        QListWidget* list = window_->connectionList()->olstLocator();
        EXPECT_TRUE(testing_support::RunEventsUntil([&] { return list->count() == 1; }));
        // visualItemRect answers in viewport coordinates, so the click has to go to the viewport
        // and not to the list widget around it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(0)).center());
        EXPECT_TRUE(testing_support::RunEventsUntil([&] {
            return window_->lifeCycle().state() == UnitState::Online;
        })) << boxes_.join('\n').toStdString();
        // Online can be reached with events of the link still under way; they are run first, so
        // that a test starts from a settled window.
        testing_support::RunPendingEvents(link_);
        return *window_;
    }

    // Both helpers dereference window_, which is null until OpenOnline has run.
    SystemMovieView& View() { return *dynamic_cast<SystemMovieView*>(window_->movie()); }
    MainWindowParts::Unit Unit() { return window_->lifeCycle().currentUnit(); }

    // The first device node under the type node of that type number.
    QTreeWidgetItem* DeviceNode(int type) {
        QTreeWidget* tree = window_->deviceToolBox();
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* node = tree->topLevelItem(i);
            // Type numbers count from one and the image index from zero: type 6 is the node with
            // index 5. A type node without children is passed over, so the caller gets a device or
            // null, and not the type node itself.
            if (node->data(0, DeviceToolBox::kImageIndexRole).toInt() == type - 1 &&
                node->childCount() > 0) {
                return node->child(0);
            }
        }
        return nullptr;
    }

    // Moves a drag of the node over the view's area `target`; whether the view takes it.
    bool DragOver(QTreeWidgetItem* node, const QString& target) {
        window_->deviceToolBox()->setCurrentItem(node);
        // mime_ takes ownership of the data, and the reset frees that of the drag before. A node
        // that gives no data ends the attempt as refused.
        mime_.reset(window_->deviceToolBox()->beginDrag(node));
        if (!mime_) return false;
        const QPointF at = View().areaOf(target).center();
        // Enter comes before move, as in a real Qt drag. Only the move's answer is returned, since
        // it is the one given for this exact position.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, mime_.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(&View(), &enter);
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction, mime_.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(&View(), &move);
        return move.isAccepted();
    }

    // Works on the data that the last DragOver left in mime_, so it must follow a drag the view
    // accepted. No real QDrag runs here, so EndDrag is called by hand after the drop.
    void DropOn(const QString& target) {
        const QPointF at = View().areaOf(target).center();
        QDropEvent drop(at, Qt::CopyAction, mime_.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(&View(), &drop);
        window_->deviceApplier().EndDrag();
    }

    using ComPtrDispatch = platform::com::ComPtr<platform::com::IDispatch>;

    platform::testing::TempFolder exe_;
    ErrorLog log_;
    QStringList boxes_;
    // Optional so that it can be made inside the constructor body, after the run is installed and
    // the data folder emptied; a plain member would be built before either.
    std::optional<platform::Registry> store_;
    platform::ManualClock clock_;
    // The order of these members counts: this one is given clock_ and server_ is given the
    // executor of executor_, so each is declared after what it uses and destroyed before it.
    platform::ScopedClock scopedClock_{clock_};
    client::QtExecutor executor_;
    InProcessServer server_{executor_.executor()};
    std::shared_ptr<testing_support::ScriptedLink> link_;
    std::unique_ptr<TfrmMain> window_;
    std::unique_ptr<QMimeData> mime_;
};

TEST_F(DeviceDragTest, TheToolBoxListsTheModelsTypesAndDevices) {
    TfrmMain& window = OpenOnline(ID_TANDUQ45);
    QTreeWidget* tree = window.deviceToolBox();
    EXPECT_EQ(tree->objectName(), "tvwToolBox");
    EXPECT_EQ(tree->parentWidget(), window.leftPageWidget(TfrmMain::kDeviceToolboxPage));
    QStringList types;
    // Collected in tree order, so the comparison below checks the sorting as well as the set of
    // names.
    for (int i = 0; i < tree->topLevelItemCount(); ++i) types << tree->topLevelItem(i)->text(0);
    // By name; the Q45 has push-to-talk microphones too.
    EXPECT_EQ(types, (QStringList{"Amplifier", "Microphone", "PTT Microphone", "Record/Playback",
                                  "Sound Card", "Video Codec"}));
    // Type 6 is looked up through index 5, and the device node itself carries that 5 too, as the
    // check below shows.
    QTreeWidgetItem* ptt = DeviceNode(6);
    ASSERT_NE(ptt, nullptr);
    EXPECT_EQ(ptt->text(0), "Generic PTT Microphone");
    EXPECT_EQ(ptt->data(0, DeviceToolBox::kImageIndexRole).toInt(), 5);
    std::string tag;
    devices::DeviceRow row;
    ASSERT_TRUE(window.deviceToolBox()->deviceOf(ptt, tag, row));
    EXPECT_EQ(tag, "PTTMIC");
    EXPECT_EQ(row.field("ped_ptt_threshold").asInteger(), -40);
    // A type node stands for no device, so deviceOf answers false for the parent of the node it
    // has just accepted.
    EXPECT_FALSE(window.deviceToolBox()->deviceOf(ptt->parent(), tag, row));
}

// Every name in the tool box stands within the box, never cut at its edge: a name that
// fits shows whole, a longer one is shortened with "..." where the box ends, and each
// node's tip tells its whole name.
TEST_F(DeviceDragTest, EveryNameInTheToolBoxStandsWithinTheBoxAndWholeInItsTip) {
    TfrmMain& window = OpenOnline(ID_TANDUQ45);
    // The page is brought up and the tree expanded before anything is measured: a device under a
    // collapsed node has no visible rectangle. Posted layout requests are then delivered so that
    // the viewport has its final width.
    window.selectLeftPage(TfrmMain::kDeviceToolboxPage);
    QTreeWidget* tree = window.deviceToolBox();
    tree->expandAll();
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();
    const int edge = tree->viewport()->width();
    EXPECT_EQ(tree->horizontalScrollBar()->maximum(), 0) << "nothing hides past the edge";
    EXPECT_NE(tree->textElideMode(), Qt::ElideNone);
    int nodes = 0;
    int shortened = 0;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* type = tree->topLevelItem(i);
        EXPECT_EQ(type->toolTip(0), type->text(0));
        for (int j = 0; j < type->childCount(); ++j, ++nodes) {
            QTreeWidgetItem* device = type->child(j);
            EXPECT_EQ(device->toolTip(0), device->text(0));
            const QRect place = tree->visualItemRect(device);
            // QRect::right() is left plus width minus one: in a box 200 wide, a row that ends
            // flush with the edge gives 199.
            EXPECT_LE(place.right(), edge) << device->text(0).toStdString();
            QStyleOptionViewItem option;
            option.initFrom(tree);
            // The delegate's size hint is the width the full name would take. Where it exceeds the
            // rectangle the row really has, the name must be showing shortened.
            const int needed =
                tree->itemDelegate()->sizeHint(option, tree->indexFromItem(device)).width();
            if (needed > place.width()) ++shortened;
        }
    }
    // Without this, an empty tree would pass, since the loop would have checked nothing.
    EXPECT_GT(nodes, 0);
    EXPECT_GT(shortened, 0) << "the tables hold a name longer than the box";
}

TEST_F(DeviceDragTest, ThePopupEditsADeviceAndTheDeviceListEditorChangesTheToolBox) {
    TfrmMain& window = OpenOnline(ID_TANDUQ47);
    DeviceToolBox* tree = window.deviceToolBox();
    QTreeWidgetItem* codec = DeviceNode(1);
    ASSERT_NE(codec, nullptr);
    // Opens the popup with a context menu event on the node and tells whether "Edit Device" is
    // enabled for it. The popup opens without blocking, so it can be checked and hidden right
    // after sendEvent returns.
    auto popupOn = [&](QTreeWidgetItem* node) {
        tree->setCurrentItem(node);
        const QPoint at = tree->visualItemRect(node).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(tree->viewport(), &event);
        EXPECT_TRUE(tree->popup()->isVisible());
        tree->popup()->hide();
        return tree->editDeviceAction()->isEnabled();
    };
    EXPECT_FALSE(popupOn(codec->parent()));
    EXPECT_TRUE(popupOn(codec));
    EXPECT_EQ(tree->editDeviceAction()->text(), "Edit Device");

    // "Edit Device" opens the device's record, ended here without a change.
    const QString codecName = codec->text(0);
    QString editorTitle;
    // The timer is set before the trigger because the editor is modal: trigger() does not return
    // until it closes, and the timer fires inside its event loop. If no editor opens, the title
    // stays empty and the check below fails.
    QTimer::singleShot(0, [&] {
        if (QWidget* editor = QApplication::activeModalWidget()) {
            editorTitle = editor->windowTitle();
            editor->close();
        }
    });
    tree->setCurrentItem(codec);
    tree->editDeviceAction()->trigger();
    EXPECT_EQ(editorTitle, "Edit Device") << boxes_.join("\n").toStdString();

    // "Device Toolbox Editor" opens the device list; a device deleted there leaves the
    // tool box's tree.
    int editorRuns = 0;
    // Counting the window's own action shows that the tool box's command goes through it instead
    // of opening a second editor.
    QObject::connect(window.action(TfrmMain::kEditDeviceList), &QAction::triggered,
                     [&] { ++editorRuns; });
    EXPECT_EQ(tree->toolboxEditorAction()->text(), "Device Toolbox Editor");
    QString listTitle;
    QTimer::singleShot(0, [&] {
        QWidget* list = QApplication::activeModalWidget();
        ASSERT_NE(list, nullptr);
        listTitle = list->windowTitle();
        auto* grid = list->findChild<QTableWidget*>("grdDevices");
        ASSERT_NE(grid, nullptr);
        for (int row = 0; row < grid->rowCount(); ++row) {
            // A device node's text is these two cells joined by a space, so the row is found by
            // building the name again.
            if (grid->item(row, 1)->text() + " " + grid->item(row, 2)->text() == codecName)
                grid->setCurrentCell(row, 0);
        }
        // The answer has to be waiting before the click, since the question comes up inside
        // click() itself.
        dynamic_cast<HeadlessMessagePresenter&>(messagePresenter()).scriptAnswer(kBoxResultYes);
        list->findChild<QPushButton*>("btnDelete")->click();
        list->close();
    });
    tree->toolboxEditorAction()->trigger();
    EXPECT_EQ(editorRuns, 1);
    EXPECT_EQ(listTitle, "Device Toolbox Editor");
    QStringList names;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        for (int j = 0; j < tree->topLevelItem(i)->childCount(); ++j)
            names << tree->topLevelItem(i)->child(j)->text(0);
    EXPECT_FALSE(names.contains(codecName)) << names.join(", ").toStdString();
    // Rules out that the deleted name is missing only because the whole tree was emptied.
    EXPECT_FALSE(names.isEmpty());
}

TEST_F(DeviceDragTest, AnAmplifierMayFallOnTheLineOutputAndAMicrophoneMayNot) {
    TfrmMain& window = OpenOnline(ID_TANDUQ47);
    ASSERT_TRUE(View().showsUnit());
    QTreeWidgetItem* amplifier = DeviceNode(4);
    QTreeWidgetItem* microphone = DeviceNode(5);
    ASSERT_NE(amplifier, nullptr);
    ASSERT_NE(microphone, nullptr);

    // The same microphone is refused here and accepted on MicB2 below, so the refusal depends on
    // the target. The view learns the kind of device even when it refuses it.
    EXPECT_FALSE(DragOver(microphone, "LineOutput"));
    EXPECT_EQ(View().GetVariable("DragType"), "MIC");
    EXPECT_TRUE(DragOver(microphone, "MicB2"));
    // This must be the last drag before the drop: each DragOver replaces mime_, and DropOn sends
    // whatever is in it.
    EXPECT_TRUE(DragOver(amplifier, "LineOutput"));
    EXPECT_EQ(View().GetVariable("DragType"), "AMP");
    EXPECT_EQ(window.deviceApplier().dropTarget(), "LineOutput");

    // Dropped: the movie names the target back and the output takes the amplifier.
    DropOn("LineOutput");
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join('\n').toStdString();
    ITANDUOutputProxy output;
    check(Unit().get_TANDUOutput(2, &output));
    // Starts at 0, so the 4 expected below, the same type number the amplifier node was found by,
    // has to come from the unit.
    std::int16_t type = 0;
    check(output.get_DeviceType(&type));
    EXPECT_EQ(type, 4);
    const QString label = amplifier->text(0);
    EXPECT_EQ(View().deviceLabel("LineOutput"), label);
    EXPECT_EQ(View().deviceIcon("LineOutput"), "AMP");

    // Its popup offers to clear it; on a tile without a device it is greyed, off any
    // channel gone.
    auto popupOn = [&](const QString& target) {
        // The right click sets the state of the one shared action for the tile under the mouse, so
        // each check clicks its own tile again just before reading it.
        QTest::mouseClick(&View(), Qt::RightButton, {}, View().areaOf(target).center().toPoint());
        window.systemViewPopup()->hide();
        return window.action(TfrmMain::kClearDevice);
    };
    EXPECT_TRUE(popupOn("LineOutput")->isEnabled());
    EXPECT_TRUE(popupOn("LineOutput")->isVisible());
    EXPECT_FALSE(popupOn("MicA1")->isEnabled());
    EXPECT_TRUE(popupOn("MicA1")->isVisible());
    EXPECT_FALSE(popupOn("LineBoth")->isVisible());
    // The last click was on LineBoth, so LineOutput is clicked anew; otherwise the action would
    // not be aimed at it.
    popupOn("LineOutput")->trigger();
    check(output.get_DeviceType(&type));
    // type still held 4 from the read before, so the 1 shows that the clearing reached the unit
    // and not just the label.
    EXPECT_EQ(type, 1);
    EXPECT_EQ(View().deviceLabel("LineOutput"), "");
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join('\n').toStdString();
}

TEST_F(DeviceDragTest, OnAQ45TheLabelsComeBackFromTheUnit) {
    TfrmMain& window = OpenOnline(ID_TANDUQ45);
    ITANDUMicProxy mic;
    // The device is written straight to the unit, with no drag involved, so the label can only
    // come from reading it back. Manufacturer and model are joined by a space, and type 6 gives
    // the same PTTMIC tag the tool box uses. Microphone 1 was left alone and shows no icon.
    check(Unit().get_TANDUMic(2, &mic));
    check(mic.put_Manufacturer(u"Korrin"));
    check(mic.put_Model(u"Talk Switch T4"));
    check(mic.put_DeviceType(6));
    window.refreshDeviceLabels(Unit());
    EXPECT_EQ(View().deviceLabel("M2"), "Korrin Talk Switch T4");
    EXPECT_EQ(View().deviceIcon("M2"), "PTTMIC");
    EXPECT_EQ(View().deviceIcon("M1"), "");
}

}  // namespace
}  // namespace shell
