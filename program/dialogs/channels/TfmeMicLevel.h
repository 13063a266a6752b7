#pragma once

#include <memory>

#include "program/dialogs/channels/MicFrame.h"

namespace controls {
class ImageToggleButton;
class TbsMinMaxSlider;
class ValueDisplay;
}  // namespace controls

namespace dialogs {

class MeterSwitch;
class PostGainMeter;

// The "Level" row of a microphone: coarse and fine gain, ALC, mute, phantom power and the
// level meter (pre-gain on a Q47, post-gain on a Q45).
class TfmeMicLevel final : public MicFrame {
  public:
    explicit TfmeMicLevel(shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);
    ~TfmeMicLevel() override;

    TANDUServeLib::EMeterType MeterType() const;
    controls::ImageToggleButton* MuteButton() const { return btnMute_; }

  protected:
    void SetUp() override;
    void MeterReading(TANDUServeLib::EMeterType type, float value) override;
    void ModeChanged(int mode) override;

  private:
    QWidget* pnlCoarseGain_;
    controls::TbsMinMaxSlider* sldCoarseGain_;
    controls::TbsMinMaxSlider* sldGain_;
    controls::ValueDisplay* dspGain_;
    controls::ImageToggleButton* btnALC_;
    controls::ImageToggleButton* btnMute_;
    controls::ImageToggleButton* btnPhantomPower_;
    PostGainMeter* meter_;
    std::unique_ptr<MeterSwitch> meterSwitch_;
};

}  // namespace dialogs
