#pragma once

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/IDispatch.h"
#include "program/dialogs/filter/FilterPlotGeometry.h"
#include "program/dialogs/filter/TTANDUFilters.h"
#include "program/dialogs/filter/TZOLvkNodeData.h"
#include "program/shell/MessageBoxPresenter.h"

namespace filter {

class TTANDUFilterItem;
class TTANDUFilterNode;
struct PlotNode;

// The filter response plot: one or more filtered channels on a log-frequency and dB
// grid, their nodes drawn as glyphs the user picks and drags, each node bound to a
// filter of the device server. Painted with QPainter into an off-screen plot image.
class TTANDUFilterControl : public QWidget {
    Q_OBJECT

  public:
    // Boxes go to `presenter` (the program's, when none is given).
    explicit TTANDUFilterControl(QWidget* parent = nullptr,
                                 shell::MessageBoxPresenter* presenter = nullptr);
    ~TTANDUFilterControl() override;

    // ---- operations ----
    TTANDUFilterItem* AddFilterItem(const platform::com::ComPtr<platform::com::IDispatch>& object,
                                    int typeId, QColor colour);
    TTANDUFilterItem* ActiveItem() const;
    TTANDUFilterNode* ActiveNode() const;
    TTANDUFilterNode* AddNode(int type);
    void DeleteActiveNode();
    bool SetShowPhase(bool on);
    bool ShowPhase() const { return showPhase_; }
    void BypassAll(bool on);
    int NodesRemaining() const { return nodesRemaining_; }
    TTANDUFilters& Filters() { return filters_; }

    // ---- properties ----
    QColor ActiveNodeColor() const { return activeNodeColor_; }
    void SetActiveNodeColor(QColor colour);
    QColor BackGroundColor() const { return backGroundColor_; }
    void SetBackGroundColor(QColor colour);
    QColor BypassColor() const { return bypassColor_; }
    void SetBypassColor(QColor colour);
    QColor GridBkColor() const { return gridBkColor_; }
    void SetGridBkColor(QColor colour);
    QColor GridColor() const { return gridColor_; }
    void SetGridColor(QColor colour);
    int dBIncrement() const { return dBIncrement_; }
    void SetdBIncrement(int value);
    int dBMax() const { return dBMax_; }
    void SetdBMax(int value);
    int dBMin() const { return dBMin_; }
    void SetdBMin(int value);
    int FreqMax() const { return freqMax_; }
    void SetFreqMax(int value);
    int FreqMin() const { return freqMin_; }
    void SetFreqMin(int value);
    int NodeFreqMax() const { return nodeFreqMax_; }
    void SetNodeFreqMax(int value);
    int NodeFreqMin() const { return nodeFreqMin_; }
    void SetNodeFreqMin(int value);
    int MaxFilters() const { return maxFilters_; }
    void SetMaxFilters(int value) { maxFilters_ = value < 0 ? 0 : value; }
    int MaxNodes() const { return maxNodes_; }
    void SetMaxNodes(int value) { maxNodes_ = value < 0 ? 0 : value; }
    int MarginLeft() const { return marginLeft_; }
    int MarginRight() const { return marginRight_; }
    int MarginTop() const { return marginTop_; }
    int MarginBottom() const { return marginBottom_; }
    void SetMargins(int left, int top, int right, int bottom);
    // The smallest margins (left, right, bottom) in which the axes' labels and captions
    // stand whole at the control's font and range.
    QMargins LabelMargins() const;
    int NodeRadius() const { return nodeRadius_; }
    void SetNodeRadius(int value);
    int PlotRatio() const { return plotRatio_; }
    void SetPlotRatio(int value);
    bool HideNodesWhenBypassAll() const { return hideNodesWhenBypassAll_; }
    void SetHideNodesWhenBypassAll(bool on) { hideNodesWhenBypassAll_ = on; }
    bool MatrixVisible() const { return matrixVisible_; }
    void SetMatrixVisible(bool on);

    // ---- layout, as painted ----
    const FilterPlotGeometry& Geometry() const { return geometry_; }
    QRect PlotRect() const;
    // The plot bitmap row of a level, in control pixels.
    int RowOf(double db) const;
    int ColumnOf(double frequency) const;
    struct Label {
        QString text;
        QRect rect;
    };
    // Every axis text where the last paint put it.
    const std::vector<Label>& Labels() const { return labels_; }
    // The thinning of the response grid now: PlotRatio while a button is held.
    int CurrentRatio() const { return buttonDown_ ? plotRatio_ : 1; }

    // ---- what items and nodes ask ----
    void RaiseNodeSelect();
    void RaiseNodeChange(TZOLvkNodeData changed);
    void RaisePlotSelect(TTANDUFilterItem* item);
    void ShowMessage(const QString& text);
    shell::MessageBoxPresenter& Presenter() const { return *presenter_; }
    void PlaceNode(PlotNode& node);
    void DrawGlyph(PlotNode& node);
    void ReLay();
    // Moves the active item's node to plot point (x right of the left edge, y up from
    // the bottom edge), as a drag does.
    void MoveNodeTo(TTANDUFilterNode& node, int x, int y);

  Q_SIGNALS:
    void OnNodeSelect(filter::TTANDUFilterNode* node);
    void OnNodeChange(filter::TTANDUFilterNode* node, filter::TZOLvkNodeData changed);
    void OnPlotSelect(filter::TTANDUFilterItem* item);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void Changed(bool relay);
    void RenderPlot();
    void PaintLabels(QPainter& painter);
    void PaintNodes(QPainter& painter);
    void RecomputeActiveItem(int ratio);

    shell::MessageBoxPresenter* presenter_;
    TTANDUFilters filters_;
    FilterPlotGeometry geometry_;
    QImage plot_;
    std::vector<Label> labels_;

    QColor activeNodeColor_{255, 255, 0};
    QColor backGroundColor_{0, 0, 0};
    QColor bypassColor_{128, 128, 128};
    QColor gridBkColor_{255, 255, 255};
    QColor gridColor_{192, 192, 192};
    int dBIncrement_ = 1;
    int dBMax_ = 18;
    int dBMin_ = -18;
    int freqMax_ = 20000;
    int freqMin_ = 20;
    int nodeFreqMax_ = 20000;
    int nodeFreqMin_ = 20;
    int maxFilters_ = 0;
    int maxNodes_ = 0;
    int marginLeft_ = 35;
    int marginRight_ = 35;
    int marginTop_ = 10;
    int marginBottom_ = 32;
    int nodeRadius_ = 5;
    int plotRatio_ = 4;
    bool hideNodesWhenBypassAll_ = false;
    bool matrixVisible_ = false;
    bool showPhase_ = false;
    int nodesRemaining_ = 0;

    // Drag state, between button down and up.
    bool buttonDown_ = false;
    bool nodeDrag_ = false;
    bool bandwidthDrag_ = false;
    bool ignoreNextMove_ = false;
    QPoint pressPoint_;
    QPoint lastMovePoint_{-1, -1};
    float bandwidthAtPress_ = 0;
    QPoint lastNodePoint_{-1000000, -1000000};
};

}  // namespace filter
