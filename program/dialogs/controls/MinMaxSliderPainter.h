#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRect>
#include <QString>
#include <vector>

#include "program/dialogs/controls/MinMaxSliderLayout.h"
#include "program/dialogs/controls/MinMaxSliderPositions.h"

class QPainter;

namespace controls {

// The slider's colours and switches that change only how it is painted.
struct SliderLook {
    QColor background;
    QColor pointerActive{0, 255, 0};
    QColor pointerInactive{0, 0, 0};
    QColor track{0, 0, 0};
    QColor majorTick{0, 0, 0};
    QColor minorTick{0, 0, 0};
    QColor minMaxMin{0, 255, 255};
    QColor minMaxMax{255, 255, 0};
    QColor minMaxTrack{255, 0, 0};
    QColor minMaxSolidFillColor{0, 255, 0};
    bool showIndicator = true;
    bool showLabels = true;
    bool showFocusRect = true;
    bool minMaxSolidFill = true;
    TbMinMaxPointerStyle minMaxPointerStyle = bmmpsTriangle;
    QFont labelFont;
    int labelPrecision = 0;
    QChar decimalPoint{u'.'};
};

// What is pointed at, dragged and focused at the moment of painting.
struct SliderPaintState {
    double position = 0;
    double bandMin = 0;
    double bandMax = 0;
    bool draggingMain = false;
    bool draggingMin = false;
    bool draggingMax = false;
    bool focused = false;
    SliderPart selected = SliderPart::Main;
};

// Paints a slider, in this order: background, band, ticks and labels, band pointers,
// track, pointer, focus rectangles. Button face, highlight and shadow are the
// palette's Button, Light and Dark.
class MinMaxSliderPainter {
  public:
    MinMaxSliderPainter(QPainter& painter, const MinMaxSliderLayout& layout, const SliderLook& look,
                        const QPalette& palette)
        : painter_(painter), layout_(layout), look_(look), palette_(palette) {}

    void Paint(const SliderPaintState& state);

    // The text of a major tick's label.
    static QString LabelText(double value, int precision, QChar decimalPoint);

    // The major ticks' labels as they are drawn, in the label font.
    struct Label {
        QString text;
        QRect box;
        QFont font;
    };
    static std::vector<Label> Labels(const MinMaxSliderLayout& layout, const SliderLook& look);

  private:
    void fill(const SliderRect& r, const QColor& colour);
    void line(int x0, int y0, int x1, int y1, const QColor& colour);
    void raisedFrame(const SliderRect& r);
    void paintBand(const SliderPaintState& state);
    void paintTicks();
    void paintBandPointer(const SliderRect& r, const QColor& colour, bool dragged);
    void paintTrack();
    void paintPointer(const SliderPaintState& state);
    void paintFocus(const SliderPaintState& state);

    QPainter& painter_;
    const MinMaxSliderLayout& layout_;
    const SliderLook& look_;
    const QPalette& palette_;
};

}  // namespace controls
