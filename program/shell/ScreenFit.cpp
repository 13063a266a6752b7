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
#include <QStyle>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "platform/widgets/WindowOnServer.h"

namespace shell {
namespace {

ScreenFit::FrameProbe& Probe() {
    static ScreenFit::FrameProbe probe;
    return probe;
}

QMargins marginsOf(const QWidget& window) {
    if (Probe()) return Probe()(window);
    // The window system's window tells of its frame as it stands; the widget keeps
    // what it learnt at its last move, and a manager may frame a window without
    // moving it.
    QMargins margins;
    if (const QWindow* handle = window.windowHandle(); handle != nullptr) {
        margins = handle->frameMargins();
    } else {
        const QRect outer = window.frameGeometry();
        const QRect inner = window.geometry();
        margins = QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                           outer.right() - inner.right(), outer.bottom() - inner.bottom());
    }
    // A frame inside the window is the toolkit's guess while the window system is
    // still framing it: no frame known yet.
    if (margins.left() < 0 || margins.top() < 0 || margins.right() < 0 || margins.bottom() < 0)
        return {};
    return margins;
}

// Where `window` stands with `margins` around it.
QRect FrameAround(const QWidget& window, const QMargins& margins) {
    return {window.geometry().topLeft() - QPoint(margins.left(), margins.top()),
            window.size().grownBy(margins)};
}

// Where `window` stands with its frame.
QRect FrameOf(const QWidget& window) {
    return FrameAround(window, marginsOf(window));
}

// Moves `window` so that the frame `margins` tell of stands at `frame`: a window up on
// the screen by its own place, which is sure, and not by the frame's as the widget
// last learnt it.
void MoveFrameTo(QWidget& window, const QMargins& margins, const QPoint& frame) {
    if (!window.testAttribute(Qt::WA_WState_Created)) {
        window.move(frame);
        return;
    }
    const QPoint inside = frame + QPoint(margins.left(), margins.top());
    window.move(inside - (window.geometry().topLeft() - window.pos()));
}

// A window the window system draws a frame around (once its manager gets to it).
bool HasFrame(const QWidget& window) {
    const Qt::WindowType type = window.windowType();
    return (type == Qt::Window || type == Qt::Dialog) &&
           (window.windowFlags() & Qt::FramelessWindowHint) == 0;
}

// The window's own frame when it was last fitted (a QMargins), null before its window
// manager had framed it.
constexpr char kFittedWithFrame[] = "screenFitOwnFrame";
// The size a window sized by the toolkit was given from its size hint (a QSize), while
// it keeps it: contents that grow after it is shown grow it with them.
constexpr char kSizedToHint[] = "screenFitHintSize";

// Whether `window` is drawn at a fractional scale, where a size given in its own
// pixels may come back a pixel smaller from the window system.
bool Fractional(const QWidget& window) {
    const qreal ratio = window.devicePixelRatioF();
    return ratio != std::floor(ratio);
}

// `hint` with room for that pixel: contents given less than their hint scroll.
QSize Whole(const QWidget& window, QSize hint) {
    return Fractional(window) ? hint + QSize(1, 1) : hint;
}

// Around a window, what `margins` take of its screen: at a fractional scale a frame's
// pixels need not end on a whole pixel of the window's, and one more each way keeps
// the whole frame on the screen.
QSize Around(const QWidget& window, const QMargins& margins) {
    QSize around(margins.left() + margins.right(), margins.top() + margins.bottom());
    if (!margins.isNull() && Fractional(window)) around += QSize(1, 1);
    return around;
}

// Grows `window`, sized to its hint and so left since, to its hint once more where the
// hint grew (texts set after it was shown), as far as its screen allows. Just after a
// fitting (`afterFit`) it does so whatever size the window system gave the window
// meanwhile: a manager may answer an older request late.
void FollowTheHint(QWidget& window, bool afterFit = false) {
    const QVariant given = window.property(kSizedToHint);
    const int slack = Fractional(window) ? 1 : 0;
    if (!given.isValid() || !window.isVisible() ||
        (!afterFit && (std::abs(window.width() - given.toSize().width()) > slack ||
                       std::abs(window.height() - given.toSize().height()) > slack)))
        return;
    const QSize hint = Whole(window, window.sizeHint());
    if (hint.width() <= window.width() && hint.height() <= window.height()) return;
    const QSize room =
        (ScreenFit::availableArea(window).size() - Around(window, ScreenFit::frameMargins(window)))
            .boundedTo(window.maximumSize());
    const QSize wanted = window.size().expandedTo(hint).boundedTo(room);
    if (wanted == window.size()) return;
    window.setProperty(kSizedToHint, wanted);
    window.resize(wanted);
}

// Whether the window manager has framed `window`, or changed its frame, since it was
// fitted: the frame it was fitted with was borrowed or none, and may not fit.
bool FrameChangedSinceFit(const QWidget& window) {
    const QVariant fitted = window.property(kFittedWithFrame);
    if (!fitted.isValid() || !HasFrame(window)) return false;
    const QMargins own = marginsOf(window);
    return !own.isNull() && own != fitted.value<QMargins>();
}

// How often a window whose size the window system has otherwise than the toolkit was
// asked for again (an int).
constexpr char kSizeAsked[] = "screenFitSizeAskedAgain";
constexpr int kSizeAskedAtMost = 5;
// The sizes the toolkit and the server had at the last look that found them apart (a
// QRect: the toolkit's as its place, the server's as its size).
constexpr char kSizeApart[] = "screenFitSizeApart";

// Asks the window system once more for the size the toolkit has for `window`, framed
// and shown, where the X server has it at another size: a window manager that answers
// the first size of a window late leaves it at that size (the toolkit's first, two
// thirds of the screen) and the toolkit, which hears nothing of it, keeps the size it
// asked for since. True: asked again.
bool AskAgainForItsSize(QWidget& window) {
    if (!window.isVisible()) return false;
    const std::optional<platform::widgets::WindowOnServer> server =
        platform::widgets::AskTheServer(window);
    if (!server || !server->framed) return false;
    const qreal ratio = window.devicePixelRatioF();
    const int slack = static_cast<int>(std::ceil(ratio));
    const QSize asked(static_cast<int>(std::lround(window.width() * ratio)),
                      static_cast<int>(std::lround(window.height() * ratio)));
    if (std::abs(asked.width() - server->window.width()) <= slack &&
        std::abs(asked.height() - server->window.height()) <= slack) {
        window.setProperty(kSizeApart, QVariant());
        return false;
    }
    // A change still on its way is no late answer: only sizes found so apart at two
    // looks in a row are.
    const QRect apart(QPoint(asked.width(), asked.height()), server->window.size());
    if (window.property(kSizeApart).toRect() != apart) {
        window.setProperty(kSizeApart, apart);
        return false;
    }
    window.setProperty(kSizeApart, QVariant());
    const int times = window.property(kSizeAsked).toInt();
    if (times >= kSizeAskedAtMost) return false;
    window.setProperty(kSizeAsked, times + 1);
    // The toolkit asks nothing for the size it believes the window has: another size
    // first, then its own.
    const QSize size = window.size();
    window.resize(size + QSize(0, 1));
    window.resize(size);
    return true;
}

constexpr char kWatch[] = "screenFitFrameWatch";
// Where a window nudged once framed goes back to (a QPoint).
constexpr char kNudged[] = "screenFitNudgedFrom";

// Looks again at `window` on each turn of a short timer for a while after it was
// fitted or resized, and fits it again whenever its window manager has framed it,
// changed its frame or left the frame off the screen since: the manager frames a
// window once it is mapped, may change the frame once it has read the window's hints,
// and tells of the frame in a property of the window, which reaches the toolkit with
// no event to the window.
// Just after a fitting (`afterFit`, not after a resize of the user's) it also keeps a
// window sized to its hint at its hint.
void WatchTheFrame(QWidget& window, bool afterFit) {
    auto* watch = window.findChild<QTimer*>(QLatin1String(kWatch), Qt::FindDirectChildrenOnly);
    if (watch != nullptr) {
        watch->setProperty("looks", 0);
        if (afterFit) watch->setProperty("afterFit", true);
        return;
    }
    watch = new QTimer(&window);
    watch->setObjectName(QLatin1String(kWatch));
    watch->setProperty("afterFit", afterFit);
    watch->setInterval(20);
    // A manager that has not framed a window within 10 s never will; one that has
    // left a framed window alone for 3 s changes it no more.
    constexpr int kLooksUnframed = 500;
    constexpr int kLooksFramed = 150;
    QObject::connect(watch, &QTimer::timeout, &window, [&window, watch] {
        const int looks = watch->property("looks").toInt() + 1;
        watch->setProperty("looks", looks);
        if (const QVariant from = window.property(kNudged); from.isValid()) {
            window.setProperty(kNudged, QVariant());
            window.move(from.toPoint());
            return;
        }
        if (!window.isVisible() ||
            looks >= (marginsOf(window).isNull() ? kLooksUnframed : kLooksFramed)) {
            watch->stop();
            watch->deleteLater();
        } else if (FrameChangedSinceFit(window) ||
                   (watch->property("afterFit").toBool() && !marginsOf(window).isNull() &&
                    !ScreenFit::availableArea(window).contains(FrameOf(window)))) {
            // Framed anew, or put off its screen by its manager answering an older
            // request, made before the toolkit knew the frame.
            ScreenFit::fit(window);
        } else if (watch->property("afterFit").toBool() && !AskAgainForItsSize(window)) {
            FollowTheHint(window, true);
        }
    });
    watch->start();
}

// Fits each window when it is shown, after the show has placed it (a dialog centred
// over its owner, a stored position).
class KeepOnScreenFilter final : public QObject {
  public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type kind = event->type();
        if (kind == QEvent::Expose && watched->isWindowType()) {
            // The window manager frames a window before it maps it, and may put the
            // frame around it where it stands, moving nothing: its first exposure is
            // the first time its frame is sure to be there.
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window->windowHandle() == static_cast<QWindow*>(watched) &&
                    window->isVisible() && FrameChangedSinceFit(*window))
                    QTimer::singleShot(0, window, [window] { ScreenFit::fit(*window); });
            return false;
        }
        if (kind == QEvent::LayoutRequest && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow() &&
            static_cast<QWidget*>(watched)->property(kSizedToHint).isValid()) {
            // Once the layout has taken in what changed.
            auto* window = static_cast<QWidget*>(watched);
            QTimer::singleShot(0, window, [window] { FollowTheHint(*window); });
            return false;
        }
        // ShowToParent comes once the show is done: a dialog has been centred over its
        // owner by then.
        if ((kind != QEvent::Show && kind != QEvent::ShowToParent && kind != QEvent::Resize &&
             kind != QEvent::Move) ||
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
                   (FrameChangedSinceFit(*window) ||
                    (kind == QEvent::Resize &&
                     !ScreenFit::availableArea(*window).contains(FrameOf(*window))))) {
            // The window manager framed the window after it was fitted (shown before the
            // manager got to it), or it grew past its screen while shown (its contents
            // grew): fitted again, with the frame it has, once the change is done.
            QTimer::singleShot(0, window, [window] { ScreenFit::fit(*window); });
        }
        if (kind == QEvent::Resize && window->isVisible() && HasFrame(*window))
            WatchTheFrame(*window, false);
        // While the manager still moves a window it was just fitted, it is watched on.
        if (auto* watch =
                window->findChild<QTimer*>(QLatin1String(kWatch), Qt::FindDirectChildrenOnly);
            kind == QEvent::Move && watch != nullptr)
            watch->setProperty("looks", 0);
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

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // What it holds asks for other room: the window's layout asks again.
        if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
};

