/*
 * Draws the response plot and turns mouse drags into node changes. Property setters store a value
 * and go through Changed, which rebuilds the geometry, node rectangles and curves when the layout
 * is affected, or else just repaints. A press picks a node or its bandwidth handle, moves change
 * the active node, and the release ends the drag. While a button is held, curves are computed on a
 * thinned grid, and the release computes them in full. Painting runs from background and labels
 * through the plot image to the node glyphs, so nodes lie on top.
 */
#include "program/dialogs/filter/TTANDUFilterControl.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <functional>

#include "program/dialogs/filter/TTANDUFilterItem.h"
#include "program/dialogs/filter/TTANDUFilterNode.h"
#include "program/dialogs/filter/TTANDUFilterNodes.h"
#include "program/shell/TANDUMessages.h"

namespace filter {

namespace {

const QColor kFontColour(255, 255, 255);
const QColor kPhaseColour(128, 128, 128);

int Round(double v) {
    return static_cast<int>(std::lround(v));
}

}  // namespace

// filters_ receives this control while the members declared after it, such as geometry_ and the
// colours, are not yet initialised, so its constructor must not read them.
TTANDUFilterControl::TTANDUFilterControl(QWidget* parent, shell::MessageBoxPresenter* presenter)
    : QWidget(parent),
      presenter_(presenter != nullptr ? presenter : &shell::messagePresenter()),
      filters_(*this) {
    resize(200, 100);
    // Moves must arrive with no button down too, because mouseMoveEvent also sets the hover
    // cursor.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Qt may hold back the resize event of a hidden widget until it is shown, so the geometry is
    // built here for callers that use it earlier.
    ReLay();
}

TTANDUFilterControl::~TTANDUFilterControl() = default;

// ---- operations ----

TTANDUFilterItem* TTANDUFilterControl::AddFilterItem(
    const platform::com::ComPtr<platform::com::IDispatch>& object, int typeId, QColor colour) {
    return filters_.AddItem(object, typeId, colour);
}

TTANDUFilterItem* TTANDUFilterControl::ActiveItem() const {
    return filters_.ActiveItem();
}

TTANDUFilterNode* TTANDUFilterControl::ActiveNode() const {
    TTANDUFilterItem* item = ActiveItem();
    return item != nullptr ? item->Nodes().ActiveNode() : nullptr;
}

// A node that was created becomes the active one at once. The result is null when there is no
// active item or the item's collection returns no node.
TTANDUFilterNode* TTANDUFilterControl::AddNode(int type) {
    TTANDUFilterItem* item = ActiveItem();
    if (item == nullptr) return nullptr;
    TTANDUFilterNode* node = item->Nodes().AddNode(type);
    if (node != nullptr) item->Nodes().SetActiveNode(node);
    return node;
}

void TTANDUFilterControl::DeleteActiveNode() {
    TTANDUFilterNode* node = ActiveNode();
    // ActiveNode returns a node only through an active item, so the item needs no check of its own
    // here.
    if (node != nullptr) ActiveItem()->Nodes().DeleteNode(node);
}

// The result is true only when this call switched the phase on. Switching it off, repeating the
// current state and having no active item all return false, so callers that want the state read
// ShowPhase.
bool TTANDUFilterControl::SetShowPhase(bool on) {
    TTANDUFilterItem* item = ActiveItem();
    if (item == nullptr || on == showPhase_) return false;
    showPhase_ = on;
    item->ComputeActiveAndCurve();
    update();
    return showPhase_;
}

void TTANDUFilterControl::BypassAll(bool on) {
    TTANDUFilterItem* item = ActiveItem();
    if (item == nullptr) return;
    TTANDUFilterNodes& nodes = item->Nodes();
    // The collection's flag is set before the nodes change, so whatever asks for the bypass-all
    // state during the loop already gets the new one.
    nodes.SetBypassAllFlag(on);
    // Walks by index and reads the count again on each pass, since SetBypass can change the list
    // under the loop.
    for (int i = 0; i < nodes.Count(); ++i) {
        TTANDUFilterNode* node = nodes.Node(i);
        // Nodes are hidden only while bypass-all is on and the hide option is set; in the other
        // cases they are made visible.
        node->SetVisible(hideNodesWhenBypassAll_ ? !on : true);
        node->SetBypass(on);
        // The node may have reloaded (and the list changed) after a refused write.
        if (i >= nodes.Count()) break;
    }
    item->ComputeAll(CurrentRatio());
    update();
}

// ---- properties ----

void TTANDUFilterControl::Changed(bool relay) {
    if (relay) {
        ReLay();
        // Node rectangles and curves are stored in pixels of the old geometry, so those of every
        // item, not just the active one, are rebuilt after ReLay.
        for (int i = 0; i < filters_.Count(); ++i) {
            TTANDUFilterItem* item = filters_.Item(i);
            for (int n = 0; n < item->Nodes().Count(); ++n) PlaceNode(item->Nodes().Entry(n));
            item->ComputeAll(CurrentRatio());
        }
    }
    update();
}

void TTANDUFilterControl::SetActiveNodeColor(QColor colour) {
    activeNodeColor_ = colour;
    // Glyphs are stored images with their colours painted in, so a new colour shows only once they
    // are redrawn.
    if (TTANDUFilterItem* item = ActiveItem()) {
        for (int n = 0; n < item->Nodes().Count(); ++n) DrawGlyph(item->Nodes().Entry(n));
    }
    Changed(false);
}

void TTANDUFilterControl::SetBackGroundColor(QColor colour) {
    backGroundColor_ = colour;
    Changed(true);
}

void TTANDUFilterControl::SetBypassColor(QColor colour) {
    bypassColor_ = colour;
    for (int i = 0; i < filters_.Count(); ++i) {
        TTANDUFilterItem* item = filters_.Item(i);
        for (int n = 0; n < item->Nodes().Count(); ++n) DrawGlyph(item->Nodes().Entry(n));
    }
    Changed(false);
}

void TTANDUFilterControl::SetGridBkColor(QColor colour) {
    gridBkColor_ = colour;
    Changed(true);
}

void TTANDUFilterControl::SetGridColor(QColor colour) {
    gridColor_ = colour;
    Changed(true);
}

void TTANDUFilterControl::SetdBIncrement(int value) {
    // RenderPlot steps down from dBMax_ by this value, and a step of 0 would never reach dBMin_.
    if (value <= 0) return;
    dBIncrement_ = value;
    Changed(true);
}

void TTANDUFilterControl::SetdBMax(int value) {
    // A range of no height has no scale.
    if (value <= dBMin_) return;
    dBMax_ = value;
    Changed(true);
}

// A value at or above the maximum is dropped silently, so the order of calls matters when the
// whole range moves: going from -18..18 to 20..40 needs SetdBMax first, because a minimum of 20 is
// refused while the maximum is 18.
void TTANDUFilterControl::SetdBMin(int value) {
    if (value >= dBMax_) return;
    dBMin_ = value;
    Changed(true);
}

void TTANDUFilterControl::SetFreqMax(int value) {
    if (value <= freqMin_) return;
    freqMax_ = value;
    // The node limit shrinks with the axis but does not grow back: after 20000, 10000 and 20000
    // again, nodes still stop at 10000 until SetNodeFreqMax raises the limit.
    nodeFreqMax_ = std::min(nodeFreqMax_, freqMax_);
    Changed(true);
}

void TTANDUFilterControl::SetFreqMin(int value) {
    // The axis is logarithmic, so 0 and negative frequencies have no place on it.
    if (value <= 0 || value >= freqMax_) return;
    freqMin_ = value;
    nodeFreqMin_ = std::max(nodeFreqMin_, freqMin_);
    Changed(true);
}

void TTANDUFilterControl::SetNodeFreqMax(int value) {
    nodeFreqMax_ = std::min(value, freqMax_);
}

void TTANDUFilterControl::SetNodeFreqMin(int value) {
    nodeFreqMin_ = std::max(value, freqMin_);
}

void TTANDUFilterControl::SetMargins(int left, int top, int right, int bottom) {
    marginLeft_ = left;
    marginTop_ = top;
    marginRight_ = right;
    marginBottom_ = bottom;
    Changed(true);
}

// Adds up the same offsets that PaintLabels uses, so a change to the spacing in one must be made
// in the other. The top margin is reported as 0 because no caption stands above the plot.
QMargins TTANDUFilterControl::LabelMargins() const {
    const QFontMetrics fm = fontMetrics();
    int widest = 0;
    for (const int db : FilterPlotGeometry::LevelLabels(dBMin_, dBMax_))
        widest = std::max(widest, fm.horizontalAdvance(QString::number(db)));
    // The "deg." caption stands at mid height, level with the label 0, so the narrowest phase
    // label, capped at 20 pixels, sets its distance.
    int narrowest = 20;
    for (int deg = -180; deg <= 180; deg += 20)
        narrowest = std::min(narrowest, fm.horizontalAdvance(QString::number(deg)));
    // As PaintLabels places them: the level labels and "dB" left of the plot, the phase
    // labels and "deg." right of it, the frequencies and "Hz" in two lines below.
    const int left = nodeRadius_ + widest + 2 + fm.horizontalAdvance(QStringLiteral("dB")) + 1;
    const int right = nodeRadius_ + narrowest + 3 + fm.horizontalAdvance(QStringLiteral("deg.")) + 1;
    const int bottom = nodeRadius_ + 1 + 2 * fm.height();
    return {left, 0, right, bottom};
}

void TTANDUFilterControl::SetNodeRadius(int value) {
    nodeRadius_ = value;
    Changed(false);
}

void TTANDUFilterControl::SetPlotRatio(int value) {
    // Values outside 1 to 20 are ignored. Nothing is recomputed here; the new ratio counts from
    // the next computation made while a button is held.
    if (value >= 1 && value <= 20) plotRatio_ = value;
}

void TTANDUFilterControl::SetMatrixVisible(bool on) {
    matrixVisible_ = on;
    update();
}

// ---- layout ----

QRect TTANDUFilterControl::PlotRect() const {
    // QRect built from two points includes both corners, hence the - 1: a control 200 wide with
    // margins of 35 has columns 35 to 164, 130 in all.
    return QRect(QPoint(marginLeft_, marginTop_),
                 QPoint(width() - marginRight_ - 1, height() - marginBottom_ - 1));
}

void TTANDUFilterControl::ReLay() {
    // Margins larger than the control give a size of 0 instead of a negative one; RenderPlot then
    // draws no plot.
    const int w = std::max(0, width() - marginRight_ - marginLeft_);
    const int h = std::max(0, height() - marginBottom_ - marginTop_);
    geometry_ = FilterPlotGeometry(w, h, freqMin_, freqMax_, dBMin_, dBMax_);
}

int TTANDUFilterControl::RowOf(double db) const {
    return marginTop_ + geometry_.Row(db);
}

int TTANDUFilterControl::ColumnOf(double frequency) const {
    return marginLeft_ + Round(geometry_.X(frequency));
}

// Computes the hit rectangles in control pixels from the node's current values. It must run again
// after each change of frequency, gain or geometry, since painting and mouse hits use the stored
// rectangles.
void TTANDUFilterControl::PlaceNode(PlotNode& entry) {
    const TTANDUFilterNode& node = *entry.node;
    // A frequency of 0 or below, or one that is not a number, has no usable logarithm, so the node
    // is put at the left edge.
    const double frequency = node.Frequency() > 0 ? node.Frequency() : freqMin_;
    const double gain = std::isfinite(node.Gain()) ? node.Gain() : 0.0;
    const double plotBottom = height() - marginBottom_;
    const double cx = marginLeft_ + geometry_.X(frequency);
    const double cy = plotBottom - geometry_.Y(gain);
    const int r = nodeRadius_;
    // With the default 200 by 100 control, 200 Hz and 0 dB give cx = 78.33 and cy = 39, so a
    // radius of 5 makes columns 73 to 83 and rows 34 to 44.
    entry.rect = QRect(QPoint(Round(cx - r), Round(cy - r)), QPoint(Round(cx + r), Round(cy + r)));
    // The bandwidth handle sits on top of the node and is narrower by r / 2 on each side: for that
    // node, columns 75 to 81 and rows 29 to 34.
    entry.handle = QRect(QPoint(entry.rect.left() + r / 2, entry.rect.top() - r),
                         QPoint(entry.rect.right() - r / 2, entry.rect.top()));
}

// Paints the node's look into an image that PaintNodes only copies. An active node is filled and
// outlined in black, a bypassed inactive one is an empty ring, and the rest take the entry's own
// colour.
void TTANDUFilterControl::DrawGlyph(PlotNode& entry) {
    const int d = entry.diameter;
    // The 2 extra pixels leave room for the outline, which would otherwise be cut off at the right
    // and bottom.
    QImage glyph(d + 2, d + 2, QImage::Format_ARGB32_Premultiplied);
    glyph.fill(Qt::transparent);
    QPainter painter(&glyph);
    const TTANDUFilterNode& node = *entry.node;
    if (node.Active()) {
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(node.Bypass() ? bypassColor_ : activeNodeColor_);
    } else if (node.Bypass()) {
        painter.setPen(QPen(bypassColor_, 1));
        painter.setBrush(Qt::NoBrush);
    } else {
        painter.setPen(QPen(entry.colour, 1));
        painter.setBrush(entry.colour);
    }
    painter.drawEllipse(0, 0, d, d);
    painter.end();
    entry.glyph = glyph;
    update();
}

// ---- events ----

void TTANDUFilterControl::RaiseNodeSelect() {
    TTANDUFilterItem* item = ActiveItem();
    // Updated before the signal, so a slot that reads NodesRemaining gets the current number. It
    // is not held at 0: 3 nodes with a maximum of 0 give -3.
    nodesRemaining_ = item != nullptr ? maxNodes_ - item->Nodes().Count() : 0;
    Q_EMIT OnNodeSelect(ActiveNode());
}

void TTANDUFilterControl::RaiseNodeChange(TZOLvkNodeData changed) {
    Q_EMIT OnNodeChange(ActiveNode(), changed);
    update();
}

void TTANDUFilterControl::RaisePlotSelect(TTANDUFilterItem* item) {
    Q_EMIT OnPlotSelect(item);
}

void TTANDUFilterControl::ShowMessage(const QString& text) {
    const shell::MessageBoxRequest request{text, QGuiApplication::applicationDisplayName(),
                                           shell::BoxStyle{}};
    // While a box is already up, a further message is shown modeless, so modal boxes do not stack.
    if (presenter_->boxVisible()) {
        presenter_->showModeless(request);
    } else {
        presenter_->showModal(request);
    }
}

void TTANDUFilterControl::MoveNodeTo(TTANDUFilterNode& node, int x, int y) {
    const QPoint point(x, y);
    // Moving to the point handled last does nothing, which avoids writing the same values again.
    if (point == lastNodePoint_) return;
    lastNodePoint_ = point;
    const bool notify = node.Notify();
    // Notification is off while both values are set, so one move raises a single change event
    // below instead of one per setter. The earlier setting is put back afterwards.
    node.SetNotify(false);
    node.SetFrequency(static_cast<float>(geometry_.F(x)));
    // y counts up from the bottom edge: in a plot 58 pixels high for -18 to 18 dB, y = 29 gives 0
    // dB.
    node.SetGain(static_cast<float>(geometry_.Db(y)));
    node.SetNotify(notify);
    TTANDUFilterItem* item = ActiveItem();
    if (item == nullptr) return;
    if (PlotNode* entry = item->Nodes().EntryOf(&node)) PlaceNode(*entry);
    if (!node.Bypass()) node.ComputeCoefficients();
    // The entry is looked up again before the event, since the calls above can change the node
    // list. The event always carries the frequency flag, whatever else the node reports as
    // editable.
    if (item->ItemIsActive() && item->Nodes().EntryOf(&node) != nullptr) {
        RaiseNodeChange(static_cast<TZOLvkNodeData>(node.Editable() | xndFrequency));
    }
}

void TTANDUFilterControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Changed(true);
}

