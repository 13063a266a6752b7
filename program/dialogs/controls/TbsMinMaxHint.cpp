/*
 * Paints a value text in a small frameless tooltip window that is shown without being activated.
 * ShowAt stores the text and sizes the window to it, and paintEvent later draws from that stored
 * text.
 */
#include "program/dialogs/controls/TbsMinMaxHint.h"

#include <QFontMetrics>
#include <QPainter>
#include <QToolTip>

namespace controls {
namespace {

int roundUpToEven(int value) {
    return value + (value & 1);
}

}  // namespace

const QColor TbsMinMaxHint::kBackground(255, 255, 128);

TbsMinMaxHint::TbsMinMaxHint() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFont(QToolTip::font());
}

void TbsMinMaxHint::ShowAt(const QString& text, const QPoint& screenPoint) {
    text_ = text;
    const QFontMetrics metrics(font());
    // The extra 6 and 4 pixels leave room for the frame and the 2-pixel text inset.
    resize(roundUpToEven(metrics.horizontalAdvance(text) + 6), roundUpToEven(metrics.height() + 4));
    move(screenPoint);
    show();
    update();
}

void TbsMinMaxHint::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    painter.setPen(QColor(0, 0, 0));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    const QFontMetrics metrics(font());
    painter.drawText(2, 2 + metrics.ascent(), text_);
}

}  // namespace controls
