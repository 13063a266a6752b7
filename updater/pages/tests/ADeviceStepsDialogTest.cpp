// The Device Setup and My Devices pages as they are laid out (texts, colours, fonts and
// places of their controls), and the look of the status box they show.
#include <gtest/gtest.h>

#include <QListWidget>

#include "updater/controls/ACaptionButton.h"
#include "updater/controls/AStaticColor.h"
#include "updater/pages/ADevicesDialog.h"
#include "updater/pages/AMyDevicesDialog.h"
#include "updater/pages/AStatusMessageDialog.h"
#include "updater/pages/tests/ControlTable.h"
#include "updater/skin/SkinPictures.h"

namespace {

using pages_testing::Control;
using pages_testing::ExpectControls;
using pages_testing::ExpectLabels;

// The colours the two step pages share: white for the headings and instructions, orange for the
// step numbers and the "and/or" between the buttons.
const QColor kWhite(255, 255, 255);
const QColor kOrange(255, 133, 32);

TEST(ADevicesDialog, ControlsHaveTheirTextsColoursFontsAndPlaces) {
    updater::pages::ADevicesDialog page;
    // An entry holds the control's number, text, colour, font settings and place. The three
    // columns begin at x = 10, 160 and 310, and their labels line up with the lists checked below.
    ExpectLabels(&page, {
                            {1015, "Device Setup", kWhite, 4, true, {140, 4, 300, 26}},
                            {1016, "Step 1:", kOrange, 1, false, {10, 30, 150, 20}},
                            {1017, "Select a device type", kWhite, 1, false, {10, 50, 150, 20}},
                            {1018, "Step 2:", kOrange, 1, false, {160, 30, 150, 20}},
                            {1019, "Select a manufacturer", kWhite, 1, false, {160, 50, 150, 20}},
                            {1020, "Step 3:", kOrange, 1, false, {310, 30, 140, 20}},
                            {1021, "Select a model", kWhite, 1, false, {310, 50, 140, 20}},
                            {1022, "Step 4:", kOrange, 1, false, {4, 355, 54, 20}},
                            {1023, "and/or", kOrange, 1, false, {240, 355, 58, 20}},
                        });
    // The lists have no caption, so theirs is null. The ampersand in a caption marks the shortcut
    // letter and is part of the expected text.
    ExpectControls(&page, {
                              {1038, nullptr, {10, 70, 140, 270}},
                              {1039, nullptr, {160, 70, 140, 270}},
                              {1040, nullptr, {310, 70, 140, 270}},
                              {1012, "&Add to My Devices", {60, 350, 150, 28}},
                              {2, "Apply to &Talvo", {300, 350, 150, 28}},
                          });
    // The accessors must return the very controls found by number, since other tests reach the
    // lists and buttons through them.
    EXPECT_EQ(page.TypeList(), Control(&page, 1038));
    EXPECT_EQ(page.ActionButton(), Control(&page, 1012));
    EXPECT_EQ(page.ApplyButton(), Control(&page, 2));
}

TEST(AMyDevicesDialog, ControlsHaveTheirTextsColoursFontsAndPlaces) {
    updater::pages::AMyDevicesDialog page;
    // The layout repeats that of the Device Setup page, but the numbers don't: 1038 is a list
    // there and the "Step 2:" label here. A number has a meaning only together with its page.
    ExpectLabels(&page, {
                            {1035, "My Devices", kWhite, 4, true, {140, 4, 300, 26}},
                            {1036, "Step 1:", kOrange, 1, false, {10, 30, 150, 20}},
                            {1037, "Select a device type", kWhite, 1, false, {10, 50, 150, 20}},
                            {1038, "Step 2:", kOrange, 1, false, {160, 30, 150, 20}},
                            {1039, "Select a manufacturer", kWhite, 1, false, {160, 50, 150, 20}},
                            {1040, "Step 3:", kOrange, 1, false, {310, 30, 140, 20}},
                            {1041, "Select a model", kWhite, 1, false, {310, 50, 140, 20}},
                            {1042, "Step 4:", kOrange, 1, false, {4, 355, 54, 20}},
                            {1043, "and/or", kOrange, 1, false, {240, 355, 58, 20}},
                        });
    ExpectControls(&page, {
                              {1008, nullptr, {10, 70, 140, 270}},
                              {1010, nullptr, {160, 70, 140, 270}},
                              {1011, nullptr, {310, 70, 140, 270}},
                              {1032, "&Remove from My Devices", {60, 350, 150, 28}},
                              {1033, "Apply to &Talvo", {300, 350, 150, 28}},
                          });
    EXPECT_EQ(page.TypeList(), Control(&page, 1008));
    EXPECT_EQ(page.ActionButton(), Control(&page, 1032));
    // Apply has the number 1033 here, while the other page uses 2 for it.
    EXPECT_EQ(page.ApplyButton(), Control(&page, 1033));
}

TEST(ADeviceStepsDialog, ButtonsAreDrawnFromTheWidePictures) {
    // A point above the caption where picture 303 shows through its mask 302 and
    // differs from the focus picture 301.
    const QImage normal = updater::skin::SkinPictures::Image(303);
    // Only a point where the normal and focus pictures differ can tell which of them was drawn, so
    // the search below leaves out points where they agree.
    const QImage focus = updater::skin::SkinPictures::Image(301);
    const QImage mask = updater::skin::SkinPictures::Image(302);
    // A negative x means that no point has been found yet. Both loops test it, so the search stops
    // at the first match.
    QPoint at(-1, -1);
    for (int y = 2; y < 6 && at.x() < 0; ++y)
        for (int x = 10; x < 140 && at.x() < 0; ++x)
            if (normal.pixel(x, y) != focus.pixel(x, y) && qGray(mask.pixel(x, y)) < 128)
                at = QPoint(x, y);
    // With no such point the pixel reads below would lie outside the pictures, so the test ends
    // here.
    ASSERT_GE(at.x(), 0);
    updater::pages::ADevicesDialog page;
    // Both buttons are 150 by 28 pixels, so one point serves for both.
    for (updater::controls::ACaptionButton* button : {page.ActionButton(), page.ApplyButton()}) {
        EXPECT_TRUE(button->HasMask());
        // Disabled until a model is chosen, the button is drawn greyed; usable, it shows
        // its picture.
        EXPECT_NE(button->grab().toImage().pixel(at), normal.pixel(at))
            << button->text().toStdString();
        // Enabling the button directly spares the choice of a model; only the drawing is tested
        // here.
        button->setEnabled(true);
        EXPECT_EQ(button->grab().toImage().pixel(at), normal.pixel(at))
            << button->text().toStdString();
    }
}

TEST(AStatusMessageDialog, ABlackBoldLineOnItsOwnColour) {
    QWidget owner;
    owner.resize(640, 480);
    // The box is a child of `owner`, which deletes it if closing has not already done so.
    auto* box = new updater::pages::AStatusMessageDialog(&owner);
    box->SetText(QStringLiteral("Settings have been added to My Devices."));
    EXPECT_EQ(box->size(), QSize(500, 52));
    // The label is centred in the 500 by 52 box: 10 pixels remain on the left and right, 16 above
    // and 16 below (16 + 20 + 16 = 52).
    ExpectLabels(box, {{1107,
                        "Settings have been added to My Devices.",
                        QColor(0, 0, 0),
                        2,
                        true,
                        {10, 16, 480, 20}}});
    // The point (3, 3) lies outside the label, which begins at (10, 16), so it shows the box's own
    // background.
    EXPECT_EQ(box->grab().toImage().pixelColor(3, 3), QColor(123, 160, 186));
    box->close();
}

}  // namespace
