// The main window on the fake USB library, with recorded boxes and links: what a
// found device changes, the window's shape, the drag strip, the Help menu and F1.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "updater/app/QtMessagePresenter.h"
#include "updater/controls/ACaptionButton.h"
#include "updater/controls/AStaticColor.h"
#include "updater/core/HeadlessMessagePresenter.h"
#include "updater/core/MessageBoxStyle.h"
#include "updater/core/UpdaterHelpers.h"
#include "updater/device/ADeviceManager.h"
#include "updater/device/GuiThreadCaller.h"
#include "updater/pages/AAboutDialog.h"
#include "updater/pages/AAdvancedDialog.h"
#include "updater/pages/ALogDialog.h"
#include "updater/pages/ASplashDialog.h"
#include "updater/pages/AUpdateFirmwareDialog.h"
#include "updater/pages/LinkOpener.h"
#include "updater/skin/SkinPictures.h"
#include "updater/testing/FakePendrelScript.h"
#include "updater/windows/AMainDialog.h"
#include "updater/windows/HelpTopics.h"

namespace {

using updater::windows::AMainDialog;
using updater::windows::HelpTopics;

// The name under which the fake library announces the phone. The same text opens its description,
// so both halves of an arrival agree.
constexpr char16_t kPhone[] = u"HCD_#0000.Root_#0001.Port_#0002";

// Joins comma-separated fields and closes them with a semicolon. The name comes first, and the
// doubled backslashes are C++ escapes, so the second field really begins with \\?\HID.
std::u16string Description(std::u16string_view name) {
    const std::u16string product = u"Talvo 60";
    return std::u16string(name) + u",\\\\?\\HID#VID_7A3C&PID_0003&MI_03#7&1A2B&0&0000#{X},0x0409," +
           u"16," + product + u",0x006A;";
}

// Gives each test a fresh script in the fake library and recorders in place of real boxes and
// links. A test calls Start to build the window and then reads its state through the helpers
// below.
class MainDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ADeviceManager::Load(FAKE_PENDREL);
        // RTLD_NOLOAD gives a handle only when the library is loaded already, so the script found
        // here belongs to the very copy the device manager uses. A null handle means that Load did
        // not bring it in.
        void* handle = dlopen(FAKE_PENDREL, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        auto scriptOf = reinterpret_cast<updater_testing::FakePendrelScriptOfFunction>(
            dlsym(handle, "FakePendrelScriptOf"));
        // Gives back only the reference taken by the dlopen above. The device manager's own load
        // keeps the library, and so the script, in memory.
        dlclose(handle);
        ASSERT_NE(scriptOf, nullptr);
        script_ = scriptOf();
        script_->reset();
        updater::MessagePresenter::Install(boxes_);
        // Answers true as if the desktop had taken the link, and only notes it. The function holds
        // a pointer to this fixture, so TearDown has to take it out again.
        updater::pages::LinkOpener::SetFunction([this](const QUrl& address) {
            links_.push_back(address);
            return true;
        });
    }
    // The window goes first, so that whatever its destruction still calls finds the library, the
    // link function and the presenter in place.
    void TearDown() override {
        window_.reset();
        ADeviceManager::Unload();
        updater::pages::LinkOpener::SetFunction(nullptr);
        updater::MessagePresenter::Install(nullptr);
    }

