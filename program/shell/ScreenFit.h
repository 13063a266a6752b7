#pragma once

#include <QMargins>
#include <QRect>
#include <functional>

class QWidget;

namespace shell {

// Windows on the screens people have (a laptop's 1366 by 768 with a panel, a desktop
// scaled to 1.5): a window opens with its frame, title strip and close box on the
// screen, is never larger than the screen's available area, and is as wide as its
// title.
struct ScreenFit {
    // Where a window whose frame is `frame` goes on `available`: as large as it is, or
    // cut to the area where it is larger, then moved inside.
    static QRect inside(const QRect& frame, const QRect& available);

    // What the window system puts around `window`: its own frame once its window
    // manager has framed it, else that of another framed window of the program that is
    // up (none: no frame).
    static QMargins frameMargins(const QWidget& window);
    // Where the frames come from: the toolkit's frame geometry, unless a test puts a
    // window manager of its own in its place (an empty function gives the toolkit's
    // back).
    using FrameProbe = std::function<QMargins(const QWidget&)>;
    static void setFrameProbe(FrameProbe probe);
    // The available area of the screen that shows `window` (or its parent) most.
    static QRect availableArea(const QWidget& window);

    // How wide `window` must be for its title strip to show its whole title beside
    // the window's icon and close box.
    static int titleWidth(const QWidget& window);
    // Widens `window` to its title, at most to `room`, and keeps it at least so wide.
    static void widenToTitle(QWidget& window, int room);

    // Widens `window` to its title (as far as its screen allows), cuts it to its
    // screen and moves its frame inside, now.
    static void fit(QWidget& window);
    // Does so for every window of the program each time it is shown, after the
    // program has placed it. Once per application; again changes nothing.
    static void keepWindowsOnScreen();
};

}  // namespace shell
