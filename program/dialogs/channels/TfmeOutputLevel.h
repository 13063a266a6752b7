#pragma once

#include "program/dialogs/channels/ChannelRow.h"

namespace dialogs {

// An output's "Level" row: gain, NOM, mute and output meter.
class TfmeOutputLevel final : public ChannelRow {
  public:
    explicit TfmeOutputLevel(shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);

    // Throws std::invalid_argument "Output interface is nil" for none, ServerError when
    // refused.
    void SetOutput(const TANDUServeLib::ITANDUOutputProxy& output, const QString& label,
                   int unitType);

  private:
    controls::ImageToggleButton* btnNOM_;
};

}  // namespace dialogs
