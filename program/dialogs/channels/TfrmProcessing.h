#pragma once

#include "program/dialogs/channels/ChannelSettingsForm.h"

namespace dialogs {

class DialogLauncher;

// "Processing Settings": a row for every processing block, whose "Filter" and "Comp"
// open that block's filters and compressor.
class TfrmProcessing final : public ChannelSettingsForm {
  public:
    static inline const QString kClassName = QStringLiteral("TfrmProcessing");
    TfrmProcessing(shell::MessageBoxPresenter& presenter, const DialogLauncher& launcher,
                   QWidget* parent = nullptr);

  protected:
    void BuildChannel(const Unit& unit, int n, int unitType) override;

  private:
    const DialogLauncher& launcher_;
};

// Shows "Processing Settings" for `unit` modally, once, at its place of this run.
void ShowProcessing(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                    shell::MessageBoxPresenter& presenter, const DialogLauncher& launcher,
                    QWidget* parent = nullptr);

}  // namespace dialogs
