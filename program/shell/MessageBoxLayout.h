#pragma once

#include <QRect>
#include <QSize>

namespace shell {

// Where the message box goes and how large it is: sized to its text (text height +
// 122, text width + 95, at least 235 by 135), the text in the middle of the space
// above the button row, centred over the main window, then widened to its button
// row when that is wider (row: the buttons plus 10 pixels on each side). The box
// never leaves the available area of its screen: it is moved inside, and a text too
// tall for the screen gets the room there is (the form lets it scroll).
struct MessageBoxLayout {
    static constexpr int kMinimumWidth = 235;
    static constexpr int kMinimumHeight = 135;
    static constexpr int kButtonWidth = 75;
    static constexpr int kButtonHeight = 25;
    static constexpr int kButtonGap = 8;
    static constexpr int kRowMargin = 10;
    // From the button row's top to the bottom of the box.
    static constexpr int kRowBottomSpace = 41;
    static constexpr int kTextLeft = 64;
    // What the box adds to its text's width and height.
    static constexpr int kWidthAroundText = 95;
    static constexpr int kHeightAroundText = 122;
    // Lines longer than this are hard to read: the text wraps there.
    static constexpr int kReadableTextWidth = 500;

    QRect frame;     // the box, in screen coordinates
    int textTop;     // the text's top, inside the box
    int textHeight;  // the room the text has (less than its height when the screen is short)
    int rowTop;      // the button row's top, inside the box
    int rowWidth;    // the button row with its margins

    static int rowWidthFor(int buttonCount);
    // The widest a line of text may be in a box on `available` (a screen's
    // available area; an empty one sets no bound but the readable width).
    static int textWidthLimit(const QRect& available);
    static MessageBoxLayout compute(QSize textSize, int buttonCount, const QRect& mainWindow,
                                    const QRect& available = QRect());
};

}  // namespace shell
