#pragma once

#include <memory>

#include "program/dialogs/channels/MicFrame.h"

class QCheckBox;

namespace controls {
class ImageToggleButton;
class TbsMinMaxSlider;
class ValueDisplay;
}  // namespace controls

namespace dialogs {

class DialogLauncher;
class ExclusiveButtons;
class MeterSwitch;
class PostGainMeter;

// The "Processing" row of a microphone: echo cancelling, non-linear processing, noise
// cancelling, speech lift (Q47) or push-to-talk (Q45), the pre-gain meter and the
// "Filter" button that opens the microphone's filters.
class TfmeMicProcessing final : public MicFrame {
  public:
    TfmeMicProcessing(shell::MessageBoxPresenter& presenter, const DialogLauncher& launcher,
                      QWidget* parent = nullptr);
    ~TfmeMicProcessing() override;

    // Whether the "Filter" button shows an active filter.
    bool FilterShownActive() const { return filterActive_; }

  protected:
    void SetUp() override;
    void MeterReading(TANDUServeLib::EMeterType type, float value) override;

  private:
    void ShowFilterState();

    const DialogLauncher& launcher_;
    controls::ImageToggleButton* btnAEC_;
    ExclusiveButtons* nlp_;
    controls::ImageToggleButton* btnNC_;
    controls::TbsMinMaxSlider* sldCancelationDepth_;
    controls::ValueDisplay* dspCancelationDepth_;
    QWidget* pnlSpeechLift_;
    controls::ImageToggleButton* btnSpeechLift_;
    controls::TbsMinMaxSlider* sldSpeechLevel_;
    controls::ValueDisplay* dspSpeechLevel_;
    QWidget* pnlPushToTalk_;
    QCheckBox* ckbPushToTalk_;
    controls::TbsMinMaxSlider* sldPTTThreshold_;
    controls::ValueDisplay* dspPTTThreshold_;
    PostGainMeter* preGain_;
    std::unique_ptr<MeterSwitch> preGainSwitch_;
    controls::ImageToggleButton* btnFilter_;
    bool filterActive_ = false;
};

}  // namespace dialogs
