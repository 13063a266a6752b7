#pragma once

#include <QRect>
#include <optional>

class QWidget;

namespace platform::widgets {

// A top-level window as the X server has it, in the screen's pixels: the window, and
// the frame its manager drew around it (the window itself while it has none). The
// toolkit's own geometry is what it last asked for or heard of; a window manager may
// answer a request late, with a size the toolkit never hears of.
struct WindowOnServer {
    QRect window;
    QRect frame;
    bool framed = false;
};

// Asked of the X server now; none off X11 (offscreen, Wayland) or for a window not
// yet created.
std::optional<WindowOnServer> AskTheServer(const QWidget& top);

}  // namespace platform::widgets
