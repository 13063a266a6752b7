/*
 * Asks the X server directly for a window's place, size and frame, through the connection Qt
 * already holds. Each request waits for its reply, so the answers are separate moments rather than
 * one snapshot. A missing connection, window or required reply gives no result, while missing
 * frame extents only leave the window unframed.
 */
#include "platform/widgets/WindowOnServer.h"

#include <xcb/xcb.h>

#include <QByteArray>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace platform::widgets {
namespace {

template <class Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;
// xcb allocates replies with malloc and leaves them to the caller, so they must go to free, not
// delete. A null reply is fine to hold.
template <class Reply>
Owned<Reply> Own(Reply* reply) {
    return {reply, &std::free};
}

}  // namespace

std::optional<WindowOnServer> AskTheServer(const QWidget& top) {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    const QWindow* handle = top.windowHandle();
    // The native handle is tested before winId(), which would otherwise create the window as a
    // side effect.
    if (connection == nullptr || handle == nullptr || handle->handle() == nullptr)
        return std::nullopt;
    const auto id = static_cast<xcb_window_t>(handle->winId());
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const auto geometry =
        Own(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
    // Translates the window's own corner to root coordinates; the geometry reply is relative to
    // the parent, which may be the manager's frame.
    const auto place = Own(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, id, screen->root, 0, 0), nullptr));
    const QByteArray name("_NET_FRAME_EXTENTS");
    // The 1 asks for the atom only if it already exists, so the result is XCB_NONE where no client
    // has ever named it.
    const auto atom = Own(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr));
    if (!geometry || !place || !atom || atom->atom == XCB_NONE) return std::nullopt;
    WindowOnServer found;
    found.window = QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
    found.frame = found.window;
    const auto extents = Own(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, id, atom->atom, XCB_ATOM_CARDINAL, 0, 4),
        nullptr));
    if (extents && extents->format == 32 && xcb_get_property_value_length(extents.get()) == 16) {
        // left, right, top, bottom
        const auto* side = static_cast<const std::uint32_t*>(xcb_get_property_value(extents.get()));
        // Extents of 2, 2, 30 and 2 around a 400x300 window at 100,100 give a frame of 404x332 at
        // 98,70.
        found.frame.adjust(-static_cast<int>(side[0]), -static_cast<int>(side[2]),
                           static_cast<int>(side[1]), static_cast<int>(side[3]));
        found.framed = side[0] + side[1] + side[2] + side[3] > 0;
    }
    return found;
}

}  // namespace platform::widgets
