#pragma once

#include <QChar>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "idl/TANDUServeLibProxy.h"
#include "program/client/TTANDUBlock.h"
#include "program/client/TTANDUUnit.h"
#include "program/dialogs/controls/ClockTimer.h"
#include "program/dialogs/telephone/TPhonebook.h"

namespace platform {
class Clock;
}

namespace shell {
class IMovie;
class MessageBoxPresenter;
}  // namespace shell

namespace dialogs {

// What the dialer decides: the keypad's dial string, going on and off hook, dialling and
// redialling through the line object of the control mode (the telephone receive channel,
// or USB input 1 when the box controls the telephone), mute and volume, the unit's phone
// book, and what the keypad movie shows. The movie, the clock and the box presenter are
// injected; the window around it only forwards keys and the movie's commands.
class DialerLogic {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;
    static constexpr int kMaxDialChars = 44;
    static constexpr float kVolumeStep = 2.0F;
    static constexpr std::chrono::milliseconds kDialTimerInterval{5000};
    static inline const QString kCalling = QStringLiteral("Calling");

    DialerLogic(shell::IMovie& movie, shell::MessageBoxPresenter& presenter,
                platform::Clock& clock);
    ~DialerLogic();
    DialerLogic(const DialerLogic&) = delete;
    DialerLogic& operator=(const DialerLogic&) = delete;

    // Binds the dialer to a unit of type 2 or 13 and tells the movie the unit's type.
    // A refusal of the server is shown; false then.
    bool SetUnit(const Unit& unit);

    // One of the movie's own commands.
    void MovieCommand(const QString& command, const QString& args);
    // True for the keys the dialer takes: digits, "*", "#", ",", backspace and Enter.
    static bool IsDialKey(QChar key);
    // Digits, "*", "#" and "," add to the number, backspace takes the last one back,
    // Enter goes on or off hook.
    void FormKeyPress(QChar key);
    // What the dial timer does every five seconds.
    void DialTimer();

    // "btnSwitch": the dialer is to close.
    std::function<void()> OnClose;

    QString DialString() const { return dialString_; }
    int ControlMode() const { return controlMode_; }
    bool OffHook() const { return offHook_; }
    bool Muted() const { return muted_; }
    float VolumeMin() const { return volumeMin_; }
    float VolumeMax() const { return volumeMax_; }
    QStringList PhonebookLines() const { return lines_; }
    // Null before a unit is bound.
    TPhonebook* Phonebook() const { return phonebook_.get(); }

    // The indicator level of a volume: 1 to 100, 0 when the volume is outside the range.
    static int VolumeLevel(float volume, float minimum, float maximum, float step);

  private:
    bool Run(const std::function<void()>& command);
    void Send(const QString& command, const QString& arg1 = QString(),
              const QString& arg2 = QString(), const QString& arg3 = QString());
    void SetLed(int line, const QString& text);

    void Start();
    void SendControlMode();
    void SendPhonebook();
    void ShowVolume();
    void ShowHookState();
    void ShowLastNumber();
    void DataChanged(TANDUServeLib::EPropertyOrd ordinal);
    void UsbInDataChanged(TANDUServeLib::EPropertyOrd ordinal);

    void AddCharacters(const QString& characters);
    void RemoveCharacter();
    void LookUpDialString();
    void OnOff();
    void VolumeStep(float step);
    void ToggleMute();
    void PhonebookCommand(const QString& command, const QString& line);
    void OutputSelected(const QString& code);

    // The line object of the control mode.
    bool LineOffHook() const;
    void SetLineOffHook(bool on);
    void Dial(const QString& number);
    void ReDial();
    QString LastNumber() const;

    shell::IMovie& movie_;
    shell::MessageBoxPresenter& presenter_;
    platform::Clock& clock_;
    Unit unit_;
    int unitType_ = 0;
    std::unique_ptr<TPhonebook> phonebook_;
    client::TTANDUUnit unitEvents_;
    client::TTANDUOutput corvadaOutput_;
    client::TTANDUTelcoRx corvadaTelcoRx_;
    client::TTANDUUsbIn orvantaUsbIn_;
    controls::ClockTimer tmrDial_;

    QString dialString_;
    QStringList lines_;
    bool offHook_ = false;
    bool muted_ = false;
    int controlMode_ = 0;
    float volume_ = 0;
    float volumeMin_ = -14;
    float volumeMax_ = 18;
};

}  // namespace dialogs
