/*
 * Turns mouse and key input into changes of a value and an optional minimum and maximum band, and
 * paints the result. Input handlers hand new values or steps to positions_ and pass its answer to
 * positionChanged or bandChanged, which repaint and call the owner's handler only when that answer
 * is true. Geometry is rebuilt lazily: setters mark it dirty and Layout() makes it anew at the
 * next use. The scale's ends are held in both positions_ and input_, so scaleChanged copies them
 * across after a change.
 */
#include "program/dialogs/controls/TbsMinMaxSlider.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "program/dialogs/controls/TbsMinMaxHint.h"

namespace controls {
namespace {

constexpr int kDefaultWidth = 75;
constexpr int kDefaultHeight = 200;
// The hint window's distance from its band pointer.
constexpr int kHintGap = 5;

}  // namespace

TbsMinMaxSlider::TbsMinMaxSlider(QWidget* parent)
    : QWidget(parent), hintTimer_([this] {
          // The timer is stopped before the hint goes, so one start leads to one hide at most.
          hintTimer_.stop();
          hideHint();
      }) {
    // Qt no longer erases the background before a paint, so paintEvent has to cover the whole
    // widget itself. It does so by filling the buffer first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves would arrive only with a button held, and resting on a band pointer
    // could not bring up its hint.
    setMouseTracking(true);
    look_.background = palette().color(QPalette::Window);
    // Labels keep the font read here until SetLabelFont replaces it; changeEvent follows only the
    // locale.
    look_.labelFont = font();
    look_.decimalPoint =
        locale().decimalPoint().isEmpty() ? QChar(u'.') : locale().decimalPoint().at(0);
    input_.positionMin = positions_.PositionMin();
    input_.positionMax = positions_.PositionMax();
    resize(kDefaultWidth, kDefaultHeight);
}

// Defined here, where TbsMinMaxHint is a complete type; the header only declares that class, and
// unique_ptr needs the full type to delete it.
TbsMinMaxSlider::~TbsMinMaxSlider() = default;

// The returned reference points into layout_ and dies at the next rebuild, so fetch it again after
// anything that may change a property or the size.
const MinMaxSliderLayout& TbsMinMaxSlider::Layout() {
    // A hidden control hears of no resize until it is shown: compare the size too.
    if (layoutDirty_ || !layout_ || input_.width != width() || input_.height != height()) {
        input_.width = width();
        input_.height = height();
        layout_ = std::make_unique<MinMaxSliderLayout>(input_);
        layoutDirty_ = false;
    }
    return *layout_;
}

// SetPosition comes through here too, so the owner's handler runs for changes made by code as well
// as by mouse or keys. A handler that calls SetPosition again re-enters this method.
void TbsMinMaxSlider::positionChanged(bool fire) {
    if (!fire) return;
    update();
    if (OnPositionChange) OnPositionChange();
}

void TbsMinMaxSlider::bandChanged(bool fire) {
    if (!fire) return;
    update();
    if (OnMinMaxPositionChange) OnMinMaxPositionChange(BandMin(), BandMax());
}

// Refreshes the copies of the scale in input_, from which the layout is built. Without this step
// the pointer and ticks would still be placed on the old scale. No owner handler is called.
void TbsMinMaxSlider::scaleChanged() {
    input_.positionMin = positions_.PositionMin();
    input_.positionMax = positions_.PositionMax();
    layoutDirty_ = true;
    update();
}

void TbsMinMaxSlider::SetPosition(double value) {
    positionChanged(positions_.SetPosition(value));
}

void TbsMinMaxSlider::SetPositionMin(double value) {
    if (positions_.SetPositionMin(value)) scaleChanged();
}

void TbsMinMaxSlider::SetPositionMax(double value) {
    if (positions_.SetPositionMax(value)) scaleChanged();
}

void TbsMinMaxSlider::SetIncrement(double value) {
    positions_.SetIncrement(value);
}

void TbsMinMaxSlider::SetMinMaxIncrement(double value) {
    positions_.SetMinMaxIncrement(value);
}

// Turns the control by swapping both pointer sizes and the widget's own sides. Pointer sizes set
// before this call are therefore exchanged, while those set after it stay as given. Setting the
// current orientation again does nothing, which keeps a repeated call from swapping them back.
void TbsMinMaxSlider::SetOrientation(TbOrientation orientation) {
    if (orientation == input_.orientation) return;
    input_.orientation = orientation;
    std::swap(input_.pointerWidth, input_.pointerHeight);
    std::swap(input_.minMaxPointerWidth, input_.minMaxPointerHeight);
    positions_.Select(orientation == borHorizontal && input_.showMinMax ? SliderPart::BandMin
                                                                        : SliderPart::Main);
    layoutDirty_ = true;
    // Both arguments are read before the resize, so the default 75 by 200 becomes 200 by 75.
    resize(height(), width());
    update();
}

void TbsMinMaxSlider::SetPointerWidth(int value) {
    if (value >= 1) setLayout(input_.pointerWidth, value);
}

void TbsMinMaxSlider::SetPointerHeight(int value) {
    if (value >= 1) setLayout(input_.pointerHeight, value);
}

// A count below 2 is ignored and the old one kept, so a caller gets no sign that the value was
// refused.
void TbsMinMaxSlider::SetMajorTickCount(int value) {
    if (value >= 2) setLayout(input_.majorTickCount, value);
}

void TbsMinMaxSlider::SetMinorTickCount(int value) {
    if (value >= 1) setLayout(input_.minorTickCount, value);
}

void TbsMinMaxSlider::SetMinMaxPointerWidth(int value) {
    if (value >= 2) setLayout(input_.minMaxPointerWidth, value);
}

void TbsMinMaxSlider::SetMinMaxPointerHeight(int value) {
    if (value >= 2) setLayout(input_.minMaxPointerHeight, value);
}

void TbsMinMaxSlider::SetShowMinMax(bool on) {
    // The selection returns to the main pointer first, so that the arrow keys do not go on moving
    // a band pointer that is no longer shown.
    if (!on) positions_.Select(SliderPart::Main);
    setLayout(input_.showMinMax, on);
}

// The colour is kept twice: the palette is handed to the painter, and look_.background is what
// paintEvent fills the buffer with.
void TbsMinMaxSlider::SetBackGroundColor(const QColor& colour) {
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colour);
    setPalette(colours);
    setLook(look_.background, colour);
}

