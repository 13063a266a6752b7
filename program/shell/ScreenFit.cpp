#include "program/shell/ScreenFit.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace shell {
namespace {

QMargins marginsOf(const QWidget& window) {
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

// Fits each window when it is shown, after the show has placed it (a dialog centred
// over its owner, a stored position).
class KeepOnScreenFilter final : public QObject {
  public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type kind = event->type();
        // ShowToParent comes once the show is done: a dialog has been centred over its
        // owner by then.
        if ((kind != QEvent::Show && kind != QEvent::ShowToParent && kind != QEvent::Resize) ||
            !watched->isWidgetType())
            return false;
        auto* window = static_cast<QWidget*>(watched);
        const Qt::WindowType type = window->windowType();
        if (!window->isWindow() || (type != Qt::Window && type != Qt::Dialog)) return false;
        if (kind == QEvent::Show) {
            // As wide as its title before a dialog is centred over its owner.
            const QMargins frame = ScreenFit::frameMargins(*window);
            ScreenFit::widenToTitle(
                *window, ScreenFit::availableArea(*window).width() - frame.left() - frame.right());
        } else if (kind == QEvent::ShowToParent) {
            ScreenFit::fit(*window);
        } else if (window->isVisible() &&
                   !ScreenFit::availableArea(*window).contains(window->frameGeometry())) {
            // A window that grew past its screen while shown (its contents grew) is
            // fitted once the resize is done.
            QTimer::singleShot(0, window, [window] { ScreenFit::fit(*window); });
        }
        return false;
    }
};

// A box or grid layout's items moved to a new layout of the same kind on `body`, with
// their stretch, spans and alignment; the widgets they hold move with them.
bool MoveLayout(QLayout& from, QWidget& body) {
    if (auto* box = qobject_cast<QBoxLayout*>(&from)) {
        auto* to = new QBoxLayout(box->direction(), &body);
        to->setContentsMargins(box->contentsMargins());
        to->setSpacing(box->spacing());
        while (box->count() > 0) {
            const int stretch = box->stretch(0);
            QLayoutItem* item = box->takeAt(0);
            if (QWidget* widget = item->widget()) {
                to->addWidget(widget, stretch, item->alignment());
                delete item;
            } else if (QLayout* inner = item->layout()) {
                to->addLayout(inner, stretch);
            } else {
                to->addItem(item);
                to->setStretch(to->count() - 1, stretch);
            }
        }
        return true;
    }
    if (auto* grid = qobject_cast<QGridLayout*>(&from)) {
        auto* to = new QGridLayout(&body);
        to->setContentsMargins(grid->contentsMargins());
        to->setHorizontalSpacing(grid->horizontalSpacing());
        to->setVerticalSpacing(grid->verticalSpacing());
        for (int r = 0; r < grid->rowCount(); ++r) to->setRowStretch(r, grid->rowStretch(r));
        for (int c = 0; c < grid->columnCount(); ++c)
            to->setColumnStretch(c, grid->columnStretch(c));
        while (grid->count() > 0) {
            int row = 0, column = 0, rows = 1, columns = 1;
            grid->getItemPosition(0, &row, &column, &rows, &columns);
            QLayoutItem* item = grid->takeAt(0);
            if (QWidget* widget = item->widget()) {
                to->addWidget(widget, row, column, rows, columns, item->alignment());
                delete item;
            } else if (QLayout* inner = item->layout()) {
                to->addLayout(inner, row, column, rows, columns);
            } else {
                to->addItem(item, row, column, rows, columns);
            }
        }
        return true;
    }
    return false;
}

// The scroll area a window's contents move into once the window is cut below what
// they need: it asks for all the room they want, and scrolls what is left over.
class ContentsScroller final : public QScrollArea {
  public:
    using QScrollArea::QScrollArea;

    QSize sizeHint() const override {
        const QWidget* body = widget();
        if (body == nullptr) return QScrollArea::sizeHint();
        return body->sizeHint().expandedTo(body->minimumSizeHint()).expandedTo(body->minimumSize());
    }
    QSize minimumSizeHint() const override {
        const int bar = verticalScrollBar()->sizeHint().width();
        return {4 * bar, 4 * bar};
    }
};

// Moves what `window` shows into a scroll area that fills it, so that the window can
// be cut to a screen smaller than its contents. False: the window's layout is of a
// kind that cannot be moved, and it is left as it is.
bool ScrollContents(QWidget& window) {
    if (window.findChild<ContentsScroller*>(QString(), Qt::FindDirectChildrenOnly) != nullptr)
        return true;
    if (qobject_cast<QMainWindow*>(&window) != nullptr) return false;
    QLayout* old = window.layout();
    const QSize needed =
        window.minimumSize().expandedTo(old != nullptr ? old->minimumSize() : window.size());
    auto* body = new QWidget;
    body->setObjectName(window.objectName() + QStringLiteral("Contents"));
    if (old != nullptr) {
        if (!MoveLayout(*old, *body)) {
            delete body;
            return false;
        }
        delete old;
    } else {
        body->setMinimumSize(needed);
    }
    // Widgets placed by hand keep their places.
    for (QObject* child : window.children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget == nullptr || widget->isWindow() || widget == body) continue;
        const QRect place = widget->geometry();
        const bool hidden = widget->isHidden();
        widget->setParent(body);
        widget->setGeometry(place);
        widget->setHidden(hidden);
    }
    auto* scroller = new ContentsScroller(&window);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setWidget(body);
    scroller->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(scroller);
    window.setMinimumSize(scroller->minimumSizeHint());
    window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    return true;
}

}  // namespace

