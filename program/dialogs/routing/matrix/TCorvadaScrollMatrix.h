#pragma once

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>

#include "idl/TANDUServeLib.h"
#include "program/dialogs/routing/matrix/CorvadaMatrixSupportRoutines.h"
#include "program/dialogs/routing/matrix/TCellInfo.h"
#include "program/dialogs/routing/matrix/TCorvadaCoreGrid.h"
#include "program/dialogs/routing/matrix/TCorvadaMatrixAdapterBase.h"

class QMenu;
class QScrollBar;

namespace dialogs::matrix {

// A unit's crosspoint matrix drawn as a grid: one row per source, one column per
// destination, each cell coloured by its state with its level written in it, with
// row and column headers, a legend and scroll bars. The first click on a cell selects
// it and the next toggles it; the keys move, toggle and step the level; a label click
// is handed to the window that holds the grid. All data comes from, and every edit
// goes to, the adapter.
class TCorvadaScrollMatrix final : public TCorvadaCoreGrid {
  public:
    // Where a point of the control lies.
    enum TRegion { rgNone, rgCell, rgColLabel, rgRowLabel, rgColButton, rgRowButton, rgToolButton };
    struct THit {
        TRegion region = rgNone;
        int col = -1;  // adapter column
        int row = -1;
    };

    explicit TCorvadaScrollMatrix(QWidget* parent = nullptr);

    TCellInfo& CellInfo() { return cellInfo_; }
    int LabelSize() const { return labelSize_; }
    // Values below 80 become 80.
    void SetLabelSize(int value);
    int BorderSize() const { return borderSize_; }
    void SetBorderSize(int value);
    int ScrollWith() const { return scrollWith_; }
    void SetScrollWith(int value);
    int XOffset() const { return xOffset_; }
    void SetXOffset(int value);
    int YOffset() const { return yOffset_; }
    void SetYOffset(int value);
    double Increment() const { return increment_; }
    // Kept within 0.1 to 2.
    void SetIncrement(double value);
    QColor HighlightColor() const { return highlight_; }
    void SetHighlightColor(const QColor& colour);
    QFont& ButtonFont() { return buttonFont_; }
    QColor ButtonBrush() const { return buttonBrush_; }
    void SetButtonBrush(const QColor& colour) { buttonBrush_ = colour; }
    QColor ButtonPen() const { return buttonPen_; }
    void SetButtonPen(const QColor& colour) { buttonPen_ = colour; }
    TChannelTypeSet LabelChannels() const { return labelChannels_; }
    void SetLabelChannels(TChannelTypeSet types) { labelChannels_ = types; }
    bool ShowLegend() const { return showLegend_; }
    void SetShowLegend(bool show);
    bool ShowVirtualChannels() const { return showVirtualChannels_; }
    void SetShowVirtualChannels(bool show);
    bool ShowVirtualLevels() const { return showVirtualLevels_; }
    void SetShowVirtualLevels(bool show);
    bool ShowToolButton() const { return showToolButton_; }
    void SetShowToolButton(bool show);
    QString ToolButtonLabel() const { return toolButtonLabel_; }
    // Up to 3 characters; a longer one is ignored.
    void SetToolButtonLabel(const QString& label);
    QColor ToolButtonFontColor() const { return toolButtonFontColor_; }
    void SetToolButtonFontColor(const QColor& colour) { toolButtonFontColor_ = colour; }
    int ToolButtonFontSize() const { return toolButtonFontSize_; }
    void SetToolButtonFontSize(int size) { toolButtonFontSize_ = size; }
    int DisableShading() const { return disableShading_; }
    // Kept within 1 to 99; locked cells are shaded at 50 % whatever it holds.
    void SetDisableShading(int value);
    void SetPopupMenu(QMenu* menu) { popupMenu_ = menu; }

    std::function<void(const QString& source, const QString& destination)> OnCellMoveOver;
    std::function<void(int col, int channel, TANDUServeLib::EGroup group)> OnColLabelClick;
    std::function<void(int row, int channel, TANDUServeLib::EGroup group)> OnRowLabelClick;
    std::function<void(int row, int col)> OnSelectionChange;
    std::function<void(int x, int y)> OnfMatrixMouseDown;
    std::function<void()> OnToolButtonClick;

    int RowCount() const { return rowCount_; }
    int ColumnCount() const { return columnCount_; }
    TMatrixCell SelectedCell() const { return selected_; }
    TMatrixCell HoverCell() const { return hover_; }
    QScrollBar* VerticalBar() const { return vbar_; }
    QScrollBar* HorizontalBar() const { return hbar_; }

    // ---- used by the matrix dialog ----
    bool CopyCell();
    bool PasteCell();
    bool CanPasteCell();
    // Opens the level editor for the selected cell unless its state has no level.
    void ShowCrosspointEditor();
    double CurrentLevel();
    void SetCurrentLevel(double value);

    // ---- geometry, in client pixels ----
    QRect CellArea() const;
    // Where cell (col, row) lies now, scrolled.
    QRect CellRect(int col, int row) const;
    THit HitTest(QPoint point) const;
    // Inside the matrix, not locked and not invalid.
    bool Selectable(int col, int row);

    // ---- what the adapter tells ----
    void CellChanged(int col, int row) override;
    void PaintCell(int col, int row) override;
    void RefreshCell(int col, int row) override;
    void RefreshLabel(int index, bool isRow) override;
    void ReloadGrid() override;
    void RefreshRow(int row);

  protected:
    void AdapterChanged() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    bool VirtualMode();
    // Screen order of columns: in the virtual mode the virtual references come first.
    int ColumnAtPosition(int position);
    int PositionOfColumn(int col);
    void ReadCounts();
    void LayoutScrollBars();
    void BarMoved(QScrollBar* bar, int value);
    void ToggleCell(int col, int row);
    void PostToggle(int col, int row);
    void Select(TMatrixCell cell, bool announce);
    void SetHover(TMatrixCell cell);
    void StepLevel(double step);
    void Move(int dx, int dy);
    void EnsureVisible(TMatrixCell cell);
    bool LabelClickable(bool isRow, int index);
    void UpdateCursor(const THit& hit);

    void DrawLegend(QPainter& painter);
    void DrawCell(QPainter& painter, int col, int row, bool framed);
    void DrawRowHeader(QPainter& painter, int row);
    void DrawColumnHeader(QPainter& painter, int col);
    void DrawToolButton(QPainter& painter);

    TCellInfo cellInfo_;
    int labelSize_ = 80;
    int borderSize_ = 0;
    int scrollWith_ = 12;
    int xOffset_ = 0;
    int yOffset_ = 0;
    double increment_ = 0.5;
    QColor highlight_{Qt::white};
    QFont buttonFont_;
    QColor buttonBrush_;
    QColor buttonPen_{Qt::gray};
    TChannelTypeSet labelChannels_ = kAllChannelTypes;
    bool showLegend_ = true;
    bool showVirtualChannels_ = false;
    bool showVirtualLevels_ = true;
    bool showToolButton_ = false;
    QString toolButtonLabel_;
    QColor toolButtonFontColor_{Qt::red};
    int toolButtonFontSize_ = 8;
    int disableShading_ = 60;
    QMenu* popupMenu_ = nullptr;

    int rowCount_ = 0;
    int columnCount_ = 0;
    TMatrixCell selected_{1, 1};
    TMatrixCell hover_;
    QScrollBar* vbar_ = nullptr;
    QScrollBar* hbar_ = nullptr;
    QScrollBar* wheelTarget_ = nullptr;
    bool toolButtonDown_ = false;
};

}  // namespace dialogs::matrix