// Without the tab stop the slider still takes focus from a click, so the arrow keys keep working
// after one.
void TbsMinMaxSlider::SetTabStop(bool on) {
    tabStop_ = on;
    setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
}

void TbsMinMaxSlider::paintEvent(QPaintEvent*) {
    const MinMaxSliderLayout& layout = Layout();
    // Drawn in the screen's own pixels, over the whole of the place the screen gives the
    // slider: at a scale such as 1.25 a picture of the slider's logical size, stretched,
    // left the last row of that place unpainted (a dark rule under the figures) and
    // blurred the figures.
    const qreal ratio = devicePixelRatioF();
    // Rounding up covers a partly used last pixel: a width of 75 at scale 1.25 is 93.75 pixels, so
    // the buffer gets 94.
    const QSize pixels(static_cast<int>(std::ceil(width() * ratio)),
                       static_cast<int>(std::ceil(height() * ratio)));
    // The buffer is reused between paints and made again only when its pixel size or scale
    // differs. With the ratio set on the image, the painter can go on using logical coordinates.
    if (buffer_.size() != pixels || buffer_.devicePixelRatio() != ratio) {
        buffer_ = QImage(pixels, QImage::Format_RGB32);
        buffer_.setDevicePixelRatio(ratio);
    }
    // The image is null when the widget has an empty size or the memory could not be had; there is
    // nothing to paint on then.
    if (buffer_.isNull()) return;
    buffer_.fill(look_.background);
    {
        // This painter lives in its own block so that it has finished with the buffer before the
        // buffer is drawn to the widget.
        QPainter back(&buffer_);
        SliderPaintState state;
        state.position = Position();
        state.bandMin = BandMin();
        state.bandMax = BandMax();
        state.draggingMain = dragMain_;
        state.draggingMin = dragMin_;
        state.draggingMax = dragMax_;
        state.focused = hasFocus();
        state.selected = positions_.Selected();
        MinMaxSliderPainter(back, layout, look_, palette()).Paint(state);
    }
    QPainter(this).drawImage(0, 0, buffer_);
}

std::vector<std::pair<QString, QRect>> TbsMinMaxSlider::LabelBoxes() {
    std::vector<std::pair<QString, QRect>> boxes;
    for (const auto& label : MinMaxSliderPainter::Labels(Layout(), look_))
        boxes.emplace_back(label.text, label.box);
    return boxes;
}

void TbsMinMaxSlider::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutDirty_ = true;
}

int TbsMinMaxSlider::along(const QPoint& point) const {
    return input_.orientation == borHorizontal ? point.x() : point.y();
}

