/*
 * Shows the pods, inputs and outputs of a Q47, sends commands for clicks and keeps track of
 * devices dropped on its targets. Clicks on a pod choice or the box's check leave pods_ and box_
 * unchanged; runModelCommand() sets them when the "Mixer" command arrives, and painting reads
 * them. Device labels travel through the "lbl" variables, which variableChanged() passes on to the
 * stored labels. Whether a device spans both halves of a pair is kept in the variables LI3, LO3,
 * RI3 and RO3, which setDeviceIcon() and setHalf() must keep in step.
 */
#include "program/shell/Q47SystemView.h"

#include <QPainter>

#include "program/shell/ChannelCodes.h"
#include "program/shell/MovieCatalog.h"

namespace shell {

namespace {

// The position of a letter here is its index in pods_, so the order and the count of three must
// match that array.
const QStringList kPods = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};

// A line or record half: its tile, the button its symbol is, its channel and the
// variable that tells whether it carries a device of both halves.
struct Half {
    const char* target;
    const char* button;
    const char* letter;
    // With the letter it forms the channel code: the line input is L2 and the record input L1. The
    // loudspeaker, handled apart from this table, is O3.
    int channel;
    const char* linked;
    const char* title;
    const char* symbol;
};
// Clicking, painting, label lookup and the reset of the link variables all walk this table. The
// "Both" slots have no row, as they have no channel of their own.
constexpr std::array<Half, 4> kHalves = {{
    {"LineInput", "btnLineInput", "L", 2, "LI3", "Line Input", "IN"},
    {"LineOutput", "btnLineOutput", "O", 2, "LO3", "Line Output", "OUT"},
    {"RecordInput", "btnRecordInput", "L", 1, "RI3", "Record Input", "IN"},
    {"RecordOutput", "btnRecordOutput", "O", 1, "RO3", "Record Output", "OUT"},
}};

// Null for a name that is not a single half, such as "LineBoth". The pointer leads into the
// constant table and stays valid for the whole run.
const Half* findHalf(const QString& target) {
    for (const Half& half : kHalves) {
        if (target == QLatin1String(half.target)) return &half;
    }
    return nullptr;
}

QString latin(const char* text) {
    return QString::fromLatin1(text);
}

}  // namespace

Q47SystemView::Q47SystemView(const QByteArray& drawing, QWidget* parent)
    : SystemMovieView(MovieCatalog::kQ47SystemMovie, drawing, parent) {
    // While the base constructor runs, a virtual call cannot reach this class's override, so the
    // four link variables get their "0" here.
    resetIcons();
}

// Six line and record targets and nine microphones, 15 in all. The "Both" names are included, so
// code that wants single targets has to rule them out itself.
QStringList Q47SystemView::targetNames() {
    QStringList names = {QStringLiteral("LineInput"),    QStringLiteral("LineOutput"),
                         QStringLiteral("LineBoth"),     QStringLiteral("RecordInput"),
                         QStringLiteral("RecordOutput"), QStringLiteral("RecordBoth")};
    for (int n = 1; n <= 9; ++n) names << MicTargetName(n);
    return names;
}

int Q47SystemView::podType(const QString& pod) const {
    const qsizetype index = kPods.indexOf(pod);
    // An unknown letter reads like an empty pod position. The check also keeps the index -1 from
    // reaching the array.
    return index < 0 ? 0 : pods_[static_cast<std::size_t>(index)];
}

QString Q47SystemView::targetAt(QPointF point) const {
    for (const QString& target : targetNames()) {
        if (hits(target, point)) return target;
    }
    return QString();
}

