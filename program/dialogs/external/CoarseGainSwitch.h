#pragma once

#include <QWidget>
#include <functional>

namespace dialogs {

// The nine-position coarse gain switch of the device editors: a knob pointing at one of
// the positions labelled 0, 7, 14 ... 56. A click picks the nearest position; the arrow
// keys step it.
class CoarseGainSwitch final : public QWidget {
  public:
    static constexpr int kPositions = 9;
    static constexpr int kStep = 7;

    explicit CoarseGainSwitch(QWidget* parent = nullptr);

    int Position() const { return position_; }
    // Clamped to 0 to 8; OnChange only when it changes.
    void SetPosition(int position);
    // The position of a gain in dB, rounded to the nearest (20 gives 3).
    static int PositionOfGain(double gain);
    static int GainOfPosition(int position) { return position * kStep; }
    // The labels beside the positions.
    static QStringList Labels();

    std::function<void()> OnChange;

    QSize sizeHint() const override { return {150, 120}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QPointF Centre() const;
    double Radius() const;
    // The angle of a position in degrees, 0 at the lower left, turning clockwise.
    static double Angle(int position);

    int position_ = 0;
};

}  // namespace dialogs
