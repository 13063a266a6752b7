/*
 * Shows the channels of a Q45 as tiles and turns clicks on them into commands. The list from
 * targetNames() drives painting, drop lookup and clicks alike, so a code added there takes part in
 * all three. Two flags, m4x_ and usb_, decide which channels count as present. A click on a check
 * box sends the wanted state but leaves the flag alone; the flag changes when runModelCommand()
 * receives the command.
 */
#include "program/shell/Q45SystemView.h"

#include "program/shell/ChannelCodes.h"
#include "program/shell/Conversions.h"
#include "program/shell/MovieCatalog.h"

namespace shell {

using namespace TANDUServeLib;

namespace {

constexpr int kBaseMics = 8;
// SetLabel carries one digit of channel number; labels of later channels are
// edited in their settings.
constexpr int kLastEditedInPlace = 9;

// Each name serves both as the area to hit and as the argument of the "click" command, so the
// spelling must suit both.
const char* const kButtons[] = {
    "btnMixerConsole", "btnNetwork", "btnCameraControls", "btnMics",       "btnCorvadaM4XMics",
    "btnInputs",       "btnOutputs", "btnTelcos",         "btnProcessing", "btnPresets",
    "btnUSB"};

// The channels that come with the USB and headset box; their presence follows usb_.
bool boxChannel(const QString& code) {
    const EGroup group = ChannelCodeGroup(code);
    return group == GRP_USB_OUT || group == GRP_USB_IN || group == GRP_HEADSET_OUT ||
           group == GRP_HEADSET_IN;
}

QString title(const QString& code) {
    const int n = ChannelCodeNumber(code);
    switch (ChannelCodeGroup(code)) {
        case GRP_MIC:
            return QStringLiteral("Mic %1").arg(n);
        case GRP_LINE_INPUT:
            return QStringLiteral("Input %1").arg(n);
        case GRP_OUTPUT:
            return QStringLiteral("Output %1").arg(n);
        case GRP_PROC_BLOCK:
            return QStringLiteral("Processing %1").arg(n);
        case GRP_USB_OUT:
            return QStringLiteral("USB Out");
        case GRP_USB_IN:
            return QStringLiteral("USB In");
        case GRP_HEADSET_OUT:
            return QStringLiteral("Headset Out");
        case GRP_HEADSET_IN:
            return QStringLiteral("Headset In");
        default:
            return QString();
    }
}

}  // namespace

Q45SystemView::Q45SystemView(const QByteArray& drawing, QWidget* parent)
    : SystemMovieView(MovieCatalog::kQ45SystemMovie, drawing, parent) {}

// Gives 16 + 2 + 8 + 3 + 4 = 33 codes. The order matters where areas overlap, as targetAt() and
// clickAt() take the first one hit.
QStringList Q45SystemView::targetNames() {
    QStringList codes;
    for (int n = 1; n <= 16; ++n) codes << QStringLiteral("M%1").arg(n);
    for (int n = 1; n <= 2; ++n) codes << QStringLiteral("L%1").arg(n);
    for (int n = 1; n <= 8; ++n) codes << QStringLiteral("O%1").arg(n);
    for (int n = 1; n <= 3; ++n) codes << QStringLiteral("P%1").arg(n);
    codes << QStringLiteral("D1") << QStringLiteral("W1") << QStringLiteral("H1")
          << QStringLiteral("N1");
    return codes;
}

// Box channels follow usb_ and microphones above 8 follow m4x_: M8 is present on any unit, M9
// needs the M4X. Other channels are always there.
bool Q45SystemView::channelPresent(const QString& code) const {
    if (boxChannel(code)) return usb_;
    if (ChannelCodeGroup(code) == GRP_MIC && ChannelCodeNumber(code) > kBaseMics) return m4x_;
    return true;
}

// Presence is not tested here, so a dimmed channel is still reported as a target. A point outside
// the channel areas gives an empty string.
QString Q45SystemView::targetAt(QPointF point) const {
    for (const QString& code : targetNames()) {
        if (hits(code, point)) return code;
    }
    return QString();
}

void Q45SystemView::clickAt(QPointF point) {
    for (const QString& code : targetNames()) {
        if (!hits(code, point)) continue;
        // An absent channel uses up the click, so nothing that lies beneath it reacts.
        if (!channelPresent(code)) return;
        const QString letter = code.left(1);
        const int n = ChannelCodeNumber(code);
        // A click beside the symbol of M5 edits its label in place, while one on the symbol sends
        // SelectLabel with "M|5". For M12 both places send "M|12", since 12 is above the limit of
        // 9.
        if (n <= kLastEditedInPlace && !symbolOf(area(code)).contains(point)) {
            editLabel(letter, n, code);
        } else {
            sendCommand(QStringLiteral("SelectLabel"), letter + u'|' + QString::number(n));
        }
        return;
    }
    if (hits(QStringLiteral("m4xCheck"), point)) {
        // Sends the opposite of the present state and does not touch m4x_, so the box keeps its
        // look until the command reaches runModelCommand().
        sendCommand(QStringLiteral("SetM4XCheck"),
                    m4x_ ? QStringLiteral("FALSE") : QStringLiteral("TRUE"));
        return;
    }
    if (hits(QStringLiteral("usbCheck"), point)) {
        sendCommand(QStringLiteral("SetUSBCheck"),
                    usb_ ? QStringLiteral("FALSE") : QStringLiteral("TRUE"));
        return;
    }
    // The same condition guards the drawing in paintUnit(), so the button takes no clicks while it
    // is not shown.
    if (dialerVisible() && hits(QStringLiteral("btnSwitch"), point)) {
        sendCommand(QStringLiteral("click"), QStringLiteral("btnSwitch"));
        return;
    }
    for (const char* button : kButtons) {
        const QString name = QString::fromLatin1(button);
        if (hits(name, point)) {
            sendCommand(QStringLiteral("click"), name);
            return;
        }
    }
}

void Q45SystemView::runModelCommand(const QStringList& parts) {
    // value() gives an empty string past the end of the list, so a command without an argument
    // needs no length check.
    const QString command = parts.value(0);
    if (command == u"SetM4XCheck") {
        m4x_ = IsTrueText(parts.value(1));
    } else if (command == u"SetUSBCheck") {
        usb_ = IsTrueText(parts.value(1));
    }
}

void Q45SystemView::paintUnit(QPainter& painter) {
    for (const QString& code : targetNames()) {
        // The last value dims the tile, by the same test that makes clickAt() ignore it.
        paintTile(painter,
                  {code, code, title(code), channelLabel(code), code, channelPresent(code)});
    }
    paintCheck(painter, QStringLiteral("m4xCheck"), QStringLiteral("M4X fitted"), m4x_);
    paintCheck(painter, QStringLiteral("usbCheck"), QStringLiteral("USB / headset box fitted"),
               usb_);
    if (dialerVisible())
        paintButton(painter, QStringLiteral("btnSwitch"), QStringLiteral("Dialer"));
}

}  // namespace shell