// The first area hit takes the click and ends the search, so the order of the blocks decides where
// areas overlap.
void Q47SystemView::clickAt(QPointF point) {
    for (const Half& half : kHalves) {
        const QString target = latin(half.target);
        if (!hits(target, point)) continue;
        // On the symbol the click opens the half's settings; elsewhere on the tile it edits the
        // channel label. For LineOutput that is "btnLineOutput" on the symbol and the label of O2
        // beside it.
        if (symbolOf(area(target)).contains(point)) {
            sendCommand(QStringLiteral("click"), latin(half.button));
        } else {
            editLabel(latin(half.letter), half.channel, target);
        }
        return;
    }
    for (int n = 1; n <= 9; ++n) {
        const QString target = MicTargetName(n);
        if (!hits(target, point)) continue;
        if (symbolOf(area(target)).contains(point)) {
            sendCommand(QStringLiteral("SelectLabel"), QStringLiteral("M|") + QString::number(n));
        } else {
            editLabel(QStringLiteral("M"), n, target);
        }
        return;
    }
    for (std::size_t pod = 0; pod < pods_.size(); ++pod) {
        const QString letter = kPods[static_cast<qsizetype>(pod)];
        // A pod or a box opens its settings; where there is none there is no button.
        if (hits(QStringLiteral("pod") + letter, point)) {
            // A box on pod B sends "Mixer|B|2" as the argument of "click". For other types the
            // click is used up without a command.
            if (pods_[pod] == 1 || pods_[pod] == 2) {
                sendCommand(QStringLiteral("click"),
                            QStringLiteral("Mixer|%1|%2").arg(letter).arg(pods_[pod]));
            }
            return;
        }
        // Picking type 2 for pod B sends the command "Mixer" with "B|2"; pods_ stays as it is
        // until runModelCommand() gets it. The pod's own area is tested first, so a point in both
        // counts as the pod.
        for (int type = 0; type <= 2; ++type) {
            if (hits(QStringLiteral("pod%1%2").arg(letter).arg(type), point)) {
                sendCommand(QStringLiteral("Mixer"), QStringLiteral("%1|%2").arg(letter).arg(type));
                return;
            }
        }
    }
    if (hits(QStringLiteral("btnLoudSpeaker"), point)) {
        if (symbolOf(area(QStringLiteral("btnLoudSpeaker"))).contains(point)) {
            sendCommand(QStringLiteral("click"), QStringLiteral("btnLoudSpeaker"));
        } else {
            editLabel(QStringLiteral("O"), 3, QStringLiteral("btnLoudSpeaker"));
        }
        return;
    }
    if (hits(QStringLiteral("boxD"), point)) {
        // Without the box nothing is sent, but the click still ends here.
        if (box_) sendCommand(QStringLiteral("click"), QStringLiteral("Mixer|D|1"));
        return;
    }
    if (hits(QStringLiteral("boxDCheck"), point)) {
        sendCommand(QStringLiteral("Mixer"), box_ ? QStringLiteral("D|0") : QStringLiteral("D|1"));
        return;
    }
    // Tested together with dialerVisible(), as in paintUnit(), so a button that is not drawn does
    // not react.
    if (dialerVisible() && hits(QStringLiteral("btnTabletopController"), point)) {
        sendCommand(QStringLiteral("click"), QStringLiteral("btnTabletopController"));
        return;
    }
    for (const char* button :
         {"btnMixerConsole", "btnNetwork", "btnCameraControls", "btnTelephone"}) {
        if (hits(latin(button), point)) {
            sendCommand(QStringLiteral("click"), latin(button));
            return;
        }
    }
}

// Takes "Mixer", a letter and a number: B with 2 sets pods_[1] to 2, and D with 1 marks the box as
// present. Other commands and unknown letters change nothing.
void Q47SystemView::runModelCommand(const QStringList& parts) {
    if (parts.value(0) != u"Mixer") return;
    const QString pod = parts.value(1);
    bool read = false;
    const int value = parts.value(2).toInt(&read);
    // toInt() returns 0 for text it cannot read, which would pass for "no pod", so a bad or
    // missing number is dropped here.
    if (!read) return;
    if (pod == u"D") {
        // Any number other than 1 means no box.
        box_ = value == 1;
        return;
    }
    const qsizetype index = kPods.indexOf(pod);
    // The value is stored without a range check. paintPod() draws whatever is 2 or more as a box,
    // while clickAt() opens settings for 1 and 2 only.
    if (index >= 0) pods_[static_cast<std::size_t>(index)] = value;
}

// A label for a "Both" slot is written to its two halves. Those names are handled before the
// targetNames() test, which would accept them too and set a variable such as "lblLineBoth" that
// variableChanged() does not store.
void Q47SystemView::setDeviceLabel(const QString& target, const QString& label) {
    // The variables hold the labels, so "lbl" + target and a label dropped agree.
    if (target == u"LineBoth") {
        SetVariable(QStringLiteral("lblLineInput"), label);
        SetVariable(QStringLiteral("lblLineOutput"), label);
    } else if (target == u"RecordBoth") {
        SetVariable(QStringLiteral("lblRecordInput"), label);
        SetVariable(QStringLiteral("lblRecordOutput"), label);
    } else if (targetNames().contains(target)) {
        SetVariable(QStringLiteral("lbl") + target, label);
    }
}

