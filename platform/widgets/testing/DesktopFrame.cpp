/*
 * Judges a shown window on a real desktop by what the X server reports, not by the toolkit's
 * geometry alone. FrameOffDesktop keeps handling events and collecting Faults until there are none
 * and Agrees holds, or until patience runs out. The desktop is described by two environment
 * variables, one that marks it and one that gives its usable area. Server rectangles are in device
 * pixels, so Qt's own geometry is scaled before the two are compared.
 */
#include "platform/widgets/testing/DesktopFrame.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "platform/widgets/WindowOnServer.h"

namespace platform::widgets::testing {
namespace {

using platform::widgets::AskTheServer;
using platform::widgets::WindowOnServer;

QString Text(const QRect& rect) {
    return QStringLiteral("%1,%2 %3x%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

// Needs an existing application object. It is null when Qt runs on another platform than X11.
xcb_connection_t* Connection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

bool Exposed(const QWidget& top) {
    const QWindow* window = top.windowHandle();
    return top.isVisible() && window != nullptr && window->isExposed();
}

// Whether the server has the window where the toolkit last asked for it: no change of
// place or size still on its way.
bool Agree(const QWidget& top, const QRect& onTheServer) {
    // Qt's units are scaled to device pixels and may differ by the ratio rounded up. At 1.5 the
    // slack is 2, so an asked x of 101 becomes 152 and agrees with 150 on the server.
    const double ratio = top.devicePixelRatioF();
    const int slack = static_cast<int>(std::ceil(ratio));
    const QRect asked = top.geometry();
    const auto pixels = [ratio](int value) { return static_cast<int>(std::lround(value * ratio)); };
    return std::abs(pixels(asked.x()) - onTheServer.x()) <= slack &&
           std::abs(pixels(asked.y()) - onTheServer.y()) <= slack &&
           std::abs(pixels(asked.width()) - onTheServer.width()) <= slack &&
           std::abs(pixels(asked.height()) - onTheServer.height()) <= slack;
}

// Whether the server has `top` where the program last put it.
bool Agrees(const QWidget& top) {
    // No answer from the server counts as disagreement, which keeps the caller waiting.
    const std::optional<WindowOnServer> server = AskTheServer(top);
    return server && Agree(top, server->window);
}

// What is wrong with `top` as it stands on the server, one line each.
QStringList Faults(const QString& where, const QWidget& top, const QRect& area) {
    const std::optional<WindowOnServer> server = AskTheServer(top);
    // Without exposure or an answer there is nothing to measure, so this one line stands for all
    // the other checks.
    if (!Exposed(top) || !server) return {where + QStringLiteral(": not shown")};
    // A window that asked for no frame is exempt; for others the later checks would be measuring a
    // frame that is not there yet.
    if (!server->framed && (top.windowFlags() & Qt::FramelessWindowHint) == 0)
        return {where + QStringLiteral(": never framed by the window manager")};
    QStringList found;
    if (!area.contains(server->frame))
        found << QStringLiteral("%1: its frame %2 (window %3) leaves the area %4")
                     .arg(where, Text(server->frame), Text(server->window), Text(area));
    // A page that scrolls in a window that could be larger in that direction.
    const int slack = 1 + static_cast<int>(std::ceil(top.devicePixelRatioF()));
    // Only areas named by the "Scroller" suffix are judged, so lists and other views may scroll
    // freely.
    for (const QScrollArea* scroller : top.findChildren<QScrollArea*>()) {
        if (!scroller->objectName().endsWith(QStringLiteral("Scroller")) ||
            !scroller->isVisibleTo(&top))
            continue;
        // With a ratio of 1 the slack is 2: a frame 700 high in an area of 740 is reported, one of
        // 738 is not, as it already fills the height.
        if (scroller->verticalScrollBar()->isVisibleTo(&top) &&
            server->frame.height() + slack < area.height())
            found << QStringLiteral("%1: %2 scrolls up and down in a frame %3 high of %4")
                         .arg(where, scroller->objectName())
                         .arg(server->frame.height())
                         .arg(area.height());
        if (scroller->horizontalScrollBar()->isVisibleTo(&top) &&
            server->frame.width() + slack < area.width())
            found << QStringLiteral("%1: %2 scrolls sideways in a frame %3 wide of %4")
                         .arg(where, scroller->objectName())
                         .arg(server->frame.width())
                         .arg(area.width());
    }
    return found;
}

}  // namespace

bool OnADesktop() {
    // Being set is enough; the value is not looked at.
    return qEnvironmentVariableIsSet("VANTOREL_DESKTOP");
}

QRect DesktopArea() {
    const QStringList parts =
        qEnvironmentVariable("VANTOREL_DESKTOP_AREA").split(u',', Qt::SkipEmptyParts);
    // Four fields are needed: x, y, width and height. Anything else gives an empty rectangle,
    // which FrameOffDesktop takes as not being on a desktop. "0,0,1280,760" is an area 1280 wide
    // and 760 high.
    if (parts.size() != 4) return {};
    return {parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt()};
}

QStringList FrameOffDesktop(const QString& where, QWidget& top,
                            std::chrono::milliseconds patience) {
    const QRect area = DesktopArea();
    // The area is tested first, so an offscreen run returns here without looking for a connection.
    if (area.isEmpty() || Connection() == nullptr)
        return {where + QStringLiteral(": not on a desktop (scripts/lib/on-desktop)")};
    QElapsedTimer waited;
    waited.start();
    QStringList found;
    bool settled = false;
    while (!settled && waited.elapsed() < patience.count()) {
        // Events must run inside the loop, since the toolkit learns of the manager's moves and
        // resizes through them. The 20 ms bounds one round of handling.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Replaced on each round, so faults that were only passing do not reach the caller.
        found = Faults(where, top, area);
        // Once right and where the program put it (no change still on its way), it
        // stays right when what the settling left queued has run.
        if (found.isEmpty() && Agrees(top)) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            found = Faults(where, top, area);
            // Both checks are repeated after the queued work, because a late layout can resize a
            // window that was right a moment ago. If either fails, the loop goes on with the time
            // left.
            settled = found.isEmpty() && Agrees(top);
        }
    }
    return found;
}

}  // namespace platform::widgets::testing
