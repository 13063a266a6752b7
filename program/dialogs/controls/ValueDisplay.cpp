/*
 * Keeps a number and paints it with its unit, right-aligned on a filled panel. The setters ignore
 * an unchanged setting and otherwise schedule a repaint; only SetValue also raises OnChange.
 * Text() builds the string at each paint, so a new locale, precision or unit needs no stored text
 * to be refreshed.
 */
#include "program/dialogs/controls/ValueDisplay.h"

#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <cmath>

#include "program/dialogs/controls/ControlMath.h"

namespace controls {

ValueDisplay::ValueDisplay(QWidget* parent) : QWidget(parent) {
    // Promises Qt that paintEvent covers every pixel, so its fillRect must stay.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(sizeHint());
}

void ValueDisplay::SetValue(double value) {
    // NaN equals nothing, itself included, so without the second test it would raise OnChange at
    // each call.
    if (value == value_ || std::isnan(value)) return;
    value_ = value;
    update();
    // Comes after the store, so the handler reads the new value; setting that same value again
    // from the handler ends at the first test.
    if (OnChange) OnChange();
}

void ValueDisplay::SetPrecision(int decimals) {
    if (decimals == precision_) return;
    precision_ = decimals;
    update();
}

void ValueDisplay::SetUnitText(const QString& text) {
    if (text == unitText_) return;
    unitText_ = text;
    update();
}

void ValueDisplay::SetBackGroundColor(const QColor& colour) {
    if (colour == background_) return;
    background_ = colour;
    update();
}

void ValueDisplay::SetFontColor(const QColor& colour) {
    if (colour == fontColor_) return;
    fontColor_ = colour;
    update();
}

QString ValueDisplay::Text() const {
    const QString point = locale().decimalPoint();
    const char16_t separator = point.isEmpty() ? u'.' : point.at(0).unicode();
    return QString::fromStdU16String(FormatFixed(value_, precision_, separator)) + unitText_;
}

QSize ValueDisplay::sizeHint() const {
    const QFontMetrics metrics(font());
    // Measures a fixed sample, whereas minimumSizeHint follows the precision and unit in use.
    return {metrics.horizontalAdvance(QStringLiteral("-100.0 dB")) + 8, metrics.height() + 4};
}

QSize ValueDisplay::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    const QString widest =
        QString::fromStdU16String(FormatFixed(-100, precision_, u'.')) + unitText_;
    // The 5 and 2 match the insets of the text in paintEvent: 2 + 3 across and 1 + 1 down.
    return {metrics.horizontalAdvance(widest) + 5, metrics.height() + 2};
}

void ValueDisplay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background_);
    // A sunken edge around the panel.
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(0, 0, width() - 1, 0);
    painter.drawLine(0, 0, 0, height() - 1);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(0, height() - 1, width() - 1, height() - 1);
    painter.drawLine(width() - 1, 0, width() - 1, height() - 1);
    painter.setPen(fontColor_);
    painter.drawText(rect().adjusted(2, 1, -3, -1), Qt::AlignRight | Qt::AlignVCenter, Text());
}

}  // namespace controls
