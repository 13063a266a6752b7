/*
 * Drops a microphone from the device tool box onto M2 of a live simulated unit and follows it from
 * the view to the wire and back. The fixture first puts device tables in place, then the test
 * connects, sends the view a hand-made drag and looks for the device's text in the frames the unit
 * logged. It then clears the view's label to prove that it can be read back, and reconnects to
 * prove that the unit itself kept the device. Each stage relies on the one before, so the order
 * matters.
 */
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QMimeData>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "program/data/TdmMain.h"
#include "program/devices/DeviceApplier.h"
#include "program/main/DeviceToolBox.h"
#include "program/main/tests/MainWindowEndToEndFixture.h"
#include "program/shell/MovieCommand.h"
#include "program/shell/ProgramFolders.h"
#include "program/shell/SystemMovieView.h"

namespace shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace TANDUServeLib;
using test::WaitFor;

// The window on the server as built and unitsim's Q45, with the shipped device tables.
class MainWindowDevicesEndToEndTest : public test::MainWindowEndToEndTest {
  protected:
    // The base constructor has already filled exe_, and no window exists yet. The old data folder
    // goes first so that no earlier files mix with the tables copied here.
    MainWindowDevicesEndToEndTest() {
        fs::remove_all(DataFolder().toStdString());
        fs::copy(FACTORY_FOLDER, exe_.path() / "Database");
        data::TdmMain::install(std::make_unique<data::TdmMain>(DataFolder().toStdString(),
                                                               DatabaseFolder().toStdString()));
    }
    ~MainWindowDevicesEndToEndTest() override {
        // This destructor runs before the base's, so the window has to go here; otherwise it would
        // still be alive when the data module is removed.
        window_.reset();
        data::TdmMain::install(nullptr);
    }

    // The hex of the text's bytes as the wire log writes a frame.
    static std::string Hex(const std::string& text) {
        // Two lower-case digits per byte, high half first: "PTT" becomes "505454". The unsigned
        // char keeps bytes above 127 from giving a negative index.
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        for (unsigned char c : text) {
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        return hex;
    }

    // Reads the whole log afresh on each call, so a polling caller sees new frames. They stay in
    // log order, which lets an earlier count serve as a starting index; a log that cannot be
    // opened gives an empty list.
    std::vector<std::string> ReceivedFrames() const {
        std::ifstream log(wireLog());
        std::vector<std::string> frames;
        for (std::string line; std::getline(log, line);) {
            if (line.starts_with("recv ")) frames.push_back(line.substr(5));
        }
        return frames;
    }
};

TEST_F(MainWindowDevicesEndToEndTest,
       APushToTalkMicrophoneDroppedOnM2ReachesTheUnitAndComesBackAfterAReconnect) {
    ASSERT_TRUE(registered_);
    TfrmMain& window = openWindow();
    ASSERT_TRUE(unit_->started());
    ASSERT_TRUE(connectListedUnit(window)) << boxes_.join('\n').toStdString();
    auto* view = dynamic_cast<SystemMovieView*>(window.movie());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitFor([&] { return view->showsUnit(); }));

    // The tool box's push-to-talk microphone, dragged onto M2 and dropped there.
    QTreeWidget* tree = window.deviceToolBox();
    QTreeWidgetItem* ptt = nullptr;
    for (int i = 0; i < tree->topLevelItemCount() && ptt == nullptr; ++i) {
        QTreeWidgetItem* type = tree->topLevelItem(i);
        if (type->data(0, DeviceToolBox::kImageIndexRole).toInt() == 5 && type->childCount() > 0)
            ptt = type->child(0);
    }
    ASSERT_NE(ptt, nullptr);
    ASSERT_EQ(ptt->text(0), "Generic PTT Microphone");
    // Counted before the drag, so frames from the connect cannot pass for the device's.
    const std::size_t before = ReceivedFrames().size();
    tree->setCurrentItem(ptt);
    // The events below only borrow this data, so it must outlive the drop.
    std::unique_ptr<QMimeData> mime(window.deviceToolBox()->beginDrag(ptt));
    ASSERT_NE(mime, nullptr);
    const QPoint at = view->areaOf("M2").center().toPoint();
    QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(view, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(view, &move);
    ASSERT_TRUE(move.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, mime.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(view, &drop);
    // No real drag loop runs here, so its end is signalled by hand.
    window.deviceApplier().EndDrag();
    EXPECT_TRUE(boxes_.filter(QStringLiteral("Error")).isEmpty())
        << boxes_.join('\n').toStdString();
    EXPECT_EQ(view->deviceLabel("M2"), "Generic PTT Microphone");
    EXPECT_EQ(view->deviceIcon("M2"), "PTTMIC");

    // The unit received the microphone's frames: its maker and model among them.
    EXPECT_TRUE(WaitFor([&] {
        const std::vector<std::string> frames = ReceivedFrames();
        auto carries = [&](const std::string& text) {
            return std::any_of(frames.begin() + static_cast<std::ptrdiff_t>(before), frames.end(),
                               [&](const std::string& frame) {
                                   return frame.find(Hex(text)) != std::string::npos;
                               });
        };
        // The size test comes first, so the search starts inside the list. The two texts may
        // arrive in different frames.
        return frames.size() > before && carries("Generic") && carries("PTT Microphone");
    })) << "no frame carried the device";

    // The view forgets the label; read again from the unit the server holds, it comes
    // back with the icon.
    SendMovieCommand(*view, QStringLiteral("DropTarget"), QStringLiteral("M2"), QString());
    SendMovieCommand(*view, QStringLiteral("DropIcon"), QStringLiteral("M2"), QString());
    // Proves the label is really gone, so only the refresh can bring it back.
    ASSERT_EQ(view->deviceLabel("M2"), "");
    window.refreshDeviceLabels(window.lifeCycle().currentUnit());
    EXPECT_EQ(view->deviceLabel("M2"), "Generic PTT Microphone");
    EXPECT_EQ(view->deviceIcon("M2"), "PTTMIC");
    EXPECT_EQ(view->deviceIcon("M1"), "");

    // After a reconnect the unit's own pages bring the device back.
    presenter_->scriptAnswer(kBoxResultNo);
    ASSERT_TRUE(window.lifeCycle().CloseCurrentUnit());
    // connectListedUnit waits for Online, which a unit not yet closed would satisfy at once.
    ASSERT_TRUE(WaitFor([&] { return window.lifeCycle().state() == UnitState::None; }));
    ASSERT_TRUE(connectListedUnit(window)) << boxes_.join('\n').toStdString();
    view = dynamic_cast<SystemMovieView*>(window.movie());
    ASSERT_NE(view, nullptr);
    // The unit can be online before its pages have arrived, so the label is waited for.
    EXPECT_TRUE(WaitFor([&] { return view->deviceLabel("M2") == "Generic PTT Microphone"; }))
        << view->deviceLabel("M2").toStdString();
    EXPECT_EQ(view->deviceIcon("M2"), "PTTMIC");

    presenter_->scriptAnswer(kBoxResultNo);
    window.close();
    EXPECT_TRUE(log_.lines().isEmpty()) << log_.lines().join('\n').toStdString();
}

}  // namespace
}  // namespace shell
