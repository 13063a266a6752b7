#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "idl/TANDUServeLibProxy.h"
#include "program/client/TTANDUBlock.h"
#include "program/client/TTANDUUnit.h"
#include "program/dialogs/shared/LoadingFlag.h"
#include "program/dialogs/telephone/HeadsetConfiguration.h"

class QButtonGroup;
class QGroupBox;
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

class PostGainMeter;

// "Headset USB Settings": the telephone side of a unit with the USB interface box. The
// telephone channel works through the set/line jack or the box's headset port; the page
// "Levels" holds the levels, mutes and meters of the telephone channel and of the first
// USB channel pair, the page "Headset Configuration" the telephone set the headset port
// imitates, its pin-out and gains, the receive processing and the box's USB mode.
class TfrmHeadsetUSB final : public QDialog {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;
    static constexpr int kHelpContext = 25;
    static inline const QString kClassName = QStringLiteral("TfrmHeadsetUSB");

    explicit TfrmHeadsetUSB(shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);
    ~TfrmHeadsetUSB() override;

    // Binds the unit's telephone and USB channels and reads everything; throws
    // client::ServerError when the server refuses. A nil unit shows "Unit interface is
    // nil" and binds nothing; false then.
    bool SetUnit(const Unit& unit);

    controls::PageButtonGroup* PageButtons() const { return gbtnSettings_; }
    QStackedWidget* Pages() const { return pages_; }

    // Switches the meters off at the unit while it has a connection.
    void done(int result) override;

  private:
    // One level group of the page "Levels" and the channel object behind it.
    struct Level {
        client::TTANDUBlock* events = nullptr;
        QGroupBox* box = nullptr;
        QLabel* volumeLabel = nullptr;
        // Telephone channels: a slider with its display. USB channels: the display only,
        // changed by steps.
        controls::TbsMinMaxSlider* slider = nullptr;
        controls::ValueDisplay* display = nullptr;
        controls::ImageToggleButton* volumeDown = nullptr;
        controls::ImageToggleButton* volumeUp = nullptr;
        controls::ImageToggleButton* mute = nullptr;
        PostGainMeter* meter = nullptr;
        std::function<float()> gain;
        std::function<void(float)> setGain;
        std::function<bool()> muted;
        std::function<void(bool)> setMute;
        std::function<void(bool)> switchMeter;
        std::function<void(TANDUServeLib::EPropertyOrd)> fire;
        std::function<TANDUServeLib::EQuality()> quality;
    };

    template <class Wrapper>
    void BindLevel(Level& level, Wrapper& wrapper);
    QGroupBox* BuildLevel(Level& level, const QString& caption, const QString& prefix, bool usb);
    QWidget* BuildLevelsPage();
    QWidget* BuildHeadsetPage();
    void ConnectLevel(Level& level);
    void ConnectHeadsetPage();

    bool Send(const std::function<void()>& write, const std::function<void()>& reread);
    void LevelChanged(Level& level, TANDUServeLib::EPropertyOrd ordinal);
    void ReceiveChanged(TANDUServeLib::EPropertyOrd ordinal);
    void UnitChanged(TANDUServeLib::EPropertyOrd ordinal);
    void ShowTelcoMode();
    void EnableReceiveLevel();
    void EnableVolume(Level& level, TANDUServeLib::EQuality quality);
    bool HasComm() const;
    void SwitchMeters(bool on);

    shell::MessageBoxPresenter& presenter_;
    LoadingFlag loading_;
    Unit unit_;
    client::TTANDUUnit* unitEvents_;
    client::TTANDUTelcoRx* telcoRx_;
    client::TTANDUTelcoTx* telcoTx_;
    client::TTANDUUsbIn* usbIn_;
    client::TTANDUUsbOut* usbOut_;
    Level headsetRx_;
    Level headsetTx_;
    Level usbRx_;
    Level usbTx_;
    HeadsetConfiguration headsetConf_{presenter_, loading_, unit_};

    controls::ImageToggleButton* btnJackActive_ = nullptr;
    controls::ImageToggleButton* btnHeadsetUSBActive_ = nullptr;
    controls::PageButtonGroup* gbtnSettings_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* pnlHeadset_ = nullptr;
    controls::ImageToggleButton* btnALC_ = nullptr;
    controls::ImageToggleButton* btnNLP_ = nullptr;
    controls::ImageToggleButton* btnTeleLineEchoCancel_ = nullptr;
};

// Shows "Headset USB Settings" for `unit` modally on the page "Levels", unless it is up
// already. A nil unit shows "Unit interface is nil" and opens nothing; a refusal of the
// server while binding is shown and opens nothing.
void ShowHeadsetUSB(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                    shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);

}  // namespace dialogs
