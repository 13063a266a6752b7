// Windows fitted to the screen with the frame their window manager puts around them,
// offscreen, where a test plays the manager: it frames a window only some time after
// the window is shown, as a real one does.
#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>
#include <chrono>
#include <memory>
#include <set>

#include "platform/testing/Eventually.h"
#include "program/shell/FormPositionStore.h"
#include "program/shell/ScreenFit.h"
#include "program/shell/SettingsFiles.h"
#include "program/shell/tests/ShellTestSupport.h"

namespace shell {
namespace {

using namespace std::chrono_literals;

// A window manager whose frame has a 30-pixel title strip and 4-pixel borders: it
// frames the windows it is told to, and until then they have none.
class FakeWindowManager {
  public:
    static constexpr QMargins kFrame{4, 30, 4, 4};

    FakeWindowManager() {
        ScreenFit::setFrameProbe([this](const QWidget& window) {
            return framed_.count(&window) != 0 ? kFrame : QMargins();
        });
    }
    ~FakeWindowManager() { ScreenFit::setFrameProbe({}); }
    FakeWindowManager(const FakeWindowManager&) = delete;
    FakeWindowManager& operator=(const FakeWindowManager&) = delete;

    // Frames `window` as a manager does once it is mapped: nothing tells the window.
    void frame(const QWidget& window) { framed_.insert(&window); }

    // Where `window` stands with the frame.
    static QRect frameOf(const QWidget& window) {
        return {window.geometry().topLeft() - QPoint(kFrame.left(), kFrame.top()),
                window.size().grownBy(kFrame)};
    }

