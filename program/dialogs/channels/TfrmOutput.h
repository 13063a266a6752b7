#pragma once

#include "program/dialogs/channels/LineDialog.h"

namespace dialogs {

// An output's dialog ("Line Output", "Record"): the line dialog; its mute is announced
// on the output alone.
class TfrmOutput final : public TLineDialogOf<TANDUServeLib::ITANDUOutputProxy> {
  public:
    explicit TfrmOutput(shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);

  protected:
    void GetBlock(const Unit& unit, int index, platform::com::DispatchProxy& block) override;
    int HelpContextFor(int index) const override { return index == 1 ? 20 : 16; }
    void AnnounceMute() override;
};

// Shows the dialog of output `index` of `unit` modally under `caption`, once at a time.
void ShowOutput(const TANDUServeLib::ITANDUUnitObjProxy& unit, int index, const QString& caption,
                shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);

}  // namespace dialogs
