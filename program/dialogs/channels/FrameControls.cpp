/*
 * Makes the sliders, displays and captions of the channel frames with a shared look, and ties a
 * slider to its display. Link covers later moves of the slider, while Show sets both at once; the
 * two round alike, so they should be given the same number of decimals.
 */
#include "program/dialogs/channels/FrameControls.h"

#include <QColor>
#include <QLabel>
#include <cmath>

#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/controls/ValueDisplay.h"
#include "program/shell/TfrmMessages.h"

namespace dialogs {

namespace {

// Scales, rounds and scales back, with halves going away from zero: -3.46 at one decimal becomes
// -34.6, then -35, then -3.5.
double Rounded(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

}  // namespace

controls::TbsMinMaxSlider* FrameControls::Slider(QWidget* parent, const QString& name, double min,
                                                 double max, double step, bool vertical) {
    auto* slider = new controls::TbsMinMaxSlider(parent);
    slider->setObjectName(name);
    slider->SetShowMinMax(false);
    slider->SetOrientation(vertical ? controls::borVertical : controls::borHorizontal);
    slider->SetPositionMin(min);
    slider->SetPositionMax(max);
    slider->SetIncrement(step);
    slider->SetBackGroundColor(QColor(shell::TfrmMessages::kDialogColour));
    slider->SetTrackColor(QColor(255, 255, 255));
    if (vertical)
        slider->setMinimumSize(40, 120);
    else
        slider->setMinimumSize(110, 34);
    return slider;
}

controls::ValueDisplay* FrameControls::Display(QWidget* parent, const QString& name,
                                               const QString& unit, int decimals) {
    auto* display = new controls::ValueDisplay(parent);
    display->setObjectName(name);
    display->SetUnitText(unit);
    display->SetPrecision(decimals);
    display->setFixedSize(56, 20);
    return display;
}

QLabel* FrameControls::Caption(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

void FrameControls::Link(controls::TbsMinMaxSlider* slider, controls::ValueDisplay* display,
                         int decimals) {
    // The handler keeps plain pointers, so the display must live as long as the slider can raise
    // it. Linking again replaces the earlier handler.
    slider->OnPositionChange = [slider, display, decimals] {
        display->SetValue(Rounded(slider->Position(), decimals));
    };
}

void FrameControls::Show(controls::TbsMinMaxSlider* slider, controls::ValueDisplay* display,
                         double value, int decimals) {
    slider->SetPosition(value);
    // Reads the position back from the slider, so the display shows what the slider holds even
    // where that differs from the value passed in. Writing it here also serves a slider that was
    // never linked.
    display->SetValue(Rounded(slider->Position(), decimals));
}

}  // namespace dialogs
