#pragma once

#include "program/dialogs/channels/ChannelRow.h"

namespace dialogs {

class DialogLauncher;

// A processing block's row: gain, "Filter", "Comp", mute and output meter.
class TfmeProcessingLevel final : public ChannelRow {
  public:
    TfmeProcessingLevel(shell::MessageBoxPresenter& presenter, const DialogLauncher& launcher,
                        QWidget* parent = nullptr);

    // Throws std::invalid_argument "Output interface is nil" for none, ServerError when
    // refused.
    void SetProcBlock(const TANDUServeLib::ITANDUProcBlockProxy& block, const QString& label,
                      int unitType);

    bool FilterShownActive() const { return filterActive_; }
    bool CompressorShownActive() const { return compressorActive_; }

  private:
    const DialogLauncher& launcher_;
    controls::ImageToggleButton* btnFilter_;
    controls::ImageToggleButton* btnCompressor_;
    bool filterActive_ = false;
    bool compressorActive_ = false;
};

}  // namespace dialogs