    // Destroys an earlier window before the next is built, so that two never exist at once. The
    // arrivals must be in the script before the constructor runs, because it registers the
    // callbacks that receive them. Without a device the script is left as it is, not cleared. The
    // reference holds until the next Start or reset.
    AMainDialog& Start(bool withDevice) {
        window_.reset();
        if (withDevice) script_->arrivals = {{kPhone, Description(kPhone)}};
        window_ = std::make_unique<AMainDialog>();
        return *window_;
    }
    // One entry for each id from 1000 to 1004, so index 3 is Help and index 4 is Advanced.
    std::vector<bool> Enabled() const {
        std::vector<bool> enabled;
        for (int id = AMainDialog::kDevicesButton; id <= AMainDialog::kAdvancedButton; ++id)
            enabled.push_back(window_->Button(id)->isEnabled());
        return enabled;
    }
    // In the same order as Enabled: index 2 stands for the Update Firmware button.
    std::vector<bool> Pressed() const {
        std::vector<bool> pressed;
        for (int id = AMainDialog::kDevicesButton; id <= AMainDialog::kAdvancedButton; ++id)
            pressed.push_back(window_->Button(id)->IsPressed());
        return pressed;
    }
    // Reads the second column of the log's rows from top to bottom, so the last entry is the
    // bottom row.
    QStringList LogMessages() const {
        QStringList messages;
        QTreeWidget* list = window_->AdvancedPage()->LogPage()->List();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            messages << list->topLevelItem(i)->text(1);
        return messages;
    }
    // Turns the recorded links back into topic numbers by comparing each with the address of every
    // topic. Links that are no help page are left out. The record is emptied, so a call reports
    // only what was opened since the one before.
    std::vector<int> OpenedTopics() {
        std::vector<int> topics;
        for (const QUrl& link : links_) {
            for (int t = HelpTopics::kFirstTopic; t <= HelpTopics::kLastTopic; ++t)
                if (link == HelpTopics::Address(t)) topics.push_back(t);
        }
        links_.clear();
        return topics;
    }

    // Declared ahead of the window, so it is built before it and destroyed after it.
    updater::GuiThreadCaller caller_;
    // Not owned: it points into the loaded fake library and is of use only until TearDown unloads
    // that.
    updater_testing::FakePendrelScript* script_ = nullptr;
    std::shared_ptr<updater::HeadlessMessagePresenter> boxes_ =
        std::make_shared<updater::HeadlessMessagePresenter>(nullptr);
    std::vector<QUrl> links_;
    std::unique_ptr<AMainDialog> window_;
};

