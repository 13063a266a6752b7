#pragma once

#include <QColor>
#include <QWidget>

namespace controls {

// A bar of LED segments showing a value on a scale: lit from the base up to the
// value, each segment in the colour of its section (first colour up to
// SectionEnd1, second up to SectionEnd2, third beyond), unlit segments in a dark
// shade of theirs. It fills upwards (rightwards when horizontal) or, reversed,
// downwards (leftwards).
class LedBar final : public QWidget {
  public:
    enum TLedBarOrientation { lboVertical, lboHorizontal };

    explicit LedBar(QWidget* parent = nullptr);

    double PositionMin() const { return min_; }
    double PositionMax() const { return max_; }
    // Ends in any order are taken as given, endless ones refused; equal ends light
    // nothing.
    void SetRange(double min, double max);
    double Position() const { return position_; }
    void SetPosition(double value);
    double SectionEnd1() const { return end1_; }
    double SectionEnd2() const { return end2_; }
    void SetSectionEnds(double end1, double end2);
    QColor SectionColor1() const { return colour1_; }
    QColor SectionColor2() const { return colour2_; }
    QColor SectionColor3() const { return colour3_; }
    void SetSectionColors(const QColor& c1, const QColor& c2, const QColor& c3);
    TLedBarOrientation Orientation() const { return orientation_; }
    void SetOrientation(TLedBarOrientation orientation);
    bool FillReversed() const { return reversed_; }
    void SetFillReversed(bool on);
    QColor BackGroundColor() const { return background_; }
    void SetBackGroundColor(const QColor& colour);
    int SegmentSize() const { return segment_; }
    int SegmentSpacing() const { return spacing_; }
    void SetSegments(int size, int spacing);

    // The dark shade of an unlit segment of colour `lit`.
    static QColor OffColor(const QColor& lit);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor sectionColour(double value) const;

    double min_ = 0.0;
    double max_ = 100.0;
    double position_ = 0.0;
    double end1_ = 60.0;
    double end2_ = 80.0;
    QColor colour1_{0, 255, 0};
    QColor colour2_{255, 255, 0};
    QColor colour3_{255, 0, 0};
    TLedBarOrientation orientation_ = lboVertical;
    bool reversed_ = false;
    QColor background_{0, 0, 0};
    int segment_ = 3;
    int spacing_ = 1;
};

}  // namespace controls