// Moves what `window` shows into a scroll area that fills it, so that the window can
// be cut to a screen smaller than its contents. False: the window's layout is of a
// kind that cannot be moved, and it is left as it is.
bool ScrollContents(QWidget& window) {
    // By its C++ type: it has no meta-object of its own, and a search by that would
    // take any scroll area for it.
    for (QObject* child : window.children())
        if (dynamic_cast<ContentsScroller*>(child) != nullptr) return true;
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
    if (!margins.isNull() || !HasFrame(window)) return margins;
    // Not framed yet: not shown, or shown before its window manager has put the frame
    // around it. Another window's frame tells what it will be.
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == &window || !other->isVisible() || !HasFrame(*other)) continue;
        margins = marginsOf(*other);
        if (!margins.isNull()) return margins;
    }
    return {};
}

void ScreenFit::setFrameProbe(FrameProbe probe) {
    Probe() = std::move(probe);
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
    const QSize around = Around(window, margins);
    const QSize room = available.size() - around;
    // Contents larger than the screen scroll.
    const QSize least = window.minimumSize().expandedTo(
        window.layout() != nullptr ? window.layout()->minimumSize() : window.size());
    const QSize before = window.size();
    const bool scrolls =
        (least.width() > room.width() || least.height() > room.height()) && ScrollContents(window);
    const QMargins own = marginsOf(window);
    const QVariant fittedWith = window.property(kFittedWithFrame);
    const bool justFramed = fittedWith.isValid() && fittedWith.value<QMargins>().isNull() &&
                            !own.isNull() && window.isVisible();
    window.setProperty(kFittedWithFrame, QVariant::fromValue(own));
    if (HasFrame(window) && window.isVisible()) WatchTheFrame(window, true);
    if (scrolls || !window.testAttribute(Qt::WA_Resized) || window.width() > room.width() ||
        window.height() > room.height()) {
        // Sized by the toolkit, which gives a window at most two thirds of the screen,
        // or larger than the screen: it gets all it asks for, as far as there is room.
        const QSize hint = Whole(window, window.sizeHint());
        QSize asked = window.testAttribute(Qt::WA_Resized) ? window.size() : hint;
        if (scrolls) asked = before.expandedTo(least);
        QSize wanted =
            asked.expandedTo(window.minimumSize()).boundedTo(window.maximumSize()).boundedTo(room);
        // Cut in one direction only, it gets room for the scroll bar that then shows
        // across the other, as far as the screen allows: what is cut only in height
        // never scrolls sideways as well, and the other way round.
        const int bar = window.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        if (asked.width() > room.width() && asked.height() <= room.height())
            wanted.setHeight(std::min(wanted.height() + bar, room.height()));
        if (asked.height() > room.height() && asked.width() <= room.width())
            wanted.setWidth(std::min(wanted.width() + bar, room.width()));
        wanted = wanted.boundedTo(window.maximumSize());
        if (wanted.isValid() && wanted != window.size()) window.resize(wanted);
        if (!scrolls && asked == hint) window.setProperty(kSizedToHint, QSize());
    }
    widenToTitle(window, room.width());
    const QRect frame(FrameAround(window, margins).topLeft(), window.size() + around);
    const QRect placed = inside(frame, available);
    if (placed.size() != frame.size()) window.resize(placed.size() - around);
    if (placed.topLeft() != frame.topLeft()) MoveFrameTo(window, margins, placed.topLeft());
    // What this fitting made of a window sized to its hint is still its hint's.
    if (window.property(kSizedToHint).isValid()) window.setProperty(kSizedToHint, window.size());
    if (justFramed) {
        // A manager may place a window it frames by the place the window was made at,
        // not the one the program asked for since, and tell the toolkit nothing: the
        // window is moved a pixel now and back at the watch's next look, so that the
        // manager, which has the window now, takes the program's place.
        window.setProperty(kNudged, window.pos());
        window.move(window.pos() + QPoint(0, 1));
    }
}

void ScreenFit::keepWindowsOnScreen() {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) return;
    for (QObject* child : application->children())
        if (dynamic_cast<KeepOnScreenFilter*>(child) != nullptr) return;
    application->installEventFilter(new KeepOnScreenFilter(application));
}

}  // namespace shell
