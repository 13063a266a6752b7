// Every picture the windows ask for by id, at the size its role fixes; ids without a
// drawing give no picture; masks keep what lies behind where their bit is 1.
#include <gtest/gtest.h>

#include <QPainter>

#include "updater/skin/SkinMask.h"
#include "updater/skin/SkinPictures.h"

namespace {

using updater::skin::SkinMask;
using updater::skin::SkinPictures;

QImage PaintOverRed(const QPixmap& picture) {
    QImage target(picture.size(), QImage::Format_ARGB32);
    target.fill(Qt::red);
    QPainter painter(&target);
    painter.drawPixmap(0, 0, picture);
    painter.end();
    return target;
}

struct SizeCase {
    int id;
    int width;
    int height;
};

TEST(SkinPictures, EachIdHasTheSizeOfItsRole) {
    const SizeCase cases[] = {
        {300, 640, 480},                                                   // main window skin
        {322, 453, 403}, {323, 450, 340}, {374, 453, 403},                 // page backgrounds
        {331, 215, 35},  {332, 215, 35},                                   // slider track and mask
        {333, 14, 13},   {334, 14, 13},                                    // slider thumb and mask
        {335, 161, 49},  {355, 161, 49},  {372, 161, 49},                  // page buttons
        {319, 16, 14},   {320, 16, 14},   {360, 16, 14},                   // close button
        {304, 128, 28},  {305, 128, 28},  {306, 128, 28},                  // caption buttons
        {301, 150, 28},  {302, 150, 28},  {303, 150, 28},                  //
        {307, 80, 28},   {308, 80, 28},   {309, 80, 28},                   //
        {326, 18, 18},   {327, 18, 18},   {328, 18, 18},   {329, 18, 18},  // arrows
        {208, 32, 16},                                                     // two 16 x 16 list marks
        {128, 32, 32},   {205, 32, 32},   {206, 32, 32},                   // icons
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.id);
        const QPixmap picture = SkinPictures::Bitmap(c.id);
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.size(), QSize(c.width, c.height));
        // Bitmaps are opaque (masks do the cutting); icons carry their own transparency.
        const bool icon = c.id == 128 || c.id == 205 || c.id == 206;
        EXPECT_EQ(qAlpha(picture.toImage().pixel(0, 0)), icon ? 0 : 255);
    }
    for (int id : {128, 205, 206}) {
        EXPECT_FALSE(SkinPictures::Icon(id).isNull()) << id;
    }
}

TEST(SkinPictures, AnIdWithoutDrawingGivesNoPicture) {
    // 310 lies inside the skin's range but has no role; 373 is the built-in firmware.
    for (int id : {310, 373, 0, -1, 99999}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(SkinPictures::Image(id).isNull());
        EXPECT_TRUE(SkinPictures::Bitmap(id).isNull());
        EXPECT_TRUE(SkinPictures::Icon(id).isNull());
    }
    // A missing mask leaves the picture whole; a missing picture stays missing.
    EXPECT_EQ(SkinPictures::Masked(306, 310).size(), QSize(128, 28));
    EXPECT_EQ(PaintOverRed(SkinPictures::Masked(306, 310)).pixel(0, 0),
              SkinPictures::Image(306).pixel(0, 0));
    EXPECT_TRUE(SkinPictures::Masked(310, 305).isNull());
}

TEST(SkinPictures, TransparentColoursSitWhereTheWindowsReadThem) {
    // The main window cuts its shape by the colour of pixel (0, 0); the list's image
    // strip uses magenta as its transparent colour.
    const QImage skin = SkinPictures::Image(300);
    EXPECT_EQ(skin.pixel(0, 0), qRgb(255, 0, 255));
    EXPECT_NE(skin.pixel(320, 240), qRgb(255, 0, 255));
    EXPECT_EQ(SkinPictures::Image(208).pixel(0, 0), qRgb(255, 0, 255));
}

TEST(SkinMask, BitOneKeepsWhatLiesBehindAndBitZeroDrawsThePicture) {
    // Left pixel white (bit 1), right pixel black (bit 0), with grey either side of the
    // threshold below.
    QImage keepBits(4, 1, QImage::Format_ARGB32);
    keepBits.setPixel(0, 0, qRgb(255, 255, 255));
    keepBits.setPixel(1, 0, qRgb(0, 0, 0));
    keepBits.setPixel(2, 0, qRgb(128, 128, 128));
    keepBits.setPixel(3, 0, qRgb(127, 127, 127));
    QPixmap green(4, 1);
    green.fill(Qt::green);

    const QImage result = PaintOverRed(SkinMask::Apply(green, keepBits));
    EXPECT_EQ(result.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(result.pixel(1, 0), qRgb(0, 255, 0));
    EXPECT_EQ(result.pixel(2, 0), qRgb(255, 0, 0));
    EXPECT_EQ(result.pixel(3, 0), qRgb(0, 255, 0));

    // A mask of another size is not applied.
    EXPECT_EQ(PaintOverRed(SkinMask::Apply(green, QImage(3, 1, QImage::Format_ARGB32))).pixel(0, 0),
              qRgb(0, 255, 0));
}

TEST(SkinMask, DrawnMasksCutTheButtonsRoundedCorners) {
    // Corner pixels of a caption button show what lies behind, its middle the picture.
    const QImage picture = SkinPictures::Image(306);
    const QImage result = PaintOverRed(SkinPictures::Masked(306, 305));
    EXPECT_EQ(result.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(result.pixel(127, 27), qRgb(255, 0, 0));
    EXPECT_EQ(result.pixel(64, 14), picture.pixel(64, 14));
}

}  // namespace
