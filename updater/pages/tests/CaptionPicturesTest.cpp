// Every page's caption buttons drawn from their own skin pictures: the normal picture
// at rest, the focus picture under the mouse, cut by the mask the page gives them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <map>
#include <string>

#include "updater/controls/ACaptionButton.h"
#include "updater/core/AHardwareRecord.h"
#include "updater/pages/AAboutDialog.h"
#include "updater/pages/AAdvancedDialog.h"
#include "updater/pages/AAudioSettingsDialog.h"
#include "updater/pages/ADatabaseDialog.h"
#include "updater/pages/ALogDialog.h"
#include "updater/pages/AUpdateFirmwareDialog.h"
#include "updater/pages/CDetailsDialog.h"
#include "updater/pages/tests/ControlTable.h"
#include "updater/skin/SkinPictures.h"

namespace {

using updater::controls::ACaptionButton;
using updater::skin::SkinPictures;

// A point above the caption where `picture` shows through `mask` (when there is one)
// and differs from `other`.
QPoint Telling(int picture, int other, int mask) {
    const QImage a = SkinPictures::Image(picture);
    const QImage b = SkinPictures::Image(other);
    const QImage m = mask != 0 ? SkinPictures::Image(mask) : QImage();
    // Scans a thin band near the top, rows 2 to 5, and leaves out 4 columns at each side. A mask
    // pixel darker than 128 is one where the picture is drawn; with no mask every pixel counts.
    for (int y = 2; y < 6; ++y)
        for (int x = 4; x < a.width() - 4; ++x)
            if (a.pixel(x, y) != b.pixel(x, y) && (m.isNull() || qGray(m.pixel(x, y)) < 128))
                return {x, y};
    // No such point exists. The callers check x before they use the result as a pixel position.
    return {-1, -1};
}

// Sends the events straight to the button, so no real pointer is needed. sendEvent returns after
// the button has handled them, so a picture taken next already shows the new state.
void Hover(ACaptionButton* button, bool over) {
    if (over) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(button, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button, &leave);
    }
}

// One button and its picture numbers. A mask of 0 means that the button must have none.
struct Case {
    const char* page;
    int id;
    int normal;
    int focus;  // 0: none; `other` then tells the normal picture apart
    int other;
    int mask;
};

// Builds every page once, then compares single pixels of each button with the skin pictures, at
// points where the two candidate pictures differ.
TEST(CaptionPictures, EachButtonShowsItsNormalAndFocusPictures) {
    updater::pages::AUpdateFirmwareDialog update;
    updater::pages::ALogDialog log;
    updater::pages::ADatabaseDialog database;
    updater::pages::AAboutDialog about;
    AHardwareRecord record;
    record.model = u"X";
    // No database is given; the buttons are only drawn here and Ok is never pressed.
    updater::pages::CDetailsDialog details(updater::pages::CDetailsDialog::kEdit, record, nullptr);
    updater::pages::AAdvancedDialog advanced;
    updater::pages::AAudioSettingsDialog audio;
    const std::map<std::string, QWidget*> pages = {
        {"update", &update},   {"log", &log},           {"database", &database}, {"about", &about},
        {"details", &details}, {"advanced", &advanced}, {"audio", &audio}};

    const Case cases[] = {
        {"update", 1064, 306, 304, 304, 305},   {"update", 1065, 306, 304, 304, 305},
        {"log", 1100, 306, 304, 304, 305},      {"log", 1064, 306, 304, 304, 305},
        {"database", 1102, 306, 304, 304, 305}, {"about", 1056, 309, 307, 307, 308},
        {"details", 1128, 303, 301, 301, 302},  {"details", 1064, 309, 307, 307, 308},
        {"details", 1065, 309, 307, 307, 308},  {"advanced", 1059, 355, 335, 335, 0},
        {"audio", 1095, 327, 0, 329, 326},      {"audio", 1098, 329, 0, 327, 328},
        {"details", 1116, 327, 0, 329, 326},    {"details", 1119, 329, 0, 327, 328},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + std::to_string(c.id));
        // Looked up within its own page, since ids repeat: 1064 is on the update, log and details
        // pages.
        auto* button =
            qobject_cast<ACaptionButton*>(pages_testing::Control(pages.at(c.page), c.id));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->HasMask(), c.mask != 0);
        // Brings the button to its rest state, because being disabled or holding the focus could
        // change what is drawn.
        button->setEnabled(true);
        button->clearFocus();
        const QPoint at = Telling(c.normal, c.other, c.mask);
        ASSERT_GE(at.x(), 0);
        // grab draws the button without the page being shown. The same coordinates are used on
        // both sides, so the picture must sit unscaled at the button's top left corner.
        EXPECT_EQ(button->grab().toImage().pixel(at), SkinPictures::Image(c.normal).pixel(at));
        if (c.focus == 0) continue;
        // Picked anew so that the point is certain to tell the focus picture from the normal one;
        // a button that ignored the mouse would fail here.
        const QPoint focusAt = Telling(c.focus, c.normal, c.mask);
        ASSERT_GE(focusAt.x(), 0);
        Hover(button, true);
        EXPECT_EQ(button->grab().toImage().pixel(focusAt),
                  SkinPictures::Image(c.focus).pixel(focusAt));
        Hover(button, false);
    }
}

}  // namespace