// The close button ends the program while the library hangs at start: in its device
// search, or in a register read of the phone it has just announced (the page that
// shows the phone's levels reads them meanwhile, and that read hangs too). Boxes go
// to the presenter a display has: a box brought up once the end is asked would hold
// the program until someone answers it.
TEST_F(MainDialogTest, TheCloseButtonEndsTheProgramWhileTheLibraryHangsAtStart) {
    // The first case hangs before a phone is known. The second lets the phone be announced and
    // hangs afterwards, so the window closes with a current device.
    const struct {
        const char* name;
        bool afterArrival;
    } cases[] = {{"in its device search", false}, {"in a register read", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script_->reset();
        // The last check of a case looks at the current device, so none may be left from an
        // earlier run.
        ADeviceManager::RemoveDevice();
        updater::GuiThreadCaller::Open();  // a new run of the program
        updater::MessagePresenter::Install(std::make_shared<QtMessagePresenter>());
        // The library hangs until the test lets it go.
        std::mutex lock;
        std::condition_variable changed;
        // The mutex guards both flags: the library's side sets the first to say that it is stuck,
        // and the test sets the second to let it go.
        bool hanging = false;
        bool release = false;
        // Blocks the calling thread until release is set. The wait checks the flag itself, so a
        // stray wake-up frees nobody, and a call made after the release returns at once. It refers
        // to the locals of this loop pass, which therefore must outlive every thread waiting in
        // it.
        const auto hang = [&] {
            std::unique_lock guard(lock);
            hanging = true;
            changed.notify_all();
            changed.wait(guard, [&] { return release; });
        };
        if (c.afterArrival) {
            // Once the phone is announced, its registers answer no more.
            auto announced = std::make_shared<std::atomic<bool>>(false);
            // The flag is set before this call hangs, so audio calls that start from now on hang
            // too. It is atomic and shared because the two script functions each hold it and may
            // run in different threads.
            script_->afterArrivals = [announced, hang] {
                announced->store(true);
                hang();
            };
            // Calls made before the announcement pass through; otherwise this case could hang
            // before the phone is known and would repeat the first one.
            script_->duringAudio = [announced, hang] {
                if (announced->load()) hang();
            };
        } else {
            script_->duringRegister = hang;
        }
        // The person at the window clicks its close button while the library hangs;
        // any box that comes up is noted and closed, so that the test goes on.
        QStringList boxes;
        // Works while the window's constructor is still running, because the waits in there keep
        // handling the events of this thread.
        QTimer clicker;
        QObject::connect(&clicker, &QTimer::timeout, [&] {
            // A modal box is dealt with first, as it would keep input from the window. The close
            // button then gets its turn at a later tick.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes << box->text();
                box->done(QMessageBox::Ok);
                return;
            }
            {
                // The lock is held only to read the flag. The click below must not run under it,
                // since the hanging threads need the same mutex.
                std::lock_guard guard(lock);
                if (!hanging) return;
            }
            // The window is looked up among the top-level widgets because window_ stays empty
            // until the constructor has returned. The test for visibility keeps later ticks from
            // clicking a window that has closed already.
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* window = qobject_cast<AMainDialog*>(top); window && window->isVisible()) {
                    // Buttons carry their control id as object name, here "131".
                    auto* close = window->findChild<QAbstractButton*>(
                        QString::number(AMainDialog::kCloseButton));
                    ASSERT_NE(close, nullptr);
                    close->click();
                }
            }
        });
        clicker.start(10);
        // The click has to happen inside this call: nothing else lets the constructor return, as
        // the library is released only further down.
        AMainDialog& window = Start(c.afterArrival);  // returns although the library hangs
        EXPECT_TRUE(window.isHidden());
        // At least one library call was abandoned and not answered, which shows that the window
        // closed in spite of the hang and not after it.
        EXPECT_GE(updater::GuiThreadCaller::CallsGivenUp(), 1);
        // No page opened and no box came once the end was asked.
        EXPECT_FALSE(window.UpdateFirmwarePage()->IsShown());
        // Boxes of the library's threads are handled while the window is destroyed.
        window_.reset();
        // Gives a box that was queued late up to 50 ms to come up. The clicker is still running,
        // so it would note such a box, and the next line would fail.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(boxes.join(u'|').toStdString(), "");
        // A phone announced before the hang stays the current device even though the window is
        // gone. In the search case none was ever found.
        EXPECT_EQ(ADeviceManager::CurrentDevice() != nullptr, c.afterArrival);
        clicker.stop();
        {
            std::lock_guard guard(lock);
            // Set under the mutex, so that a thread which has just checked the flag and is about
            // to sleep cannot miss the notification that follows.
            release = true;
        }
        changed.notify_all();
        // The calls, let go, end in their own threads; their count goes with them.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The threads still use the mutex and flags of this loop pass, so it must not end before
        // they have left. The deadline turns a thread that never returns into a failed check
        // instead of an endless test.
        while (updater::GuiThreadCaller::CallsGivenUp() > 0 &&
               std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(updater::GuiThreadCaller::CallsGivenUp(), 0);
        updater::MessagePresenter::Install(boxes_);
    }
}

// Once the end is asked the presenter of a display shows no box: it would hold the
// program until someone answered it.
TEST_F(MainDialogTest, NoBoxShowsOnceTheEndIsAsked) {
    // Called directly and not installed, so only the two calls below can bring up a box through
    // it.
    QtMessagePresenter presenter;
    QStringList boxes;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        // The first ShowMessage blocks until its box is answered, so the answer has to come from
        // this timer.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes << box->text();
            box->done(QMessageBox::Ok);
        }
    });
    watcher.start(10);
    // The box is ended with Ok although it offers Yes and No, and the presenter reports yes. That
    // is also its answer when no box is shown, so the two calls differ only in the list of noted
    // texts.
    EXPECT_EQ(presenter.ShowMessage(u"Warning", u"before", updater::kBoxYesNo),
              updater::kAnswerYes);
    updater::GuiThreadCaller::EndWaits();
    EXPECT_EQ(presenter.ShowMessage(u"Warning", u"after", updater::kBoxYesNo), updater::kAnswerYes);
    EXPECT_EQ(boxes.join(u'|').toStdString(), "before");
}

