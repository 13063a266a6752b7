#pragma once

#include <QDialog>
#include <array>

#include "program/client/TTANDUMic.h"
#include "program/dialogs/filter/TZOLvkNodeData.h"

namespace data {
class TableCursor;
}

namespace shell {
class MessageBoxPresenter;
}

namespace controls {
class ImageToggleButton;
class TbsMinMaxSlider;
class TbsSpinEdit;
class ValueDisplay;
}  // namespace controls

namespace filter {
class TTANDUFilterControl;
class TTANDUFilterNode;
}  // namespace filter

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace dialogs {

class CoarseGainSwitch;

// The device editor of unit type 13: one row of "ProExternalDevices" on one of three
// pages by its type, a microphone's three filters shown on the filter response control.
// The filters live on a free-standing microphone of the device server while the editor
// is open; they are read from the row when it enters edit and written back before the
// post, in the order of the item's nodes.
class TfrmProDeviceEdit final : public QDialog {
  public:
    static constexpr int kHelpContext = 26;
    static constexpr int kSlots = 3;

    // `micFactory` makes the free-standing microphone (empty: the run's own).
    explicit TfrmProDeviceEdit(shell::MessageBoxPresenter& presenter,
                               client::MicFactory micFactory = {}, QWidget* parent = nullptr);
    ~TfrmProDeviceEdit() override;

    // Puts `table`'s current row into edit (`add`: appends a new one), fills the type
    // list from `types` (opened when closed), sets up the filter control and loads the
    // row. `toolBox` (may be null) is refreshed with `table` after a post. Throws
    // DatabaseError when a table cannot be read and ServerError when the server refuses.
    void Bind(data::TableCursor& table, data::TableCursor& types, bool add,
              data::TableCursor* toolBox);

    filter::TTANDUFilterControl& FilterControl() const { return *fltFilters_; }

  protected:
    void done(int result) override;
    // Escape does not close this editor; Cancel and the window's close button do.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void TypeChosen(int position);
    void SetUpFilterControl();
    void LoadRow();
    void SaveRow();
    void LoadFilters();
    void SaveFilters();
    void ShowNodeFields(const filter::TTANDUFilterNode* node);
    void NodeSelected(filter::TTANDUFilterNode* node);
    void NodeChanged(filter::TTANDUFilterNode* node, filter::TZOLvkNodeData changed);
    void SelectType(int type);
    void SelectActive(const filter::TTANDUFilterNode* node);
    void ShowRemaining();
    void OkClicked();
    void CancelRow();
    void ErrorBox(const QString& text, QWidget* focus);

    shell::MessageBoxPresenter& presenter_;
    client::TTANDUMic mic_;
    data::TableCursor* table_ = nullptr;
    data::TableCursor* toolBox_ = nullptr;
    QComboBox* cmbType_;
    QLineEdit* edtMake_;
    QLineEdit* edtModel_;
    QStackedWidget* pages_;
    // Codec page.
    controls::TbsMinMaxSlider* sldInputGain_;
    std::array<controls::TbsMinMaxSlider*, 3> sldEq_{};
    controls::TbsMinMaxSlider* sldOutputGain_;
    controls::ImageToggleButton* btnStereo_;
    // Amplifier page.
    controls::TbsMinMaxSlider* sldAmpGain_;
    // Microphone page.
    CoarseGainSwitch* swCoarseGain_;
    controls::TbsMinMaxSlider* sldFineGain_;
    controls::ImageToggleButton* btnPhantom_;
    QLabel* lblPtt_;
    controls::TbsMinMaxSlider* sldPtt_;
    controls::ValueDisplay* dspPtt_;
    filter::TTANDUFilterControl* fltFilters_;
    QLabel* lblFilterType_;
    QComboBox* cmbFilterType_;
    QLabel* lblActiveFilter_;
    QComboBox* cmbActiveFilter_;
    QLabel* lblFrequency_;
    controls::TbsSpinEdit* spnFrequency_;
    QLabel* lblGain_;
    controls::TbsSpinEdit* spnGain_;
    QLineEdit* edtGainFixed_;
    QLabel* lblQ_;
    controls::TbsSpinEdit* spnQ_;
    QLabel* lblBandwidth_;
    controls::TbsSpinEdit* spnBandwidth_;
    QPushButton* btnPhase_;
    QLabel* lblRemaining_;
    std::vector<filter::TTANDUFilterNode*> activeList_;
    bool loading_ = false;
};

// Opens the unit type 13 device editor on `table`'s current row (`add`: a new row)
// modally; `toolBox` (may be null) is refreshed after a post.
void ShowProDeviceEditor(data::TableCursor& table, data::TableCursor& types, bool add,
                         data::TableCursor* toolBox, shell::MessageBoxPresenter& presenter,
                         QWidget* parent = nullptr);

}  // namespace dialogs
