#pragma once

#include <QColor>
#include <QDialog>
#include <cstdint>

#include "idl/TANDUServeLibProxy.h"
#include "program/client/TTANDUBlock.h"
#include "program/client/TTANDUUnit.h"

class QGroupBox;
class QLabel;

namespace shell {
class MessageBoxPresenter;
class PictureButton;
}  // namespace shell

namespace controls {
class ImageToggleButton;
class LedBar;
class TbsMinMaxSlider;
class ValueDisplay;
}  // namespace controls

namespace dialogs {

// "Loudspeaker": volume, three-band equalization, mute and meter of the unit's
// loudspeaker output (output 3), and the Sonvexa enhancement of the telephone receive
// channel. Volume and equalization only mean something while the loudspeaker is the
// echo canceller's reference (AECRef 3); otherwise they are disabled and greyed.
class TfrmLoudspeaker final : public QDialog {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;
    static constexpr int kHelpContext = 24;
    static constexpr std::int16_t kLoudspeakerOutput = 3;

    explicit TfrmLoudspeaker(shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);
    // Keeps where it was for the rest of the run.
    ~TfrmLoudspeaker() override;

    // Binds the unit, its loudspeaker output and its telephone receive channel. False,
    // with a box, when there is no unit to bind; an output that cannot be had leaves
    // the form to close as soon as it shows.
    bool SetUnit(const Unit& unit);

    // Switches the meter off at the unit before the form goes, however it is closed.
    void done(int result) override;

    bool Loading() const { return loading_; }
    // The colour of disabled sliders' tracks and displays.
    static QColor GreyTextColour();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void FormShow();
    void OutputDataChanged(TANDUServeLib::EPropertyOrd ordinal);
    void TelcoRxDataChanged(TANDUServeLib::EPropertyOrd ordinal);
    void UnitDataChanged(TANDUServeLib::EPropertyOrd ordinal);
    void OutputMeterChanged(TANDUServeLib::EMeterType meterType, float value);
    void ApplyAECRef();
    void SetLevelEnabled(bool enabled);

    void VolumeChanged();
    void EqualizationChanged();
    void MuteClicked();
    void SonvexaClicked();
    void ShowSonvexa(bool on);
    void SwitchMeterOff();

    shell::MessageBoxPresenter& presenter_;
    client::TTANDUUnit unit_;
    client::TTANDUOutput output_;
    client::TTANDUTelcoRx telcoRx_;

    QLabel* lblVolume_;
    controls::TbsMinMaxSlider* sldVolume_;
    controls::ValueDisplay* dspVolume_;
    QGroupBox* grpEqualization_;
    controls::TbsMinMaxSlider* sldEqualizationLow_;
    controls::TbsMinMaxSlider* sldEqualizationMid_;
    controls::TbsMinMaxSlider* sldEqualizationHigh_;
    controls::ValueDisplay* dspEqualizationLow_;
    controls::ValueDisplay* dspEqualizationMid_;
    controls::ValueDisplay* dspEqualizationHigh_;
    controls::LedBar* lbrMeter_;
    controls::ValueDisplay* dspMeter_;
    controls::ImageToggleButton* btnMute_;
    controls::ImageToggleButton* btnSonvexa_;
    shell::PictureButton* btnClose_;

    bool loading_ = false;
    bool loadingSonvexa_ = false;
    bool shown_ = false;
    bool closed_ = false;
};

// Shows "Loudspeaker" for `unit` modally at its place of this run, unless it is up
// already. Refusals of the server are shown through `presenter`.
void ShowLoudspeaker(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                     shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);

}  // namespace dialogs