// An empty tag means the device is taken away. A drop on a "Both" slot gives the two halves the
// same icon and the mark "5"; a drop on one half goes through setHalf(), which breaks such a link.
void Q47SystemView::setDeviceIcon(const QString& target, const QString& tag) {
    if (target == u"LineBoth" || target == u"RecordBoth") {
        const bool line = target == u"LineBoth";
        const QString linked = tag.isEmpty() ? QStringLiteral("0") : QStringLiteral("5");
        storeDeviceIcon(line ? QStringLiteral("LineInput") : QStringLiteral("RecordInput"), tag);
        storeDeviceIcon(line ? QStringLiteral("LineOutput") : QStringLiteral("RecordOutput"), tag);
        SetVariable(line ? QStringLiteral("LI3") : QStringLiteral("RI3"), linked);
        SetVariable(line ? QStringLiteral("LO3") : QStringLiteral("RO3"), linked);
    } else if (target == u"LineInput") {
        setHalf(QStringLiteral("LI3"), QStringLiteral("LO3"), tag);
    } else if (target == u"LineOutput") {
        setHalf(QStringLiteral("LO3"), QStringLiteral("LI3"), tag);
    } else if (target == u"RecordInput") {
        setHalf(QStringLiteral("RI3"), QStringLiteral("RO3"), tag);
    } else if (target == u"RecordOutput") {
        setHalf(QStringLiteral("RO3"), QStringLiteral("RI3"), tag);
    }
    // Stores the icon of single halves and microphones. The "Both" slots are left out because
    // their icons went to the two halves above.
    if (targetNames().contains(target) && !target.endsWith(u"Both")) storeDeviceIcon(target, tag);
}

// Example: with a device on both line halves LI3 and LO3 read "5". A new device on the input makes
// them "1" and "1"; removing the input's device instead makes them "0" and "1". A half that was
// not linked keeps its value when the other one changes.
void Q47SystemView::setHalf(const QString& own, const QString& other, const QString& tag) {
    SetVariable(own, tag.isEmpty() ? QStringLiteral("0") : QStringLiteral("1"));
    // The other half keeps its device, now as its own.
    if (GetVariable(other) == u"5") SetVariable(other, QStringLiteral("1"));
}

// The link variables are cleared along with the icons; a "5" left over would still draw the bar of
// a shared device in paintUnit().
void Q47SystemView::resetIcons() {
    SystemMovieView::resetIcons();
    for (const Half& half : kHalves) SetVariable(latin(half.linked), QStringLiteral("0"));
}

// Microphone labels come under two kinds of name. "lblMic4" has a number after the prefix, which
// MicTargetName() turns into a target; "lblMicB1" does not read as a number, so the part after
// "lbl" is the target itself.
void Q47SystemView::variableChanged(const QString& name) {
    if (name.startsWith(u"lblMic")) {
        bool read = false;
        const int n = name.mid(6).toInt(&read);
        const QString target = read ? MicTargetName(n) : name.mid(3);
        // Filters out names that start like a microphone label but lead to no microphone target.
        if (IsMicTarget(target)) storeDeviceLabel(target, GetVariable(name));
    } else if (name.startsWith(u"lbl") && findHalf(name.mid(3)) != nullptr) {
        storeDeviceLabel(name.mid(3), GetVariable(name));
    }
    // Runs for any variable, not just labels, because paintUnit() also reads LI3 and RI3.
    update();
}

