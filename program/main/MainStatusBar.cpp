/*
 * Builds the main window's status bar once, in the constructor, and afterwards only recolours,
 * relabels or moves the widgets made there. All sixteen microphone cells and three pod labels
 * exist from the start; the unit type picks which of two arrangements shows them, and a separate
 * pass colours their LEDs from the server's answers. The telephone LED is shared by the call
 * state, the ring cycle and a timer: a finished ring starts the timer, and its firing falls back
 * to the no-call state. A refused read leaves a method midway, with whatever it has already
 * changed still on show.
 */
#include "program/main/MainStatusBar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>

#include "program/client/ServerError.h"
#include "program/dialogs/controls/LedRectangle.h"

namespace shell {
namespace {

using namespace TANDUServeLib;

// The two unit types with a microphone panel: type 2 shows three pods of three microphones in one
// row, type 13 sixteen microphones in two rows of eight.
constexpr int kUnitTypeQ47 = 2;
constexpr int kUnitTypeQ45 = 13;

// A microphone cell: its caption, then its LED; at the least this large, more when
// the captions' font needs it.
constexpr int kCellHeight = 12;
constexpr int kCellLabelWidth = 15;
constexpr int kLedSize = 10;
constexpr int kPodLabelWidth = 14;
// Two rows of cells with a gap between them and a little room above and below.
constexpr int kPanelMargin = 2;

const QColor kBarColour(107, 130, 153);

QFrame* newPanel(QWidget* parent, const char* name) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return panel;
}

QLabel* newLabel(const QString& text, QWidget* parent, const QString& name = {}) {
    auto* label = new QLabel(text, parent);
    if (!name.isEmpty()) label->setObjectName(name);
    return label;
}

// The cells' captions: a point under the bar's font, never under 8 pixels, so they
// stay readable.
QFont smallFont(const QWidget& bar) {
    QFont font = bar.font();
    // One point in pixels: at 96 dpi this is 1.33, so the pixel branch below takes off one whole
    // pixel and the point branch has a floor of 6 points.
    const double pixelsPerPoint = bar.logicalDpiY() / 72.0;
    // Qt gives a pixel size of -1 for a font that was set in points, so only one of the two sizes
    // can be worked with.
    if (font.pixelSize() > 0) {
        font.setPixelSize(std::max(8, font.pixelSize() - static_cast<int>(pixelsPerPoint)));
    } else {
        font.setPointSizeF(std::max(font.pointSizeF() - 1.0, 8.0 / pixelsPerPoint));
    }
    return font;
}

}  // namespace

// The timer's callback passes an empty unit, which is enough because kind 0 reads nothing from it.
// The order of the addWidget calls below is the order of the parts from left to right.
MainStatusBar::MainStatusBar(QWidget* errorLogButton, QWidget* parent)
    : QStatusBar(parent), tmrRing_([this] { setCallState(Unit(), 0); }) {
    setObjectName(QStringLiteral("StatusBar"));
    setSizeGripEnabled(false);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, kBarColour);
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);
    setAutoFillBackground(true);

    // Adding the button makes the bar its parent, so the bar deletes it from then on.
    if (errorLogButton != nullptr) addWidget(errorLogButton);

    lblLastPreset_ =
        newLabel(QStringLiteral("Last Preset:"), this, QStringLiteral("lblLastPreset"));
    lblLastPreset_->setVisible(false);
    addWidget(lblLastPreset_);

    QFrame* comm = newPanel(this, "pnlComm");
    auto* commRow = new QHBoxLayout(comm);
    commRow->setContentsMargins(2, 2, 6, 2);
    commRow->setSpacing(4);
    commRow->addWidget(newLabel(QStringLiteral(" Communications:"), comm));
    ledComm_ = new controls::LedRectangle(comm);
    ledComm_->setObjectName(QStringLiteral("ledComm"));
    ledComm_->setFixedSize(kLedSize + 2, kLedSize + 2);
    commRow->addWidget(ledComm_);
    lblConnType_ = newLabel(QStringLiteral("(Offline)"), comm, QStringLiteral("lblConnType"));
    commRow->addWidget(lblConnType_);
    addWidget(comm);
    setLed(ledComm_, LedColour::Red, true);

    QFrame* call = newPanel(this, "pnlCallState");
    auto* callRow = new QHBoxLayout(call);
    callRow->setContentsMargins(2, 2, 6, 2);
    callRow->setSpacing(4);
    callRow->addWidget(newLabel(QStringLiteral(" Telephone In Use:"), call));
    ledCallState_ = new controls::LedRectangle(call);
    ledCallState_->setObjectName(QStringLiteral("ledCallState"));
    ledCallState_->setFixedSize(kLedSize + 2, kLedSize + 2);
    callRow->addWidget(ledCallState_);
    addWidget(call);
    // Starts red and out, unlike setCallState with kind 0, which lights it red.
    setLed(ledCallState_, LedColour::Red, false);

    pnlMuteGating_ = newPanel(this, "pnlMuteGating");
    // Fills the panel while it has no unit to show; it stays hidden until layoutMuteGatingPanel
    // gets a type it knows.
    buildMuteGatingPanel();
    addWidget(pnlMuteGating_);
    pnlMuteGating_->setVisible(false);
}

