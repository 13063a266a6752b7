#pragma once

#include "program/dialogs/channels/ChannelRow.h"

namespace dialogs {

// A line input's "Level" row: gain, mute and post-gain meter.
class TfmeInputLevel final : public ChannelRow {
  public:
    explicit TfmeInputLevel(shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);

    // Throws std::invalid_argument "Input interface is nil" for none, ServerError when
    // refused.
    void SetInput(const TANDUServeLib::ITANDUInputProxy& input, const QString& label, int unitType);
};

}  // namespace dialogs
