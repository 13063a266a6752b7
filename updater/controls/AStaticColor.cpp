#include "updater/controls/AStaticColor.h"

#include <QFontInfo>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <algorithm>

#include "updater/controls/TextFit.h"

namespace updater::controls {

AStaticColor::AStaticColor(QWidget* parent) : QLabel(parent) {
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    SetTextColor(textColor_);
}

void AStaticColor::SetTextColor(const QColor& color) {
    textColor_ = color;
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, color);
    setPalette(colours);
}

void AStaticColor::SetFontSize(int n) {
    QFont taller = font();
    taller.setPixelSize(std::max(1, QFontInfo(font()).pixelSize() + n));
    setFont(taller);
}

QRect AStaticColor::TextArea() const {
    const int inset = std::max(margin(), 0);
    QRect area = contentsRect().adjusted(inset, inset, -inset, -inset);
    // A label reaching past the edge of its page shows only what lies on the page.
    for (const QWidget* outer = parentWidget(); outer != nullptr;
         outer = outer->isWindow() ? nullptr : outer->parentWidget()) {
        area &= QRect(mapFrom(outer, QPoint(0, 0)), outer->size());
    }
    return area;
}

QSize AStaticColor::TextRoom() const {
    return TextArea().size();
}

int AStaticColor::TextFlags() const {
    return static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment())) |
           (wordWrap() ? Qt::TextWordWrap : 0);
}

QFont AStaticColor::DrawnFont() const {
    // Rich text lays itself out; only plain text is fitted.
    const bool rich = textFormat() == Qt::RichText ||
                      (textFormat() == Qt::AutoText && Qt::mightBeRichText(text()));
    return rich ? font()
                : FitFont(font(), text(), TextRoom(), TextFlags(), ReadablePixels(*window()));
}

void AStaticColor::paintEvent(QPaintEvent* event) {
    const QFont drawn = DrawnFont();
    const int inset = std::max(margin(), 0);
    const QRect area = TextArea();
    if (drawn == font() && area == contentsRect().adjusted(inset, inset, -inset, -inset)) {
        QLabel::paintEvent(event);
        return;
    }
    // Drawn as the label draws plain text, in the smaller font and where it is seen.
    QPainter painter(this);
    painter.setFont(drawn);
    style()->drawItemText(&painter, area, TextFlags(), palette(), isEnabled(), text(),
                          foregroundRole());
}

}  // namespace updater::controls