MainStatusBar::~MainStatusBar() = default;

QColor MainStatusBar::ledColour(LedColour colour) {
    switch (colour) {
        case LedColour::Red:
            return QColor(255, 0, 0);
        case LedColour::Yellow:
            return QColor(255, 255, 0);
        case LedColour::Green:
            return QColor(0, 255, 0);
    }
    // Reached only by a value that is none of the three enumerators.
    return QColor(255, 0, 0);
}

void MainStatusBar::setLed(controls::LedRectangle* led, LedColour colour, bool lit) {
    led->SetActiveColor(ledColour(colour));
    led->SetActive(lit);
}

// Microphones count from 1 and the array from 0. A number outside 1 to 16 gives null, here and in
// the two lookups below; the loops in this class use the result unchecked because they stay within
// that range.
QWidget* MainStatusBar::micCell(int n) const {
    return n >= 1 && n <= kMicCount ? cells_[static_cast<std::size_t>(n - 1)].cell : nullptr;
}

QLabel* MainStatusBar::micLabel(int n) const {
    return n >= 1 && n <= kMicCount ? cells_[static_cast<std::size_t>(n - 1)].label : nullptr;
}

controls::LedRectangle* MainStatusBar::micLed(int n) const {
    return n >= 1 && n <= kMicCount ? cells_[static_cast<std::size_t>(n - 1)].led : nullptr;
}

// Measures the captions first, since every later position comes from these sizes, then creates the
// pod labels and cells. The sizes are kept in members because both layouts place the cells again
// later.
void MainStatusBar::buildMuteGatingPanel() {
    const QFont small = smallFont(*this);
    const QFontMetrics smallMetrics(small);
    cellHeight_ = std::max(kCellHeight, smallMetrics.height());
    const int labelWidth =
        std::max(kCellLabelWidth, smallMetrics.horizontalAdvance(QStringLiteral("16")) + 1);
    const int podWidth =
        std::max(kPodLabelWidth, smallMetrics.horizontalAdvance(QStringLiteral("C-")) + 1);
    // Label, one pixel of space, the LED, then two pixels on the right: 15 + 1 + 10 + 2 = 28 at
    // the smallest label width.
    cellWidth_ = labelWidth + 1 + kLedSize + 2;
    podLabelWidth_ = podWidth;
    // Always high enough for two rows, whichever layout is used: 4 + 24 + 3 = 31 pixels with cells
    // 12 high.
    const int panelHeight = 2 * kPanelMargin + 2 * cellHeight_ + kCellGap;
    pnlMuteGating_->setFixedHeight(panelHeight);
    lblMuteGating_ = newLabel(QStringLiteral(" Mic Mute/Gating:"), pnlMuteGating_);
    // The caption keeps the window's font: the cells start after it, wherever that is.
    firstCellX_ = std::max(
        kFirstCellX, lblMuteGating_->fontMetrics().horizontalAdvance(lblMuteGating_->text()) + 3);
    lblMuteGating_->setGeometry(0, 0, firstCellX_ - 1, panelHeight);
    lblMuteGating_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    const char* pods[] = {"A-", "B-", "C-"};
    for (std::size_t pod = 0; pod < podLabels_.size(); ++pod) {
        const QString text = QString::fromLatin1(pods[pod]);
        QLabel* label = newLabel(text, pnlMuteGating_,
                                 QStringLiteral("lblPod") + QChar(u'A' + static_cast<int>(pod)));
        label->setFont(small);
        label->resize(podLabelWidth_, cellHeight_);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        podLabels_[pod] = label;
    }

    for (int n = 1; n <= kMicCount; ++n) {
        MicCell& cell = cells_[static_cast<std::size_t>(n - 1)];
        cell.cell = new QWidget(pnlMuteGating_);
        cell.cell->setObjectName(QStringLiteral("cellMic%1").arg(n));
        cell.cell->setProperty("tag", n);
        cell.cell->resize(cellWidth_, cellHeight_);
        cell.label = newLabel(QString::number(n), cell.cell, QStringLiteral("lblMic%1").arg(n));
        cell.label->setProperty("tag", n);
        cell.label->setFont(small);
        cell.label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        cell.label->setGeometry(0, 0, labelWidth, cellHeight_);
        cell.led = new controls::LedRectangle(cell.cell);
        cell.led->setObjectName(QStringLiteral("ledMic%1").arg(n));
        cell.led->setProperty("tag", n);
        // Centres the LED in the cell's height: one pixel from the top in a cell of 12.
        cell.led->setGeometry(labelWidth + 1, (cellHeight_ - kLedSize) / 2, kLedSize, kLedSize);
        setLed(cell.led, LedColour::Red, false);
    }
    // Gives the new cells their first positions and the panel its width; showing the panel is left
    // to layoutMuteGatingPanel.
    layoutQ45();
}

