/*
 * Draws a crosspoint grid with row and column headers and turns mouse, wheel and key input into
 * selections, scrolling and writes to the adapter. The adapter owns the states, levels and labels.
 * This widget keeps the counts, the scroll offsets, the selected cell and the hovered cell, and
 * reads the rest afresh when it paints. CellArea, CellRect and HitTest share one geometry, so
 * painting and clicking agree on where a cell lies. After a change of adapter, mode or size, the
 * counts and scroll bars must be brought up to date before the next paint. Columns and rows count
 * from 1.
 */
#include "program/dialogs/routing/matrix/TCorvadaScrollMatrix.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "program/dialogs/routing/matrix/TfrmCorvadaCrosspointEditor.h"
#include "program/shell/Rounding.h"

namespace dialogs::matrix {

using namespace TANDUServeLib;

namespace {

constexpr int kMinLabelSize = 80;
constexpr int kShadePercent = 50;
const QString kGated = QStringLiteral("Gated");
const QString kCrosspoint = QStringLiteral("Crosspoint");

// The states whose cells show a number and whose level the keypad can step. The crosspoint editor
// opens for these and for MTRX_DISABLED as well.
bool HasLevel(int status) {
    return status == MTRX_ENABLED || status == MTRX_TOGGLE || status == MTRX_GATED;
}

}  // namespace

TCorvadaScrollMatrix::TCorvadaScrollMatrix(QWidget* parent) : TCorvadaCoreGrid(parent) {
    setObjectName(QStringLiteral("ScrollMatrix"));
    QFont arial = font();
    arial.setFamily(QStringLiteral("Arial"));
    setFont(arial);
    buttonFont_ = QFont(QStringLiteral("Arial"));
    buttonFont_.setPointSize(7);
    buttonBrush_ = palette().color(QPalette::Button);
    // Without tracking, Qt sends move events only while a button is held, and the hover highlight
    // and the cursor shape would not follow the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background before painting, so paintEvent has to fill the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);

    vbar_ = new QScrollBar(Qt::Vertical, this);
    vbar_->setObjectName(QStringLiteral("VerticalBar"));
    hbar_ = new QScrollBar(Qt::Horizontal, this);
    hbar_->setObjectName(QStringLiteral("HorizontalBar"));
    for (QScrollBar* bar : {vbar_, hbar_}) {
        bar->hide();
        // A click on a bar must not take the keyboard focus away from the grid, or the arrow keys
        // would stop moving the selection.
        bar->setFocusPolicy(Qt::NoFocus);
        connect(bar, &QScrollBar::valueChanged, this,
                [this, bar](int value) { BarMoved(bar, value); });
    }
    // A new cell size changes how much fits, so the bars are laid out again. A new font changes
    // the drawing alone.
    cellInfo_.OnChanged = [this] {
        LayoutScrollBars();
        update();
    };
    cellInfo_.OnFontChanged = [this] { update(); };
}

// ---- properties ----

void TCorvadaScrollMatrix::SetLabelSize(int value) {
    // One size serves as the width of the row labels and the height of the column labels. Smaller
    // values are raised to the minimum: 40 becomes 80.
    labelSize_ = std::max(value, kMinLabelSize);
    LayoutScrollBars();
    update();
}

void TCorvadaScrollMatrix::SetBorderSize(int value) {
    borderSize_ = std::max(value, 0);
    LayoutScrollBars();
    update();
}

void TCorvadaScrollMatrix::SetScrollWith(int value) {
    // The thickness of both bars. CellArea keeps this strip free at the right and bottom even
    // while no bar is shown.
    scrollWith_ = std::max(value, 0);
    LayoutScrollBars();
    update();
}

void TCorvadaScrollMatrix::SetXOffset(int value) {
    // Offsets are zero or negative: -40 draws the cells 40 pixels further left. The far end is
    // bounded later, in LayoutScrollBars.
    xOffset_ = std::min(value, 0);
    update();
}

void TCorvadaScrollMatrix::SetYOffset(int value) {
    yOffset_ = std::min(value, 0);
    update();
}

void TCorvadaScrollMatrix::SetIncrement(double value) {
    // The amount one keypad plus or minus adds to a level or takes from it, held between 0.1 and
    // 2.0.
    increment_ = std::clamp(value, 0.1, 2.0);
}

void TCorvadaScrollMatrix::SetHighlightColor(const QColor& colour) {
    highlight_ = colour;
    update();
}

void TCorvadaScrollMatrix::SetShowLegend(bool show) {
    showLegend_ = show;
    update();
}

void TCorvadaScrollMatrix::SetShowVirtualChannels(bool show) {
    if (show == showVirtualChannels_) return;
    showVirtualChannels_ = show;
    // The adapter is switched before ReadCounts, so that the counts read are those of the new
    // mode.
    if (MatrixAdapter() != nullptr) MatrixAdapter()->SetShowVirtual(show);
    ReadCounts();
    update();
}

void TCorvadaScrollMatrix::SetShowVirtualLevels(bool show) {
    showVirtualLevels_ = show;
    update();
}

void TCorvadaScrollMatrix::SetShowToolButton(bool show) {
    showToolButton_ = show;
    update();
}

void TCorvadaScrollMatrix::SetToolButtonLabel(const QString& label) {
    // A label of more than three characters is ignored and the old one stays; it is not cut to
    // fit.
    if (label.size() > 3) return;
    toolButtonLabel_ = label;
    update();
}

void TCorvadaScrollMatrix::SetDisableShading(int value) {
    disableShading_ = std::clamp(value, 1, 99);
}

// ---- counts and geometry ----

void TCorvadaScrollMatrix::AdapterChanged() {
    ReadCounts();
    update();
}

// Takes the adapter's counts into the widget, where painting and hit testing use them. They are
// held to 0..kMaxCells and are 0 without an active adapter, so the loops over cells then do
// nothing. The bars depend on the counts and are laid out last.
void TCorvadaScrollMatrix::ReadCounts() {
    if (Active()) {
        rowCount_ =
            std::clamp(MatrixAdapter()->RowCount(), 0, TCorvadaMatrixAdapterBase::kMaxCells);
        columnCount_ =
            std::clamp(MatrixAdapter()->ColumnCount(), 0, TCorvadaMatrixAdapterBase::kMaxCells);
    } else {
        rowCount_ = columnCount_ = 0;
    }
    LayoutScrollBars();
}

// The flag alone is not enough: without virtual channels in the adapter the columns keep their
// plain order.
bool TCorvadaScrollMatrix::VirtualMode() {
    return showVirtualChannels_ && Active() && MatrixAdapter()->VirtualChannelCount() > 0;
}

// Turns a place on screen, counted from the left, into the adapter's column. The adapter has its
// virtual columns last, and virtual mode shows them first. With 10 columns of which 2 are virtual,
// positions 1 and 2 give columns 9 and 10, and position 3 gives column 1.
int TCorvadaScrollMatrix::ColumnAtPosition(int position) {
    if (!VirtualMode()) return position;
    const int virtuals = std::min(MatrixAdapter()->VirtualChannelCount(), columnCount_);
    return position <= virtuals ? columnCount_ - virtuals + position : position - virtuals;
}

// The inverse of ColumnAtPosition, and the two must change together. With the same 10 columns and
// 2 virtual ones, column 9 is at position 1 and column 1 at position 3.
int TCorvadaScrollMatrix::PositionOfColumn(int col) {
    if (!VirtualMode()) return col;
    const int virtuals = std::min(MatrixAdapter()->VirtualChannelCount(), columnCount_);
    return col > columnCount_ - virtuals ? col - (columnCount_ - virtuals) : col + virtuals;
}

// The visible window onto the cells, without headers and bars. It is the smaller of the room left
// and the size of the cells. For a widget 500 wide with border 2, labels 80, cells 30 and bars 16,
// it starts at 112 and has room for 370: 16 columns need 480 and get 370, while 10 columns get
// their 300.
QRect TCorvadaScrollMatrix::CellArea() const {
    const int w = cellInfo_.Width();
    const int h = cellInfo_.Height();
    const int left = borderSize_ + labelSize_ + w;
    const int top = borderSize_ + labelSize_ + h;
    const int width = std::min(this->width() - borderSize_ - scrollWith_ - left, w * columnCount_);
    const int height = std::min(this->height() - borderSize_ - scrollWith_ - top, h * rowCount_);
    return QRect(left, top, std::max(width, 0), std::max(height, 0));
}

// Where a cell lies after scrolling. The result may fall partly or wholly outside CellArea, so
// painting has to clip it. With the cells starting at 112, a width of 30 and an offset of -30,
// position 3 begins at 112 + 60 - 30 = 142.
QRect TCorvadaScrollMatrix::CellRect(int col, int row) const {
    const int w = cellInfo_.Width();
    const int h = cellInfo_.Height();
    const int position = const_cast<TCorvadaScrollMatrix*>(this)->PositionOfColumn(col);
    return QRect(borderSize_ + labelSize_ + w + (position - 1) * w + xOffset_,
                 borderSize_ + labelSize_ + h + (row - 1) * h + yOffset_, w, h);
}

TCorvadaScrollMatrix::THit TCorvadaScrollMatrix::HitTest(QPoint point) const {
    auto* self = const_cast<TCorvadaScrollMatrix*>(this);
    const int w = cellInfo_.Width();
    const int h = cellInfo_.Height();
    const int b = borderSize_;
    const int l = labelSize_;
    // C++ division rounds towards zero and would put -1 / 30 in slot 0. This rounds down, so a
    // point just left of the origin gets -1.
    const auto floorDiv = [](int a, int d) { return a >= 0 ? a / d : -((-a + d - 1) / d); };
    // The origin lies one cell before the first column, at the strip of row buttons. Slot 0 is
    // therefore the button strip and the first column comes out as 1 with nothing added.
    const int position = floorDiv(point.x() - b - xOffset_ - l, w);
    const int row = floorDiv(point.y() - b - yOffset_ - l, h);
    const QRect area = CellArea();
    const int x = point.x();
    const int y = point.y();
    const int areaRight = area.left() + area.width();
    const int areaBottom = area.top() + area.height();
    THit hit;
    // The header regions end where the cell area ends, so the empty space beyond the last row or
    // column belongs to no region.
    if (area.contains(point)) {
        hit.region = rgCell;
    } else if (x >= area.left() && x < areaRight && y >= b && y < b + l) {
        hit.region = rgColLabel;
    } else if (x >= area.left() && x < areaRight && y >= b + l && y < b + l + h) {
        hit.region = rgColButton;
    } else if (x >= b && x < b + l && y >= area.top() && y < areaBottom) {
        hit.region = rgRowLabel;
    } else if (x >= b + l && x < b + l + w && y >= area.top() && y < areaBottom) {
        hit.region = rgRowButton;
    } else if (x >= b + l && x < b + l + w && y >= b + l && y < b + l + h) {
        hit.region = rgToolButton;
    }
    // A column is set just for the regions that have one, and the row likewise below. A number
    // outside the grid becomes -1, which callers must reject before asking the adapter.
    if (hit.region == rgCell || hit.region == rgColLabel || hit.region == rgColButton)
        hit.col = position >= 1 && position <= columnCount_ ? self->ColumnAtPosition(position) : -1;
    if (hit.region == rgCell || hit.region == rgRowLabel || hit.region == rgRowButton)
        hit.row = row >= 1 && row <= rowCount_ ? row : -1;
    return hit;
}

bool TCorvadaScrollMatrix::Selectable(int col, int row) {
    // The range is tested before the adapter is asked, so callers may pass a hit's -1 or a
    // selection that the grid has outgrown.
    if (!Active() || col < 1 || col > columnCount_ || row < 1 || row > rowCount_) return false;
    return !MatrixAdapter()->IsLocked(col, row) &&
           MatrixAdapter()->CellStatus(col, row) != MTRX_INVALID;
}

// ---- scroll bars ----

void TCorvadaScrollMatrix::LayoutScrollBars() {
    if (vbar_ == nullptr) return;
    const QRect area = CellArea();
    const int w = cellInfo_.Width();
    const int h = cellInfo_.Height();
    const int top = borderSize_ + labelSize_ + h;
    const int left = borderSize_ + labelSize_ + w;
    const int roomHigh = height() - borderSize_ - scrollWith_ - top;
    const int roomWide = width() - borderSize_ - scrollWith_ - left;
    // Setting a range or value emits valueChanged, which would run BarMoved and make this bar the
    // wheel's target although the user did not touch it.
    const QSignalBlocker blockV(vbar_);
    const QSignalBlocker blockH(hbar_);
    // A bar appears when the cells need more than the room there is. With 32 rows of 20 pixels in
    // a room of 400, the range is 0 to 640 - 400 = 240.
    if (h * rowCount_ > roomHigh && roomHigh > 0) {
        vbar_->setGeometry(area.left() + area.width(), area.top(), scrollWith_, area.height());
        vbar_->setRange(0, h * rowCount_ - area.height());
        vbar_->setSingleStep(h);
        vbar_->setPageStep(h);
        // The bar limits the value to its range, and reading it back corrects the offset. After
        // the widget grows, an offset of -300 with a maximum of 240 becomes -240, which leaves no
        // gap after the last row.
        vbar_->setValue(-yOffset_);
        yOffset_ = -vbar_->value();
        vbar_->show();
    } else {
        vbar_->hide();
        // With the bar hidden nothing could scroll back, so the cells return to the start.
        yOffset_ = 0;
    }
    if (w * columnCount_ > roomWide && roomWide > 0) {
        hbar_->setGeometry(area.left(), area.top() + area.height(), area.width(), scrollWith_);
        hbar_->setRange(0, w * columnCount_ - area.width());
        hbar_->setSingleStep(w);
        hbar_->setPageStep(w);
        hbar_->setValue(-xOffset_);
        xOffset_ = -hbar_->value();
        hbar_->show();
    } else {
        hbar_->hide();
        xOffset_ = 0;
    }
}

void TCorvadaScrollMatrix::BarMoved(QScrollBar* bar, int value) {
    if (bar == vbar_) {
        yOffset_ = -value;
    } else {
        xOffset_ = -value;
    }
    // The wheel follows the bar that moved last, including moves made by EnsureVisible. Until one
    // has moved, wheelEvent prefers the vertical bar.
    wheelTarget_ = bar;
    update();
}

void TCorvadaScrollMatrix::resizeEvent(QResizeEvent* event) {
    LayoutScrollBars();
    TCorvadaCoreGrid::resizeEvent(event);
}

void TCorvadaScrollMatrix::wheelEvent(QWheelEvent* event) {
    QScrollBar* target = wheelTarget_;
    if (target == nullptr) target = vbar_->isVisible() ? vbar_ : hbar_;
    // Accepted even when there is nothing to scroll, so that a parent widget does not scroll
    // instead.
    event->accept();
    if (!target->isVisible()) return;
    const int delta =
        event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    if (delta == 0) return;
    // One event moves by one page step, which LayoutScrollBars sets to one cell, whatever the size
    // of the delta: 15 and 120 both move one row or column.
    if (delta >= 1) {
        target->setValue(target->value() - target->pageStep());
    } else {
        target->setValue(target->value() + target->pageStep());
    }
}

// ---- the adapter's notices ----

void TCorvadaScrollMatrix::CellChanged(int col, int row) {
    PaintCell(col, row);
}

void TCorvadaScrollMatrix::PaintCell(int col, int row) {
    // Cells outside the grid are ignored, so callers may pass the selection unchecked. A cell
    // inside is only scheduled for repainting; the drawing happens in paintEvent.
    if (!Active() || col < 1 || col > columnCount_ || row < 1 || row > rowCount_) return;
    update(CellRect(col, row));
}

void TCorvadaScrollMatrix::RefreshCell(int col, int row) {
    PaintCell(col, row);
    PaintCell(selected_.col, selected_.row);
}

void TCorvadaScrollMatrix::RefreshLabel(int, bool) {
    update();
}

void TCorvadaScrollMatrix::RefreshRow(int) {
    update();
}

void TCorvadaScrollMatrix::ReloadGrid() {
    // The adapter must settle its mode before the counts are read, and the selection can be
    // checked only against the new counts. A selection that no longer holds goes to cell 1, 1
    // without a call to OnSelectionChange.
    if (MatrixAdapter() != nullptr) MatrixAdapter()->VirtualModeChanged();
    ReadCounts();
    if (!Selectable(selected_.col, selected_.row)) selected_ = {1, 1};
    update();
}

// ---- painting ----

void TCorvadaScrollMatrix::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    // The legend needs an adapter but not an active one, so it also appears on an otherwise empty
    // grid.
    if (showLegend_ && MatrixAdapter() != nullptr) DrawLegend(painter);
    if (!Active()) return;
    const QRect area = CellArea();
    painter.save();
    // Cells scrolled halfway out would otherwise paint over the headers, which are drawn with
    // clips of their own.
    painter.setClipRect(area);
    for (int row = 1; row <= rowCount_; ++row)
        for (int col = 1; col <= columnCount_; ++col) DrawCell(painter, col, row, false);
    // The selected cell is drawn a second time with a frame. A locked or invalid cell gets it too,
    // so the user can still see where the selection is.
    if (Selectable(selected_.col, selected_.row) ||
        (selected_.col >= 1 && selected_.col <= columnCount_ && selected_.row >= 1 &&
         selected_.row <= rowCount_))
        DrawCell(painter, selected_.col, selected_.row, true);
    painter.restore();
    for (int row = 1; row <= rowCount_; ++row) DrawRowHeader(painter, row);
    for (int col = 1; col <= columnCount_; ++col) DrawColumnHeader(painter, col);
    if (showToolButton_) DrawToolButton(painter);
}

