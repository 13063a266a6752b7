#pragma once

#include <QWidget>

class QCheckBox;

namespace controls {
class LedBar;
class ValueDisplay;
}  // namespace controls

namespace dialogs {

// The "Meter" of a channel of the box: a display that starts at -50 dB and an LED bar
// from -30 to 18 dB (colour sections ending at 4 and 16 dB) that follows every change
// of the display, and, where the user switches the meter, a check box.
class PostGainMeter final : public QWidget {
  public:
    static constexpr double kOffLevel = -50.0;

    PostGainMeter(bool withCheckBox, QWidget* parent = nullptr);

    controls::ValueDisplay* Display() const { return display_; }
    controls::LedBar* Bar() const { return bar_; }
    // Null without a check box.
    QCheckBox* CheckBox() const { return check_; }

    void ShowLevel(double level);
    // The level of a meter switched off.
    void ShowOff() { ShowLevel(kOffLevel); }

  private:
    controls::ValueDisplay* display_;
    controls::LedBar* bar_;
    QCheckBox* check_ = nullptr;
};

}  // namespace dialogs