// The minimum pointer is tested first, so it wins where the two pointers overlap. Gives nothing
// while the band is switched off.
std::optional<SliderPart> TbsMinMaxSlider::bandPointerAt(const QPoint& point) {
    if (!input_.showMinMax) return std::nullopt;
    const MinMaxSliderLayout& layout = Layout();
    if (layout.BandPointerRect(BandMin()).contains(point.x(), point.y())) {
        return SliderPart::BandMin;
    }
    if (layout.BandPointerRect(BandMax()).contains(point.x(), point.y())) {
        return SliderPart::BandMax;
    }
    return std::nullopt;
}

void TbsMinMaxSlider::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const QPoint at = event->position().toPoint();
    const MinMaxSliderLayout& layout = Layout();
    const bool onTrack = layout.track().contains(at.x(), at.y());
    // Noted before the button is checked, so a press of any button on the band can later count as
    // a band click. The track is left out, because a press there belongs to the main pointer.
    pressOnBand_ = input_.showMinMax && layout.band().contains(at.x(), at.y()) && !onTrack;
    if (event->button() != Qt::LeftButton || mouseStyle_ != bmcsGoto) {
        update();
        return;
    }
    // A press on the track away from the pointer makes the pointer jump there and starts a drag at
    // once. The track is tested before the band pointers and so takes precedence over them.
    if (onTrack || layout.PointerRect(Position()).contains(at.x(), at.y())) {
        dragMain_ = true;
        positions_.Select(SliderPart::Main);
        // SetPosition repaints only if the value changes, but the drag and selection marks need a
        // repaint in either case.
        update();
        SetPosition(layout.PixelToValue(along(at)));
    } else if (const auto part = bandPointerAt(at)) {
        (*part == SliderPart::BandMin ? dragMin_ : dragMax_) = true;
        // The band value stays as it is on the press; it changes only with the moves that follow.
        positions_.Select(*part);
        update();
    }
}

void TbsMinMaxSlider::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // A move without the left button means that a drag still marked here has ended without its
    // release being seen, so the drag is dropped.
    if (!(event->buttons() & Qt::LeftButton)) {
        if (dragMain_ || dragMin_ || dragMax_) update();
        dragMain_ = dragMin_ = dragMax_ = false;
    } else if (mouseStyle_ == bmcsGoto) {
        const double value = Layout().PixelToValue(along(at));
        if (dragMain_) SetPosition(value);
        if (dragMin_) bandChanged(positions_.SetBandMin(value));
        if (dragMax_) bandChanged(positions_.SetBandMax(value));
    }
    // A dragged band pointer shows its hint wherever the mouse is. Otherwise the pointer under the
    // mouse decides, and a held key keeps its hint from being hidden. During a main drag the hint
    // is left alone.
    if (dragMin_ || dragMax_) {
        showHint(dragMin_ ? SliderPart::BandMin : SliderPart::BandMax);
    } else if (!dragMain_) {
        if (const auto part = bandPointerAt(at)) {
            showHint(*part);
        } else if (!keyHeld_) {
            hideHint();
        }
    }
}

void TbsMinMaxSlider::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // Read before the flags are cleared in the next step, since it decides whether the hint goes.
    const bool bandDragged = dragMin_ || dragMax_;
    dragMain_ = dragMin_ = dragMax_ = false;
    update();
    if (bandDragged) hideHint();
    if (rect().contains(at) && OnClick) OnClick();
    // A band click needs both the press and the release on the band and off the track. It comes in
    // addition to OnClick, not instead of it.
    if (input_.showMinMax && pressOnBand_) {
        const MinMaxSliderLayout& layout = Layout();
        const bool onBand =
            layout.band().contains(at.x(), at.y()) && !layout.track().contains(at.x(), at.y());
        if (onBand && OnMinMaxClick) OnMinMaxClick();
    }
    pressOnBand_ = false;
}

void TbsMinMaxSlider::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends the double click in place of the second press, so the press handling is run here to
    // set focus, selection and drag as usual.
    mousePressEvent(event);
    const auto part = bandPointerAt(event->position().toPoint());
    // An empty part compares unequal to both values, so a double click elsewhere calls neither
    // handler.
    if (part == SliderPart::BandMin && OnMinMaxMinDblClick) OnMinMaxMinDblClick();
    if (part == SliderPart::BandMax && OnMinMaxMaxDblClick) OnMinMaxMaxDblClick();
}

void TbsMinMaxSlider::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (!keyHeld_ && !dragMin_ && !dragMax_) hideHint();
}

// Takes Tab here because QWidget::event would use it to move the focus before keyPressEvent saw
// it. Tab first moves between the slider's parts; when positions_.Tab returns false, the focus
// leaves the slider. With Ctrl or Alt held, the key takes Qt's normal path.
bool TbsMinMaxSlider::event(QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            const bool forward =
                key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
            if (positions_.Tab(forward, input_.orientation, input_.showMinMax)) {
                update();
            } else {
                focusNextPrevChild(forward);
            }
            return true;
        }
    }
    return QWidget::event(event);
}