void TCorvadaScrollMatrix::DrawLegend(QPainter& painter) {
    const int b = borderSize_;
    const int l = labelSize_;
    painter.save();
    // The legend has the square corner between the two label bands to itself; what does not fit
    // there is cut off.
    painter.setClipRect(QRect(b, b, l, l));
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const int p = 1;
    // The swatches are upright: r is their height and s their width. Cells of 30 by 20 give 25 and
    // 9, and the second swatch starts 27 below the first.
    const int r = cellInfo_.Width() - 5;
    const int s = (cellInfo_.Height() - 2) / 2;
    const int x = b;
    const int y = b;
    const QRect box(QPoint(x + 5, y + 2),
                    QPoint(x + 5 + 2 * p + 4 + s + 3 + metrics.horizontalAdvance(kCrosspoint),
                           y + 2 + 2 * p + 4 + 3 * r + 4));
    painter.setPen(QPen(KeyPen(), p));
    painter.setBrush(KeyBrush());
    painter.drawRect(box);
    const QString words[] = {kGated, kCrosspoint};
    const QColor swatches[] = {StateBrush(sbGated), StateBrush(sbEnabled)};
    const int textHeight = metrics.boundingRect(QStringLiteral("1")).height();
    for (int i = 0; i < 2; ++i) {
        const QRect swatch(x + 7 + p, y + 4 + p + i * (r + 2), s, r);
        painter.fillRect(swatch, swatches[i]);
        painter.setPen(KeyPen());
        // drawText takes the baseline, not the top edge, so the ascent is added after centring the
        // text height in the swatch.
        const int baseline = swatch.top() + (r - textHeight) / 2 + metrics.ascent();
        painter.drawText(swatch.left() + s + 2, baseline, words[i]);
    }
    painter.restore();
}