void TTANDUFilterControl::mousePressEvent(QMouseEvent* event) {
    TTANDUFilterItem* item = ActiveItem();
    if (item == nullptr) return;
    buttonDown_ = true;
    pressPoint_ = event->position().toPoint();
    // Switches to the thinned curve at once, so the drag that may follow has less to compute per
    // move.
    item->ComputeAll(plotRatio_);
    TTANDUFilterNodes& nodes = item->Nodes();
    TTANDUFilterNode* active = nodes.ActiveNode();
    // The handle is tested before the nodes because it shares a row with its own node and can lie
    // over others. Only an active PEQ or notch has one.
    if (active != nullptr && (active->Type() == kNodePeq || active->Type() == kNodeNotch) &&
        nodes.EntryOf(active)->handle.contains(pressPoint_)) {
        bandwidthDrag_ = true;
        bandwidthAtPress_ = active->Bandwidth();
        return;
    }
    // The first match wins. PaintNodes draws the list backwards, so where nodes overlap this is
    // the one seen on top.
    for (int i = 0; i < nodes.Count(); ++i) {
        if (!nodes.Entry(i).rect.contains(pressPoint_)) continue;
        nodes.SetActiveNode(nodes.Node(i));
        nodeDrag_ = true;
        // Drops the first move after the pick, so a click with a slight jerk selects the node
        // without shifting it.
        ignoreNextMove_ = true;
        update();
        break;
    }
}

