#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <chrono>

class QWidget;

namespace platform::widgets::testing {

// Whether the tests run on a desktop of their own (scripts/lib/on-desktop): an X
// server whose window manager frames every window, with a panel along the bottom.
// Elsewhere they run offscreen, where windows have no manager and no panel.
bool OnADesktop();

// The area the desktop's panel leaves windows, in the screen's pixels, as the desktop
// was made with it; empty off a desktop.
QRect DesktopArea();

// Waits, handling events, until the window manager has framed `top` (shown) and the
// program has settled it, as the X server has it: its whole frame within the area the
// panel leaves, the window where the program put it, and no page scrolling (its scroll
// area named "...Scroller") though the screen has room for more of it that way. What
// is still wrong once `patience` has passed, one line each, prefixed with `where`.
QStringList FrameOffDesktop(const QString& where, QWidget& top,
                            std::chrono::milliseconds patience = std::chrono::seconds(20));

}  // namespace platform::widgets::testing