  private:
    std::set<const QWidget*> framed_;
};

QRect available() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Runs the event loop until `window` stands with its frame on the screen.
bool settlesOnTheScreen(const QWidget& window) {
    return platform::testing::eventually(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            return available().contains(FakeWindowManager::frameOf(window));
        },
        10s);
}

std::string text(const QRect& rect) {
    return QStringLiteral("%1,%2 %3x%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height())
        .toStdString();
}

// A dialog whose contents ask for `contents`.
std::unique_ptr<QDialog> dialogOf(const QSize& contents, const QString& name) {
    auto dialog = std::make_unique<QDialog>();
    dialog->setObjectName(name);
    dialog->setWindowTitle(QStringLiteral("Fit"));
    auto* column = new QVBoxLayout(dialog.get());
    auto* body = new QLabel(QStringLiteral("contents"));
    body->setMinimumSize(contents);
    column->addWidget(body);
    return dialog;
}

TEST(ScreenFitWithAFrame, AWindowShownBeforeItsManagerFramedItIsFittedWithTheFrameOnceFramed) {
    testing::application();
    FakeWindowManager manager;
    const QRect screen = available();
    struct Case {
        const char* name;
        QSize contents;
    } cases[] = {
        // As high as the screen: it fits only without its frame.
        {"as high as the screen", {600, screen.height() - 40}},
        // Larger than the screen both ways: its contents scroll.
        {"larger than the screen", {screen.width() + 200, screen.height() + 200}},
        {"small", {300, 200}},
    };
    for (const Case& c : cases) {
        // The first window of the program: no frame to go by.
        const std::unique_ptr<QDialog> dialog = dialogOf(c.contents, QString::fromLatin1(c.name));
        dialog->show();
        manager.frame(*dialog);
        EXPECT_TRUE(settlesOnTheScreen(*dialog))
            << c.name << ": frame " << text(FakeWindowManager::frameOf(*dialog)) << " on "
            << text(screen);
    }
}

TEST(ScreenFitWithAFrame, AWindowAfterAFramedOneIsFittedWithThatFrameAtOnce) {
    testing::application();
    FakeWindowManager manager;
    const QRect screen = available();
    const std::unique_ptr<QDialog> first = dialogOf({300, 200}, QStringLiteral("first"));
    first->show();
    manager.frame(*first);
    const std::unique_ptr<QDialog> second =
        dialogOf({600, screen.height() - 10}, QStringLiteral("second"));
    second->show();
    // Before its manager has framed it, the first window's frame tells what it will be.
    EXPECT_TRUE(screen.contains(FakeWindowManager::frameOf(*second)))
        << text(FakeWindowManager::frameOf(*second)) << " on " << text(screen);
}

TEST(ScreenFitWithAFrame, AMainWindowFromALargerScreenIsCutWithItsFrameAndSavedSo) {
    testing::installFreshRun(testing::testHome() / "exe");
    FakeWindowManager manager;
    const QRect screen = available();
    ASSERT_TRUE(WriteSetting("frmMain", "Left", "1700"));
    ASSERT_TRUE(WriteSetting("frmMain", "Top", "900"));
    ASSERT_TRUE(WriteSetting("frmMain", "Width", "1800"));
    ASSERT_TRUE(WriteSetting("frmMain", "Height", "1000"));
    QWidget main;
    main.setObjectName(QStringLiteral("frmMain"));
    main.setWindowTitle(QStringLiteral("Orvanta"));
    RestoreFormPosition(main, true);
    main.show();
    manager.frame(main);
    EXPECT_TRUE(settlesOnTheScreen(main))
        << "frame " << text(FakeWindowManager::frameOf(main)) << " on " << text(screen);
    SaveFormPosition(main);
    const QSize saved(ReadSetting("frmMain", "Width", "").toInt(),
                      ReadSetting("frmMain", "Height", "").toInt());
    EXPECT_EQ(saved, main.size());
    EXPECT_LE(saved.width() + 8, screen.width());
    EXPECT_LE(saved.height() + 34, screen.height());
}

// A scroll area that asks for all of its page, as the dialogs' page holders do.
class WholePageScroller final : public QScrollArea {
  public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override {
        return widget()->minimumSize() + QSize(2 * frameWidth(), 2 * frameWidth());
    }
};

TEST(ScreenFitWithAFrame, ContentsCutOneWayScrollOnlyThatWayAndTakeTheRoomTheScreenHas) {
    testing::application();
    FakeWindowManager manager;
    const QRect screen = available();
    const QSize room = screen.size().shrunkBy(FakeWindowManager::kFrame);
    struct Case {
        const char* name;
        QSize page;
        bool sideways;  // the way it must scroll
    } cases[] = {
        {"too high", {600, screen.height() + 300}, false},
        {"too wide", {screen.width() + 300, 200}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A framed window up, so that the dialog is fitted with its frame at once.
        const std::unique_ptr<QDialog> other = dialogOf({100, 100}, QStringLiteral("other"));
        other->show();
        manager.frame(*other);
        // Contents that the window itself scrolls, and a page in a scroll area of its own.
        const std::unique_ptr<QDialog> whole = dialogOf(c.page, QString::fromLatin1(c.name));
        QDialog paged;
        paged.setObjectName(QStringLiteral("paged"));
        auto* column = new QVBoxLayout(&paged);
        auto* scroller = new WholePageScroller;
        auto* page = new QLabel(QStringLiteral("page"));
        page->setMinimumSize(c.page);
        scroller->setWidgetResizable(true);
        scroller->setWidget(page);
        column->addWidget(scroller);
        paged.resize(paged.sizeHint());
        for (QDialog* dialog : {whole.get(), &paged}) {
            dialog->show();
            manager.frame(*dialog);
            ASSERT_TRUE(settlesOnTheScreen(*dialog));
            const auto* area = dialog->findChild<QScrollArea*>();
            ASSERT_NE(area, nullptr);
            // Scrolling one way only, and taking all the room the screen has that way.
            const auto scrollsOneWayInAllTheRoom = [&] {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                return area->horizontalScrollBar()->isVisible() == c.sideways &&
                       area->verticalScrollBar()->isVisible() == !c.sideways &&
                       (c.sideways ? dialog->width() == room.width()
                                   : dialog->height() == room.height());
            };
            EXPECT_TRUE(platform::testing::eventually(scrollsOneWayInAllTheRoom, 5s))
                << dialog->objectName().toStdString() << " " << dialog->width() << "x"
                << dialog->height() << " sideways " << area->horizontalScrollBar()->isVisible()
                << " up and down " << area->verticalScrollBar()->isVisible();
            dialog->close();
        }
    }
}

}  // namespace
}  // namespace shell
