#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

namespace controls {

// A small display of a value with its decimals and unit text ("-50 dB"), light
// digits on a dark panel. Every change of the value, from code too, raises OnChange:
// the dialogs move an LED bar or send the value from there.
class ValueDisplay final : public QWidget {
  public:
    explicit ValueDisplay(QWidget* parent = nullptr);

    double Value() const { return value_; }
    void SetValue(double value);
    int Precision() const { return precision_; }
    void SetPrecision(int decimals);
    QString UnitText() const { return unitText_; }
    void SetUnitText(const QString& text);
    QColor BackGroundColor() const { return background_; }
    void SetBackGroundColor(const QColor& colour);
    QColor FontColor() const { return fontColor_; }
    void SetFontColor(const QColor& colour);

    // What the display shows.
    QString Text() const;

    std::function<void()> OnChange;

    QSize sizeHint() const override;
    // Room for a three-figure value with its unit: a row never squeezes it to a part.
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double value_ = 0.0;
    int precision_ = 0;
    QString unitText_;
    QColor background_{0, 0, 0};
    QColor fontColor_{0, 255, 0};
};

}  // namespace controls
