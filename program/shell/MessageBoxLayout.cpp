/*
 * Works out the geometry of a message box from the measured text, the number of buttons and two
 * rectangles. The caller wraps its text to textWidthLimit first, then hands the measured size to
 * compute. Sizes are settled before positions, because both the centring and the move into the
 * available area depend on them.
 */
#include "program/shell/MessageBoxLayout.h"

#include <algorithm>

#include "program/shell/Conversions.h"

namespace shell {
namespace {

int roundHalf(double value) {
    return static_cast<int>(RoundHalfEven(value));
}

// `start` moved so that `length` from it lies within [low, low + room), as far as it can.
int within(int start, int length, int low, int room) {
    // The lower bound is applied last, so a box larger than the room starts at `low` and overhangs
    // at the far end.
    return std::max(low, std::min(start, low + room - length));
}

}  // namespace

int MessageBoxLayout::rowWidthFor(int buttonCount) {
    const int count = std::max(buttonCount, 1);
    return count * kButtonWidth + (count - 1) * kButtonGap + 2 * kRowMargin;
}

int MessageBoxLayout::textWidthLimit(const QRect& available) {
    if (available.isEmpty()) return kReadableTextWidth;
    return std::clamp(available.width() - kWidthAroundText, 1, kReadableTextWidth);
}

MessageBoxLayout MessageBoxLayout::compute(QSize textSize, int buttonCount, const QRect& mainWindow,
                                           const QRect& available) {
    MessageBoxLayout layout{};
    int height = std::max(textSize.height() + kHeightAroundText, kMinimumHeight);
    const int width = std::max(textSize.width() + kWidthAroundText, kMinimumWidth);
    layout.rowWidth = rowWidthFor(buttonCount);
    int boxWidth = std::max(width, layout.rowWidth);
    layout.textHeight = textSize.height();
    if (!available.isEmpty()) {
        // A text taller than the screen keeps the room the screen has.
        if (height > available.height()) {
            // The minimum height wins over a shorter screen: with 100 pixels available the box is
            // 135 high and its text gets 13.
            height = std::max(available.height(), kMinimumHeight);
            layout.textHeight = std::max(height - kHeightAroundText, 0);
        }
        boxWidth = std::min(boxWidth, std::max(available.width(), kMinimumWidth));
    }
    layout.rowTop = height - kRowBottomSpace;
    layout.textTop = roundHalf((layout.rowTop - layout.textHeight) / 2.0);

    // Centred with the width before widening, so a wider button row extends the box to the right
    // only. Three buttons need 261 pixels; with a 235 wide box over an 835 wide window at 0, left
    // is 300 either way.
    int left = mainWindow.left() + roundHalf((mainWindow.width() - width) / 2.0);
    int top = mainWindow.top() + roundHalf((mainWindow.height() - height) / 2.0);
    if (!available.isEmpty()) {
        left = within(left, boxWidth, available.left(), available.width());
        top = within(top, height, available.top(), available.height());
    }
    layout.frame = QRect(left, top, boxWidth, height);
    return layout;
}

}  // namespace shell