TEST_F(MainDialogTest, ADeviceFoundAtStartEnablesThePagesAndIsLogged) {
    AMainDialog& window = Start(true);
    EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, true, true, true}));
    EXPECT_TRUE(window.SplashPage()->Label()->isHidden());
    // The version is logged ahead of the device, and nothing comes between or after them.
    EXPECT_EQ(LogMessages(), (QStringList{QStringLiteral("Software Version:") +
                                              QString::fromStdU16String(GetProductVersion()),
                                          QStringLiteral("Device Found")}));
    // With an empty version the line above would still match, as both sides would be the bare
    // label.
    EXPECT_FALSE(GetProductVersion().empty());
    EXPECT_TRUE(window.PageOf(AMainDialog::kUpdateFirmware)->IsShown());
    EXPECT_FALSE(window.PageOf(AMainDialog::kNoDevices)->IsShown());
    EXPECT_EQ(Pressed(), (std::vector<bool>{false, false, true, false, false}));
    EXPECT_TRUE(boxes_->Shown().empty());

    // The speakerphone going away leaves the buttons and the page as they are.
    window.ShowPage(AMainDialog::kMyDevices);
    // The removal adds no row either, so the log stays at the two rows from the start.
    ADeviceManager::RemoveDevice();
    EXPECT_EQ(ADeviceManager::CurrentDevice(), nullptr);
    EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, true, true, true}));
    EXPECT_TRUE(window.PageOf(AMainDialog::kMyDevices)->IsShown());
    EXPECT_EQ(LogMessages().size(), 2);
}

TEST_F(MainDialogTest, WithoutADeviceOnlyHelpIsEnabled) {
    AMainDialog& window = Start(false);
    EXPECT_EQ(Enabled(), (std::vector<bool>{false, false, false, true, false}));
    EXPECT_FALSE(window.SplashPage()->Label()->isHidden());
    EXPECT_EQ(LogMessages().size(), 1);
    // The page opens at start even though its own button is disabled.
    EXPECT_TRUE(window.PageOf(AMainDialog::kUpdateFirmware)->IsShown());
    // A device plugged in later enables them.
    ADeviceManager::AddDevice(Description(kPhone));
    // Checked straight after AddDevice, with no events handled between, so the buttons must be
    // enabled by the time that call returns.
    EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, true, true, true}));
    EXPECT_EQ(LogMessages().last(), QStringLiteral("Device Found"));
}

TEST_F(MainDialogTest, TheSkinGivesTheWindowItsTitleIconPlaceAndControls) {
    AMainDialog& window = Start(false);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Vantorel Firmware Update Utility"));
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    // One pixel less each way than the 640 x 480 skin, whose last column and last row therefore
    // lie outside the window.
    EXPECT_EQ(window.geometry(), QRect(0, 0, 639, 479));
    EXPECT_EQ(window.Title()->text(), QStringLiteral("ORVANTA"));
    EXPECT_EQ(window.Title()->geometry(), QRect(20, 50, 150, 20));
    EXPECT_TRUE(window.Title()->font().bold());
    EXPECT_EQ(window.Subtitle()->text(), QStringLiteral("Personal Speaker Phone"));
    EXPECT_EQ(window.Subtitle()->geometry(), QRect(20, 70, 150, 20));
    EXPECT_EQ(window.Button(AMainDialog::kCloseButton)->geometry(), QRect(590, 12, 16, 14));
    const char* captions[] = {"Device Se&tup", "&My Devices", "&Update Firmware", "&Help",
                              "Ad&vanced"};
    for (int i = 0; i < 5; ++i) {
        const auto* button = window.Button(AMainDialog::kDevicesButton + i);
        // The buttons are stacked without gaps. Help (i = 3) starts at y = 196 + 147 = 343 and
        // ends at x = 7 + 161 = 168, which is exactly kHelpMenuOffset: the menu opens at that
        // button's top right corner.
        EXPECT_EQ(button->geometry(), QRect(7, 196 + 49 * i, 161, 49)) << i;
        // The ampersand marks the key used with Alt. The five letters T, M, U, H and V differ, so
        // no two buttons compete for one.
        EXPECT_EQ(button->text(), QString::fromLatin1(captions[i])) << i;
    }
    for (int page = AMainDialog::kNoDevices; page <= AMainDialog::kAdvanced; ++page)
        EXPECT_EQ(window.PageOf(AMainDialog::Page(page))->geometry(), AMainDialog::kPageArea);
}