// One row of three groups, each a pod label followed by its three cells. Cells 10 to 16 are
// hidden, and layoutQ45 must show them again.
void MainStatusBar::layoutQ47() {
    for (int n = 10; n <= kMicCount; ++n) micCell(n)->hide();
    // Centres the single row in a panel made for two: (31 - 12) / 2 gives 9 at the smallest sizes.
    const int top = (pnlMuteGating_->height() - cellHeight_) / 2;
    // x is the left edge of the next item. At the smallest sizes a pod takes 14 + 3 for its label
    // and 3 times 28 + 3 for its cells, 110 in all, so the pods start at 85, 195 and 305.
    int x = firstCellX_;
    for (std::size_t pod = 0; pod < podLabels_.size(); ++pod) {
        podLabels_[pod]->move(x, top);
        podLabels_[pod]->show();
        x += podLabelWidth_ + kCellGap;
        for (int mic = 1; mic <= 3; ++mic) {
            const int n = static_cast<int>(pod) * 3 + mic;
            // Each pod counts its own microphones 1 to 3.
            micLabel(n)->setText(QString::number(mic));
            micCell(n)->move(x, top);
            micCell(n)->show();
            x += cellWidth_ + kCellGap;
        }
    }
    // x is already past the gap after the last cell, so that gap comes off before the margin goes
    // on: 415 - 3 + 2 = 414.
    pnlMuteGating_->setFixedWidth(x - kCellGap + kPanelMargin);
}

// Two rows of eight. Microphone 9 has column 0 and row 1, so it stands directly below microphone
// 1.
void MainStatusBar::layoutQ45() {
    for (QLabel* pod : podLabels_) pod->hide();
    for (int n = 1; n <= kMicCount; ++n) {
        const int column = (n - 1) % 8;
        const int row = (n - 1) / 8;
        // Puts back the running number, which layoutQ47 may have replaced with a number within the
        // pod.
        micLabel(n)->setText(QString::number(n));
        micCell(n)->move(firstCellX_ + column * (cellWidth_ + kCellGap),
                         kPanelMargin + row * (cellHeight_ + kCellGap));
        micCell(n)->show();
    }
    // Eight cells have seven gaps between them: 85 + 224 + 21 + 2 = 332 at the smallest sizes.
    pnlMuteGating_->setFixedWidth(firstCellX_ + 8 * cellWidth_ + 7 * kCellGap + kPanelMargin);
}

void MainStatusBar::setCommLed(LedColour colour) {
    setLed(ledComm_, colour, true);
}

// Each known link returns as soon as its text is set; having no unit and having a unit without a
// link both fall through to the last line.
void MainStatusBar::updateConnectionLabel(const Unit& unit) {
    if (unit) {
        VariantBool comm;
        client::check(unit.get_HasComm(&comm));
        if (comm.isTrue()) {
            EVTConnectionType type = CONN_NONE;
            client::check(unit.get_ConnectionType(&type));
            switch (type) {
                case CONN_TCP:
                    lblConnType_->setText(QStringLiteral("(TCP)"));
                    return;
                case CONN_SERIAL:
                    lblConnType_->setText(QStringLiteral("(RS-232)"));
                    return;
                case CONN_USB:
                    lblConnType_->setText(QStringLiteral("(USB)"));
                    return;
                default:
                    // A link of no known kind: the label stays as it is.
                    return;
            }
        }
    }
    lblConnType_->setText(QStringLiteral("(Offline)"));
}

void MainStatusBar::setCallState(const Unit& unit, int kind) {
    switch (kind) {
        case 0:
            // A countdown left from an earlier ring must end here, and for kind 1 too, or it would
            // later turn the LED of a running call red.
            tmrRing_.stop();
            setLed(ledCallState_, LedColour::Red, true);
            break;
        case 1:
            tmrRing_.stop();
            setLed(ledCallState_, LedColour::Green, true);
            break;
        case 2:
            // Only the colour is set here; readRingCycle decides whether the LED is lit. Without a
            // unit the LED stays as lit as it was and the timer is not touched.
            ledCallState_->SetActiveColor(ledColour(LedColour::Green));
            if (unit) readRingCycle(unit);
            break;
        default:
            break;
    }
}