void TTANDUFilterControl::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    TTANDUFilterItem* item = ActiveItem();
    TTANDUFilterNode* active = ActiveNode();
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (item != nullptr) {
        TTANDUFilterNodes& nodes = item->Nodes();
        if (active != nullptr && (active->Type() == kNodePeq || active->Type() == kNodeNotch) &&
            nodes.EntryOf(active)->handle.contains(at)) {
            shape = Qt::SizeHorCursor;
        } else {
            // Overlaps do not matter here, as any node under the pointer gives the same cursor.
            for (int i = 0; i < nodes.Count(); ++i)
                if (nodes.Entry(i).rect.contains(at)) shape = Qt::PointingHandCursor;
        }
    }
    setCursor(shape);
    if (active == nullptr) return;
    if (nodeDrag_) {
        if (ignoreNextMove_) {
            ignoreNextMove_ = false;
            return;
        }
        // A repeated position is skipped, so values are not written again without movement.
        if (at == lastMovePoint_) return;
        lastMovePoint_ = at;
        const QRect plot = PlotRect();
        const int plotBottom = height() - marginBottom_;
        // The limits reach one pixel past PlotRect, so the full range can be set: in the default
        // layout x runs to 165 - 35 = 130, which is exactly freqMax_, and y runs from 0 to 58.
        const int x = std::clamp(at.x(), plot.left(), width() - marginRight_);
        const int y = std::clamp(at.y(), plot.top(), plotBottom);
        MoveNodeTo(*active, x - marginLeft_, plotBottom - y);
        update();
    } else if (bandwidthDrag_) {
        // Measured from the press and not from the last move, so rounding does not add up. 20
        // pixels change the bandwidth by 1: from 0.33, a drag of 10 to the right gives 10 + 6.6 +
        // 1 = 17.6, times 0.05 is 0.88. The limits 1 and 100 keep the result between 0.05 and 5.
        const double a =
            std::clamp(at.x() - pressPoint_.x() + 20.0 * bandwidthAtPress_ + 1.0, 1.0, 100.0);
        active->SetBandwidth(static_cast<float>(0.05 * a));
        update();
    }
}