QRect ScreenFit::inside(const QRect& frame, const QRect& available) {
    if (available.isEmpty()) return frame;
    QRect placed(frame.topLeft(), frame.size().boundedTo(available.size()));
    placed.moveLeft(std::clamp(placed.left(), available.left(),
                               available.left() + available.width() - placed.width()));
    placed.moveTop(std::clamp(placed.top(), available.top(),
                              available.top() + available.height() - placed.height()));
    return placed;
}

QMargins ScreenFit::frameMargins(const QWidget& window) {
    QMargins margins = marginsOf(window);
    if (!margins.isNull() || window.isVisible()) return margins;
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == &window || !other->isVisible() || other->windowType() == Qt::Popup ||
            other->windowType() == Qt::ToolTip)
            continue;
        margins = marginsOf(*other);
        if (!margins.isNull()) return margins;
    }
    return {};
}

QRect ScreenFit::availableArea(const QWidget& window) {
    QScreen* screen = nullptr;
    if (window.isVisible()) screen = QGuiApplication::screenAt(window.frameGeometry().center());
    if (screen == nullptr && window.parentWidget() != nullptr &&
        window.parentWidget()->isVisible()) {
        const QWidget& owner = *window.parentWidget()->window();
        screen = QGuiApplication::screenAt(owner.frameGeometry().center());
        if (screen == nullptr) screen = owner.screen();
    }
    if (screen == nullptr) screen = window.screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

int ScreenFit::titleWidth(const QWidget& window) {
    const QString title = window.windowTitle();
    if (title.isEmpty() || (window.windowFlags() & Qt::FramelessWindowHint) != 0) return 0;
    // Desktops draw the title larger and bold, beside the window's icon and its close,
    // minimise and maximise boxes.
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(title) + 8 * metrics.height();
}

void ScreenFit::widenToTitle(QWidget& window, int room) {
    // A window of a fixed width narrower than its title is widened all the same; its
    // least width keeps it so whatever its layout asks.
    const int titled = std::min(titleWidth(window), room);
    if (window.width() >= titled) return;
    if (QLayout* layout = window.layout();
        layout != nullptr && layout->sizeConstraint() == QLayout::SetFixedSize)
        layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    if (window.maximumWidth() < titled) window.setMaximumWidth(titled);
    window.setMinimumWidth(titled);
    window.resize(titled, window.height());
}

void ScreenFit::fit(QWidget& window) {
    const QRect available = availableArea(window);
    if (available.isEmpty() || window.isMaximized() || window.isFullScreen()) return;
    const QMargins margins = frameMargins(window);
    const QSize around(margins.left() + margins.right(), margins.top() + margins.bottom());
    const QSize room = available.size() - around;
    // Contents larger than the screen scroll.
    const QSize least = window.minimumSize().expandedTo(
        window.layout() != nullptr ? window.layout()->minimumSize() : window.size());
    const QSize before = window.size();
    const bool scrolls =
        (least.width() > room.width() || least.height() > room.height()) && ScrollContents(window);
    if (scrolls || !window.testAttribute(Qt::WA_Resized) || window.width() > room.width() ||
        window.height() > room.height()) {
        // Sized by the toolkit, which gives a window at most two thirds of the screen,
        // or larger than the screen: it gets all it asks for, as far as there is room.
        QSize asked = window.testAttribute(Qt::WA_Resized) ? window.size() : window.sizeHint();
        if (scrolls) asked = before.expandedTo(least);
        const QSize wanted =
            asked.expandedTo(window.minimumSize()).boundedTo(window.maximumSize()).boundedTo(room);
        if (wanted.isValid() && wanted != window.size()) window.resize(wanted);
    }
    widenToTitle(window, room.width());
    const QRect frame(window.pos(), window.size() + around);
    const QRect placed = inside(frame, available);
    if (placed.size() != frame.size()) window.resize(placed.size() - around);
    if (placed.topLeft() != frame.topLeft()) window.move(placed.topLeft());
}

void ScreenFit::keepWindowsOnScreen() {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) return;
    for (QObject* child : application->children())
        if (dynamic_cast<KeepOnScreenFilter*>(child) != nullptr) return;
    application->installEventFilter(new KeepOnScreenFilter(application));
}

}  // namespace shell
