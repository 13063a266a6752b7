#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace controls {
class TbsMinMaxSlider;
class ValueDisplay;
}  // namespace controls

namespace dialogs {

// The sliders, displays and captions the channel frames and rows are made of.
class FrameControls {
  public:
    static controls::TbsMinMaxSlider* Slider(QWidget* parent, const QString& name, double min,
                                             double max, double step, bool vertical = false);
    static controls::ValueDisplay* Display(QWidget* parent, const QString& name,
                                           const QString& unit = QStringLiteral(" dB"),
                                           int decimals = 0);
    static QLabel* Caption(QWidget* parent, const QString& text);
    // The slider's position goes to the display, rounded to `decimals`.
    static void Link(controls::TbsMinMaxSlider* slider, controls::ValueDisplay* display,
                     int decimals = 0);
    // Shows `value` on the slider and its display.
    static void Show(controls::TbsMinMaxSlider* slider, controls::ValueDisplay* display,
                     double value, int decimals = 0);
};

}  // namespace dialogs
