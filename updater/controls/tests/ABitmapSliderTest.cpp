// The bitmap slider: its painting replaces the slider's own, and the thumb follows the
// slider's handle by the placement rule.
#include <gtest/gtest.h>

#include <QPainter>

#include "updater/controls/ABitmapSlider.h"
#include "updater/controls/ABitmapSliderButton.h"

namespace {

using updater::controls::ABitmapSlider;

constexpr QRgb kParent = qRgb(255, 0, 0);

// The slider sits at (10, 10) on a red parent, so slider coordinates plus 10 are grab coordinates,
// and red inside the slider's area means nothing was painted there.
struct Fixture {
    QWidget parent;
    ABitmapSlider* slider;

    Fixture() : slider(new ABitmapSlider(&parent)) {
        parent.resize(300, 60);
        QPalette red = parent.palette();
        red.setColor(QPalette::Window, QColor(kParent));
        parent.setPalette(red);
        parent.setAutoFillBackground(true);
        slider->setGeometry(10, 10, 198, 35);
        slider->setRange(0, 15);
        slider->setTickInterval(1);
    }
    QImage Shown() { return parent.grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

TEST(ABitmapSlider, WithoutThumbPaintsNothing) {
    Fixture f;
    // The pictures are loaded but CreateThumb is not called, and that alone must keep even the
    // track from being painted.
    f.slider->LoadBitmaps();
    f.slider->setValue(7);
    const QImage shown = f.Shown();
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) ASSERT_EQ(shown.pixel(x, y), kParent) << x << "," << y;
}

TEST(ABitmapSlider, LoadBitmapsTakesTheTrackSizeAndKeepsThePosition) {
    Fixture f;
    f.slider->LoadBitmaps();
    // The width grows from the fixture's 198 to 215, while the top left corner stays at (10, 10).
    EXPECT_EQ(f.slider->geometry(), QRect(10, 10, 215, 35));
}

TEST(ABitmapSlider, ThumbFollowsTheHandleByThePlacementRule) {
    Fixture f;
    f.slider->LoadBitmaps();
    f.slider->CreateThumb();
    ASSERT_NE(f.slider->Thumb(), nullptr);
    auto* thumb = f.slider->Thumb();
    EXPECT_EQ(thumb->size(), QSize(14, 13));
    f.slider->CreateThumb();  // a second call keeps the first thumb
    EXPECT_EQ(f.slider->findChildren<updater::controls::ABitmapSliderButton*>().size(), 1);

    f.slider->SetThumbTop(11);
    // Starts below any expected x, so the first position passes; the positions ascend, so each
    // later thumb must lie strictly right of the one before.
    int previous = -1;
    for (const int position : {0, 1, 7, 15}) {
        f.slider->setValue(position);
        const QRect handle = f.slider->HandleRect();
        EXPECT_EQ(thumb->geometry(),
                  QRect(handle.left() + (14 - handle.width()) / 2, 11, 14, 13))
            << position;
        EXPECT_GT(thumb->x(), previous) << position;
        previous = thumb->x();
    }
}

TEST(ABitmapSlider, WithThumbPaintsTrackThroughItsMaskAndTheThumb) {
    Fixture f;
    QPixmap track(215, 35);
    track.fill(Qt::blue);
    // In the mask, light pixels keep what is behind and black ones let the track be drawn, so only
    // row 0 of the slider should stay red.
    QImage keep(215, 35, QImage::Format_RGB32);
    keep.fill(Qt::black);
    for (int x = 0; x < 215; ++x) keep.setPixel(x, 0, qRgb(255, 255, 255));  // top row kept
    f.slider->SetTrack(track, keep);
    f.slider->CreateThumb();
    QPixmap picture(14, 13);
    picture.fill(Qt::green);
    f.slider->Thumb()->SetPicture(picture);
    // At 0 the thumb stands at the left end, clear of column 100, where the track is read below.
    f.slider->setValue(0);

    const QImage shown = f.Shown();
    EXPECT_EQ(shown.pixel(10 + 100, 10), kParent);          // masked row
    EXPECT_EQ(shown.pixel(10 + 100, 10 + 30), qRgb(0, 0, 255));  // track
    // The thumb's geometry is relative to the slider; adding the slider's own (10, 10) gives the
    // point in the parent's grab.
    const QPoint thumbAt = f.slider->Thumb()->geometry().center() + QPoint(10, 10);
    EXPECT_EQ(shown.pixel(thumbAt), qRgb(0, 255, 0));
}

TEST(ABitmapSlider, DraggingReportsEveryMove) {
    Fixture f;
    f.slider->LoadBitmaps();
    f.slider->CreateThumb();
    std::vector<int> moved;
    QObject::connect(f.slider, &QSlider::sliderMoved, [&](int position) { moved.push_back(position); });
    // QSlider emits sliderMoved only while the slider is down, so the two positions set between
    // these calls are reported and the later setValue is not. Both differ from the position before
    // them (0, then 3); setting an unchanged position would report nothing.
    f.slider->setSliderDown(true);
    f.slider->setSliderPosition(3);
    f.slider->setSliderPosition(4);
    f.slider->setSliderDown(false);
    f.slider->setValue(9);  // set by the program: no thumb-track report
    EXPECT_EQ(moved, (std::vector<int>{3, 4}));
}

}  // namespace