// The ring is read from the telephone receiver in telco mode, and from the first USB input in any
// other mode. If the server hands back no such object, the cycle stays at RC_STOP and counts as
// ended.
void MainStatusBar::readRingCycle(const Unit& unit) {
    ETCCtrlMode mode = TCCTRLMODE_TELCO;
    client::check(unit.get_TCCtrlMode(&mode));
    ERingCycle cycle = RC_STOP;
    if (mode != TCCTRLMODE_TELCO) {
        ITANDUUsbInProxy usbIn;
        client::check(unit.get_TANDUUsbIn(1, &usbIn));
        if (usbIn) client::check(usbIn.get_RingCycle(&cycle));
    } else {
        ITANDUTelcoRxProxy telcoRx;
        client::check(unit.get_TANDUTelcoRx(&telcoRx));
        if (telcoRx) client::check(telcoRx.get_RingCycle(&cycle));
    }
    if (cycle == RC_BEGIN) {
        // A new ring cancels the wait begun by the previous one, so the LED does not turn red
        // between two rings of the same call.
        tmrRing_.stop();
        ledCallState_->SetActive(true);
    } else {
        // Counted from the end of the last ring cycle.
        tmrRing_.start(kRingInterval);
        ledCallState_->SetActive(false);
    }
}

// The cells are placed again on every call, because both layouts share them and the unit type may
// have changed.
void MainStatusBar::layoutMuteGatingPanel(int unitType) {
    if (unitType == kUnitTypeQ47) {
        layoutQ47();
    } else if (unitType == kUnitTypeQ45) {
        layoutQ45();
    } else {
        pnlMuteGating_->hide();
        return;
    }
    pnlMuteGating_->show();
}

// Only microphones the unit has are read. LEDs above that count keep their last state, which
// resetMicLeds clears.
void MainStatusBar::updateMuteGatingLeds(const Unit& unit, int unitType) {
    if (!unit) return;
    std::int16_t count = 0;
    client::check(unit.get_ChannelCount(GRP_MIC, &count));
    if (unitType == kUnitTypeQ45 && count > 8) {
        // Without the expander the second eight microphones are not there.
        VariantBool expander;
        client::check(unit.get_CorvadaM4XPresent(&expander));
        // For example, a reported count of 16 becomes 8, and the lower row is left alone.
        if (!expander.isTrue()) count = static_cast<std::int16_t>(count - 8);
    }
    // The count is the server's, so it is capped at the 16 cells; beyond them micLed returns null.
    for (int n = 1; n <= std::min<int>(count, kMicCount); ++n) {
        ITANDUMicProxy mic;
        client::check(unit.get_TANDUMic(static_cast<std::int16_t>(n), &mic));
        EOnOffToggle mute = TGL_OFF;
        // A microphone the server gives no object for counts as not muted, and its gate decides
        // the LED.
        if (mic) client::check(mic.get_Mute(&mute));
        if (mute == TGL_ON) {
            setLed(micLed(n), LedColour::Red, true);
            // Mute wins over the gate, so a muted microphone's gate is not even read.
            continue;
        }
        VariantBool open;
        client::check(unit.get_GateStatus(static_cast<std::int16_t>(n), &open));
        if (open.isTrue()) {
            setLed(micLed(n), LedColour::Green, true);
        } else {
            setLed(micLed(n), LedColour::Red, false);
        }
    }
}

void MainStatusBar::resetMicLeds() {
    for (int n = 1; n <= kMicCount; ++n) setLed(micLed(n), LedColour::Red, false);
}

// For any other unit type, for no unit and for a last preset below 1 the name stays empty, and the
// label shows the bare caption. Whether the label is visible is set separately.
void MainStatusBar::updateLastPresetLabel(const Unit& unit, int unitType) {
    QString name;
    if (unit && unitType == kUnitTypeQ45) {
        std::int16_t last = 0;
        client::check(unit.get_LastPreset(&last));
        if (last >= 1) {
            ITANDUPresetProxy preset;
            client::check(unit.get_TANDUPreset(last, &preset));
            platform::UString presetName;
            if (preset) client::check(preset.get_Name(&presetName));
            name = QString::fromStdU16String(presetName);
            // An unnamed preset, or one without an object, goes by its number, such as "Preset 3".
            if (name.isEmpty()) name = QStringLiteral("Preset %1").arg(last);
        }
    }
    // The name is the user's text, never a format.
    lblLastPreset_->setText(QStringLiteral("Last Preset: ") + name);
}

void MainStatusBar::setLastPresetVisible(bool visible) {
    lblLastPreset_->setVisible(visible);
}

}  // namespace shell
