/*
 * Builds one window holding the dialog controls, renders it into an image without showing it, and
 * checks texts and single pixels. The Gallery constructor does the whole setup, and the test then
 * reads the controls through its public pointers. Pixel positions are worked out from the geometry
 * and ranges set there, so a change to either has to be carried into the expectations.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QStackedWidget>
#include <cstdlib>

#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/LedBar.h"
#include "program/dialogs/controls/LedRectangle.h"
#include "program/dialogs/controls/PageButtonGroup.h"
#include "program/dialogs/controls/TbsMeter.h"
#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/controls/TbsSpinEdit.h"
#include "program/dialogs/controls/ValueDisplay.h"
#include "program/dialogs/controls/tests/ControlsTestSupport.h"

namespace controls {
namespace {

const QColor kDialogColour(205, 215, 227);

// Builds a slider owned by its parent. Its background is the dialog colour, so it blends into the
// window.
TbsMinMaxSlider* Slider(QWidget* parent, QRect at, double min, double max, double step) {
    auto* slider = new TbsMinMaxSlider(parent);
    slider->SetShowMinMax(false);
    slider->SetPositionMin(min);
    slider->SetPositionMax(max);
    slider->SetIncrement(step);
    slider->SetBackGroundColor(kDialogColour);
    slider->setGeometry(at);
    return slider;
}

// The controls as the dialogs set them up: the compressor's spin edits, sliders and
// meter, a microphone channel's gain, display and LED bar, a gate LED, a toggle
// button and the page buttons.
class Gallery : public QWidget {
  public:
    Gallery() {
        resize(520, 330);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, kDialogColour);
        setPalette(colours);
        setAutoFillBackground(true);

        pages = new QStackedWidget(this);
        for (const char* name : {"tshtLevel", "tshtProcessing"}) {
            auto* page = new QLabel(QString::fromLatin1(name), pages);
            page->setObjectName(QString::fromLatin1(name));
            pages->addWidget(page);
        }
        pages->setGeometry(300, 300, 200, 20);
        group = new PageButtonGroup(this);
        group->AddButton("btnLevel", "Level");
        group->AddButton("btnProcessing", "Processing");
        group->SetButtonPictures(181, 182);
        group->SetPages(pages);
        group->setGeometry(10, 5, 220, 28);
        // Indexes start at zero, so this picks the second button; with the pages already attached,
        // the stack follows to "tshtProcessing", as the test expects.
        group->SetItemIndex(1);

        // Compressor: gain (vertical light bar, 0..20 by 0.5), threshold and ratio.
        gain = Slider(this, {10, 40, 75, 200}, 0, 20, 0.5);
        gain->SetMajorTickCount(5);
        gain->SetPosition(12);
        gainEdit = new TbsSpinEdit(this);
        gainEdit->SetUnitText(" dB");
        gainEdit->SetMaxValue(20);
        gainEdit->SetIncrement(0.5);
        // Set after the upper limit, so 12 is judged against 20. No precision is given here, and
        // the expected "12.0 dB" relies on the default of one decimal.
        gainEdit->SetValue(12);
        gainEdit->move(10, 250);

        threshold = Slider(this, {100, 40, 260, 60}, -60, 20, 1);
        threshold->SetOrientation(borHorizontal);
        // Sets the size again after the change of orientation, so the slider ends at 260 by 60
        // whatever that change did to it.
        threshold->resize(260, 60);
        threshold->SetPointerStyle(bpsPointer);
        threshold->SetOrientationTickMarks(botTopLeft);
        threshold->SetTrackColor(QColor(255, 255, 255));
        threshold->SetMajorTickCount(5);
        threshold->SetPosition(-10);
        ratioEdit = new TbsSpinEdit(this);
        ratioEdit->SetUnitText("1: ");
        // Puts the unit in front of the number: the value 4 reads "1: 4".
        ratioEdit->SetUnitTextAlignment(utaRight);
        ratioEdit->SetPrecision(0);
        ratioEdit->SetIncOnly(true);
        ratioEdit->SetMinValue(1);
        ratioEdit->SetMaxValue(20);
        ratioEdit->SetValue(4);
        ratioEdit->move(380, 60);

        meter = new TbsMeter(this);
        meter->SetLevelMax(20);
        meter->SetLevelMin(-30);
        meter->setGeometry(100, 120, 10, 106);
        // Halfway between -30 and 20, so the level falls at half of the 106 pixel height, the row
        // 53 that the test samples.
        meter->SetLevel(-5);

        // A microphone channel's fine gain with its display and meter bar.
        fineGain = Slider(this, {130, 120, 200, 50}, -14, 18, 1);
        fineGain->SetOrientation(borHorizontal);
        fineGain->resize(200, 50);
        fineGain->SetShowLabels(false);
        fineGain->SetPosition(3);
        display = new ValueDisplay(this);
        display->SetUnitText(" dB");
        display->move(340, 130);
        bar = new LedBar(this);
        bar->SetRange(-30, 18);
        bar->SetSectionEnds(4, 16);
        bar->setGeometry(460, 120, 12, 96);
        // Must be connected before the value is set below, since the bar gets its position only
        // through this handler.
        display->OnChange = [this] { bar->SetPosition(display->Value()); };
        display->SetValue(10);

        gate = new LedRectangle(this);
        gate->SetActiveColor(QColor(255, 0, 0));
        gate->SetActive(true);
        gate->setGeometry(340, 180, 14, 14);
        mute = new ImageToggleButton("Mute", this);
        mute->SetPictures(147, 154);
        mute->setGeometry(340, 230, 60, 24);
        mute->SetDown(true);
    }

    // Plain pointers without a delete: Qt's parent ownership destroys the controls with the
    // window.
    QStackedWidget* pages;
    PageButtonGroup* group;
    TbsMinMaxSlider* gain;
    TbsSpinEdit* gainEdit;
    TbsMinMaxSlider* threshold;
    TbsSpinEdit* ratioEdit;
    TbsMeter* meter;
    TbsMinMaxSlider* fineGain;
    ValueDisplay* display;
    LedBar* bar;
    LedRectangle* gate;
    ImageToggleButton* mute;
};

TEST(GalleryTest, TheControlsRenderAsTheDialogsSetThemUp) {
    // Done before the Gallery exists, because its buttons are given pictures by number during
    // construction.
    testing::InstallResources();
    // Declared before the gallery and so destroyed after it: the manual clock stays installed for
    // the controls' whole life.
    testing::ManualTime time;
    Gallery gallery;
    const QImage image = gallery.grab().toImage();
    // Also makes sure that one image pixel stands for one widget pixel, which the coordinates
    // below rely on.
    ASSERT_EQ(image.size(), QSize(520, 330));
    // Saved ahead of the colour checks, so the picture is there to look at even when one of them
    // fails.
    if (const char* path = std::getenv("VANTOREL_GALLERY_PNG"))
        image.save(QString::fromLocal8Bit(path));

    // Takes a point in the control's own coordinates. Adding pos() once is enough because the
    // sampled controls are direct children of the window, and the window itself, never shown or
    // moved, sits at 0, 0.
    auto at = [&](QWidget* w, int x, int y) { return image.pixelColor(w->pos() + QPoint(x, y)); };
    EXPECT_EQ(at(&gallery, 5, 320), kDialogColour);
    EXPECT_EQ(gallery.pages->currentWidget()->objectName(), "tshtProcessing");
    EXPECT_EQ(gallery.gainEdit->text(), "12.0 dB");
    EXPECT_EQ(gallery.ratioEdit->text(), "1: 4");
    EXPECT_EQ(at(gallery.meter, 5, 53), QColor(0, 255, 255)) << "the meter's peak marker";
    // Row 20 lies above the level of -5, where the meter stays dark.
    EXPECT_EQ(at(gallery.meter, 5, 20), QColor(0, 0, 0));
    EXPECT_EQ(gallery.display->Text(), "10 dB");
    // The range of 48 units over 96 pixels gives 2 pixels a unit, so 0 lies 60 pixels above the
    // bottom row 95. The bar stands at 10 and 0 is below the first section end of 4, hence lit and
    // green.
    EXPECT_EQ(at(gallery.bar, 6, 95 - 60), QColor(0, 255, 0)) << "0 dB lit";
    EXPECT_EQ(at(gallery.gate, 7, 7), QColor(255, 0, 0));
    // The slider's pointer sits on its position.
    const int x = gallery.fineGain->Layout().ValueToPixel(3);
    EXPECT_EQ(at(gallery.fineGain, x, 10), QColor(0, 0, 0));
    // Two pixels beside the black line comes the pointer's face in the button colour. Going
    // through rgb() cuts the palette colour to 8 bits a channel, so that it compares equal to a
    // pixel's colour.
    EXPECT_EQ(at(gallery.fineGain, x + 2, 10),
              QColor(gallery.palette().color(QPalette::Button).rgb()));
}

}  // namespace
}  // namespace controls
