#include "updater/controls/AStaticColor.h"

#include <QFontInfo>
#include <algorithm>

namespace updater::controls {

AStaticColor::AStaticColor(QWidget* parent) : QLabel(parent) {
    setAutoFillBackground(false);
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

}  // namespace updater::controls
