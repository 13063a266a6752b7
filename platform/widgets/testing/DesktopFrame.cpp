#include "platform/widgets/testing/DesktopFrame.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>

namespace platform::widgets::testing {
namespace {

QString Text(const QRect& rect) {
    return QStringLiteral("%1,%2 %3x%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

template <class Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;
template <class Reply>
Owned<Reply> Own(Reply* reply) {
    return {reply, &std::free};
}

xcb_connection_t* Connection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// `top` as the X server has it, in the screen's pixels: the window, and the frame its
// manager drew around it (the window itself while it has none).
struct OnTheServer {
    QRect window;
    QRect frame;
    bool framed = false;
};

// Asked of the server, not of the toolkit, which learns of a frame only with the
// next configure notice.
std::optional<OnTheServer> AskTheServer(const QWidget& top) {
    xcb_connection_t* connection = Connection();
    const QWindow* handle = top.windowHandle();
    if (connection == nullptr || handle == nullptr) return std::nullopt;
    const auto id = static_cast<xcb_window_t>(handle->winId());
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const auto geometry =
        Own(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
    const auto place = Own(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, id, screen->root, 0, 0), nullptr));
    const QByteArray name("_NET_FRAME_EXTENTS");
    const auto atom = Own(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr));
    if (!geometry || !place || !atom || atom->atom == XCB_NONE) return std::nullopt;
    OnTheServer found;
    found.window = QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
    found.frame = found.window;
    const auto extents = Own(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, id, atom->atom, XCB_ATOM_CARDINAL, 0, 4),
        nullptr));
    if (extents && extents->format == 32 && xcb_get_property_value_length(extents.get()) == 16) {
        // left, right, top, bottom
        const auto* side = static_cast<const std::uint32_t*>(xcb_get_property_value(extents.get()));
        found.frame.adjust(-static_cast<int>(side[0]), -static_cast<int>(side[2]),
                           static_cast<int>(side[1]), static_cast<int>(side[3]));
        found.framed = side[0] + side[1] + side[2] + side[3] > 0;
    }
    return found;
}

bool Exposed(const QWidget& top) {
    const QWindow* window = top.windowHandle();
    return top.isVisible() && window != nullptr && window->isExposed();
}

// Whether the server has the window where the toolkit last asked for it: no change of
// place or size still on its way.
bool Agree(const QWidget& top, const QRect& onTheServer) {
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
    const std::optional<OnTheServer> server = AskTheServer(top);
    return server && Agree(top, server->window);
}

// What is wrong with `top` as it stands on the server, one line each.
QStringList Faults(const QString& where, const QWidget& top, const QRect& area) {
    const std::optional<OnTheServer> server = AskTheServer(top);
    if (!Exposed(top) || !server) return {where + QStringLiteral(": not shown")};
    if (!server->framed && (top.windowFlags() & Qt::FramelessWindowHint) == 0)
        return {where + QStringLiteral(": never framed by the window manager")};
    QStringList found;
    if (!area.contains(server->frame))
        found << QStringLiteral("%1: its frame %2 (window %3) leaves the area %4")
                     .arg(where, Text(server->frame), Text(server->window), Text(area));
    return found;
}

}  // namespace

bool OnADesktop() {
    return qEnvironmentVariableIsSet("VANTOREL_DESKTOP");
}

QRect DesktopArea() {
    const QStringList parts =
        qEnvironmentVariable("VANTOREL_DESKTOP_AREA").split(u',', Qt::SkipEmptyParts);
    if (parts.size() != 4) return {};
    return {parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt()};
}

QStringList FrameOffDesktop(const QString& where, QWidget& top,
                            std::chrono::milliseconds patience) {
    const QRect area = DesktopArea();
    if (area.isEmpty() || Connection() == nullptr)
        return {where + QStringLiteral(": not on a desktop (scripts/lib/on-desktop)")};
    QElapsedTimer waited;
    waited.start();
    QStringList found;
    bool settled = false;
    while (!settled && waited.elapsed() < patience.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        found = Faults(where, top, area);
        // Once right and where the program put it (no change still on its way), it
        // stays right when what the settling left queued has run.
        if (found.isEmpty() && Agrees(top)) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            found = Faults(where, top, area);
            settled = found.isEmpty() && Agrees(top);
        }
    }
    return found;
}

}  // namespace platform::widgets::testing
