/*
 * Holds the state the movie views share and paints them in two layers, the drawing and then the
 * overlay of the derived class. Host commands arrive through SetVariable and reach runCommand; the
 * view's own commands leave through sendCommand.
 */
#include "program/shell/MovieView.h"

#include <QPainter>
#include <QSvgRenderer>

namespace shell {

MovieView::MovieView(unsigned id, const QByteArray& drawing, QWidget* parent)
    : QWidget(parent), id_(id), drawing_(std::make_unique<QSvgRenderer>(drawing)) {
    // A movie has no menu of its own to offer.
    setContextMenuPolicy(Qt::PreventContextMenu);
}

MovieView::~MovieView() = default;

void MovieView::SetVariable(const QString& name, const QString& value) {
    variables_.insert(name, value);
    // The command runs before variableChanged, so that hook already sees what the command set.
    // Empty arguments keep their place: "cmd||" splits into three parts.
    if (name == u"InCmd") runCommand(value.split(u'|'));
    variableChanged(name);
}

QString MovieView::GetVariable(const QString& name) const {
    return variables_.value(name);
}

void MovieView::GotoLabel(const QString& label) {
    label_ = label;
    update();
}

void MovieView::Play() {
    playing_ = true;
    update();
}

void MovieView::sendCommand(const QString& command, const QString& args) {
    // Without a handler the command is dropped.
    if (handler_) handler_(command, args);
}

QSize MovieView::sizeHint() const {
    return drawing_->isValid() ? drawing_->defaultSize() : QSize(480, 300);
}

void MovieView::paintEvent(QPaintEvent* event) {
    (void)event;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (drawing_->isValid()) {
        drawing_->render(&painter, QRectF(rect()));
    } else {
        painter.fillRect(rect(), QColor(22, 58, 99));
    }
    paintOverlay(painter);
}

}  // namespace shell
