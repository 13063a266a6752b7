/*
 * Shows the pan and tilt drawing and turns left mouse clicks on it into "press" and "release"
 * commands. A click is converted to drawing coordinates and looked up among fixed button
 * rectangles. The name found is kept in pressed_ until the release, so both commands carry the
 * same button.
 */
#include "program/dialogs/admin/PanTiltView.h"

#include <QContextMenuEvent>
#include <QMouseEvent>

#include "program/shell/TDLLRes.h"

namespace dialogs {

PanTiltView::PanTiltView(const QByteArray& drawing, QWidget* parent)
    : shell::MovieView(kMovieId, drawing, parent) {
    setObjectName(QStringLiteral("FlashPanTilt"));
    setFixedSize(kSize, kSize);
}

QByteArray PanTiltView::LoadDrawing() {
    // Without installed resources the view gets an empty drawing.
    if (!shell::TDLLRes::installed()) return {};
    return shell::TDLLRes::instance().LoadMovieDrawing(kMovieId);
}

// The rectangles are in drawing coordinates and do not overlap, so their order does not affect a
// lookup.
const std::vector<std::pair<QString, QRectF>>& PanTiltView::Buttons() {
    static const std::vector<std::pair<QString, QRectF>> buttons = {
        {QStringLiteral("btnUp"), QRectF(64, 20, 40, 24)},
        {QStringLiteral("btnDown"), QRectF(64, 100, 40, 24)},
        {QStringLiteral("btnLeft"), QRectF(32, 52, 24, 40)},
        {QStringLiteral("btnRight"), QRectF(112, 52, 24, 40)},
        {QStringLiteral("btnWider"), QRectF(14, 138, 64, 22)},
        {QStringLiteral("btnTighter"), QRectF(90, 138, 64, 22)},
    };
    return buttons;
}

QString PanTiltView::ButtonAt(QPointF point) {
    for (const auto& [name, rect] : Buttons())
        if (rect.contains(point)) return name;
    return {};
}

QRectF PanTiltView::ButtonRect(const QString& name) {
    for (const auto& [button, rect] : Buttons())
        if (button == name) return rect;
    return {};
}

QPointF PanTiltView::ToDrawing(QPointF point) const {
    // The lower limit of 1 avoids a division by zero for a view without size.
    return {point.x() * kSize / std::max(1, width()), point.y() * kSize / std::max(1, height())};
}

void PanTiltView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    // A press beside the buttons leaves this empty, and the command is still sent with the empty
    // name.
    pressed_ = ButtonAt(ToDrawing(event->position()));
    sendCommand(QStringLiteral("press"), pressed_);
}

void PanTiltView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    // A button let go of anywhere stops the camera.
    sendCommand(QStringLiteral("release"), pressed_);
    pressed_.clear();
}

void PanTiltView::contextMenuEvent(QContextMenuEvent* event) {
    // Accepting the event keeps Qt from passing it on to the parent widget.
    event->accept();
}

}  // namespace dialogs
