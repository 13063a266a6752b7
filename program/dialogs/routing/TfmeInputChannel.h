#pragma once

#include <QFrame>
#include <array>
#include <functional>

#include "idl/TANDUServeLib.h"

class QCheckBox;
class QLabel;

namespace controls {
class ImageToggleButton;
class TbsMinMaxSlider;
class ValueDisplay;
}  // namespace controls

namespace dialogs {

class PostGainMeter;
class TfmeMatrixCell;

// One source strip of the mixer console: its name, gain, mute and meter, and its five
// routing cells (loudspeaker, line output, telephone transmit, USB transmit, record).
// Values set through the Set operations raise no events.
class TfmeInputChannel final : public QFrame {
  public:
    static constexpr int kHeight = 44;
    static constexpr int kPanelWidth = 296;
    // Bits of the cells a strip has no route to.
    enum TUnavailable : unsigned {
        unLoudspeaker = 1,
        unLineOutput = 2,
        unTelcoTx = 4,
        unUsbTx = 8,
        unRecord = 16,
    };

    explicit TfmeInputChannel(QWidget* parent = nullptr);

    void Setup(TANDUServeLib::EGroup group, int channel, unsigned unavailable,
               const QString& label);
    TANDUServeLib::EGroup Group() const { return group_; }
    int Channel() const { return channel_; }

    void SetLabel(const QString& label);
    void SetGain(double gain);
    void SetMute(bool down);
    void SetMeter(double level);
    void SetCellDown(TANDUServeLib::EGroup group, int channel, bool down);
    void SetCellSpeechLift(TANDUServeLib::EGroup group, int channel, bool on);
    void SetCellEnabled(TANDUServeLib::EGroup group, int channel, bool enabled);
    void SetGainEnabled(bool enabled);
    void HideGain(bool hide);

    // The cell of a destination: GRP_OUTPUT 1 record, 2 line output, 3 loudspeaker;
    // GRP_TELCOTX telephone transmit; GRP_USB_OUT USB transmit; null for any other.
    TfmeMatrixCell* Cell(TANDUServeLib::EGroup group, int channel) const;
    const std::array<TfmeMatrixCell*, 5>& Cells() const { return cells_; }
    QLabel* Label() const { return lblInput_; }
    controls::TbsMinMaxSlider* GainSlider() const { return sldGain_; }
    controls::ValueDisplay* GainDisplay() const { return dspGain_; }
    controls::ImageToggleButton* MuteButton() const { return btnMute_; }
    PostGainMeter* Meter() const { return meter_; }
    QCheckBox* MeterBox() const;

    std::function<void(TfmeInputChannel* strip, TANDUServeLib::EGroup group, double gain,
                       int channel)>
        OnGainChange;
    std::function<void(TfmeInputChannel* strip, TANDUServeLib::EGroup group, bool down,
                       int channel)>
        OnMuteChange;
    std::function<void(TfmeInputChannel* strip, TANDUServeLib::EGroup group, bool ticked,
                       int channel)>
        OnMeterEnableChange;
    // A routing click: the cell with its destination.
    std::function<void(TfmeInputChannel* strip, TfmeMatrixCell* cell,
                       TANDUServeLib::EGroup destGroup, bool down, int destChannel)>
        OnCrosspointChange;

  private:
    TANDUServeLib::EGroup group_{};
    int channel_ = 0;
    bool setting_ = false;
    QLabel* lblInput_ = nullptr;
    controls::TbsMinMaxSlider* sldGain_ = nullptr;
    controls::ValueDisplay* dspGain_ = nullptr;
    PostGainMeter* meter_ = nullptr;
    controls::ImageToggleButton* btnMute_ = nullptr;
    std::array<TfmeMatrixCell*, 5> cells_{};
};

}  // namespace dialogs
