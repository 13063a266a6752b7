// Every page and dialog of the updater as the desktop's fonts draw it: no caption is
// wider than its control, and a click on the middle of any button reaches that button,
// whatever label lies over it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QTest>
#include <QWindow>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "platform/tests/TempFolder.h"
#include "platform/widgets/testing/DesktopFrame.h"
#include "platform/widgets/testing/LayoutAudit.h"
#include "updater/controls/ACaptionButton.h"
#include "updater/controls/AImageCheckbox.h"
#include "updater/controls/AStaticColor.h"
#include "updater/core/AHardwareDatabase.h"
#include "updater/core/HeadlessMessagePresenter.h"
#include "updater/core/UpdaterStrings.h"
#include "updater/device/ADeviceManager.h"
#include "updater/device/GuiThreadCaller.h"
#include "updater/pages/AAboutDialog.h"
#include "updater/pages/AAdvancedDialog.h"
#include "updater/pages/AStatusMessageDialog.h"
#include "updater/pages/AUpdateFirmwareDialog.h"
#include "updater/pages/CDetailsDialog.h"
#include "updater/pages/PageControls.h"
#include "updater/testing/FakePendrelScript.h"
#include "updater/windows/AMainDialog.h"

namespace {

using updater::controls::ACaptionButton;
using updater::controls::AImageCheckbox;
using updater::controls::AStaticColor;
using updater::pages::AAdvancedDialog;
using updater::windows::AMainDialog;

constexpr char16_t kPhone[] = u"HCD_#0000.Root_#0001.Port_#0002";

// Whether `text` drawn in `font` stays inside `room`: each line no wider, and, when it
// wraps, the wrapped text no higher.
bool Fits(const QFont& font, const QString& text, const QSize& room, int flags) {
    const QFontMetrics metrics(font);
    if ((flags & Qt::TextWordWrap) != 0) {
        const QRect wrapped = metrics.boundingRect(QRect(0, 0, room.width(), 100000), flags, text);
        return wrapped.width() <= room.width() && wrapped.height() <= room.height();
    }
    for (QString line : text.split(u'\n')) {
        if ((flags & (Qt::TextShowMnemonic | Qt::TextHideMnemonic)) != 0) {
            line.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
            line.remove(u'&');
            line.replace(u'\x01', u'&');
        }
        if (metrics.horizontalAdvance(line) > room.width()) return false;
    }
    return true;
}

// The part of `area` (in the coordinates of `control`) that the pages and the window
// around the control show.
QRect Seen(const QWidget* control, QRect area) {
    for (const QWidget* outer = control->parentWidget(); outer != nullptr;
         outer = outer->isWindow() ? nullptr : outer->parentWidget()) {
        area &= QRect(control->mapFrom(outer, QPoint(0, 0)), outer->size());
    }
    return area;
}

// The captions of `top` (painted first, as a user would see them) that do not fit.
QStringList CutTexts(const QString& page, QWidget* top) {
    top->grab();
    QStringList cut;
    const auto note = [&](const QWidget* control, const QString& text) {
        cut << page + ": " + control->objectName() + " \"" + text + "\" in " +
                   QString::number(control->width()) + " x " + QString::number(control->height());
    };
    for (const AStaticColor* label : top->findChildren<AStaticColor*>()) {
        if (!label->isVisibleTo(top) || label->text().isEmpty()) continue;
        const int flags = label->wordWrap() ? Qt::TextWordWrap : 0;
        if (!Fits(label->DrawnFont(), label->text(), Seen(label, label->contentsRect()).size(),
                  flags))
            note(label, label->text());
    }
    for (const ACaptionButton* button : top->findChildren<ACaptionButton*>()) {
        if (!button->isVisibleTo(top) || button->text().isEmpty()) continue;
        // Inside the focus frame, which lies 3 pixels around the caption; drawn bold
        // while the button is down.
        const QSize room = Seen(button, button->rect()).size() - QSize(6, 0);
        for (const bool down : {false, true}) {
            if (!Fits(button->CaptionFont(down), button->text(), room, Qt::TextShowMnemonic))
                note(button, button->text());
        }
    }
    for (const AImageCheckbox* box : top->findChildren<AImageCheckbox*>()) {
        if (!box->isVisibleTo(top) || box->text().isEmpty()) continue;
        if (!Fits(box->TextFont(), box->text(), box->TextRoom(), Qt::TextWordWrap))
            note(box, box->text());
    }
    return cut;
}

// Notes which widget a mouse press goes to, and keeps it from doing anything.
class PressCatcher : public QObject {
  public:
    PressCatcher() { qApp->installEventFilter(this); }
    ~PressCatcher() override { qApp->removeEventFilter(this); }
    PressCatcher(const PressCatcher&) = delete;
    PressCatcher& operator=(const PressCatcher&) = delete;

