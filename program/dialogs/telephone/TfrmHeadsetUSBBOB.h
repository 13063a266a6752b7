#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>

#include "idl/TANDUServeLibProxy.h"
#include "program/client/TTANDUBlock.h"
#include "program/client/TTANDUUnit.h"
#include "program/dialogs/shared/LoadingFlag.h"
#include "program/dialogs/telephone/HeadsetConfiguration.h"

class QLabel;
class QStackedWidget;

namespace controls {
class ImageToggleButton;
class PageButtonGroup;
class TbsMinMaxSlider;
class ValueDisplay;
}  // namespace controls

namespace shell {
class MessageBoxPresenter;
}

namespace dialogs {

class ChannelNameEdit;
class PostGainMeter;

// "Duvuz Settings": the four channels of the USB and headset box (USB transmit and
// receive, headset transmit and receive) on the page "Level", and the box's telephone
// set, pin-out, coarse headset gains and USB mode on the page "Configuration".
class TfrmHeadsetUSBBOB final : public QDialog {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;
    static constexpr int kHelpContext = 33;
    static inline const QString kClassName = QStringLiteral("TfrmHeadsetUSBBOB");

    explicit TfrmHeadsetUSBBOB(shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);
    // Keeps where it was for the rest of the run.
    ~TfrmHeadsetUSBBOB() override;

    // Binds the unit's box channels and loads everything; throws client::ServerError
    // when the server refuses. A nil unit shows "Unit interface is nil" and binds
    // nothing; false then.
    bool SetUnit(const Unit& unit);

    controls::PageButtonGroup* PageButtons() const { return gbtnSettings_; }
    QStackedWidget* Pages() const { return pages_; }
    bool Loading() const { return loading_.IsSet(); }

    // Switches the meters off at the unit while it has a connection; the meter-enable
    // list keeps the user's choices.
    void done(int result) override;

  private:
    // One band of the page "Level": the controls of one channel of the box.
    struct Band {
        TANDUServeLib::EGroup group{};
        client::TTANDUBlock* events = nullptr;
        TANDUServeLib::ITANDUChannelProxy channel;
        ChannelNameEdit* name = nullptr;
        controls::ImageToggleButton* mute = nullptr;
        controls::ImageToggleButton* nom = nullptr;
        // USB channels: a volume shown as read, changed by steps.
        QLabel* volumeLabel = nullptr;
        controls::ValueDisplay* volume = nullptr;
        controls::ImageToggleButton* volumeDown = nullptr;
        controls::ImageToggleButton* volumeUp = nullptr;
        // Headset channels: a gain slider with its display.
        QLabel* gainLabel = nullptr;
        controls::TbsMinMaxSlider* slider = nullptr;
        controls::ValueDisplay* gain = nullptr;
        PostGainMeter* meter = nullptr;
        std::function<std::int16_t()> readNom;
        std::function<void(std::int16_t)> writeNom;
    };

    // Binds channel 1 of the unit's block that `get` reads to `band` and its events.
    template <class Wrapper, class Proxy>
    Proxy BindChannel(Band& band, Wrapper& events,
                      platform::com::HRESULT (Unit::*get)(std::int16_t, Proxy*) const);
    // The transmit channels' NOM, which the channel interface lacks.
    template <class Transmit>
    void BindNom(Band& band, const Transmit& transmit);
    QWidget* BuildLevelPage();
    QWidget* BuildConfigurationPage();
    QWidget* BuildBand(Band& band, const QString& caption, const QString& prefix);
    void ConnectBand(Band& band);

    // Writes one value unless loading; a refusal is shown with the server's text and
    // the control is read again from the unit, so it never shows what the unit lacks.
    bool Send(const std::function<void()>& write, const std::function<void()>& reread);
    void SendChannel(Band& band, TANDUServeLib::EPropertyOrd ordinal,
                     const std::function<void()>& write);

    void LoadEverything();
    void ChannelChanged(Band& band, TANDUServeLib::EPropertyOrd ordinal);
    void HeadsetRxChanged(TANDUServeLib::EPropertyOrd ordinal);
    void UnitChanged(TANDUServeLib::EPropertyOrd ordinal);
    void MeterChanged(Band& band, TANDUServeLib::EMeterType type, float value);
    void QualityChanged(Band& band, TANDUServeLib::EQuality quality);
    void EnableVolume(Band& band, TANDUServeLib::EQuality quality);
    void EnableHeadsetRxGain(bool alcOn);
    void MeterBoxClicked(Band& band, bool ticked);
    void SwitchMeters(bool on);
    bool HasComm(const TANDUServeLib::ITANDUBaseObjProxy& object) const;

    shell::MessageBoxPresenter& presenter_;
    LoadingFlag loading_;
    Unit unit_;
    client::TTANDUUnit unitEvents_;
    client::TTANDUUsbOut usbTxEvents_;
    client::TTANDUUsbIn usbRxEvents_;
    client::TTANDUHeadsetOut headsetTxEvents_;
    client::TTANDUHeadsetIn headsetRxEvents_;
    Band usbTx_;
    Band usbRx_;
    Band headsetTx_;
    Band headsetRx_;
    HeadsetConfiguration headsetConf_{presenter_, loading_, unit_};
    controls::ImageToggleButton* btnHeadsetRxLEC_ = nullptr;
    controls::ImageToggleButton* btnHeadsetRxNLP_ = nullptr;
    controls::ImageToggleButton* btnALC_ = nullptr;

    controls::PageButtonGroup* gbtnSettings_ = nullptr;
    QStackedWidget* pages_ = nullptr;
};

// Shows "Duvuz Settings" for `unit` modally, on the page last chosen in this run,
// unless it is up already. A nil unit shows "Unit interface is nil" and opens nothing;
// a refusal of the server while binding is shown and opens nothing.
void ShowHeadsetUSBBOB(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                       shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);

}  // namespace dialogs
