#pragma once

#include <QDialog>
#include <QString>

#include "platform/com/ComPtr.h"
#include "platform/com/IDispatch.h"
#include "program/dialogs/filter/TZOLvkNodeData.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QWidget;

namespace shell {
class MessageBoxPresenter;
}

namespace controls {
class ImageToggleButton;
class TbsSpinEdit;
}  // namespace controls

namespace filter {

class TTANDUFilterControl;
class TTANDUFilterNode;

// The filters of one channel: a microphone (object type 6) or a processing block (16).
// Every change goes to the unit at once through the plot's nodes; the form only closes.
class TfrmFilter final : public QDialog {
  public:
    using Object = platform::com::ComPtr<platform::com::IDispatch>;
    static constexpr int kMicTypeId = 6;
    static constexpr int kProcBlockTypeId = 16;
    static constexpr int kQ47UnitType = 2;

    explicit TfrmFilter(shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);
    ~TfrmFilter() override;

    // Binds the channel `intf` of a unit of `unitType` (2 or 13). False, with a box,
    // when there is none. Throws ServerError when the channel's filters cannot be read.
    bool SetObject(const Object& intf, const QString& channelName, int unitType);

    TTANDUFilterControl& FilterPlot() const { return *filterPlot_; }
    bool Busy() const { return busy_; }
    // The table view's name of a type, 1 to 11; empty otherwise.
    static QString TypeName(int type);
    // The table view's text of one node: its columns after the label, comma-separated.
    static QString TableText(const TTANDUFilterNode& node);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void Setup();
    void ShowFields(int type);
    void ShowTypeOf(const TTANDUFilterNode& node);
    void SelectNodeEntry(const TTANDUFilterNode* node);
    void NodeSelected(TTANDUFilterNode* node);
    void NodeChanged(TTANDUFilterNode* node, TZOLvkNodeData changed);
    // With `fromUnit`, the nodes' bypass is read from their filters on the unit.
    void ApplyBypassAllState(bool fromUnit);
    void RebuildTable();
    void RewriteActiveRow();
    void SelectActiveRow();

    // The user's actions.
    void FilterChosen();
    void TypeChosen();
    void FrequencyChanged();
    void GainChanged();
    void QChanged();
    void BandwidthChanged();
    void SlopeChosen();
    void HighLowChosen();
    void BypassClicked();
    void BypassAllClicked();
    void PhaseClicked();
    void TableViewClicked();
    void AddClicked();
    void RemoveClicked();
    void TableRowSelected();

    TTANDUFilterNode* EditableNode() const;

    shell::MessageBoxPresenter& presenter_;
    Object intf_;
    int unitType_ = 0;
    int typeId_ = 0;

    QLabel* lblFilter_;
    QComboBox* cbxFilter_;
    QLabel* lblType_;
    QComboBox* cbxType_;
    QLabel* lblFreq_;
    controls::TbsSpinEdit* nedtFreq_;
    QLabel* lblGain_;
    controls::TbsSpinEdit* nedtGain_;
    QLineEdit* edtGain_;
    QComboBox* cmbSlope_;
    QLabel* lblQ_;
    controls::TbsSpinEdit* nedtQ_;
    QComboBox* cmbHighLowPass_;
    QLabel* lblBandwidth_;
    controls::TbsSpinEdit* nedtBandwidth_;
    QLabel* lblBypass_;
    controls::ImageToggleButton* btnBypass_;
    QWidget* pnlFilter_;
    TTANDUFilterControl* filterPlot_;
    QTreeWidget* lvTable_;
    controls::ImageToggleButton* btnPhase_;
    controls::ImageToggleButton* btnBypassAll_;
    controls::ImageToggleButton* btnTableView_;
    QWidget* btnAdd_;
    QWidget* btnRemove_;
    QWidget* btnClose_;
    QLabel* lblNodesRemaining_;

    bool busy_ = false;
    bool busyGain_ = false;
    bool tableShown_ = false;
    bool tableSelect_ = false;
};

// Shows the filter editor for `intf` modally, one at a time: while one is up, asking
// again brings it to the front. A nil channel shows "Mic interface for filter is nil"
// and opens nothing; a refusal while binding is shown and opens nothing.
void ShowFilter(const TfrmFilter::Object& intf, const QString& channelName, int unitType,
                shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);

}  // namespace filter
