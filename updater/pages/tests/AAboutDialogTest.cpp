// The About box: its table of labels, the firmware version as the device manager
// reads it, and the links handed to the desktop.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QTest>
#include <string>
#include <vector>

#include "platform/text/Utf.h"
#include "updater/controls/ACaptionButton.h"
#include "updater/controls/AStaticColor.h"
#include "updater/core/UpdaterHelpers.h"
#include "updater/device/ADeviceManager.h"
#include "updater/device/GuiThreadCaller.h"
#include "updater/pages/AAboutDialog.h"
#include "updater/pages/LinkOpener.h"
#include "updater/testing/FakePendrelScript.h"

namespace {

using updater::pages::AAboutDialog;
using updater::pages::LinkOpener;

const std::u16string kPhone = u"HCD_#0000.Root_#0001.Port_#0002";
// Goes into the arrival record and is later the key of script->versions, so both places must use
// the same text.
const std::u16string kPath = u"\\\\?\\HID#VID_7A3C&PID_0003&MI_03#7&1A2B&0&0000#{X}";

// Builds a new box for each call, so a changed script shows in the next result, and checks the
// label against the static text function as well.
QString Firmware() {
    AAboutDialog box;
    EXPECT_EQ(box.Label(1051)->text(), AAboutDialog::FirmwareVersionText());
    return box.Label(1051)->text();
}

TEST(AAboutDialog, WithoutTheLibraryTheFirmwareVersionIsZero) {
    ASSERT_FALSE(ADeviceManager::IsLoaded());
    EXPECT_EQ(Firmware(), QStringLiteral("0"));
}

// The device manager on the fake library, with or without a speakerphone.
class AboutWithLibrary : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests use `script` without
    // a null check.
    void SetUp() override {
        ADeviceManager::Load(FAKE_PENDREL);
        // RTLD_NOLOAD gives a handle only when the library is already loaded, so this reaches the
        // very instance the device manager uses, with its script, and never a second one.
        void* handle = dlopen(FAKE_PENDREL, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        auto scriptOf = reinterpret_cast<updater_testing::FakePendrelScriptOfFunction>(
            dlsym(handle, "FakePendrelScriptOf"));
        // Gives back just the reference taken by the dlopen above; the library stays loaded while
        // the device manager holds its own.
        dlclose(handle);
        ASSERT_NE(scriptOf, nullptr);
        script = scriptOf();
        script->reset();
    }
    void TearDown() override { ADeviceManager::Unload(); }

    void Attach() {
        const std::u16string product = u"Talvo 60";
        // The number before the product is its size in bytes: "Talvo 60" has 8 UTF-16 units, which
        // gives 16. The arrivals must be set before Register, after which the device is expected
        // to be there at once.
        script->arrivals = {{kPhone, kPhone + u"," + kPath + u",0x0409," +
                                         platform::utf8ToUtf16(std::to_string(product.size() * 2)) +
                                         u"," + product + u",0x006A;"}};
        ADeviceManager::Register();
        ASSERT_NE(ADeviceManager::CurrentDevice(), nullptr);
    }

    // As a member it is built before SetUp loads the library and destroyed after TearDown unloads
    // it.
    updater::GuiThreadCaller caller;
    updater_testing::FakePendrelScript* script = nullptr;
};

TEST_F(AboutWithLibrary, TheFirmwareVersionIsReadFromTheDevice) {
    // No device yet: nothing is asked of the library.
    EXPECT_EQ(Firmware(), QStringLiteral("0"));
    Attach();
    // The script changes without a new arrival and the next box follows it: the version is asked
    // for anew and not kept from the arrival. Of the pair {1, 106} the label shows the 106.
    script->versions[kPath] = {1, 106};
    EXPECT_EQ(Firmware(), QStringLiteral("106"));
    // A version that cannot be read.
    script->versions[kPath] = {0, 0};
    EXPECT_EQ(Firmware(), QStringLiteral("(unknown)"));
}

TEST(AAboutDialog, TheLabelsFormATableInA453By403Box) {
    AAboutDialog box;
    EXPECT_EQ(box.size(), QSize(453, 403));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About"));
    const QColor white(255, 255, 255);
    const QColor orange(255, 133, 32);
    // One row for each label, looked up by id. Row 1051 expects "0" because this test runs without
    // the fixture, so no library is loaded.
    const struct {
        int id;
        QString text;
        QColor colour;
        bool bold;
        QRect geometry;
        int taller;  // pixels over the dialog font
    } rows[] = {
        {1042, "Vantorel Firmware Update Utility", orange, false, {10, 8, 430, 26}, 4},
        {1043, "Software Version:", white, true, {10, 40, 130, 20}, 1},
        {1044, "Firmware Version:", white, true, {10, 60, 130, 20}, 1},
        {1045, "Contact Information", white, true, {10, 160, 130, 20}, 1},
        {1046, "Web Site:", white, true, {20, 180, 130, 20}, 1},
        {1047, "Phone Number:", white, true, {20, 200, 130, 20}, 1},
        {1048, "Fax Number:", white, true, {20, 220, 130, 20}, 1},
        {1049, "Email:", white, true, {20, 240, 130, 20}, 1},
        {1050, QString::fromStdU16String(GetProductVersion()), white, false, {150, 40, 200, 20}, 1},
        {1051, "0", white, false, {150, 60, 200, 20}, 1},
        {1052, "https://www.vantorel.example/", white, false, {150, 180, 200, 20}, 1},
        {1054, "+1 555 0100 100", white, false, {150, 200, 200, 20}, 1},
        {1055, "+1 555 0100 101", white, false, {150, 220, 200, 20}, 1},
        {1053, "support@vantorel.example", white, false, {150, 240, 200, 20}, 1},
        {1058, "", white, false, {10, 300, 150, 20}, 0},
        {1057, "", white, false, {10, 315, 150, 20}, 0},
    };
    // QFontInfo gives the size really used in pixels, while QFont::pixelSize is -1 for a font
    // whose size was set in points.
    const int base = QFontInfo(QFont()).pixelSize();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        const auto* label = box.Label(row.id);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), row.text);
        EXPECT_EQ(label->TextColor(), row.colour);
        EXPECT_EQ(label->font().bold(), row.bold);
        EXPECT_EQ(label->geometry(), row.geometry);
        EXPECT_EQ(QFontInfo(label->font()).pixelSize(), base + row.taller);
    }
    EXPECT_EQ(box.OkButton()->text(), QStringLiteral("OK"));
    EXPECT_EQ(box.OkButton()->geometry(), QRect(350, 330, 80, 28));
}

