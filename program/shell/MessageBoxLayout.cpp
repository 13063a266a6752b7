#include "program/shell/MessageBoxLayout.h"

#include <algorithm>

#include "program/shell/Conversions.h"

namespace shell {
namespace {

int roundHalf(double value) {
    return static_cast<int>(RoundHalfEven(value));
}

}  // namespace

int MessageBoxLayout::rowWidthFor(int buttonCount) {
    const int count = std::max(buttonCount, 1);
    return count * kButtonWidth + (count - 1) * kButtonGap + 2 * kRowMargin;
}

MessageBoxLayout MessageBoxLayout::compute(QSize textSize, int buttonCount,
                                           const QRect& mainWindow) {
    MessageBoxLayout layout{};
    const int height = std::max(textSize.height() + 122, kMinimumHeight);
    const int width = std::max(textSize.width() + 95, kMinimumWidth);
    layout.rowTop = height - kRowBottomSpace;
    layout.textTop = roundHalf((layout.rowTop - textSize.height()) / 2.0);
    layout.rowWidth = rowWidthFor(buttonCount);

    const int left = mainWindow.left() + roundHalf((mainWindow.width() - width) / 2.0);
    const int top = mainWindow.top() + roundHalf((mainWindow.height() - height) / 2.0);
    layout.frame = QRect(left, top, std::max(width, layout.rowWidth), height);
    return layout;
}

}  // namespace shell