void TTANDUFilterControl::mouseReleaseEvent(QMouseEvent*) {
    buttonDown_ = false;
    nodeDrag_ = false;
    bandwidthDrag_ = false;
    ignoreNextMove_ = false;
    // Back to a point outside the control, so the next drag may begin where this one ended.
    lastMovePoint_ = QPoint(-1, -1);
    // Replaces the thinned curves of the drag with full ones; buttonDown_ is already clear, so
    // CurrentRatio agrees.
    if (TTANDUFilterItem* item = ActiveItem()) item->ComputeAll(1);
    update();
}

// ---- painting ----

void TTANDUFilterControl::paintEvent(QPaintEvent*) {
    // Labels, grid and image size all read geometry_, so it is brought up to date before anything
    // is drawn.
    ReLay();
    QPainter painter(this);
    painter.fillRect(rect(), backGroundColor_);
    PaintLabels(painter);
    RenderPlot();
    painter.drawImage(marginLeft_, marginTop_, plot_);
    PaintNodes(painter);
}

void TTANDUFilterControl::PaintLabels(QPainter& painter) {
    labels_.clear();
    painter.setFont(font());
    painter.setPen(kFontColour);
    // Each text fills its own box background, so where labels collide the later one covers the
    // earlier instead of mixing with it.
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(backGroundColor_);
    const QFontMetrics fm = fontMetrics();
    const int textHeight = fm.height();
    const int plotLeft = marginLeft_;
    const int plotRight = width() - marginRight_;
    const int plotBottom = height() - marginBottom_;
    const int plotHeight = geometry_.Height();
    // Records each text with the box it was drawn in, so that Labels matches what is on screen.
    // Texts drawn without it would be missing there.
    auto place = [&](const QString& text, int left, int top) {
        const QRect box(left, top, fm.horizontalAdvance(text), textHeight);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, text);
        labels_.push_back({text, box});
    };
    // The axis captions keep the plot's font; the margins leave them room
    // (LabelMargins).
    const auto placeBeside = [&](const QString& text, int top,
                                 const std::function<int(int)>& leftOf) {
        const int w = fm.horizontalAdvance(text);
        place(text, leftOf(w), top);
    };
    const int frequencyTop = plotBottom + nodeRadius_ + 1;
    for (const auto& label : FilterPlotGeometry::FrequencyLabels(freqMin_, freqMax_)) {
        const QString text = QString::fromStdString(label.text);
        const int centre = marginLeft_ + Round(geometry_.X(label.frequency));
        place(text, centre - fm.horizontalAdvance(text) / 2, frequencyTop);
    }
    const int hzCentre = plotRight / 2;
    placeBeside(QStringLiteral("Hz"), frequencyTop + textHeight,
                [hzCentre](int w) { return hzCentre - w / 2; });

    int widest = 0;
    for (const int db : FilterPlotGeometry::LevelLabels(dBMin_, dBMax_)) {
        const QString text = QString::number(db);
        const int w = fm.horizontalAdvance(text);
        widest = std::max(widest, w);
        const int centre = plotBottom - Round(geometry_.Y(db));
        // Right-aligned: each text ends just left of the node radius, so glyphs at the plot's edge
        // do not cover it.
        place(text, plotLeft - nodeRadius_ - 1 - w, centre - textHeight / 2);
    }
    const int middle = marginTop_ + plotHeight / 2;
    const int dbRight = plotLeft - nodeRadius_ - widest - 2;
    placeBeside(QStringLiteral("dB"), middle - textHeight / 2,
                [dbRight](int w) { return dbRight - w; });

    // The phase axis is fixed at -180 to 180 and ignores the dB range. With a height of 361 a
    // degree is one pixel, so 90 stands 360 - 270 = 90 pixels below the top.
    const double c = (plotHeight - 1) / 360.0;
    int narrowest = 20;
    for (int deg = -180; deg <= 180; deg += 20) {
        const QString text = QString::number(deg);
        narrowest = std::min(narrowest, fm.horizontalAdvance(text));
        const int centre = marginTop_ + (plotHeight - 1) - Round(c * (deg + 180));
        place(text, plotRight + nodeRadius_ + 1, centre - textHeight / 2);
    }
    const int degLeft = plotRight + nodeRadius_ + narrowest + 3;
    placeBeside(QStringLiteral("deg."), middle - textHeight / 2,
                [degLeft](int) { return degLeft; });
    painter.setBackgroundMode(Qt::TransparentMode);
}

