#pragma once

#include <QAbstractButton>
#include <QImage>
#include <functional>

#include "program/dialogs/controls/ClockTimer.h"

namespace controls {

// One arrow of a spin button: a flat button with a glyph that repeats its click
// while held. The first repeat comes 400 ms after the press, then one every 100 ms;
// the ordinary click on release, over the arrow, adds the last step.
class TbsTimerSpeedButton final : public QAbstractButton {
  public:
    static constexpr std::chrono::milliseconds kFirstRepeat{400};
    static constexpr std::chrono::milliseconds kRepeat{100};

    explicit TbsTimerSpeedButton(QWidget* parent = nullptr);

    // A click, by release over the arrow or by the repeat.
    std::function<void()> OnClick;
    // A press of the left button, before anything else happens.
    std::function<void()> OnPress;

    // The glyph: `numGlyphs` images side by side (normal, then disabled).
    void SetGlyph(const QImage& glyph, int numGlyphs);
    const QImage& Glyph() const { return glyph_; }
    int NumGlyphs() const { return numGlyphs_; }

    // Whether it shows the focus rectangle (the pair's focused arrow while the pair
    // has the focus).
    void SetShowFocus(bool show);
    bool repeating() const { return repeat_.isActive(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void onRepeat();

    ClockTimer repeat_;
    QImage glyph_;
    int numGlyphs_ = 1;
    bool held_ = false;
    bool showFocus_ = false;
};

}  // namespace controls