TEST_F(MainDialogTest, TitleAndSubtitleHaveTheirFonts) {
    AMainDialog& window = Start(false);
    // The title: "Arial" asked for by a cell 18 pixels high, bold.
    const QFont title = window.Title()->font();
    EXPECT_EQ(title.family(), QStringLiteral("Arial"));
    EXPECT_TRUE(title.bold());
    // A pixel either way is allowed, because the height a font really gets depends on how its
    // metrics are rounded. Note that family() above returns the name asked for, even where another
    // font stands in for it.
    EXPECT_NEAR(QFontMetrics(title).height(), 18, 1);
    // The subtitle: the dialog font (8 points) two pixels taller.
    QFont dialog = QApplication::font();
    dialog.setPointSize(8);
    // QFontInfo tells the size really used, so a font set in points can be compared in pixels. At
    // 96 dots per inch, for instance, 8 points are about 10.7 pixels before rounding.
    EXPECT_EQ(QFontInfo(window.Subtitle()->font()).pixelSize(), QFontInfo(dialog).pixelSize() + 2);
    EXPECT_FALSE(window.Subtitle()->font().bold());
    EXPECT_EQ(window.Subtitle()->TextColor(), QColor(255, 255, 255));
    EXPECT_EQ(window.Title()->TextColor(), QColor(255, 255, 255));
}

TEST_F(MainDialogTest, TheTitleAndSubtitleLieBesideTheLogoNotOverIt) {
    AMainDialog& window = Start(false);
    // The logo's colour appears nowhere behind the two labels.
    const QImage skin = updater::skin::SkinPictures::Image(300);
    const QColor logo(0x8f, 0xb7, 0xe6);
    int logoPixels = 0;
    // The labels' places serve directly as skin coordinates, since the skin is drawn from the
    // window's top-left corner.
    for (const QRect& area : {window.Title()->geometry(), window.Subtitle()->geometry()}) {
        // QRect::bottom() is the last row inside the rectangle, so the loops include it: rows 50
        // to 69 for the title and 70 to 89 for the subtitle.
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor pixel = skin.pixelColor(x, y);
                // A pixel counts when all three channels are within 23 of the logo's, so slightly
                // blended edges are caught too. For red, 0x8f is 143 and the range is 120 to 166.
                logoPixels += std::abs(pixel.red() - logo.red()) < 24 &&
                              std::abs(pixel.green() - logo.green()) < 24 &&
                              std::abs(pixel.blue() - logo.blue()) < 24;
            }
        }
    }
    // Zero would also come out of a skin without any logo, hence the look at row 141 - 44 = 97,
    // which lies below the subtitle's last row.
    EXPECT_EQ(logoPixels, 0);
    // The logo is still there, below them.
    EXPECT_EQ(skin.pixelColor(90, 141 - 44), logo);
}

TEST_F(MainDialogTest, ButtonsShowThePictureOfTheirState) {
    AMainDialog& window = Start(true);
    // A point on each picture where its three states differ.
    const auto pointOf = [](int normal, int pressed, int focus, QSize size) {
        // All three pictures must differ from one another at the chosen point. If two agreed
        // there, a button showing the wrong one of them would pass.
        const QImage a = updater::skin::SkinPictures::Image(normal);
        const QImage b = updater::skin::SkinPictures::Image(pressed);
        const QImage c = updater::skin::SkinPictures::Image(focus);
        // Away from the pressed frame (left and top column, right and next-to-last row).
        for (int y = size.height() - 1; y > 1; --y)
            for (int x = 2; x < size.width() - 2; ++x)
                if (a.pixel(x, y) != b.pixel(x, y) && a.pixel(x, y) != c.pixel(x, y) &&
                    b.pixel(x, y) != c.pixel(x, y) && y != size.height() - 2)
                    return QPoint(x, y);
        // No such point exists. The caller stops on the negative x before it reads a pixel with
        // it.
        return QPoint(-1, -1);
    };
    const struct {
        int id;
        int normal, pressed, focus;
    } buttons[] = {{AMainDialog::kDevicesButton, 355, 372, 335},
                   {AMainDialog::kCloseButton, 320, 360, 319}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.id);
        auto* button = window.Button(b.id);
        const QPoint at = pointOf(b.normal, b.pressed, b.focus, button->size());
        ASSERT_GE(at.x(), 0);
        // Draws the button anew at each call, so it shows the state of that moment.
        const auto shown = [&] { return button->grab().toImage().pixel(at); };
        // With the keyboard focus a button keeps its normal picture under the mouse.
        button->clearFocus();
        EXPECT_EQ(shown(), updater::skin::SkinPictures::Image(b.normal).pixel(at));
        // Changes only the look: setDown sends no click, so the close button can be tried here
        // without closing the window.
        button->setDown(true);
        EXPECT_EQ(shown(), updater::skin::SkinPictures::Image(b.pressed).pixel(at));
        button->setDown(false);
        // The events are made by hand and delivered at once, so the result does not depend on
        // where the real pointer is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(button, &enter);
        EXPECT_EQ(shown(), updater::skin::SkinPictures::Image(b.focus).pixel(at));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button, &leave);
    }
}

