#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>
#include <chrono>
#include <functional>

#include "platform/clock/Clock.h"
#include "program/dialogs/controls/ClockTimer.h"
#include "program/dialogs/controls/MeterScale.h"

namespace controls {

enum TmeterOrientation { morUp, morDown, morRight, morLeft };

// A bar level meter: the bar lit line by line in three blended colour sections,
// with a peak marker that follows the highest level and falls back to the current
// one every PeakMarkerDelay (counted from the last fall-back), a clip colour at the
// top of the scale, four directions and a reversed mode. The line colours are kept
// for the size and colours, so a paint is a fill, one copy and the marker.
class TbsMeter final : public QWidget {
  public:
    static constexpr std::chrono::milliseconds kTimerInterval{1000};

    explicit TbsMeter(QWidget* parent = nullptr);

    double Level() const { return level_; }
    void SetLevel(double value);
    double LevelMin() const { return levelMin_; }
    void SetLevelMin(double value);
    double LevelMax() const { return levelMax_; }
    void SetLevelMax(double value);

    QColor SectionColor1() const { return sectionColor(sections_.color1); }
    void SetSectionColor1(const QColor& colour) { setSection(sections_.color1, colour); }
    QColor SectionColor2() const { return sectionColor(sections_.color2); }
    void SetSectionColor2(const QColor& colour) { setSection(sections_.color2, colour); }
    QColor SectionColor3() const { return sectionColor(sections_.color3); }
    void SetSectionColor3(const QColor& colour) { setSection(sections_.color3, colour); }
    int ColorPos1() const { return sections_.pos1; }
    void SetColorPos1(int value);
    int ColorPos2() const { return sections_.pos2; }
    void SetColorPos2(int value);
    int ColorPos3() const { return sections_.pos3; }
    void SetColorPos3(int value);
    int ColorMidPos1() const { return sections_.midPos1; }
    void SetColorMidPos1(int value);
    int ColorMidPos2() const { return sections_.midPos2; }
    void SetColorMidPos2(int value);

    TmeterOrientation Orientation() const { return orientation_; }
    void SetOrientation(TmeterOrientation orientation);
    bool ReverseScale() const { return reverse_; }
    void SetReverseScale(bool on);
    QColor BackGroundColor() const { return background_; }
    void SetBackGroundColor(const QColor& colour);

    bool PeakMarkerEnabled() const { return markerEnabled_; }
    void SetPeakMarkerEnabled(bool on);
    QColor PeakMarkerColor() const { return markerColor_; }
    void SetPeakMarkerColor(const QColor& colour);
    bool PeakClipEnabled() const { return clipEnabled_; }
    void SetPeakClipEnabled(bool on);
    QColor PeakClipColor() const { return clipColor_; }
    void SetPeakClipColor(const QColor& colour);
    std::chrono::milliseconds PeakMarkerDelay() const { return markerDelay_; }
    void SetPeakMarkerDelay(std::chrono::milliseconds delay) { markerDelay_ = delay; }
    double PeakMarkerLevel() const { return markerLevel_; }
    void SetPeakMarkerLevel(double value);
    bool PeakHold() const { return peakHold_; }
    void SetPeakHold(bool on);

    std::function<void()> OnLevelChange;
    std::function<void()> OnPeakChange;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    static QColor sectionColor(std::uint32_t value);
    void setSection(std::uint32_t& field, const QColor& colour);
    bool setMarker(double value);
    void afterRangeChange();
    bool fallBackDue() const;
    int length() const;
    bool baseAtLowEnd() const;
    bool upright() const { return orientation_ == morUp || orientation_ == morDown; }
    void rebuildBar();
    void fillLine(QImage& image, int at, QRgb colour) const;
    void onTimer();

    double level_ = 0.0;
    double levelMin_ = 0.0;
    double levelMax_ = 0.0;
    MeterScale::Sections sections_;
    TmeterOrientation orientation_ = morUp;
    bool reverse_ = false;
    QColor background_{0, 0, 0};
    bool markerEnabled_ = true;
    QColor markerColor_{0, 255, 255};
    bool clipEnabled_ = true;
    QColor clipColor_{255, 0, 0};
    std::chrono::milliseconds markerDelay_{2000};
    double markerLevel_ = 0.0;
    bool peakHold_ = false;

    bool fellBack_ = false;
    platform::Clock::TimePoint lastFallBack_{};
    QImage bar_;  // every line lit, in its colour
    bool barDirty_ = true;
    QImage buffer_;
    ClockTimer timer_;
};

}  // namespace controls