void Q47SystemView::paintPod(QPainter& painter, int pod) const {
    const QString letter = kPods[pod];
    const QRectF place = area(QStringLiteral("pod") + letter);
    // A pod without an area in the drawing is skipped together with its choices.
    if (place.isEmpty()) return;
    const int type = pods_[static_cast<std::size_t>(pod)];
    for (int choice = 0; choice <= 2; ++choice) {
        // The mark sits on the choice equal to the stored type, so a type above 2 leaves the three
        // choices unmarked.
        paintChoice(painter, QStringLiteral("pod%1%2").arg(letter).arg(choice), type == choice);
    }
    const QPointF centre = place.center();
    painter.setPen(QPen(QColor(0x9F, 0xD0, 0xF5), 1.5));
    if (type == 1) {
        // A table pod: a flat disc with its three capsules.
        painter.setBrush(QColor(0x2D, 0x6A, 0xA3));
        // The two factors are radii: in an area of 100 by 50 the disc is 76 wide and 22 high.
        painter.drawEllipse(centre, place.width() * 0.38, place.height() * 0.22);
        painter.setBrush(QColor(0xE6, 0xF1, 0xFB));
        for (int k = -1; k <= 1; ++k) {
            // The capsules sit a fifth of the area's width apart, at -20, 0 and +20 from the
            // centre when it is 100 wide; their radius stays 3 at any size.
            painter.drawEllipse(centre + QPointF(k * place.width() * 0.2, 0), 3, 3);
        }
    } else if (type >= 2) {
        // A microphone box: a case with three sockets.
        painter.setBrush(QColor(0x2D, 0x6A, 0xA3));
        // Here the factors give a corner and a full size, so an area of 100 by 50 holds a case of
        // 76 by 18 around the same centre.
        const QRectF box(centre.x() - place.width() * 0.38, centre.y() - place.height() * 0.18,
                         place.width() * 0.76, place.height() * 0.36);
        painter.drawRoundedRect(box, 3, 3);
        painter.setBrush(QColor(0x0B, 0x1D, 0x33));
        for (int k = -1; k <= 1; ++k) {
            painter.drawEllipse(centre + QPointF(k * box.width() * 0.3, 0), 4, 4);
        }
    } else {
        painter.setPen(QPen(QColor(0x7F, 0xA6, 0xC9), 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        // Both radii come from the width, which keeps the empty place a true circle whatever the
        // height of the area.
        painter.drawEllipse(centre, place.width() * 0.3, place.width() * 0.3);
    }
}

void Q47SystemView::paintUnit(QPainter& painter) {
    for (int pod = 0; pod < 3; ++pod) {
        // The pod goes first so that its microphone tiles lie on top where they overlap.
        paintPod(painter, pod);
        for (int index = 1; index <= 3; ++index) {
            // Turns the place on the pod, 1 to 3, into the unit's microphone number. The tile
            // shows the place as its symbol, while its target and channel label come from the
            // number.
            const int n = PodMicNumber(kPods[pod], index);
            paintTile(painter, {MicTargetName(n), QString::number(index), MicChannelName(n),
                                channelLabel(QStringLiteral("M") + QString::number(n)),
                                MicTargetName(n), pods_[static_cast<std::size_t>(pod)] != 0});
        }
    }
    for (const Half& half : kHalves) {
        paintTile(painter, {latin(half.target), latin(half.symbol), latin(half.title),
                            channelLabel(latin(half.letter) + QString::number(half.channel)),
                            latin(half.target), true});
    }
    // A device on both halves shows in its slot too.
    for (const char* both : {"LineBoth", "RecordBoth"}) {
        const bool line = QLatin1String(both) == QLatin1String("LineBoth");
        const QRectF slot = area(latin(both));
        // Testing the input half is enough, since setDeviceIcon() sets the "5" on both halves and
        // setHalf() ends it on both.
        if (slot.isEmpty() ||
            GetVariable(line ? QStringLiteral("LI3") : QStringLiteral("RI3")) != u"5") {
            continue;
        }
        painter.setPen(QPen(QColor(0xF0, 0xB4, 0x29), 3));
        // An upright bar through the middle of the slot, 8 short of each end: 24 long in a slot 40
        // high.
        painter.drawLine(QPointF(slot.center().x(), slot.top() + 8),
                         QPointF(slot.center().x(), slot.bottom() - 8));
    }
    // The empty fifth value, which holds the drop target in the tiles above, goes with the
    // loudspeaker, telephone and box being absent from targetNames().
    paintTile(painter,
              {QStringLiteral("btnLoudSpeaker"), QStringLiteral("SPK"),
               QStringLiteral("Loudspeaker"), channelLabel(QStringLiteral("O3")), QString(), true});
    paintTile(painter, {QStringLiteral("btnTelephone"), QStringLiteral("TEL"),
                        QStringLiteral("Telephone"), QString(), QString(), telcoEnabled()});
    paintTile(painter, {QStringLiteral("boxD"), QStringLiteral("USB"),
                        QStringLiteral("USB / Headset Box"), QString(), QString(), box_});
    paintCheck(painter, QStringLiteral("boxDCheck"), QStringLiteral("USB / headset box fitted"),
               box_);
    if (dialerVisible()) {
        paintButton(painter, QStringLiteral("btnTabletopController"),
                    QStringLiteral("Tabletop Controller"));
    }
}

}  // namespace shell
