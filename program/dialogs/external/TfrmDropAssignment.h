#pragma once

#include <QDialog>

#include "idl/TANDUServeLibProxy.h"

class QComboBox;
class QGroupBox;

namespace shell {
class MessageBoxPresenter;
class PictureButton;
}  // namespace shell

namespace dialogs {

// "Drop Assignment": where the settings of a line-level device dropped on a line input
// or an output go. A right pair of input and output channels, and for a stereo device
// a left pair; each list starts with "<Not Selected>", so its position is the channel.
class TfrmDropAssignment final : public QDialog {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;
    static inline const QString kNotSelected = QStringLiteral("<Not Selected>");

    struct Choice {
        int inputRight = 0;
        int outputRight = 0;
        int inputLeft = 0;
        int outputLeft = 0;
    };

    explicit TfrmDropAssignment(shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);

    // Fills the lists from the unit's line inputs and outputs and presets the one the
    // device was dropped on (group 7 or 2, channel). Refusals of the server come out as
    // client::ServerError.
    void SetUnit(const Unit& unit, int group, int channel, bool stereo);

    // The list positions chosen.
    Choice Chosen() const;

    // OK: a channel chosen on both sides of a pair stays open with an error box.
    void accept() override;

  private:
    shell::MessageBoxPresenter& presenter_;
    QGroupBox* pnlRightChannels_;
    QGroupBox* pnlLeftChannels_;
    QComboBox* cboRightInput_;
    QComboBox* cboRightOutput_;
    QComboBox* cboLeftInput_;
    QComboBox* cboLeftOutput_;
    shell::PictureButton* btnOK_;
    shell::PictureButton* btnCancel_;
};

// Asks where a device dropped on channel `channel` of `group` (7 line input, 2 output)
// goes. All four results are 0 first and stay so unless the user chooses OK; then
// each is a channel number, 0 for "<Not Selected>". Refusals of the server are shown
// through `presenter` and choose nothing.
void ShowDropAssignment(const TANDUServeLib::ITANDUUnitObjProxy& unit, int group, int channel,
                        bool stereo, shell::MessageBoxPresenter& presenter, QWidget* parent,
                        int& inputRight, int& outputRight, int& inputLeft, int& outputLeft);

}  // namespace dialogs
