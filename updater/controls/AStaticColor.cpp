#include "updater/controls/AStaticColor.h"

#include <QFontInfo>
#include <QPainter>
#include <QStyle>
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

QSize AStaticColor::TextRoom() const {
    const int inset = 2 * std::max(margin(), 0);
    return contentsRect().size() - QSize(inset, inset);
}

int AStaticColor::TextFlags() const {
    return static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment())) |
           (wordWrap() ? Qt::TextWordWrap : 0);
}

QFont AStaticColor::DrawnFont() const {
    return FitFont(font(), text(), TextRoom(), TextFlags());
}

void AStaticColor::paintEvent(QPaintEvent* event) {
    const QFont drawn = DrawnFont();
    if (drawn == font() || textFormat() == Qt::RichText) {
        QLabel::paintEvent(event);
        return;
    }
    // Drawn as the label draws plain text, in the smaller font.
    QPainter painter(this);
    painter.setFont(drawn);
    const int inset = std::max(margin(), 0);
    style()->drawItemText(&painter, contentsRect().adjusted(inset, inset, -inset, -inset),
                          TextFlags(), palette(), isEnabled(), text(), foregroundRole());
}

}  // namespace updater::controls