// Draws one cell from the adapter's present state. An adapter must be set, which paintEvent has
// checked through Active().
void TCorvadaScrollMatrix::DrawCell(QPainter& painter, int col, int row, bool framed) {
    if (col < 1 || col > columnCount_ || row < 1 || row > rowCount_) return;
    TCorvadaMatrixAdapterBase& adapter = *MatrixAdapter();
    const int status = adapter.CellStatus(col, row);
    QColor colour = StatusColour(status);
    if (adapter.IsLocked(col, row)) colour = ShadedColour(colour, kShadePercent);
    const QRect cell = CellRect(col, row);
    if (framed) {
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(colour);
        // A one-pixel outline covers one pixel more than its rectangle in both directions.
        // Shrinking a 30 by 20 cell to 29 by 19 keeps the frame within the cell.
        painter.drawRect(cell.adjusted(0, 0, -1, -1));
    } else {
        painter.fillRect(cell, colour);
    }
    if (!HasLevel(status)) return;
    // Columns of the virtual reference group keep their colour but show their level only when
    // asked to.
    if (adapter.ColumnGroup(col) == GRP_VIRTUAL_REF && !showVirtualLevels_) return;
    painter.setPen(Qt::black);
    painter.setFont(cellInfo_.Font());
    // The level is rounded for display alone; stepping and editing work on the adapter's own
    // value.
    painter.drawText(cell, Qt::AlignCenter,
                     QString::number(shell::RoundHalfEven(adapter.CellLevel(col, row))));
}

