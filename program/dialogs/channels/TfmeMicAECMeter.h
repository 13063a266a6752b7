#pragma once

#include <array>
#include <memory>

#include "program/dialogs/channels/MicFrame.h"

namespace dialogs {

class MeterSwitch;
class PostGainMeter;

// The "AEC Meter" row of a microphone: echo return loss, its enhancement and the total
// echo reduction, each with its own box.
class TfmeMicAECMeter final : public MicFrame {
  public:
    explicit TfmeMicAECMeter(shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);
    ~TfmeMicAECMeter() override;

    static constexpr std::array<TANDUServeLib::EMeterType, 3> kMeterTypes{
        TANDUServeLib::MT_ERL, TANDUServeLib::MT_ERLE, TANDUServeLib::MT_ERL_ERLE};

  protected:
    void SetUp() override;
    void MeterReading(TANDUServeLib::EMeterType type, float value) override;
    TANDUServeLib::EAutoManual LineInputGating() const override { return TANDUServeLib::AUM_ON; }

  private:
    std::array<PostGainMeter*, 3> meters_{};
    std::array<std::unique_ptr<MeterSwitch>, 3> switches_;
};

}  // namespace dialogs