    QObject* receiver = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The window passes the press on to the widget under the point.
        if (!watched->isWidgetType() || (event->type() != QEvent::MouseButtonPress &&
                                         event->type() != QEvent::MouseButtonRelease))
            return false;
        if (event->type() == QEvent::MouseButtonPress && receiver == nullptr) receiver = watched;
        return true;
    }
};

// The buttons of `top` whose middle a click does not reach.
QStringList UnclickableButtons(const QString& page, QWidget* top) {
    QStringList missed;
    for (QAbstractButton* button : top->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(top)) continue;
        const QPoint middle = button->mapTo(top, button->rect().center());
        PressCatcher catcher;
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, middle);
        if (catcher.receiver != button) {
            const auto* other = qobject_cast<const QWidget*>(catcher.receiver);
            missed << page + ": " + button->objectName() + " \"" + button->text() + "\" took by " +
                          (other != nullptr
                               ? QString::fromLatin1(other->metaObject()->className()) + " " +
                                     other->objectName()
                               : QStringLiteral("nothing"));
        }
    }
    return missed;
}

class PageTextsAndClicksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ADeviceManager::Load(FAKE_PENDREL);
        void* handle = dlopen(FAKE_PENDREL, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        auto scriptOf = reinterpret_cast<updater_testing::FakePendrelScriptOfFunction>(
            dlsym(handle, "FakePendrelScriptOf"));
        dlclose(handle);
        ASSERT_NE(scriptOf, nullptr);
        script_ = scriptOf();
        script_->reset();
        script_->arrivals = {
            {kPhone, std::u16string(kPhone) +
                         u",\\\\?\\HID#VID_7A3C&PID_0003&MI_03#7&1A2B&0&0000#{X},0x0409,16,"
                         u"Talvo 60,0x006A;"}};
        updater::MessagePresenter::Install(boxes_);
        std::filesystem::copy_file(SAMPLE_DATABASE, folder_.path() / "hardware.xml");
        database_ = std::make_unique<AHardwareDatabase>(folder_.path() / "hardware.xml");
        window_ = std::make_unique<AMainDialog>(database_.get());
        ASSERT_FALSE(database_->records().empty());
    }
    void TearDown() override {
        window_.reset();
        ADeviceManager::Unload();
        updater::MessagePresenter::Install(nullptr);
    }

    // Each page of the main window in turn, the Advanced page with each of its tabs;
    // `check` gets the window with that page shown.
    template <typename Check>
    void ForEveryPage(Check check) {
        const struct {
            AMainDialog::Page page;
            int tab;  // of the Advanced page; -1 for none
            const char* name;
        } pages[] = {{AMainDialog::kDevices, -1, "Device Setup"},
                     {AMainDialog::kMyDevices, -1, "My Devices"},
                     {AMainDialog::kUpdateFirmware, -1, "Update Firmware"},
                     {AMainDialog::kAdvanced, AAdvancedDialog::kAudioSettings, "Audio Settings"},
                     {AMainDialog::kAdvanced, AAdvancedDialog::kDatabase, "Database"},
                     {AMainDialog::kAdvanced, AAdvancedDialog::kLog, "Log"}};
        for (const auto& p : pages) {
            window_->ShowPage(p.page);
            if (p.tab >= 0)
                window_->AdvancedPage()->ShowTab(static_cast<AAdvancedDialog::Tab>(p.tab));
            check(QString::fromLatin1(p.name), window_.get());
        }
    }
    // The dialogs the pages open, each shown in turn.
    template <typename Check>
    void ForEveryDialog(Check check) {
        {
            updater::pages::AAboutDialog about(window_.get());
            about.show();
            check(QStringLiteral("About"), &about);
        }
        for (const int mode :
             {updater::pages::CDetailsDialog::kAdd, updater::pages::CDetailsDialog::kView,
              updater::pages::CDetailsDialog::kEdit}) {
            updater::pages::CDetailsDialog details(mode, database_->records().front(),
                                                   database_.get(), window_.get());
            details.show();
            check(QStringLiteral("Details ") + QString::number(mode), &details);
        }
        auto* status = new updater::pages::AStatusMessageDialog(window_.get());
        status->SetText(updater::pages::ResText(updater::kStrSettingsApplied));
        status->ShowFor();
        check(QStringLiteral("Status"), status);
        status->close();
    }

    platform::testing::TempFolder folder_;
    updater::GuiThreadCaller caller_;
    updater_testing::FakePendrelScript* script_ = nullptr;
    std::shared_ptr<updater::HeadlessMessagePresenter> boxes_ =
        std::make_shared<updater::HeadlessMessagePresenter>(nullptr);
    std::unique_ptr<AHardwareDatabase> database_;
    std::unique_ptr<AMainDialog> window_;
};