void TCorvadaScrollMatrix::DrawRowHeader(QPainter& painter, int row) {
    TCorvadaMatrixAdapterBase& adapter = *MatrixAdapter();
    const QRect area = CellArea();
    const QRect cell = CellRect(1, row);
    // The header takes its shading from the lock of the row's cell in column 1.
    const bool locked = adapter.IsLocked(1, row);
    QColor back = row == hover_.row ? highlight_ : palette().color(QPalette::Window);
    if (locked) back = ShadedColour(back, kShadePercent);

    painter.save();
    painter.setClipRect(QRect(borderSize_, area.top(), labelSize_, area.height()));
    const QRect label(borderSize_, cell.top(), labelSize_, cell.height());
    painter.fillRect(label, back);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    // The added blank keeps the text off the button beside it. It is part of the measured text, so
    // the fitting allows for it.
    const QString text =
        FitTextAtWord(adapter.RowLabel(row) + QLatin1Char(' '), label.width(),
                      [&](const QString& t) { return metrics.horizontalAdvance(t); });
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(label, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter.restore();

    painter.save();
    painter.setClipRect(
        QRect(borderSize_ + labelSize_, area.top(), cellInfo_.Width(), area.height()));
    const QRect button(borderSize_ + labelSize_, cell.top(), cellInfo_.Width(), cell.height());
    QColor fill = buttonBrush_;
    if (locked) fill = ShadedColour(fill, kShadePercent);
    painter.setPen(buttonPen_);
    painter.setBrush(fill);
    painter.drawRect(button.adjusted(0, 0, -1, -1));
    painter.setFont(buttonFont_);
    painter.setPen(Qt::black);
    painter.drawText(button, Qt::AlignCenter,
                     ChannelButtonText(adapter.RowGroup(row), adapter.RowChannel(row)));
    painter.restore();
}

void TCorvadaScrollMatrix::DrawColumnHeader(QPainter& painter, int col) {
    TCorvadaMatrixAdapterBase& adapter = *MatrixAdapter();
    const QRect area = CellArea();
    const QRect cell = CellRect(col, 1);
    // As for rows, the lock of one cell decides, here the column's cell in row 1.
    const bool locked = adapter.IsLocked(col, 1);
    QColor back = col == hover_.col ? highlight_ : palette().color(QPalette::Window);
    if (locked) back = ShadedColour(back, kShadePercent);

    painter.save();
    painter.setClipRect(QRect(area.left(), borderSize_, area.width(), labelSize_));
    const QRect label(cell.left(), borderSize_, cell.width(), labelSize_);
    painter.fillRect(label, back);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    // The text runs along the band, so the limit is the label size and not the cell width. The
    // blank in front becomes a gap at the bottom, next to the button.
    const QString text =
        FitTextWithEllipsis(QLatin1Char(' ') + adapter.ColumnLabel(col), labelSize_,
                            [&](const QString& t) { return metrics.horizontalAdvance(t); });
    // Reads bottom to top, starting at the bottom of the band.
    painter.translate(label.left(), label.bottom() + 1);
    // After the turn the painter's x axis points up and its y axis to the right. That is why the
    // text rectangle below has its sides swapped, and why restore must follow before the button is
    // drawn.
    painter.rotate(-90);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(0, 0, labelSize_, cell.width()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter.restore();

    painter.save();
    painter.setClipRect(
        QRect(area.left(), borderSize_ + labelSize_, area.width(), cellInfo_.Height()));
    const QRect button(cell.left(), borderSize_ + labelSize_, cell.width(), cellInfo_.Height());
    QColor fill = buttonBrush_;
    if (locked) fill = ShadedColour(fill, kShadePercent);
    painter.setPen(buttonPen_);
    painter.setBrush(fill);
    painter.drawRect(button.adjusted(0, 0, -1, -1));
    painter.setFont(buttonFont_);
    painter.setPen(Qt::black);
    painter.drawText(button, Qt::AlignCenter,
                     ChannelButtonText(adapter.ColumnGroup(col), adapter.ColumnChannel(col)));
    painter.restore();
}

void TCorvadaScrollMatrix::DrawToolButton(QPainter& painter) {
    const QRect cell(borderSize_ + labelSize_, borderSize_ + labelSize_, cellInfo_.Width(),
                     cellInfo_.Height());
    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = cell;
    // Drawn pressed from the press until a release clears the flag.
    option.state |= toolButtonDown_ ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
    painter.setPen(buttonPen_);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(cell.adjusted(0, 0, -1, -1));
    QFont bold = font();
    bold.setBold(true);
    bold.setPointSize(8);
    painter.setFont(bold);
    painter.setPen(toolButtonFontColor_);
    painter.drawText(cell, Qt::AlignCenter, toolButtonLabel_);
}

// ---- mouse ----

bool TCorvadaScrollMatrix::LabelClickable(bool isRow, int index) {
    // A label reacts when its handler is set, the index lies in the grid and the channel type of
    // its group is among labelChannels_. The release handler calls the callback on the strength of
    // this test without checking it again.
    if (!Active() || index < 1) return false;
    if (isRow) {
        if (!OnRowLabelClick || index > rowCount_) return false;
        return (labelChannels_ &
                ChannelTypeBit(GroupChannelType(MatrixAdapter()->RowGroup(index)))) != 0;
    }
    if (!OnColLabelClick || index > columnCount_) return false;
    return (labelChannels_ &
            ChannelTypeBit(GroupChannelType(MatrixAdapter()->ColumnGroup(index)))) != 0;
}

void TCorvadaScrollMatrix::UpdateCursor(const THit& hit) {
    Qt::CursorShape shape = Qt::ArrowCursor;
    switch (hit.region) {
        case rgCell:
            // Cells are the one region with a forbidden cursor; a header that does not react keeps
            // the plain arrow.
            shape = Selectable(hit.col, hit.row) ? Qt::PointingHandCursor : Qt::ForbiddenCursor;
            break;
        case rgRowLabel:
            if (LabelClickable(true, hit.row)) shape = Qt::PointingHandCursor;
            break;
        case rgColLabel:
            if (LabelClickable(false, hit.col)) shape = Qt::PointingHandCursor;
            break;
        case rgToolButton:
            if (showToolButton_) shape = Qt::PointingHandCursor;
            break;
        default:
            break;
    }
    setCursor(shape);
}

void TCorvadaScrollMatrix::SetHover(TMatrixCell cell) {
    // A change of hover repaints the whole widget, so moves within the same cell stop here.
    if (cell == hover_) return;
    hover_ = cell;
    update();
}

void TCorvadaScrollMatrix::mouseMoveEvent(QMouseEvent* event) {
    const THit hit = HitTest(event->position().toPoint());
    // Over headers and empty space the last hovered cell stays highlighted. OnCellMoveOver is
    // called on entering another cell, not for every move.
    if (Active() && hit.region == rgCell && hit.col > 0 && hit.row > 0) {
        const TMatrixCell cell{hit.col, hit.row};
        if (cell != hover_) {
            SetHover(cell);
            if (OnCellMoveOver)
                OnCellMoveOver(MatrixAdapter()->RowLabel(cell.row),
                               MatrixAdapter()->ColumnLabel(cell.col));
        }
    }
    if (hit.region == rgToolButton && toolButtonDown_) update();
    UpdateCursor(hit);
    TCorvadaCoreGrid::mouseMoveEvent(event);
}

void TCorvadaScrollMatrix::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        TCorvadaCoreGrid::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QPoint at = event->position().toPoint();
    if (OnfMatrixMouseDown) OnfMatrixMouseDown(at.x(), at.y());
    if (showToolButton_ && HitTest(at).region == rgToolButton) {
        // The press only arms the button; OnToolButtonClick waits for the release.
        toolButtonDown_ = true;
        update();
    }
}

// A double click is the second of two single clicks.
void TCorvadaScrollMatrix::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void TCorvadaScrollMatrix::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const THit hit = HitTest(at);
    if (event->button() == Qt::RightButton) {
        setFocus(Qt::MouseFocusReason);
        // The right button selects without announcing it, so OnSelectionChange is not called.
        if (hit.region == rgCell && Selectable(hit.col, hit.row)) Select({hit.col, hit.row}, false);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    if (hit.region == rgColLabel) {
        if (LabelClickable(false, hit.col))
            OnColLabelClick(hit.col, MatrixAdapter()->ColumnChannel(hit.col),
                            MatrixAdapter()->ColumnGroup(hit.col));
        return;
    }
    if (hit.region == rgRowLabel) {
        if (LabelClickable(true, hit.row))
            OnRowLabelClick(hit.row, MatrixAdapter()->RowChannel(hit.row),
                            MatrixAdapter()->RowGroup(hit.row));
        return;
    }
    if (toolButtonDown_) {
        toolButtonDown_ = false;
        update();
        // The click counts only if the pointer is still on the button when it is released.
        if (hit.region == rgToolButton && OnToolButtonClick) OnToolButtonClick();
        return;
    }
    if (hit.region != rgCell || !Active()) return;
    const TMatrixCell cell{hit.col, hit.row};
    // The first click on a cell selects it and the next one toggles it, so a double click on a new
    // cell does both. ToggleCell checks that the cell can be changed, so no test is needed here.
    if (cell == selected_) {
        PostToggle(cell.col, cell.row);
    } else if (Selectable(cell.col, cell.row)) {
        Select(cell, true);
    }
}

void TCorvadaScrollMatrix::leaveEvent(QEvent* event) {
    // With the pointer gone, the highlight returns to the headers of the selected cell.
    SetHover(selected_);
    TCorvadaCoreGrid::leaveEvent(event);
}

void TCorvadaScrollMatrix::contextMenuEvent(QContextMenuEvent* event) {
    // The cell under the pointer is selected before the menu opens, because on some platforms this
    // event arrives ahead of the button's release. A menu opened from the keyboard keeps the
    // selection.
    if (event->reason() == QContextMenuEvent::Mouse) {
        const THit hit = HitTest(event->pos());
        if (hit.region == rgCell && Selectable(hit.col, hit.row)) Select({hit.col, hit.row}, false);
    }
    if (popupMenu_ != nullptr) popupMenu_->popup(event->globalPos());
}

// Moves the selection without testing whether the cell can be selected; callers do that first. The
// old cell is scheduled for repainting before it is forgotten, or its frame would remain. The
// callback runs after the change and takes the row first, then the column.
void TCorvadaScrollMatrix::Select(TMatrixCell cell, bool announce) {
    if (cell != selected_) {
        PaintCell(selected_.col, selected_.row);
        selected_ = cell;
        if (announce && OnSelectionChange) OnSelectionChange(cell.row, cell.col);
    }
    PaintCell(cell.col, cell.row);
}

// ---- toggling ----

void TCorvadaScrollMatrix::PostToggle(int col, int row) {
    // The toggle runs from the event loop once the current handler has returned. It keeps the cell
    // it was posted for, even if the selection moves meanwhile, and Qt drops it if the widget is
    // destroyed first.
    QMetaObject::invokeMethod(
        this, [this, col, row] { ToggleCell(col, row); }, Qt::QueuedConnection);
}

void TCorvadaScrollMatrix::ToggleCell(int col, int row) {
    // Tested here and not when posting, since the cell's state may have changed in between. While
    // virtual channels are shown the grid is read-only, even if the adapter has none.
    if (showVirtualChannels_ || !Selectable(col, row)) return;
    TCorvadaMatrixAdapterBase& adapter = *MatrixAdapter();
    const auto next = ToggledStatus(adapter.CellStatus(col, row), adapter.RowGroup(row) == GRP_MIC);
    // An empty result means that this state has no successor, and nothing is written.
    if (next) Run([&] { adapter.SetCellStatus(col, row, *next); });
    PaintCell(col, row);
}

// ---- keys ----

void TCorvadaScrollMatrix::keyPressEvent(QKeyEvent* event) {
    const bool keypad = (event->modifiers() & Qt::KeypadModifier) != 0;
    const int key = event->key();
    // Arrow keys count wherever they are, but digits only from the keypad. The diagonals also need
    // the keypad, so the ordinary Home, End and page keys do not move the selection.
    const auto is = [&](Qt::Key plain, Qt::Key pad) {
        return key == plain || (keypad && key == pad);
    };
    if (Active()) {
        if (key == Qt::Key_Space) {
            if (selected_.col >= 1) PostToggle(selected_.col, selected_.row);
        } else if (is(Qt::Key_Left, Qt::Key_4)) {
            Move(-1, 0);
        } else if (is(Qt::Key_Up, Qt::Key_8)) {
            Move(0, -1);
        } else if (is(Qt::Key_Right, Qt::Key_6)) {
            Move(1, 0);
        } else if (is(Qt::Key_Down, Qt::Key_2)) {
            Move(0, 1);
        } else if (keypad && (key == Qt::Key_1 || key == Qt::Key_End)) {
            Move(-1, 1);
        } else if (keypad && (key == Qt::Key_3 || key == Qt::Key_PageDown)) {
            Move(1, 1);
        } else if (keypad && (key == Qt::Key_7 || key == Qt::Key_Home)) {
            Move(-1, -1);
        } else if (keypad && (key == Qt::Key_9 || key == Qt::Key_PageUp)) {
            Move(1, -1);
        } else if (keypad && key == Qt::Key_Plus) {
            StepLevel(increment_);
        } else if (keypad && key == Qt::Key_Minus) {
            StepLevel(-increment_);
        }
    }
    // The base class gets the key as well, whether or not it was used here.
    TCorvadaCoreGrid::keyPressEvent(event);
}

void TCorvadaScrollMatrix::StepLevel(double step) {
    if (showVirtualChannels_ || !Selectable(selected_.col, selected_.row)) return;
    TCorvadaMatrixAdapterBase& adapter = *MatrixAdapter();
    // A cell that shows no level is left alone, so the keypad cannot change a value the user does
    // not see.
    if (!HasLevel(adapter.CellStatus(selected_.col, selected_.row))) return;
    const double level = SteppedLevel(adapter.CellLevel(selected_.col, selected_.row), step);
    Run([&] { adapter.SetCellLevel(selected_.col, selected_.row, level); });
    PaintCell(selected_.col, selected_.row);
}

// Walks from the selection in steps of dx and dy until it meets a selectable cell. With columns 4
// and 5 locked, a step right from column 3 selects column 6. If the edge comes first, the
// selection stays. At least one of dx and dy must be nonzero, or the walk might not end.
void TCorvadaScrollMatrix::Move(int dx, int dy) {
    // Moves are in screen order, so a virtual reference shown first is reached first.
    if (dx < 0 && PositionOfColumn(selected_.col) < 2) return;
    if (dx > 0 && PositionOfColumn(selected_.col) >= columnCount_) return;
    if (dy < 0 && selected_.row < 2) return;
    if (dy > 0 && selected_.row >= rowCount_) return;
    int position = PositionOfColumn(selected_.col);
    int row = selected_.row;
    for (;;) {
        position += dx;
        row += dy;
        if (position < 1 || position > columnCount_ || row < 1 || row > rowCount_) return;
        const int col = ColumnAtPosition(position);
        if (Selectable(col, row)) {
            // Scrolling comes first, so that Select works out its repaint areas with the final
            // offsets.
            EnsureVisible({col, row});
            Select({col, row}, true);
            // The hover follows the keyboard, so the headers of the new cell light up.
            SetHover({col, row});
            return;
        }
    }
}

void TCorvadaScrollMatrix::EnsureVisible(TMatrixCell cell) {
    const QRect area = CellArea();
    const QRect target = CellRect(cell.col, cell.row);
    if (vbar_->isVisible()) {
        if (target.top() < area.top()) {
            // Moves the bar by just the part that is cut off: a cell ending 12 pixels below the
            // area scrolls by 12. The offset itself changes in BarMoved, through the bar's signal.
            vbar_->setValue(vbar_->value() - (area.top() - target.top()));
        } else if (target.bottom() > area.bottom()) {
            vbar_->setValue(vbar_->value() + (target.bottom() - area.bottom()));
        }
    }
    if (hbar_->isVisible() && !showVirtualChannels_) {
        if (target.left() < area.left()) {
            hbar_->setValue(hbar_->value() - (area.left() - target.left()));
        } else if (target.right() > area.right()) {
            hbar_->setValue(hbar_->value() + (target.right() - area.right()));
        }
    }
}

// ---- the dialog's commands ----

bool TCorvadaScrollMatrix::CopyCell() {
    if (MatrixAdapter() == nullptr) return false;
    return MatrixAdapter()->CopyCell(selected_);
}

bool TCorvadaScrollMatrix::PasteCell() {
    if (MatrixAdapter() == nullptr) return false;
    // Stays false when the write throws before the assignment, so a refused paste is reported as
    // not done.
    bool pasted = false;
    Run([&] { pasted = MatrixAdapter()->PasteCell(selected_); });
    PaintCell(selected_.col, selected_.row);
    return pasted;
}

bool TCorvadaScrollMatrix::CanPasteCell() {
    return MatrixAdapter() != nullptr && MatrixAdapter()->CanPaste(selected_);
}

double TCorvadaScrollMatrix::CurrentLevel() {
    if (MatrixAdapter() == nullptr) return 0;
    return MatrixAdapter()->CellLevel(selected_.col, selected_.row);
}

void TCorvadaScrollMatrix::SetCurrentLevel(double value) {
    if (MatrixAdapter() == nullptr) return;
    // The cell is held fixed, so that the editor's reset and the repaint concern the cell that was
    // written even if the selection moves during the write.
    const TMatrixCell cell = selected_;
    const bool written = Run([&] { MatrixAdapter()->SetCellLevel(cell.col, cell.row, value); });
    // A refused level: the editor shows the cell's own again.
    if (!written && CrosspointEditor() != nullptr)
        CrosspointEditor()->ShowLevel(MatrixAdapter()->CellLevel(cell.col, cell.row));
    PaintCell(cell.col, cell.row);
}

void TCorvadaScrollMatrix::ShowCrosspointEditor() {
    if (showVirtualChannels_ || !Selectable(selected_.col, selected_.row)) return;
    const int status = MatrixAdapter()->CellStatus(selected_.col, selected_.row);
    // A disabled crosspoint can be edited too, although the grid draws no number in it.
    if (status != MTRX_DISABLED && !HasLevel(status)) return;
    const QRect cell = CellRect(selected_.col, selected_.row);
    const QRect onScreen(mapToGlobal(cell.topLeft()), cell.size());
    // Both callbacks look up the selection when they are called. An editor left open while the
    // selection moves therefore reads and writes the new cell.
    OpenCrosspointEditor(
        onScreen, [this] { return CurrentLevel(); },
        [this](double level) { SetCurrentLevel(level); });
}

}  // namespace dialogs::matrix
