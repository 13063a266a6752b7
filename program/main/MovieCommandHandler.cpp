/*
 * Turns the text commands that a movie sends into settings dialogs, changes of the view or writes
 * to the unit. FSCommand picks the handler by the command's name, and nearly all the work then
 * goes through Run, which hands it to client::runServerCommand together with the presenter. Clicks
 * on buttons and labels count only while the unit is offline or online; the other commands ask
 * only for an open unit. The unit is fetched anew for each command, so none is kept here between
 * calls. Arguments are cut up by fixed character positions, and a number that cannot be read is
 * logged and ends the command.
 */
#include "program/main/MovieCommandHandler.h"

#include <QDebug>
#include <QLoggingCategory>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/dialogs/shared/DialogLauncher.h"
#include "program/main/MainWindowParts.h"
#include "program/shell/ChannelCodes.h"
#include "program/shell/Conversions.h"
#include "program/shell/ErrorLog.h"
#include "program/shell/IMovie.h"

namespace shell {
namespace {

using namespace TANDUServeLib;
using client::check;

constexpr int kQ47 = ID_TANDUQ47;
constexpr int kQ45 = ID_TANDUQ45;
constexpr int kAllGroups = 9;
// The two view modes used here; ToggleDialer swaps between them.
constexpr int kDockedDialer = 3;
constexpr int kUnitView = 2;
// The microphones above 8 are the M4X's, on the dialog's page 9.
constexpr int kLastPodMic = 8;
constexpr int kM4XMicPage = 9;
constexpr int kFirstMicPage = 1;
// The longest channel name.
constexpr int kLabelLength = 16;

// Reads one yes-or-no property, chosen by a pointer to its getter. A refused call leaves through
// check, so the value is used only after a successful read.
bool ReadBool(platform::com::HRESULT (ITANDUUnitObjProxy::*getter)(platform::com::VariantBool*)
                  const,
              const ITANDUUnitObjProxy& unit) {
    platform::com::VariantBool value{};
    check((unit.*getter)(&value));
    return value.isTrue();
}

bool HasComm(const ITANDUUnitObjProxy& unit) {
    platform::com::VariantBool value{};
    check(unit.get_HasComm(&value));
    return value.isTrue();
}

bool UsbBoxPresent(const ITANDUUnitObjProxy& unit) {
    return ReadBool(&ITANDUUnitObjProxy::get_UsbBobPresent, unit);
}

bool M4XPresent(const ITANDUUnitObjProxy& unit) {
    return ReadBool(&ITANDUUnitObjProxy::get_CorvadaM4XPresent, unit);
}

// Accepts the digits 0 to 9 only. An empty text, a sign or a space fails, so a number that passes
// is never negative and LabelNumber can use -1 for failure.
bool IsDecimal(const QString& text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

// The movie's commands are a developer's trace, as the debugger output was: kept off
// the user's terminal unless asked for (QT_LOGGING_RULES="orvanta.movie.debug=true").
Q_LOGGING_CATEGORY(lcMovieTrace, "orvanta.movie", QtInfoMsg)

// The pod of a pod letter: 1 to 3 for A to C, 4 for the box (D), 0 otherwise.
int PodOfLetter(QChar letter) {
    if (letter == u'A') return 1;
    if (letter == u'B') return 2;
    if (letter == u'C') return 3;
    if (letter == u'D') return 4;
    return 0;
}

constexpr int kBoxPod = 4;

}  // namespace

MovieCommandHandler::MovieCommandHandler(Dependencies dependencies)
    : deps_(std::move(dependencies)) {
    // Only the log and the debug output have a default here, and dragDrop may stay empty. The
    // presenter, launcher, parts and the unit's getters are used without a check and must be set.
    if (deps_.log == nullptr) deps_.log = &ErrorLog::instance();
    if (!deps_.debugOutput) {
        deps_.debugOutput = [](const QString& line) { qCDebug(lcMovieTrace).noquote() << line; };
    }
}

// The movie's callback holds a plain pointer to this handler, so the handler must outlive the
// movie's last command.
void MovieCommandHandler::Attach(IMovie& movie) {
    movie.SetCommandHandler(
        [this](const QString& command, const QString& argument) { FSCommand(command, argument); });
}

// The presenter goes along with every command. The callers here ignore the result, so nothing may
// be placed after a Run that depends on its success.
bool MovieCommandHandler::Run(const std::function<void()>& command) {
    return client::runServerCommand(*deps_.presenter, command);
}

void MovieCommandHandler::Debug(const QString& line) {
    deps_.debugOutput(line);
}

// Names are compared exactly, including upper and lower case. HandleMovieButton and
// HandleSelectLabel call Run themselves, after checking the unit's state.
void MovieCommandHandler::FSCommand(const QString& command, const QString& argument) {
    if (command == u"click") {
        HandleMovieButton(argument);
    } else if (command == u"SelectLabel") {
        HandleSelectLabel(argument);
    } else if (command == u"SetLabel") {
        Run([&] { SetLabel(argument); });
    } else if (command == u"Mixer") {
        Run([&] { SetPod(argument); });
    } else if (command == u"SetM4XCheck") {
        // True means the argument is about the M4X, false, in the next branch, that it is about
        // the USB box.
        Run([&] { SetPresence(true, argument); });
    } else if (command == u"SetUSBCheck") {
        Run([&] { SetPresence(false, argument); });
    } else if (command == u"IntroShown") {
        Run([&] { IntroShown(argument); });
    } else if (command == u"OnDragDrop") {
        if (deps_.dragDrop) Run([&] { deps_.dragDrop(argument); });
    } else if (command == u"OnMenuPopup") {
        Debug(QStringLiteral("HandleFlashMenuPopup(%1)").arg(argument));
    }
    // "OnDragOver" and commands the program does not know: nothing.
}

// ---- buttons ----

void MovieCommandHandler::HandleMovieButton(const QString& name) {
    // In any other state a click is dropped without a message, before the server is asked
    // anything.
    const UnitState state = deps_.unitState();
    if (state != UnitState::Offline && state != UnitState::Online) return;
    Run([&] { MovieButton(name); });
}

void MovieCommandHandler::MovieButton(const QString& name) {
    // Unit and type are read once, so the whole command works on the same pair. An unknown button
    // name falls through every branch and does nothing.
    const Unit unit = deps_.unit();
    if (!unit) return;
    const int type = deps_.unitType();
    const DialogLauncher& launch = *deps_.launcher;

    if (name == u"btnMixerConsole") {
        // The same button opens a different dialog for each of the two types, and nothing for any
        // other.
        if (type == kQ47) launch.ShowAudioMixer(unit);
        if (type == kQ45) launch.ShowMatrix(unit);
    } else if (name == u"btnNetwork") {
        launch.ShowNetworkSettings(unit);
    } else if (name == u"btnCameraControls") {
        if (!HasComm(unit)) return;
        EQuality quality = QUALITY_UNKNOWN;
        check(unit.get_Quality(&quality));
        // Camera controls need a link and a quality above QUALITY_PENDING_DOWN; the comparison
        // depends on the order of the EQuality values.
        if (quality > QUALITY_PENDING_DOWN) launch.ShowCameraControls(unit);
    } else if (name == u"btnLoudSpeaker") {
        launch.ShowLoudspeaker(unit);
    } else if (name == u"btnTelephone") {
        // With the box's headset as the telephone the unit's own line has no settings.
        ETelcoMode mode = TELCO_MODE_DAA;
        check(unit.get_TelcoMode(&mode));
        // The box is asked for only when the mode is not TELCO_MODE_DAA; with another mode and the
        // box present, no dialog opens.
        if (mode == TELCO_MODE_DAA || !UsbBoxPresent(unit)) launch.ShowTelephoneSettings(unit);
    } else if (name == u"btnLineInput") {
        launch.ShowInput(unit, 2, QStringLiteral("Line Input"));
    } else if (name == u"btnRecordInput") {
        launch.ShowInput(unit, 1, QStringLiteral("Playback"));
    } else if (name == u"btnLineOutput") {
        launch.ShowOutput(unit, 2, QStringLiteral("Line Output"));
    } else if (name == u"btnRecordOutput") {
        launch.ShowOutput(unit, 1, QStringLiteral("Record"));
    } else if (name == u"btnSwitch" || name == u"btnTabletopController") {
        // This button only docks the dialer; ToggleDialer can also switch back to the unit view.
        deps_.parts->setViewMode(unit, type, kDockedDialer);
    } else if (name == u"btnMics") {
        launch.ShowMicSettings(unit, kFirstMicPage);
    } else if (name == u"btnCorvadaM4XMics") {
        if (M4XPresent(unit)) launch.ShowMicSettings(unit, kM4XMicPage);
    } else if (name == u"btnInputs") {
        launch.ShowInputSettings(unit);
    } else if (name == u"btnOutputs") {
        launch.ShowOutputSettings(unit);
    } else if (name == u"btnTelcos") {
        launch.ShowTelephoneSettings(unit);
    } else if (name == u"btnProcessing") {
        launch.ShowProcessing(unit);
    } else if (name == u"btnPresets") {
        launch.ShowPresets(unit);
    } else if (name == u"btnUSB") {
        if (UsbBoxPresent(unit)) launch.ShowHeadsetUSBBOB(unit);
    } else if (name.startsWith(u"Mixer|") && type == kQ47) {
        PodButton(name, unit);
    }
}

void MovieCommandHandler::PodButton(const QString& name, const Unit& unit) {
    // "Mixer|<pod letter>|<what the pod shows>", exactly as the view names them.
    if (name.size() != 9 || name.at(7) != u'|') return;
    // The length check above makes positions 6 to 8 valid. "Mixer|B|1" gives pod 2 and shown '1'.
    const int pod = PodOfLetter(name.at(6));
    const QChar shown = name.at(8);
    const DialogLauncher& launch = *deps_.launcher;
    if (pod == kBoxPod) {
        if (shown == u'1' && UsbBoxPresent(unit)) launch.ShowHeadsetUSB(unit);
        return;
    }
    // An unknown letter or digit ends here, before the server is asked for the pod's type.
    if (pod == 0 || (shown != u'1' && shown != u'2')) return;
    EPodType type = POD_TYPE_NONE;
    check(unit.get_PodType(static_cast<std::int16_t>(pod), &type));
    // The dialog opens only if the type the unit reports agrees with what the view showed when it
    // was clicked. A shown '2' gets the modal form.
    if (shown == u'1' && type == POD_TYPE_POD) launch.ShowTANDUMicSettings(unit, pod);
    if (shown == u'2' && type == POD_TYPE_BOB) launch.ShowTANDUMicSettingsModal(unit, pod);
}

// ---- labels ----

int MovieCommandHandler::LabelNumber(const QString& command, const QString& argument,
                                     const QString& digits) {
    // The callers cut the digits out with mid, which gives an empty text when the argument is too
    // short; that fails the test and is logged like any other bad number.
    if (IsDecimal(digits)) return digits.toInt();
    // The view only sends numbers here; anything else is logged and left alone.
    deps_.log->addLine(
        QStringLiteral("%1: \"%2\" holds no decimal number.").arg(command, argument));
    return -1;
}

void MovieCommandHandler::HandleSelectLabel(const QString& code) {
    // Settings dialogs open only on a unit that is offline or online.
    const UnitState state = deps_.unitState();
    if (state != UnitState::Offline && state != UnitState::Online) return;
    Run([&] { SelectLabel(code); });
}

void MovieCommandHandler::SelectLabel(const QString& code) {
    const Unit unit = deps_.unit();
    // The number: characters 3 and 4 of "letter|number".
    const int number = LabelNumber(QStringLiteral("SelectLabel"), code, code.mid(2, 2));
    // The number is checked before the unit, so a bad one is logged even when no unit is open.
    // "X|12" gives 12 and "X|5" gives 5, because mid stops at the end of the text.
    if (number < 0 || !unit) return;
    const DialogLauncher& launch = *deps_.launcher;
    switch (ChannelCodeGroup(code)) {
        case GRP_OUTPUT:
            launch.ShowOutputSettings(unit);
            break;
        case GRP_MIC:
            // Microphone 8 opens page 1 and microphone 9 opens page 9. Only this group uses the
            // number, though the other groups need a valid one as well.
            launch.ShowMicSettings(unit, number > kLastPodMic ? kM4XMicPage : kFirstMicPage);
            break;
        case GRP_PROC_BLOCK:
            launch.ShowProcessing(unit);
            break;
        case GRP_LINE_INPUT:
            launch.ShowInputSettings(unit);
            break;
        case GRP_TELCOTX:
        case GRP_TELCORX:
            launch.ShowTelephoneSettings(unit);
            break;
        case GRP_HEADSET_OUT:
        case GRP_HEADSET_IN:
        case GRP_USB_OUT:
        case GRP_USB_IN:
            launch.ShowHeadsetUSBBOB(unit);
            break;
        default:
            break;
    }
}

void MovieCommandHandler::SetLabel(const QString& argument) {
    // "letter|digit|label": the label is characters 5 to 20, a channel name at most.
    const int channel = LabelNumber(QStringLiteral("SetLabel"), argument, argument.mid(2, 1));
    const Unit unit = deps_.unit();
    if (channel < 0 || !unit) return;
    // "X|3|Lobby" names channel 3 "Lobby". Text past 16 characters is cut off, and a missing label
    // writes an empty name.
    const QString label = argument.mid(4, kLabelLength);
    check(unit.put_ChildLookup(ChannelCodeGroup(argument), static_cast<std::int16_t>(channel),
                               label.toStdU16String()));
}

// ---- pods and boxes ----

void MovieCommandHandler::SetPod(const QString& argument) {
    // "letter|digit": the pod type of pods A to C, whether the box (D) is there.
    const Unit unit = deps_.unit();
    // The first character is read next, so an empty argument has to end here.
    if (!unit || argument.isEmpty()) return;
    const int pod = PodOfLetter(argument.at(0));
    // An unknown letter is dropped without a log line; a known letter with a bad digit is logged.
    if (pod == 0) return;
    const int value = LabelNumber(QStringLiteral("Mixer"), argument, argument.mid(2, 1));
    if (value < 0) return;
    if (pod == kBoxPod) {
        // For the box only the digit 1 means present; every other digit means absent.
        check(unit.put_UsbBobPresent(value == 1 ? platform::com::VARIANT_TRUE
                                                : platform::com::VARIANT_FALSE));
    } else {
        check(unit.put_PodType(static_cast<std::int16_t>(pod), static_cast<EPodType>(value)));
    }
    // Sent after the write, so that whoever reads the unit on this notice finds the new value. A
    // refused write skips it.
    check(unit.FireDataChanged(PRP_PODTYPE));
}

void MovieCommandHandler::SetPresence(bool m4x, const QString& text) {
    const Unit unit = deps_.unit();
    if (!unit) return;
    // Any text that IsTrueText does not accept counts as absent.
    const platform::com::VariantBool present =
        IsTrueText(text) ? platform::com::VARIANT_TRUE : platform::com::VARIANT_FALSE;
    if (m4x) {
        check(unit.put_CorvadaM4XPresent(present));
    } else {
        check(unit.put_UsbBobPresent(present));
    }
    // The M4X and the box are announced with the same property as a change of pod type.
    check(unit.FireDataChanged(PRP_PODTYPE));
}

// ---- the view ----

void MovieCommandHandler::IntroShown(const QString& argument) {
    // Traced before the test, so calls with an argument other than "True" show up in the trace
    // too.
    Debug(QStringLiteral("HandleIntroShown(%1)").arg(argument));
    if (argument != u"True") return;
    const Unit unit = deps_.unit();
    if (!unit) return;
    MainWindowParts& parts = *deps_.parts;
    parts.updatePodIcons(unit, deps_.unitType());
    parts.refreshDeviceLabels(unit);
    parts.sendChannelLabels(unit, kAllGroups);
}

void MovieCommandHandler::ToggleDialer() {
    MainWindowParts& parts = *deps_.parts;
    Run([&] {
        // Any mode other than the docked dialer leads to the dialer, not just the unit view. The
        // unit may be null here, which the parts accept as no unit open.
        const int mode = parts.viewMode() == kDockedDialer ? kUnitView : kDockedDialer;
        parts.setViewMode(deps_.unit(), deps_.unitType(), mode);
    });
}

void MovieCommandHandler::DockedDialerDestroyed() {
    const Unit unit = deps_.unit();
    // A unit closing takes its dialer with it; the window then shows no unit.
    if (!unit) return;
    MainWindowParts& parts = *deps_.parts;
    // The view goes back to the unit first, and then its status and the connection label are read
    // again. All three share one Run, so a refusal in one skips those after it.
    Run([&] {
        parts.setViewMode(unit, deps_.unitType(), kUnitView);
        parts.showUnitStatus(unit);
        parts.updateConnectionLabel(unit);
    });
}

}  // namespace shell
