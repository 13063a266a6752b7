/*
 * Turns the state of a unit into text commands for the movie that draws the system view, and
 * switches the window between its four view modes. Unit data is read from the server on each call,
 * and a refusal throws before the remaining commands are sent. Commands to the movie and calls to
 * the host's hooks are skipped when there is no movie or the hook is empty. The mode in force is
 * kept in mode_, which setViewMode changes only once a switch has gone through.
 */
#include "program/main/SystemViewCommands.h"

#include <array>

#include "program/client/ServerError.h"
#include "program/shell/ChannelCodes.h"
#include "program/shell/IMovie.h"
#include "program/shell/MovieCommand.h"

namespace shell {

using namespace TANDUServeLib;
using client::check;

namespace {

// Unit type numbers as they arrive in unitType. Other types get no pod icons or channel labels
// from updatePodIcons, and keep the current help context when the dialer docks.
constexpr int kQ47 = 2;
constexpr int kQ45 = 13;
// The first channel of the microphones an M4X adds.
constexpr int kFirstM4XMic = 9;

// The groups with labels on the view, in the order they are sent.
constexpr std::array<EGroup, 8> kLabelGroups = {GRP_MIC,         GRP_LINE_INPUT, GRP_OUTPUT,
                                                GRP_PROC_BLOCK,  GRP_USB_OUT,    GRP_USB_IN,
                                                GRP_HEADSET_OUT, GRP_HEADSET_IN};

// Groups whose channels exist only while the USB box is present.
bool isBoxGroup(EGroup group) {
    return group == GRP_USB_OUT || group == GRP_USB_IN || group == GRP_HEADSET_OUT ||
           group == GRP_HEADSET_IN;
}

bool hasComm(const SystemViewCommands::Unit& unit) {
    platform::com::VariantBool value{};
    check(unit.get_HasComm(&value));
    return value.isTrue();
}

bool m4xPresent(const SystemViewCommands::Unit& unit) {
    platform::com::VariantBool value{};
    check(unit.get_CorvadaM4XPresent(&value));
    return value.isTrue();
}

bool usbBoxPresent(const SystemViewCommands::Unit& unit) {
    platform::com::VariantBool value{};
    check(unit.get_UsbBobPresent(&value));
    return value.isTrue();
}

}  // namespace

SystemViewCommands::SystemViewCommands(Host host) : host_(std::move(host)) {}

void SystemViewCommands::setViewMode(const Unit& unit, int unitType, int mode) {
    // Asking for the mode in force does nothing, so the movie is not rewound; a new unit does not
    // restart the intro while mode_ is still 2.
    if (mode == mode_) return;
    switch (mode) {
        case 0:
            showMovie(false);
            closeDialer();
            break;
        case 1:
            closeDialer();
            if (movie_ != nullptr) {
                movie_->GotoLabel(QStringLiteral("BlankStart"));
                movie_->Play();
            }
            showMovie(true);
            setHelpContext(1);
            break;
        case 2:
            // Tested before anything is touched, so without a unit the current view and a docked
            // dialer stay as they are.
            if (!unit) return;
            closeDialer();
            if (movie_ != nullptr) {
                movie_->GotoLabel(QStringLiteral("IntroStart"));
                movie_->Play();
            }
            showMovie(true);
            // Sent after the jump to IntroStart and only to a Q47 without communication; hasComm
            // can throw here, which leaves mode_ at its old value although the movie already
            // shows.
            if (unitType == kQ47 && !hasComm(unit)) {
                send(QStringLiteral("DialerVisible"), QStringLiteral("false"));
            }
            setHelpContext(1);
            break;
        case 3:
            // The docked dialer: the hook makes it once the dialer exists.
            if (!unit || !host_.openDockedDialer || !host_.openDockedDialer(unit, unitType)) {
                return;
            }
            // The movie is hidden only once the hook reports success, so a dialer that cannot open
            // leaves the current view visible.
            showMovie(false);
            if (unitType == kQ47) setHelpContext(18);
            if (unitType == kQ45) setHelpContext(31);
            break;
        default:
            return;
    }
    // The early returns above skip this, so a switch that was turned down can be asked for again.
    mode_ = mode;
    if (host_.modeChanged) host_.modeChanged(mode);
}

void SystemViewCommands::sendChannelLabels(const Unit& unit, int group) {
    if (!unit) return;
    for (EGroup labelGroup : kLabelGroups) {
        // A single group sends one command; a group missing from kLabelGroups sends none.
        if (group != kAllGroups && group != static_cast<int>(labelGroup)) continue;
        // Channels the unit lacks today (the M4X's microphones, the box's channels)
        // keep their place with an empty label.
        const bool m4xMics = labelGroup == GRP_MIC && !m4xPresent(unit);
        // The box is asked about only for its own groups, which saves a server call for the
        // others.
        const bool noBox = isBoxGroup(labelGroup) && !usbBoxPresent(unit);
        std::int16_t count = 0;
        check(unit.get_ChannelCount(labelGroup, &count));
        QString command = QStringLiteral("SetLabels|") + GroupToLetter(labelGroup);
        for (std::int16_t n = 1; n <= count; ++n) {
            command += u'|';
            // The separator is already written, so a skipped channel still holds its position.
            // With 12 microphones and no M4X, channels 1 to 8 carry their labels and four bare
            // separators follow; the server is not asked for the skipped labels.
            if (noBox || (m4xMics && n >= kFirstM4XMic)) continue;
            platform::UString label;
            check(unit.get_ChildLookup(labelGroup, n, &label));
            command += QString::fromStdU16String(label);
        }
        write(command);
    }
}

void SystemViewCommands::updatePodIcons(const Unit& unit, int unitType) {
    if (!unit) return;
    if (unitType == kQ47) {
        static constexpr std::array<const char*, 3> kPods = {"A", "B", "C"};
        // Pod numbers start at 1 and become letters for the movie: pod 2 with type value 3 is sent
        // as "Mixer|B|3".
        for (std::int16_t pod = 1; pod <= 3; ++pod) {
            EPodType type{};
            check(unit.get_PodType(pod, &type));
            write(QStringLiteral("Mixer|%1|%2")
                      .arg(QLatin1String(kPods[static_cast<std::size_t>(pod - 1)]))
                      .arg(static_cast<int>(type)));
        }
        // Read once, because both the telephone state and the "Mixer|D" command below depend on
        // it.
        const bool box = usbBoxPresent(unit);
        ETelcoMode telco{};
        check(unit.get_TelcoMode(&telco));
        // With the box's headset the telephone line is not the unit's.
        const bool headsetTelco = box && telco == TELCO_MODE_HEADSET;
        send(QStringLiteral("TelcoEnable"),
             headsetTelco ? QStringLiteral("false") : QStringLiteral("true"));
        write(box ? QStringLiteral("Mixer|D|1") : QStringLiteral("Mixer|D|0"));
    } else if (unitType == kQ45) {
        write(m4xPresent(unit) ? QStringLiteral("SetM4XCheck|TRUE")
                               : QStringLiteral("SetM4XCheck|FALSE"));
        // Labels are sent again along with the check mark, since the M4X decides whether
        // microphones from 9 up have a label or an empty place.
        sendChannelLabels(unit, GRP_MIC);
        write(usbBoxPresent(unit) ? QStringLiteral("SetUSBCheck|TRUE")
                                  : QStringLiteral("SetUSBCheck|FALSE"));
        // The same holds for the box: its presence decides whether these four groups carry labels.
        for (EGroup group : {GRP_USB_OUT, GRP_USB_IN, GRP_HEADSET_OUT, GRP_HEADSET_IN}) {
            sendChannelLabels(unit, group);
        }
    }
    // Sent for every unit type, including those that have no icons above.
    write(hasComm(unit) ? QStringLiteral("Online|True") : QStringLiteral("Online|False"));
}

void SystemViewCommands::showUnitStatus(const Unit& unit) {
    if (!unit) {
        send(QStringLiteral("HideStatus"));
        return;
    }
    QString status = QStringLiteral("Offline");
    EQuality quality{};
    if (hasComm(unit)) {
        check(unit.get_Quality(&quality));
        // Communication alone is not enough: a quality below QUALITY_CURRENT_ERROR still shows
        // "Offline". Quality and name are read only when they are needed.
        if (quality >= QUALITY_CURRENT_ERROR) {
            platform::UString name;
            check(unit.get_Name(&name));
            status = QString::fromStdU16String(name) + QStringLiteral(": Online");
        }
    }
    send(QStringLiteral("ShowStatus"), status, QStringLiteral("true"));
}

void SystemViewCommands::write(const QString& command) {
    // Each command replaces the value of the one variable InCmd, so the text has to be complete
    // when it is written, as the label loop does by building its whole line first.
    if (movie_ != nullptr) movie_->SetVariable(QStringLiteral("InCmd"), command);
}

void SystemViewCommands::send(const QString& command, const QString& arg1, const QString& arg2) {
    if (movie_ != nullptr) SendMovieCommand(*movie_, command, arg1, arg2);
}

void SystemViewCommands::showMovie(bool visible) {
    if (host_.setMovieVisible) host_.setMovieVisible(visible);
}

void SystemViewCommands::closeDialer() {
    if (host_.closeDockedDialer) host_.closeDockedDialer();
}

void SystemViewCommands::setHelpContext(int context) {
    if (host_.setHelpContext) host_.setHelpContext(context);
}

}  // namespace shell
