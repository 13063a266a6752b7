#pragma once

#include "program/dialogs/channels/ChannelSettingsForm.h"

namespace dialogs {

// "Output Settings": a level row for every output.
class TfrmOutputSettings final : public ChannelSettingsForm {
  public:
    static inline const QString kClassName = QStringLiteral("TfrmOutputSettings");
    explicit TfrmOutputSettings(shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);

  protected:
    void BuildChannel(const Unit& unit, int n, int unitType) override;
};

// Shows "Output Settings" for `unit` modally, once, at its place and page of this run.
void ShowOutputSettings(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                        shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);

}  // namespace dialogs
