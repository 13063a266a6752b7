#include "program/dialogs/shared/PageScrollArea.h"

#include <QEvent>
#include <QScrollBar>

namespace dialogs {

PageScrollArea::PageScrollArea(QWidget* page, QWidget* parent) : QScrollArea(parent) {
    setObjectName(page->objectName() + QStringLiteral("Scroller"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setWidget(page);
    // The dialog's colour shows through, as around a page that needs no scrolling.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);
}

QSize PageScrollArea::sizeHint() const {
    const QWidget* page = widget();
    if (page == nullptr) return QScrollArea::sizeHint();
    // With room for a vertical scroll bar, so that a page cut only in height never
    // scrolls sideways as well.
    const int frame = 2 * frameWidth();
    const int bar = verticalScrollBar()->sizeHint().width();
    return page->sizeHint().expandedTo(page->minimumSizeHint()) + QSize(frame + bar, frame);
}

bool PageScrollArea::eventFilter(QObject* watched, QEvent* event) {
    // The page asks for other room (texts set once the unit's values came): the
    // dialog's layout asks this area again, so that the dialog can grow with it.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

QSize PageScrollArea::minimumSizeHint() const {
    // Room for the scroll bars and a little of the page between them.
    const int bar = verticalScrollBar()->sizeHint().width();
    return {4 * bar, 4 * bar};
}

}  // namespace dialogs