void TTANDUFilterControl::RenderPlot() {
    const int w = geometry_.Width();
    const int h = geometry_.Height();
    if (w <= 0 || h <= 0) {
        // An empty image cannot be painted on; paintEvent then draws a null image, which shows
        // nothing.
        plot_ = QImage();
        return;
    }
    if (plot_.size() != QSize(w, h)) plot_ = QImage(w, h, QImage::Format_RGB32);
    plot_.fill(gridBkColor_);
    QPainter p(&plot_);
    p.setPen(QPen(gridColor_, 1));
    // The first grid line may lie left of the plot and be clipped: with a minimum of 25 Hz,
    // GridIndex starts at the line for 20.
    for (int i = FilterPlotGeometry::GridIndex(freqMin_);
         i <= FilterPlotGeometry::GridIndex(freqMax_); ++i) {
        const int x = Round(geometry_.X(FilterPlotGeometry::GridFrequency(i)));
        p.drawLine(x, 0, x, h - 1);
    }
    // freqMax_ maps to column w, one past the bitmap, so the right edge gets its own line; the
    // bottom edge below has one for the same reason.
    p.drawLine(w - 1, 0, w - 1, h - 1);
    // Levels are measured from the bottom edge, like the labels, nodes and curves.
    for (int db = dBMax_; db > dBMin_; db -= dBIncrement_) {
        const int row = geometry_.Row(db);
        p.drawLine(0, row, w - 1, row);
    }
    p.drawLine(0, h - 1, w - 1, h - 1);
    p.setPen(QPen(Qt::black, 1));
    // When the dB range does not include 0, this row falls outside the bitmap and no line appears.
    const int zero = geometry_.Row(0);
    p.drawLine(0, zero, w - 1, zero);

    // Drawn from last to first, so the first item's curve ends on top.
    for (int i = filters_.Count() - 1; i >= 0; --i) {
        const TTANDUFilterItem* item = filters_.Item(i);
        if (!item->Visible() || item->Curve().empty()) continue;
        p.setPen(QPen(item->Colour(), item->Active() ? 2 : 1, Qt::SolidLine, Qt::FlatCap));
        p.drawPolyline(item->Curve().data(), static_cast<int>(item->Curve().size()));
    }
    const TTANDUFilterItem* active = ActiveItem();
    if (showPhase_ && active != nullptr && !active->Phase().empty()) {
        p.setPen(QPen(kPhaseColour, 1));
        p.drawPolyline(active->Phase().data(), static_cast<int>(active->Phase().size()));
    }
    const TTANDUFilterNode* node = ActiveNode();
    if (matrixVisible_ && node != nullptr) {
        p.setPen(Qt::black);
        p.setFont(font());
        auto pair = [](float a, float b) {
            return QString::asprintf("%.7f    %.7f", static_cast<double>(a),
                                     static_cast<double>(b));
        };
        // Text baselines in fixed bitmap pixels, three for each of the two sections; a plot less
        // than about 240 pixels high cuts off the lower ones.
        const int rows[2][3] = {{150, 165, 180}, {210, 225, 240}};
        for (int s = 0; s < 2; ++s) {
            const BiquadSection& c = node->Section(s);
            p.drawText(20, rows[s][0], pair(c.b0, c.a0));
            p.drawText(20, rows[s][1], pair(c.b1, c.a1));
            p.drawText(20, rows[s][2], pair(c.b2, c.a2));
        }
    }
}

void TTANDUFilterControl::PaintNodes(QPainter& painter) {
    TTANDUFilterItem* item = ActiveItem();
    if (item == nullptr) return;
    TTANDUFilterNodes& nodes = item->Nodes();
    // Backwards, so the first node is painted last, matching the order in which mousePressEvent
    // picks.
    for (int i = nodes.Count() - 1; i >= 0; --i) {
        const PlotNode& entry = nodes.Entry(i);
        if (!entry.node->Visible()) continue;
        painter.drawImage(entry.rect.topLeft(), entry.glyph);
        const int type = entry.node->Type();
        // The handle is drawn for the active PEQ or notch alone, the same condition under which a
        // press can grab it.
        if (entry.node.get() != nodes.ActiveNode()) continue;
        if (type != kNodePeq && type != kNodeNotch) continue;
        const QColor colour = entry.node->Bypass() ? bypassColor_ : QColor(Qt::black);
        painter.setPen(QPen(colour, 1));
        painter.setBrush(colour);
        painter.drawEllipse(entry.handle);
    }
}

}  // namespace filter