TEST(AAboutDialog, TheWebAndMailLinksReachTheDesktop) {
    std::vector<QUrl> opened;
    LinkOpener::SetFunction([&](const QUrl& address) {
        opened.push_back(address);
        return true;
    });
    AAboutDialog box;
    box.show();
    // The clicks below go to windowHandle(), so the native window must exist and be on the screen
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    // Clicks as the user makes them: at the window, which finds the widget under them.
    const auto clickAt = [&box](int id, bool link) {
        QWidget* label = box.Label(id);
        // The click needs window coordinates, so the label's centre is mapped to the box. childAt
        // must find the label itself for a link and something else for a plain label.
        const QPoint where = label->mapTo(&box, label->rect().center());
        EXPECT_EQ(box.childAt(where) == label, link) << id;
        QTest::mouseClick(box.windowHandle(), Qt::LeftButton, {}, where);
    };
    clickAt(1052, true);
    clickAt(1053, true);
    // Other labels are no links.
    clickAt(1054, false);
    // The main window's Homepage item goes the same way.
    AAboutDialog::OnWebLink();
    // The installed function refers to the local `opened`, so it is taken out before the
    // assertions below can end the test.
    LinkOpener::SetFunction(nullptr);

    // Two clicks on links and the call of OnWebLink make three; the click on 1054 must add
    // nothing.
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://www.vantorel.example/")));
    EXPECT_EQ(opened[1].toString(), QStringLiteral("mailto:support@vantorel.example"));
    EXPECT_EQ(opened[2], opened[0]);
}

TEST(AAboutDialog, OkEndsTheModalRunAsConfirmed) {
    AAboutDialog box;
    // Exec returns only when the box has ended, so the click is queued beforehand and runs inside
    // its event loop.
    QMetaObject::invokeMethod(
        &box, [&] { box.OkButton()->click(); }, Qt::QueuedConnection);
    EXPECT_EQ(box.Exec(), 1);
    EXPECT_FALSE(box.isVisible());
    // The same box runs a second time; closing it without OK must give 0 and not the 1 of the
    // first run.
    QMetaObject::invokeMethod(
        &box, [&] { box.close(); }, Qt::QueuedConnection);
    EXPECT_EQ(box.Exec(), 0);
}

}  // namespace
