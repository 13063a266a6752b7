/*
 * Runs a telephone keypad that is drawn by a movie: commands from the movie and key presses become
 * calls on the unit, and changes reported by the unit become variables set on the movie. SetUnit
 * must come first, since most handlers do nothing without a unit; Start then fills the display
 * once the movie's intro ends. Hook state, dialling and last number go to either the telephone
 * channel or the USB input, chosen by controlMode_. Server calls are wrapped in check, whose
 * errors end the surrounding Run, so the order of steps inside a Run decides what a failure leaves
 * behind.
 */
#include "program/dialogs/telephone/DialerLogic.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <cmath>

#include "platform/clock/Clock.h"
#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/dialogs/shared/UnitTypes.h"
#include "program/shell/ChannelCodes.h"
#include "program/shell/Conversions.h"
#include "program/shell/IMovie.h"
#include "program/shell/MovieCommand.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;
using shell::BoolToOnOff;
using shell::OnOffToBool;

namespace {

constexpr std::int16_t kLoudspeakerOutput = 3;
constexpr std::int16_t kUsbInput = 1;

bool Is(const QString& text, const char* name) {
    return text.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

QString OnOffText(bool on) {
    return on ? QStringLiteral("ON") : QStringLiteral("OFF");
}

// The date in the locale's short form and the time in its long form, without the zone
// a long time may carry: what fits the keypad's display line.
QString DateAndTime(const QDateTime& at) {
    // Removing "t", the zone in a Qt time format, can leave a space at the end of the pattern,
    // which trimmed() takes off below.
    const QLocale locale;
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove(u't');
    return locale.toString(at.date(), QLocale::ShortFormat) + u' ' +
           locale.toString(at.time(), timeFormat.trimmed());
}

// "hh:nn:ss" of a call's duration.
QString CallTime(std::int32_t seconds) {
    // A negative duration shows as 00:00:00. Otherwise 3725 seconds gives 1 hour, 3725 / 60 % 60 =
    // 2 minutes and 5 seconds, shown as 01:02:05.
    seconds = std::max<std::int32_t>(seconds, 0);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

DialerLogic::DialerLogic(shell::IMovie& movie, shell::MessageBoxPresenter& presenter,
                         platform::Clock& clock)
    : movie_(movie), presenter_(presenter), clock_(clock), tmrDial_([this] { DialTimer(); }) {
    // The handlers are connected here, before anything is bound, so DataChanged has to check for a
    // unit itself. Each connection uses the sending wrapper as its context and therefore ends with
    // that wrapper.
    QObject::connect(&unitEvents_, &client::TTANDUUnit::DataChanged, &unitEvents_,
                     [this](EPropertyOrd ordinal) { DataChanged(ordinal); });
    QObject::connect(&corvadaOutput_, &client::TTANDUBlock::DataChanged, &corvadaOutput_,
                     [this](EPropertyOrd ordinal) { DataChanged(ordinal); });
    QObject::connect(&corvadaTelcoRx_, &client::TTANDUBlock::DataChanged, &corvadaTelcoRx_,
                     [this](EPropertyOrd ordinal) { DataChanged(ordinal); });
    // The USB input has a handler of its own that reacts to hook and number changes only, so its
    // other events do not reload the phone book or redraw the volume.
    QObject::connect(&orvantaUsbIn_, &client::TTANDUBlock::DataChanged, &orvantaUsbIn_,
                     [this](EPropertyOrd ordinal) { UsbInDataChanged(ordinal); });
    tmrDial_.start(kDialTimerInterval);
}

DialerLogic::~DialerLogic() = default;

// PhonebookCommand relies on the result: false means the command did not complete, and the values
// it was to fetch must not be used.
bool DialerLogic::Run(const std::function<void()>& command) {
    return client::runServerCommand(presenter_, command);
}

// The movie gets one string with three bars whatever the number of arguments, for example
// "SetMute|ON||" when the last two are empty.
void DialerLogic::Send(const QString& command, const QString& arg1, const QString& arg2,
                       const QString& arg3) {
    // Joined, never formatted: a phone-book line may hold any text.
    movie_.SetVariable(QStringLiteral("InCmd"), command + u'|' + arg1 + u'|' + arg2 + u'|' + arg3);
}

void DialerLogic::SetLed(int line, const QString& text) {
    movie_.SetVariable(QStringLiteral("LEDText%1").arg(line), text);
}

// Binds the wrappers in the order later code depends on: the unit and its type first, then the
// phone book, then the line objects. For a type other than Q47 or Q45 it stops after the unit and
// phone book, which leaves the telephone channel and volume limits untouched.
bool DialerLogic::SetUnit(const Unit& unit) {
    return Run([&] {
        unit_ = unit;
        eObjectType type{};
        check(unit_.get_TypeID(&type));
        unitType_ = static_cast<int>(type);
        // A new unit gets a new phone book object; replacing the old one also ends its event
        // connection, so the connection is made again here.
        phonebook_ = std::make_unique<TPhonebook>(unit_);
        QObject::connect(&phonebook_->Events(), &client::TTANDUBlock::DataChanged,
                         &phonebook_->Events(),
                         [this](EPropertyOrd ordinal) { DataChanged(ordinal); });
        unitEvents_.bind(unit_);
        if (unitType_ != kUnitQ47 && unitType_ != kUnitQ45) return;
        shell::SendMovieCommand(
            movie_, QStringLiteral("DeviceType"),
            unitType_ == kUnitQ47 ? QStringLiteral("ZAVIDORO7D") : QStringLiteral("RIRIDIZU9V"));
        if (unitType_ == kUnitQ47) {
            ITANDUOutputProxy output;
            check(unit_.get_TANDUOutput(kLoudspeakerOutput, &output));
            corvadaOutput_.bind(output);
        }
        ITANDUTelcoRxProxy receive;
        check(unit_.get_TANDUTelcoRx(&receive));
        corvadaTelcoRx_.bind(receive);
        // Without a USB input the telephone channel is the only line.
        try {
            // This inner try keeps a server error about USB from ending the whole Run; without it
            // the volume limits below would not be set.
            ITANDUUsbInProxy usbIn;
            check(unit_.get_TANDUUsbIn(kUsbInput, &usbIn));
            if (usbIn) orvantaUsbIn_.bind(usbIn);
        } catch (const client::ServerError&) {
            orvantaUsbIn_.unbind();
        }
        // These limits serve both the meter scale in ShowVolume and the clamp in VolumeStep, so
        // the two agree on the range for the unit type.
        volumeMin_ = unitType_ == kUnitQ47 ? -14 : -65;
        volumeMax_ = unitType_ == kUnitQ47 ? 18 : 20;
    });
}

// ---- the movie's commands and the keys ----

void DialerLogic::MovieCommand(const QString& command, const QString& args) {
    // Player commands are answered before the unit check and always end here, so they never reach
    // the phone book lookup.
    if (Is(command, "player")) {
        if (Is(args, "endintro") && unit_) Start();
        return;
    }
    if (!unit_) return;
    if (Is(command, "cmbOutputSel")) {
        OutputSelected(args);
        return;
    }
    // Any other command name is treated as a phone book action whose argument is the text of a
    // line; a text that is not in the list is ignored there.
    if (!Is(command, "click")) {
        PhonebookCommand(command, args);
        return;
    }
    static const char* const kKeys[][2] = {{"btn1", "1"}, {"btn2", "2"},    {"btn3", "3"},
                                           {"btn4", "4"}, {"btn5", "5"},    {"btn6", "6"},
                                           {"btn7", "7"}, {"btn8", "8"},    {"btn9", "9"},
                                           {"btn0", "0"}, {"btnStar", "*"}, {"btnPound", "#"}};
    for (const auto& key : kKeys) {
        if (Is(args, key[0])) {
            AddCharacters(QString::fromLatin1(key[1]));
            return;
        }
    }
    if (Is(args, "btnOnOff")) {
        OnOff();
    } else if (Is(args, "btnMute")) {
        ToggleMute();
    } else if (Is(args, "btnVolUp")) {
        VolumeStep(kVolumeStep);
    } else if (Is(args, "btnVolDown")) {
        VolumeStep(-kVolumeStep);
    } else if (Is(args, "btnRedial")) {
        // Digits typed but not dialled are dropped, so the next press of btnOnOff does not dial
        // them.
        dialString_.clear();
        Run([&] { ReDial(); });
    } else if (Is(args, "btnFlashHook")) {
        // The hook flash goes to the telephone channel in either control mode.
        Run([&] { check(corvadaTelcoRx_.object().HookFlash()); });
    } else if (Is(args, "btnSwitch")) {
        if (OnClose) OnClose();
    } else if (Is(args, "btnClear")) {
        RemoveCharacter();
    } else if (Is(args, "btnControlMode")) {
        // No USB control without the unit's USB input.
        controlMode_ = controlMode_ == 0 && orvantaUsbIn_.isBound() ? 1 : 0;
        dialString_.clear();
    } else {
        PhonebookCommand(command, args);
    }
}

// Must accept the same keys that FormKeyPress acts on: digits, star, pound, comma, backspace and
// the two line-end characters.
bool DialerLogic::IsDialKey(QChar key) {
    return key.isDigit() || key == u'*' || key == u'#' || key == u',' || key == u'\b' ||
           key == u'\r' || key == u'\n';
}

void DialerLogic::FormKeyPress(QChar key) {
    if (!unit_) return;
    if (key == u'\b') {
        RemoveCharacter();
    } else if (key == u'\r' || key == u'\n') {
        OnOff();
    } else if (key.isDigit() || key == u'*' || key == u'#' || key == u',') {
        AddCharacters(QString(key));
    }
}

// While the line is on hook the first display line shows the clock, but only with no digits typed,
// or each tick would overwrite them. Off hook, the same line shows the call time.
void DialerLogic::DialTimer() {
    if (!offHook_) {
        if (dialString_.isEmpty()) {
            const auto wall = clock_.wallNow().time_since_epoch();
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wall).count();
            SetLed(1, DateAndTime(QDateTime::fromMSecsSinceEpoch(ms)));
        }
        SetLed(3, QString());
        return;
    }
    // With no telephone channel bound there is no duration to ask for, so the tick passes without
    // a server call.
    if (!corvadaTelcoRx_.isBound()) return;
    Run([&] {
        std::int32_t seconds = 0;
        check(corvadaTelcoRx_.object().get_CallDuration(&seconds));
        SetLed(1, QStringLiteral("Call Time ") + CallTime(seconds));
    });
}

// ---- what the movie shows ----

void DialerLogic::Start() {
    // Hook and mute are read into offHook_ and muted_ before anything is sent, because key
    // handling and the messages below depend on them. A failed read here ends Start with the
    // remaining items unsent.
    Run([&] {
        offHook_ = LineOffHook();
        EOnOffToggle mute = TGL_OFF;
        check(unit_.get_Mute(&mute));
        muted_ = mute == TGL_ON;
        // A volume the unit cannot give leaves the rest to show.
        Run([&] { ShowVolume(); });
        SetLed(1, QString());
        // Only the "on" states are sent at the start; the later change handlers send both ON and
        // OFF.
        if (offHook_) Send(QStringLiteral("SetOnOff"), OnOffText(true));
        if (muted_) Send(QStringLiteral("SetMute"), OnOffText(true));
        SendControlMode();
        SendPhonebook();
        platform::com::VariantBool comm{};
        check(unit_.get_HasComm(&comm));
        QString status = QStringLiteral("Offline");
        if (comm.isTrue()) {
            platform::UString name;
            check(unit_.get_Name(&name));
            status = QString::fromStdU16String(name) + QStringLiteral(": Online");
        }
        Send(QStringLiteral("ShowStatus"), status, QStringLiteral("true"));
        // Only a Q45 gets the output selector, preset to the group letter joined with the channel
        // number. The movie's choice comes back through cmbOutputSel to OutputSelected.
        if (unitType_ == kUnitQ45) {
            std::int16_t channel = 0;
            EGroup group{};
            check(unit_.get_VolumeChannel(&channel));
            check(unit_.get_VolumeGroup(&group));
            movie_.SetVariable(QStringLiteral("InCmd"), QStringLiteral("ShowOutputSel|true|") +
                                                            shell::GroupToLetter(group) +
                                                            QString::number(channel));
        } else {
            movie_.SetVariable(QStringLiteral("InCmd"), QStringLiteral("ShowOutputSel|false|"));
        }
    });
}

void DialerLogic::SendControlMode() {
    platform::com::VariantBool box{};
    check(unit_.get_UsbBobPresent(&box));
    QString mode = QStringLiteral("-1");
    if (box.isTrue()) {
        mode = QString::number(controlMode_);
    } else {
        // Without the box the mode falls back to 0, so that the line functions use the telephone
        // channel, and the movie is told -1 instead of a mode.
        controlMode_ = 0;
    }
    shell::SendMovieCommand(movie_, QStringLiteral("SetControlMode"), mode);
}

// Rebuilds the movie's list and lines_ together. The index in lines_ plus one is the phone book
// entry, which PhonebookCommand uses to turn a clicked text back into an entry. Reading the
// entries moves the phone book's selection.
void DialerLogic::SendPhonebook() {
    Send(QStringLiteral("ClearPhoneBook"));
    lines_.clear();
    const int count = phonebook_->Count();
    for (int entry = 1; entry <= count; ++entry) {
        phonebook_->Select(entry);
        const QString line = phonebook_->CurrentName() + u' ' + phonebook_->CurrentNumber();
        Send(QStringLiteral("AddPhoneBook"), line);
        lines_ << line;
    }
}

// Turns a volume into a meter level from 1 to 100, or 0 when it is out of range or the step is not
// positive. With limits -14 and 18 and a step of 1 there are 32 buckets; volume 2 falls in bucket
// 16, and 16 * 100 / 32 gives 50.
int DialerLogic::VolumeLevel(float volume, float minimum, float maximum, float step) {
    if (volume < minimum || volume > maximum || step <= 0) return 0;
    const double buckets = (static_cast<double>(maximum) - minimum) / step;
    for (int bucket = 0; minimum + bucket * step <= maximum; ++bucket) {
        const float start = minimum + static_cast<float>(bucket) * step;
        if (start <= volume && volume < start + step) {
            const auto level = static_cast<int>(std::lround(bucket * 100.0 / buckets));
            // The lowest bucket would round to 0, which callers read as "no level", so it is
            // raised to 1.
            return level == 0 ? 1 : level;
        }
    }
    return 1;
}

void DialerLogic::ShowVolume() {
    check(unit_.get_Volume(&volume_));
    const int level = VolumeLevel(volume_, volumeMin_, volumeMax_, kVolumeStep);
    // Level 0 means the volume lies outside the limits; the meter then keeps its last level.
    if (level > 0) Send(QStringLiteral("SetMeter"), QString::number(level));
}

// The state read back from the line replaces the value that SetLineOffHook assumed when it sent
// the request.
void DialerLogic::ShowHookState() {
    offHook_ = LineOffHook();
    Send(QStringLiteral("SetOnOff"), OnOffText(offHook_));
}

void DialerLogic::ShowLastNumber() {
    // Cleared before the read, so a read that fails leaves the line blank and not showing an
    // earlier number.
    SetLed(3, QString());
    SetLed(3, LastNumber());
}

void DialerLogic::DataChanged(EPropertyOrd ordinal) {
    // Events can come from the unit, the output, the telephone channel or the phone book, and the
    // cases below use both unit_ and phonebook_.
    if (!unit_ || !phonebook_) return;
    Run([&] {
        switch (ordinal) {
            case PRP_ALL:
            case PRP_PHONEBOOK:
                SendPhonebook();
                break;
            case PRP_VOLUME:
                ShowVolume();
                break;
            case PRP_MUTE: {
                EOnOffToggle mute = TGL_OFF;
                check(unit_.get_Mute(&mute));
                muted_ = mute == TGL_ON;
                Send(QStringLiteral("SetMute"), OnOffText(muted_));
                break;
            }
            case PRP_TELCOENABLE:
                ShowHookState();
                break;
            case PRP_REDIAL:
            case PRP_DIAL:
                ShowLastNumber();
                break;
            case PRP_TCCTRLMODE:
                SendControlMode();
                break;
            default:
                break;
        }
    });
}

void DialerLogic::UsbInDataChanged(EPropertyOrd ordinal) {
    if (!unit_) return;
    Run([&] {
        if (ordinal == PRP_TELCOENABLE) ShowHookState();
        if (ordinal == PRP_REDIAL || ordinal == PRP_DIAL) ShowLastNumber();
    });
}

// ---- what the user does ----

void DialerLogic::AddCharacters(const QString& characters) {
    Run([&] {
        if (offHook_) {
            SetLed(2, QString());
            SetLineOffHook(true);
            Dial(characters);
            return;
        }
        // An addition that would pass the limit is dropped whole, not cut short, so a phone book
        // number is never stored in part.
        if (dialString_.size() + characters.size() <= kMaxDialChars) dialString_ += characters;
        SetLed(1, dialString_);
        LookUpDialString();
    });
}

void DialerLogic::RemoveCharacter() {
    Run([&] {
        if (!dialString_.isEmpty()) {
            dialString_.chop(1);
            SetLed(1, dialString_);
        }
        LookUpDialString();
    });
}

void DialerLogic::LookUpDialString() {
    // FindByNumber gives an entry counted from 1; a result of 0 or less means no match and clears
    // the second display line.
    const int entry = phonebook_->FindByNumber(dialString_);
    if (entry > 0)
        phonebook_->Select(entry);
    else
        SetLed(2, QString());
}

// One button, three meanings, tested in this order: waiting digits are dialled, a line already off
// hook is hung up, and otherwise the line is taken off hook with nothing dialled.
void DialerLogic::OnOff() {
    Run([&] {
        if (!dialString_.isEmpty()) {
            // The line must be off hook before the number is sent. dialString_ is cleared only
            // after both calls succeed, so after an error the digits are still there for another
            // press.
            SetLineOffHook(true);
            Dial(dialString_);
            dialString_.clear();
            SetLed(1, kCalling);
        } else if (offHook_) {
            SetLineOffHook(false);
            SetLed(1, dialString_);
            SetLed(2, QString());
            SetLed(3, QString());
        } else {
            SetLineOffHook(true);
        }
        check(unit_.FireDataChanged(PRP_TELCOENABLE));
    });
}

void DialerLogic::VolumeStep(float step) {
    Run([&] {
        float volume = 0;
        // Reads the unit's present volume and not volume_, so a change not yet shown here is not
        // undone. A Q47 at 18 stays at 18 when stepped up.
        check(unit_.get_Volume(&volume));
        volume = std::clamp(volume + step, volumeMin_, volumeMax_);
        check(unit_.put_Volume(volume));
        // The meter is not redrawn here; that is left to the PRP_VOLUME case of DataChanged.
        check(unit_.FireDataChanged(PRP_VOLUME));
    });
}

void DialerLogic::ToggleMute() {
    Run([&] {
        EOnOffToggle mute = TGL_OFF;
        // The new state is the opposite of what the unit reports now, not of muted_, which may lag
        // behind it.
        check(unit_.get_Mute(&mute));
        check(unit_.put_Mute(mute == TGL_ON ? TGL_OFF : TGL_ON));
        check(unit_.FireDataChanged(PRP_MUTE));
    });
}

void DialerLogic::PhonebookCommand(const QString& command, const QString& line) {
    // Finds the first line with this text, so two entries with the same name and number resolve to
    // the earlier one.
    const auto at = lines_.indexOf(line);
    if (at < 0) return;
    // Taken before anything is dialled, because AddCharacters and OnOff both act on offHook_ and
    // OnOff changes it.
    const bool onHook = !offHook_;
    const bool call = Is(command, "PhoneBookCall");
    dialString_.clear();
    QString number;
    if (!Run([&] {
            // lines_ counts from 0 and the phone book from 1: the line at index 2 is entry 3.
            phonebook_->Select(static_cast<int>(at) + 1);
            number = phonebook_->CurrentNumber();
        }))
        return;
    // On hook, the number goes into dialString_, and a call command then has OnOff dial it. Off
    // hook, a plain selection is dialled straight into the running call, while a call command
    // sends nothing.
    if (!call || onHook) {
        SetLed(2, QString());
        AddCharacters(number);
    }
    if (call && onHook) OnOff();
}

void DialerLogic::OutputSelected(const QString& code) {
    Run([&] {
        check(unit_.PutVolumeChannelGroup(static_cast<std::int16_t>(shell::ChannelCodeNumber(code)),
                                          shell::ChannelCodeGroup(code)));
        // The volume now belongs to another channel, so the meter is read afresh.
        ShowVolume();
    });
}

// ---- the line object ----

bool DialerLogic::LineOffHook() const {
    EOnOffToggle enabled = TGL_OFF;
    if (controlMode_ == 1)
        check(orvantaUsbIn_.object().get_TelcoEnable(&enabled));
    else
        check(corvadaTelcoRx_.object().get_TelcoEnable(&enabled));
    return OnOffToBool(enabled);
}

// offHook_ changes only after the server call has passed check, so a refused request leaves the
// old state in place.
void DialerLogic::SetLineOffHook(bool on) {
    if (controlMode_ == 1)
        check(orvantaUsbIn_.object().put_TelcoEnable(BoolToOnOff(on)));
    else
        check(corvadaTelcoRx_.object().put_TelcoEnable(BoolToOnOff(on)));
    // Keys pressed before the unit's answer arrives belong to this call.
    offHook_ = on;
}

// The USB input dials through a method, while the telephone channel dials when its Dial property
// is written.
void DialerLogic::Dial(const QString& number) {
    const std::u16string text = number.toStdU16String();
    if (controlMode_ == 1)
        check(orvantaUsbIn_.object().Dial(text));
    else
        check(corvadaTelcoRx_.object().put_Dial(text));
}

void DialerLogic::ReDial() {
    if (controlMode_ == 1)
        check(orvantaUsbIn_.object().ReDial());
    else
        check(corvadaTelcoRx_.object().ReDial());
}

QString DialerLogic::LastNumber() const {
    platform::UString number;
    if (controlMode_ == 1)
        check(orvantaUsbIn_.object().get_LastNumber(&number));
    else
        check(corvadaTelcoRx_.object().get_LastNumber(&number));
    return QString::fromStdU16String(number);
}

}  // namespace dialogs
