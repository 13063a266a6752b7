#pragma once

#include "program/dialogs/channels/ChannelSettingsForm.h"

namespace dialogs {

// "Input Settings": a level row and an equaliser row for every line input.
class TfrmInputSettings final : public ChannelSettingsForm {
  public:
    static inline const QString kClassName = QStringLiteral("TfrmInputSettings");
    explicit TfrmInputSettings(shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);

  protected:
    void BuildChannel(const Unit& unit, int n, int unitType) override;
};

// Shows "Input Settings" for `unit` modally, once, at its place and page of this run.
void ShowInputSettings(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                       shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);

}  // namespace dialogs
