#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "idl/TANDUServeLibProxy.h"
#include "program/client/TTANDUBlock.h"
#include "program/client/TTANDUUnit.h"
#include "program/dialogs/shared/LoadingFlag.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;

namespace controls {
class ImageToggleButton;
class PageButtonGroup;
class TbsMinMaxSlider;
class TbsSpinEdit;
class ValueDisplay;
}  // namespace controls

namespace shell {
class MessageBoxPresenter;
class PictureButton;
}  // namespace shell

namespace dialogs {

class PostGainMeter;

// "Telephone Settings": answering and ringing, the country and hook-flash time, and the
// transmit and receive levels of the unit's telephone line. Most values go to the unit
// as soon as they change; the auto-answer, melody, auto-disconnect, audible connect,
// ringer level, local number, country and flash time go again with "OK". Cancel offers
// to save, or to put back what the dialog found when it opened.
class TfrmTelephoneSettings final : public QDialog {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;
    static constexpr int kHelpContextQ45 = 34;
    static constexpr int kHelpContext = 23;
    static inline const QString kClassName = QStringLiteral("TfrmTelephoneSettings");

    explicit TfrmTelephoneSettings(shell::MessageBoxPresenter& presenter,
                                   QWidget* parent = nullptr);
    ~TfrmTelephoneSettings() override;

    // Binds the unit and its telephone channels, remembers what they hold, switches
    // their meters on and shows every value; throws client::ServerError when the
    // server refuses. A nil unit shows "Unit interface is nil"; false then.
    bool SetUnit(const Unit& unit);

    controls::PageButtonGroup* PageButtons() const { return gbtnSettings_; }
    QStackedWidget* Pages() const { return pgcTelephone_; }
    bool Changed() const { return changed_; }

    // Cancel, Escape and the close box: asks "Save telephone settings?" after changes.
    void reject() override;
    // Switches both meters off at the unit while it has a connection.
    void done(int result) override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // What the dialog found when it opened, put back on "No".
    struct Opening {
        TANDUServeLib::EOnOffToggle autoAnswer = TANDUServeLib::TGL_OFF;
        std::int16_t autoAnswerRings = 2;
        TANDUServeLib::EAutoDiscType autoDisconnect{};
        TANDUServeLib::EOnOffToggle audibleConnect = TANDUServeLib::TGL_OFF;
        float ringerLevel = 0;
        std::int16_t ringerSel = 1;
        TANDUServeLib::EOnOffToggle ringerEnable = TANDUServeLib::TGL_ON;
        TANDUServeLib::EOnOffToggle levelControl = TANDUServeLib::TGL_OFF;
        TANDUServeLib::EOnOffToggle sonvexa = TANDUServeLib::TGL_OFF;
        float transmitGain = 0;
        float receiveGain = 0;
        float dtmfLevel = 0;
        std::int16_t nom = 0;
    };

    QWidget* BuildPreferences();
    QWidget* BuildConfiguration();
    QWidget* BuildLevel();
    void ConnectControls();
    void PageChosen(int index);

    void Remember();
    void SetRanges();
    void LoadControls();
    void ShowAutoAnswer();
    void ShowMelody();
    void ShowAlc();
    void ShowReceiveGain();
    void ShowTransmitGain();
    void ShowDtmfLevel();
    void ShowNom();
    void ShowToggle(controls::ImageToggleButton* button,
                    TANDUServeLib::EOnOffToggle (TfrmTelephoneSettings::*read)() const);
    void EnableReceiveVolume(bool alc);
    void ReceiveChanged(TANDUServeLib::EPropertyOrd ordinal);
    void TransmitChanged(TANDUServeLib::EPropertyOrd ordinal);

    // One value sent at once; `changes` sets Changed. A refusal re-reads with `reread`.
    void Send(bool changes, const std::function<void()>& write,
              const std::function<void()>& reread);
    bool Apply();
    void PutBack();
    void OkClicked();
    bool HasComm() const;
    void SwitchMeters(bool on);

    TANDUServeLib::EOnOffToggle Tec() const;
    TANDUServeLib::EOnOffToggle Tnlp() const;
    TANDUServeLib::EOnOffToggle Sonvexa() const;
    TANDUServeLib::EOnOffToggle AutoDisconnect() const;
    TANDUServeLib::EOnOffToggle AudibleConnect() const;

    shell::MessageBoxPresenter& presenter_;
    LoadingFlag loading_;
    bool changed_ = false;
    bool closed_ = false;
    int unitType_ = 0;
    Opening opening_;
    Unit unit_;
    client::TTANDUUnit* unitEvents_;
    client::TTANDUTelcoRx* telcoRx_;
    client::TTANDUTelcoTx* telcoTx_;

    controls::PageButtonGroup* gbtnSettings_ = nullptr;
    QStackedWidget* pgcTelephone_ = nullptr;

    controls::ImageToggleButton* btnAutoAnswerDisabled_ = nullptr;
    controls::ImageToggleButton* btnAutoAnswer2Rings_ = nullptr;
    controls::ImageToggleButton* btnAutoAnswer4Rings_ = nullptr;
    controls::ImageToggleButton* btnRingerMelodyOff_ = nullptr;
    controls::ImageToggleButton* btnRingerMelody_[3] = {};
    controls::TbsMinMaxSlider* sldRingerLevel_ = nullptr;
    controls::ValueDisplay* dspRingerLevel_ = nullptr;
    controls::ImageToggleButton* btnPlayMelody_ = nullptr;
    QLineEdit* edtPhoneNumber_ = nullptr;
    controls::ImageToggleButton* btnAutoDisconnect_ = nullptr;
    controls::ImageToggleButton* btnAudibleConnect_ = nullptr;

    QComboBox* cbxCountrySetting_ = nullptr;
    controls::TbsSpinEdit* edtFlashSetting_ = nullptr;

    controls::TbsMinMaxSlider* sldTxLevel_ = nullptr;
    controls::ValueDisplay* dspTxLevel_ = nullptr;
    PostGainMeter* mtrTx_ = nullptr;
    QLabel* lblRxVolume_ = nullptr;
    controls::TbsMinMaxSlider* sldRxLevel_ = nullptr;
    controls::ValueDisplay* dspRxLevel_ = nullptr;
    PostGainMeter* mtrRx_ = nullptr;
    controls::ImageToggleButton* btnALC_ = nullptr;
    controls::TbsMinMaxSlider* sldDTMFLevel_ = nullptr;
    controls::ValueDisplay* dspDTMFLevel_ = nullptr;
    controls::ImageToggleButton* btnTEC_ = nullptr;
    controls::ImageToggleButton* btnNLP_ = nullptr;
    controls::ImageToggleButton* btnSonvexa_ = nullptr;
    controls::ImageToggleButton* btnNom_ = nullptr;

    shell::PictureButton* btnOK_ = nullptr;
    shell::PictureButton* btnCancel_ = nullptr;
};

// Shows "Telephone Settings" for `unit` modally, on the page chosen last in this run,
// unless it is up already. A nil unit shows "Unit interface is nil" and opens nothing;
// a refusal of the server while binding is shown and opens nothing.
void ShowTelephoneSettings(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                           shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);

}  // namespace dialogs