TEST_F(PageTextsAndClicksTest, EveryCaptionFitsItsControl) {
    QStringList cut;
    const auto check = [&](const QString& page, QWidget* top) { cut << CutTexts(page, top); };
    ForEveryPage(check);
    // The longest texts the Update Firmware page shows.
    window_->ShowPage(AMainDialog::kUpdateFirmware);
    window_->UpdateFirmwarePage()->ShowResult(1);
    window_->UpdateFirmwarePage()->SetProgressText(
        QStringLiteral("Waiting for device to become ready..."));
    check(QStringLiteral("Update Firmware result"), window_.get());
    window_->ShowPage(AMainDialog::kNoDevices);
    check(QStringLiteral("No Devices"), window_.get());
    ForEveryDialog(check);
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
}

TEST_F(PageTextsAndClicksTest, EveryTextIsReadableAndNoControlLiesOverAnother) {
    QStringList found;
    const auto check = [&](const QString& page, QWidget* top) {
        found << platform::widgets::testing::LayoutFaults(page, *top);
    };
    ForEveryPage(check);
    // The panel shown while no device is attached.
    window_->ShowPage(AMainDialog::kNoDevices);
    check(QStringLiteral("No Devices"), window_.get());
    ForEveryDialog(check);
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

// The pages of the window name themselves in one size: each page's largest text (its
// title) by its size.
TEST_F(PageTextsAndClicksTest, ThePagesTitlesShareOneSize) {
    std::map<double, QStringList> titles;
    for (const AMainDialog::Page page : {AMainDialog::kDevices, AMainDialog::kMyDevices,
                                         AMainDialog::kUpdateFirmware, AMainDialog::kAdvanced}) {
        window_->ShowPage(page);
        platform::widgets::testing::DrawnText largest;
        for (const auto& text : platform::widgets::testing::DrawnTexts(*window_->PageOf(page)))
            if (text.pixels > largest.pixels) largest = text;
        titles[largest.pixels] << largest.text;
    }
    QStringList sizes;
    for (const auto& [pixels, texts] : titles)
        sizes << QString::number(pixels) + " px: " + texts.join(u", ");
    EXPECT_EQ(titles.size(), 1u) << sizes.join(u'\n').toStdString();
}

TEST_F(PageTextsAndClicksTest, AClickOnTheMiddleOfEveryButtonReachesIt) {
    QStringList missed;
    const auto check = [&](const QString& page, QWidget* top) {
        ASSERT_NE(top->windowHandle(), nullptr) << page.toStdString();
        missed << UnclickableButtons(page, top);
    };
    ForEveryPage(check);
    ForEveryDialog(check);
    EXPECT_TRUE(missed.isEmpty()) << missed.join(u'\n').toStdString();
}

// On a desktop of its own (scripts/lib/on-desktop), whose window manager frames every
// window and whose panel takes the bottom of the screen: the main window with each of
// its pages, and each dialog the pages open, stands with its whole frame within the
// area the panel leaves.
class FlashmereOnDesktopTest : public PageTextsAndClicksTest {
  protected:
    void SetUp() override {
        if (!platform::widgets::testing::OnADesktop())
            GTEST_SKIP() << "runs on a desktop of its own (scripts/lib/on-desktop)";
        PageTextsAndClicksTest::SetUp();
    }
};

TEST_F(FlashmereOnDesktopTest, EveryPageAndDialogOpensWithItsWholeFrameWithinThePanelsArea) {
    QStringList found;
    const auto check = [&](const QString& page, QWidget* top) {
        top->show();
        found << platform::widgets::testing::FrameOffDesktop(page, *top);
    };
    ForEveryPage(check);
    ForEveryDialog(check);
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

}  // namespace