void TbsMinMaxSlider::keyPressEvent(QKeyEvent* event) {
    // Cancels a hide left pending by an earlier key release, so that it cannot remove the hint in
    // the middle of further steps.
    hintTimer_.stop();
    int direction = 0;
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Down:
            direction = -1;
            break;
        case Qt::Key_Right:
        case Qt::Key_Up:
            direction = +1;
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    keyHeld_ = true;
    const bool fire = positions_.StepSelected(direction, input_.reverseScale);
    if (positions_.Selected() == SliderPart::Main) {
        positionChanged(fire);
    } else {
        bandChanged(fire);
        // Shown even if the step changed nothing, for instance to tell the user the value at which
        // the pointer stands.
        showHint(positions_.Selected());
    }
    event->accept();
}

void TbsMinMaxSlider::keyReleaseEvent(QKeyEvent* event) {
    keyHeld_ = false;
    // The release events made by auto-repeat are followed by another press, so only the real
    // release starts the delay.
    if (hint_ && !event->isAutoRepeat()) hintTimer_.start(kHintDelay);
    QWidget::keyReleaseEvent(event);
}

// Places the hint beside the pointer: below it on a horizontal slider, to its right on a vertical
// one. A pointer whose right edge is 60 puts the hint at 65. The hint is a window of its own,
// hence the mapping to screen coordinates.
void TbsMinMaxSlider::showHint(SliderPart part) {
    if (part == SliderPart::Main) return;
    const bool isMin = part == SliderPart::BandMin;
    const double value = isMin ? BandMin() : BandMax();
    const SliderRect r = Layout().BandPointerRect(value);
    const int pixel = Layout().ValueToPixel(value);
    QPoint local = input_.orientation == borHorizontal ? QPoint(pixel, r.bottom + kHintGap)
                                                       : QPoint(r.right + kHintGap, pixel);
    if (!hint_) hint_ = std::make_unique<TbsMinMaxHint>();
    const QString label = isMin ? minLabel_ : maxLabel_;
    hint_->ShowAt(label + MinMaxSliderPainter::LabelText(value, 1, look_.decimalPoint),
                  mapToGlobal(local));
}

void TbsMinMaxSlider::hideHint() {
    // Destroys the window rather than hiding it, so Hint() gives null until showHint makes a new
    // one.
    hint_.reset();
}

void TbsMinMaxSlider::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void TbsMinMaxSlider::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void TbsMinMaxSlider::showEvent(QShowEvent* event) {
    // Done before the slider appears, when the owner has usually set font, scale and ticks.
    MakeRoomForLabels();
    QWidget::showEvent(event);
}

QSize TbsMinMaxSlider::minimumSizeHint() const {
    const bool horizontal = input_.orientation == borHorizontal;
    int across = 0;
    // The cast is needed because LabelBoxes may rebuild the cached layout. QRect's right() is the
    // last pixel inside the box, so a box at 40 with width 20 ends at 59 and needs 60.
    for (const auto& [text, box] : const_cast<TbsMinMaxSlider*>(this)->LabelBoxes())
        across = std::max(across, (horizontal ? box.bottom() : box.right()) + 1);
    if (across == 0) return QWidget::minimumSizeHint();
    // The zero leaves the length along the track without a demand.
    return horizontal ? QSize(0, across) : QSize(across, 0);
}

void TbsMinMaxSlider::MakeRoomForLabels() {
    const bool horizontal = input_.orientation == borHorizontal;
    int across = 0;
    for (const auto& [text, box] : LabelBoxes())
        across = std::max(across, (horizontal ? box.bottom() : box.right()) + 1);
    if (horizontal && height() < across) {
        // The maximum is raised first, since a lower one would keep the widget from growing to the
        // new minimum. The slider is never made smaller here.
        setMaximumHeight(std::max(maximumHeight(), across));
        setMinimumHeight(across);
    } else if (!horizontal && width() < across) {
        setMaximumWidth(std::max(maximumWidth(), across));
        setMinimumWidth(across);
    }
}

void TbsMinMaxSlider::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The decimal point is cached in look_, so a new locale has to be read into it before the
    // labels are drawn again.
    if (event->type() == QEvent::LocaleChange) {
        const QString point = locale().decimalPoint();
        look_.decimalPoint = point.isEmpty() ? QChar(u'.') : point.at(0);
        update();
    }
}

}  // namespace controls