TEST_F(MainDialogTest, PixelsOfTheTransparentColourLieOutsideTheWindow) {
    AMainDialog& window = Start(false);
    const QImage skin = updater::skin::SkinPictures::Image(300);
    ASSERT_EQ(skin.size(), QSize(640, 480));
    const QRgb transparent = skin.pixel(0, 0);
    EXPECT_EQ(window.TransparentColor().rgb(), transparent);
    // The window's shape drawn white on black.
    QImage shape(window.size(), QImage::Format_RGB32);
    shape.fill(Qt::black);
    {
        // The inner block ends the painter before the image is read.
        QPainter painter(&shape);
        // Clipping to the mask leaves the pixels outside the window black, so the image holds a
        // plain yes or no for every pixel.
        painter.setClipRegion(window.mask());
        painter.fillRect(shape.rect(), Qt::white);
    }
    int outside = 0;
    for (int y = 0; y < shape.height(); ++y) {
        for (int x = 0; x < shape.width(); ++x) {
            const bool inShape = shape.pixel(x, y) == qRgb(255, 255, 255);
            // Stops at the first difference. A shape that is wrong as a whole would otherwise
            // report up to 639 x 479 = 306,081 failures.
            ASSERT_EQ(inShape, skin.pixel(x, y) != transparent) << x << "," << y;
            outside += inShape ? 0 : 1;
        }
    }
    // More than four means that the cut takes more than a single pixel from each of the four
    // corners.
    EXPECT_GT(outside, 4);  // the rounded corners at least
}

// The skin's key colour (magenta) never shows at the window's rounded corners, at any
// scale of the screen (CTest runs this once more at 1.25). A pixel of the window's
// shape, on the screen's own pixels, is judged as a person would see it: a magenta or a
// purple mixed from it.
bool LooksMagenta(QRgb pixel) {
    const int r = qRed(pixel);
    const int g = qGreen(pixel);
    const int b = qBlue(pixel);
    // Red and blue must both be fairly strong and green less than half of the weaker one. (160,
    // 70, 160) counts, since 140 < 160; (96, 48, 96) does not, since 96 is not below 96; a light
    // blue such as (143, 183, 230) is far off.
    return r >= 96 && b >= 96 && g * 2 < std::min(r, b);
}

// The picture is in screen pixels but the shape is in window units, so the centre of each pixel is
// divided by the scale to find its unit. At 1.25, pixel 5 gives 5.5 / 1.25 = 4.4 and belongs to
// unit 4.
QStringList MagentaWithin(const QImage& shown, const QRegion& shape, double scale) {
    QStringList found;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            // Only what the window shows: its shape, on the screen's pixels.
            if (!shape.contains(QPoint(static_cast<int>((x + 0.5) / scale),
                                       static_cast<int>((y + 0.5) / scale))))
                continue;
            // Ten finds are enough for the failure message; the rest are dropped.
            if (LooksMagenta(shown.pixel(x, y)) && found.size() < 10)
                found << QStringLiteral("(%1, %2) %3")
                             .arg(x)
                             .arg(y)
                             .arg(QColor(shown.pixel(x, y)).name());
        }
    }
    return found;
}

TEST_F(MainDialogTest, TheKeyColourShowsNowhereOnTheWindow) {
    AMainDialog& window = Start(true);
    window.show();
    QCoreApplication::processEvents();
    const QImage shown = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Taken from the picture itself, so the mapping fits whatever scale the test runs at.
    const double scale = shown.devicePixelRatio();
    const QStringList corners = MagentaWithin(shown, window.mask(), scale);
    EXPECT_TRUE(corners.isEmpty()) << corners.join(u' ').toStdString();
}

