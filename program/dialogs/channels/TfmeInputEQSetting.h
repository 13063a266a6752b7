#pragma once

#include "program/dialogs/channels/ChannelRow.h"

namespace dialogs {

// A line input's "Equalization" row: low, mid and high band.
class TfmeInputEQSetting final : public ChannelRow {
  public:
    explicit TfmeInputEQSetting(shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);

    // Throws std::invalid_argument "Input interface is nil" for none, ServerError when
    // refused.
    void SetInput(const TANDUServeLib::ITANDUInputProxy& input, const QString& label, int unitType);

  private:
    void BandsChanged();

    controls::TbsMinMaxSlider* sldLowLevel_;
    controls::TbsMinMaxSlider* sldMidLevel_;
    controls::TbsMinMaxSlider* sldHighLevel_;
    controls::ValueDisplay* dspLowLevel_;
    controls::ValueDisplay* dspMidLevel_;
    controls::ValueDisplay* dspHighLevel_;
};

}  // namespace dialogs
