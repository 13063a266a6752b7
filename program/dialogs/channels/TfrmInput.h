#pragma once

#include "program/dialogs/channels/LineDialog.h"

namespace dialogs {

// An input's dialog ("Line Input", "Playback"): the line dialog with, for input 1, the
// stereo mix switch. Its mute is announced on the unit, whose system view shows it.
class TfrmInput final : public TLineDialogOf<TANDUServeLib::ITANDUInputProxy> {
  public:
    explicit TfrmInput(shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);

    controls::ImageToggleButton* StereoMixButton() const { return btnStereoMix_; }

  protected:
    void GetBlock(const Unit& unit, int index, platform::com::DispatchProxy& block) override;
    int HelpContextFor(int index) const override { return index == 1 ? 22 : 15; }
    void AnnounceMute() override;
    void Bound() override;

  private:
    controls::ImageToggleButton* btnStereoMix_;
    QLabel* lblStereoMix_;
};

// Shows the dialog of input `index` of `unit` modally under `caption`, once at a time.
void ShowInput(const TANDUServeLib::ITANDUUnitObjProxy& unit, int index, const QString& caption,
               shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);

}  // namespace dialogs