TEST_F(MainDialogTest, OnlyTheTopStripRightOfTheTitleMovesTheWindow) {
    AMainDialog& window = Start(false);
    // Points on both sides of two edges: the strip begins at x = 335, and y = 33 is the last row
    // that still belongs to it.
    const struct {
        QPoint press;
        bool moves;
    } cases[] = {{{334, 10}, false}, {{335, 10}, true}, {{400, 33}, true}, {{400, 34}, false}};
    for (const auto& c : cases) {
        window.move(100, 100);
        const QPoint start = window.pos();
        const QPointF press(c.press);
        QMouseEvent down(QEvent::MouseButtonPress, press, window.mapToGlobal(press), Qt::LeftButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &down);
        // Both the local and the global position are worked out before the window moves, so the
        // pointer travels exactly (50, 20) on the screen.
        const QPointF to = press + QPointF(50, 20);
        QMouseEvent move(QEvent::MouseMove, to, window.mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &move);
        QMouseEvent up(QEvent::MouseButtonRelease, to, window.mapToGlobal(to), Qt::LeftButton,
                       Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &up);
        EXPECT_EQ(AMainDialog::InDragStrip(c.press), c.moves) << c.press.x() << "," << c.press.y();
        EXPECT_EQ(window.pos(), c.moves ? start + QPoint(50, 20) : start)
            << c.press.x() << "," << c.press.y();
        // After the release a move does nothing.
        QApplication::sendEvent(&window, &move);
        EXPECT_EQ(window.pos(), c.moves ? start + QPoint(50, 20) : start);
    }
}

TEST_F(MainDialogTest, TheHelpMenuLeavesNoPageButtonPressed) {
    AMainDialog& window = Start(true);
    window.Button(AMainDialog::kAdvancedButton)->click();
    EXPECT_EQ(Pressed(), (std::vector<bool>{false, false, false, false, true}));
    EXPECT_TRUE(window.PageOf(AMainDialog::kAdvanced)->IsShown());

    window.Button(AMainDialog::kHelpButton)->click();
    EXPECT_EQ(Pressed(), (std::vector<bool>{false, false, false, false, false}));
    QMenu* menu = window.HelpMenu();
    // The click has returned with the menu still open, so the menu is shown without waiting for a
    // choice. A call that waited would hold the test here.
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->pos(), window.pos() + AMainDialog::kHelpMenuOffset);
    QStringList captions;
    for (const QAction* action : menu->actions()) captions << action->text();
    EXPECT_EQ(captions, (QStringList{"Help", "About", "Vantorel Homepage", "Registration"}));
    menu->hide();
    // The page stays; a page button is pressed again once one is used.
    EXPECT_TRUE(window.PageOf(AMainDialog::kAdvanced)->IsShown());
    window.Button(AMainDialog::kDevicesButton)->click();
    EXPECT_EQ(Pressed(), (std::vector<bool>{true, false, false, false, false}));
}

TEST_F(MainDialogTest, TheHelpMenuOpensTheHelpAndTheMakersPages) {
    AMainDialog& window = Start(false);
    const auto trigger = [&](const char* id) {
        // The actions are found by their command number as object name. Triggering one runs its
        // handler without opening the menu.
        window.HelpMenu()->findChild<QAction*>(QString::fromLatin1(id))->trigger();
    };
    trigger("32771");
    // The Help entry opens topic 8 although the Update Firmware page is showing, so unlike F1 it
    // does not follow the page. Reading the topics also empties the record, which leaves just the
    // two web links for the check below.
    EXPECT_EQ(OpenedTopics(), std::vector<int>{8});
    trigger("32773");
    trigger("32774");
    EXPECT_EQ(links_, (std::vector<QUrl>{QUrl("https://www.vantorel.example/"),
                                         QUrl("https://www.vantorel.example/register")}));
}

