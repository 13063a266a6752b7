#pragma once

#include <QDialog>
#include <QList>
#include <QPointF>
#include <functional>
#include <vector>

#include "idl/TANDUServeLibProxy.h"
#include "program/client/TTANDUBlock.h"

class QCheckBox;
class QChartView;
class QLineSeries;
class QLabel;

namespace shell {
class MessageBoxPresenter;
}

namespace controls {
class LedBar;
class TbsMeter;
class TbsMinMaxSlider;
class TbsSpinEdit;
class ValueDisplay;
}  // namespace controls

namespace dialogs {

// "Compressor": the compressor of one processing block. Each value is a slider coupled to
// a spin edit; only the spin edit writes, so a slider move reaches the unit through it. A
// chart shows the transfer curve; two meters show the block's input and its compression.
class TfrmCompressor final : public QDialog {
  public:
    using Block = TANDUServeLib::ITANDUProcBlockProxy;

    // The coupled values, in the order of their rows.
    enum Parameter { kGain, kThreshold, kRatio, kAttack, kRelease, kParameterCount };

    explicit TfrmCompressor(shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);
    ~TfrmCompressor() override;

    // Binds the block: the meter boxes from the meter-enable list (enabled only while the
    // block has its unit), every value from the unit. False for a nil block. Throws
    // ServerError when the block cannot be read.
    bool SetBlock(const Block& block);

    // Switches the two meters off at the unit before the dialog goes, however it closes.
    void done(int result) override;

    bool Refreshing() const { return refreshing_; }
    controls::TbsMinMaxSlider* Slider(Parameter parameter) const;
    controls::TbsSpinEdit* Edit(Parameter parameter) const;
    QLineSeries& Series() const { return *series_; }
    // The output level of the transfer curve at input level `x`.
    static double OutputLevel(double x, double threshold, double ratio, double gain);

  private:
    struct Coupling {
        controls::TbsMinMaxSlider* slider = nullptr;
        controls::TbsSpinEdit* edit = nullptr;
        double sliderStep = 1;
        std::function<double(double)> round;
        std::function<void(double)> write;
        std::function<double()> read;
        TANDUServeLib::EPropertyOrd ordinal{};
        bool chart = false;
        bool sliderAttached = true;
        bool editAttached = true;
    };

    void Couple(Parameter parameter);
    void SliderChanged(Parameter parameter);
    void EditChanged(Parameter parameter);
    void Refresh(TANDUServeLib::EPropertyOrd ordinal);
    void RefreshParameter(Parameter parameter);
    void DrawChart();
    void EnableClicked(bool ticked);
    void InputMeterClicked(bool ticked);
    void CompressionMeterClicked(bool ticked);
    void MeterChanged(TANDUServeLib::EMeterType type, float value);
    void ShowInput(double value);
    void ShowCompression(double value);
    void SwitchMetersOff();
    bool HasComm() const;

    shell::MessageBoxPresenter& presenter_;
    client::TTANDUProcBlock block_;
    std::int16_t channel_ = 0;
    bool refreshing_ = false;
    bool closed_ = false;

    Coupling couplings_[kParameterCount];
    QCheckBox* chkEnable_;
    QChartView* chart_;
    QLineSeries* series_;
    QCheckBox* chkInputMeter_;
    controls::ValueDisplay* dspInput_;
    controls::LedBar* lbrInput_;
    controls::TbsMeter* mtrInput_;
    QCheckBox* chkCompressionMeter_;
    controls::ValueDisplay* dspCompression_;
    controls::LedBar* lbrCompression_;
};

// Shows "Compressor" for `block` modally, one at a time: while one is up, asking again
// brings it to the front. Refusals of the server are shown through `presenter`.
void ShowCompressor(const TANDUServeLib::ITANDUProcBlockProxy& block,
                    shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);

}  // namespace dialogs
