#pragma once

#include "program/dialogs/channels/MicFrame.h"

class QCheckBox;
class QLabel;

namespace controls {
class ImageToggleButton;
class TbsMinMaxSlider;
class ValueDisplay;
}  // namespace controls

namespace dialogs {

class ExclusiveButtons;

// The "Gating" row of a microphone: gate mode, gate ratio, hold time, off attenuation,
// decay rate, chairman override and PA adaptation. What the mode does not use is
// disabled.
class TfmeMicGating final : public MicFrame {
  public:
    explicit TfmeMicGating(shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);

  protected:
    void SetUp() override;

  private:
    // Enables what gate mode `mode` (AUM_AUTO ... AUM_OVERRIDE) uses.
    void EnableForMode(int mode);

    ExclusiveButtons* gateMode_;
    QLabel* lblGateRatio_;
    controls::TbsMinMaxSlider* sldGateRatio_;
    controls::ValueDisplay* dspGateRatio_;
    QLabel* lblHoldTime_;
    controls::TbsMinMaxSlider* sldHoldTime_;
    controls::ValueDisplay* dspHoldTime_;
    QLabel* lblOffAttn_;
    controls::TbsMinMaxSlider* sldOffAttn_;
    controls::ValueDisplay* dspOffAttn_;
    ExclusiveButtons* decayRate_;
    QCheckBox* ckbChairmanOverride_;
    controls::ImageToggleButton* btnPAAdaptive_;
};

}  // namespace dialogs