TEST_F(MainDialogTest, AboutRunsOnThePageOfTheDeviceState) {
    // Page 322 (453 x 403) with a speakerphone, the smaller 323 without one.
    for (const auto& [withDevice, background] :
         {std::pair{false, QSize(450, 340)}, std::pair{true, QSize(453, 403)}}) {
        // The case without a phone has to come first, because Start(false) does not take back
        // arrivals set by an earlier Start(true).
        AMainDialog& window = Start(withDevice);
        QSize shown;
        // Armed before the dialog opens, because the trigger below returns only once the dialog is
        // closed. The timer fires in the dialog's own event loop, notes the bitmap's size and
        // presses OK.
        QTimer::singleShot(0, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* about = qobject_cast<updater::pages::AAboutDialog*>(top);
                if (about == nullptr || !about->isVisible()) continue;
                shown = about->BackgroundBitmap().size();
                about->OkButton()->click();
            }
        });
        window.HelpMenu()->findChild<QAction*>(QStringLiteral("32772"))->trigger();
        // If the dialog never came up, the size is still the invalid (-1, -1) and matches neither
        // case.
        EXPECT_EQ(shown, background) << withDevice;
    }
}

TEST_F(MainDialogTest, F1OpensOnlyTheTopicOfTheVisiblePage) {
    AMainDialog& window = Start(true);
    const auto pressF1 = [&](QWidget* at = nullptr) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        // A key press that a child widget does not accept is passed on to its parents, which is
        // how one sent to the log's list can get to the window.
        QApplication::sendEvent(at != nullptr ? at : &window, &key);
        return OpenedTopics();
    };
    // The whole list is compared, so a key press that opened a second topic as well would fail.
    // Topic 5 belongs to the page shown at start.
    EXPECT_EQ(pressF1(), std::vector<int>{5});
    window.ShowPage(AMainDialog::kAdvanced);
    // The Advanced page has a topic of its own, 3, which applies until one of its tabs with a
    // separate topic is chosen: 7 for the log and 4 for the database.
    EXPECT_EQ(pressF1(), std::vector<int>{3});
    window.AdvancedPage()->ShowTab(updater::pages::AAdvancedDialog::kLog);
    EXPECT_EQ(pressF1(), std::vector<int>{7});
    // Pressed in the log's list, the key reaches the window all the same.
    EXPECT_EQ(pressF1(window.AdvancedPage()->LogPage()->List()), std::vector<int>{7});
    window.AdvancedPage()->ShowTab(updater::pages::AAdvancedDialog::kDatabase);
    EXPECT_EQ(pressF1(), std::vector<int>{4});
    // The sub-page keeps its flag while another page is shown: that page's topic only.
    window.AdvancedPage()->ShowTab(updater::pages::AAdvancedDialog::kLog);
    window.ShowPage(AMainDialog::kDevices);
    EXPECT_EQ(pressF1(), std::vector<int>{1});
    window.ShowPage(AMainDialog::kMyDevices);
    EXPECT_EQ(pressF1(), std::vector<int>{2});
    window.ShowPage(AMainDialog::kNoDevices);
    // Topic 8 is also the one that the Help menu opens.
    EXPECT_EQ(pressF1(), std::vector<int>{8});
}

TEST_F(MainDialogTest, TheCloseButtonClosesTheWindow) {
    AMainDialog& window = Start(false);
    // The constructor has shown the window already. Without this check a window that never
    // appeared would pass the last line.
    ASSERT_TRUE(window.isVisible());
    window.Button(AMainDialog::kCloseButton)->click();
    EXPECT_FALSE(window.isVisible());
}

// Needs neither a window nor the fake library, so it runs without the fixture.
TEST(HelpTopics, EveryTopicHasItsPageBesideTheProgram) {
    for (int topic = HelpTopics::kFirstTopic; topic <= HelpTopics::kLastTopic; ++topic) {
        const QUrl address = HelpTopics::Address(topic);
        EXPECT_TRUE(address.isLocalFile()) << topic;
        // Looks at the disk, so the help folder has to lie beside the test program too.
        EXPECT_TRUE(QFileInfo(address.toLocalFile()).isFile()) << address.toString().toStdString();
    }
    // 0 and 9 are the nearest numbers outside 1 to 8. Both are refused before the link opener is
    // called, so nothing opens although no recorder is installed here.
    EXPECT_FALSE(HelpTopics::Open(0));
    EXPECT_FALSE(HelpTopics::Open(9));
}

}  // namespace
