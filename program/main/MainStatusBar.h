#pragma once

#include <QColor>
#include <QStatusBar>
#include <array>

#include "idl/TANDUServeLibProxy.h"
#include "program/dialogs/controls/ClockTimer.h"
#include "program/main/MainWindowParts.h"

class QFrame;
class QLabel;

namespace controls {
class LedRectangle;
}

namespace shell {

// The main window's status bar: from the left the window's error-log button, the
// "Last Preset:" label, the communication LED with the connection kind, the telephone
// LED and the microphones' mute and gate LEDs. It keeps no unit: every call that
// reads one gets it as an argument (a null proxy when none is open). A refusal of the
// server while reading throws client::ServerError; the window's handlers show it.
class MainStatusBar final : public QStatusBar {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;

    static constexpr int kMicCount = 16;
    // Where the microphone cells start in their panel at the least (further right when
    // the panel's caption needs it), the gap between them, and how
    // long the telephone LED waits after the last ring cycle before it turns red.
    static constexpr int kFirstCellX = 85;
    static constexpr int kCellGap = 3;
    static constexpr std::chrono::milliseconds kRingInterval{5000};

    // `errorLogButton` (the window's, may be null) goes to the left end.
    explicit MainStatusBar(QWidget* errorLogButton = nullptr, QWidget* parent = nullptr);
    ~MainStatusBar() override;

    static QColor ledColour(LedColour colour);

    // The communication LED: lit in `colour`.
    void setCommLed(LedColour colour);
    // "(Offline)" without a unit or its link, else the kind of link it has.
    void updateConnectionLabel(const Unit& unit);
    // The telephone LED: 0 no call (red), 1 a call (green), 2 a ring was reported
    // (green, lit while the ring cycle runs; red again 5 s after it ended).
    void setCallState(const Unit& unit, int kind);
    // The microphone panel for unit type 2 or 13; any other type hides it.
    void layoutMuteGatingPanel(int unitType);
    // Each microphone's LED from its mute and its gate: red lit when muted, green lit
    // with the gate open, else red and out.
    void updateMuteGatingLeds(const Unit& unit, int unitType);
    void resetMicLeds();
    void updateLastPresetLabel(const Unit& unit, int unitType);
    void setLastPresetVisible(bool visible);

    // The parts by the names the program gives them.
    QLabel* lblLastPreset() const { return lblLastPreset_; }
    controls::LedRectangle* ledComm() const { return ledComm_; }
    QLabel* lblConnType() const { return lblConnType_; }
    controls::LedRectangle* ledCallState() const { return ledCallState_; }
    QFrame* muteGatingPanel() const { return pnlMuteGating_; }
    QLabel* muteGatingLabel() const { return lblMuteGating_; }
    // Where the first microphone cell (or pod label) of each row starts in the panel.
    int firstCellX() const { return firstCellX_; }
    // Cell n (1 to 16) holds the label lblMic<n> and the LED ledMic<n>, all tagged n.
    QWidget* micCell(int n) const;
    QLabel* micLabel(int n) const;
    controls::LedRectangle* micLed(int n) const;
    // Pod labels "A-", "B-", "C-" (index 0 to 2).
    QLabel* podLabel(int index) const { return podLabels_.at(static_cast<std::size_t>(index)); }
    const controls::ClockTimer& ringTimer() const { return tmrRing_; }

  private:
    struct MicCell {
        QWidget* cell = nullptr;
        QLabel* label = nullptr;
        controls::LedRectangle* led = nullptr;
    };

    void buildMuteGatingPanel();
    void layoutQ47();
    void layoutQ45();
    static void setLed(controls::LedRectangle* led, LedColour colour, bool lit);
    void readRingCycle(const Unit& unit);

    QLabel* lblLastPreset_;
    controls::LedRectangle* ledComm_;
    QLabel* lblConnType_;
    controls::LedRectangle* ledCallState_;
    QFrame* pnlMuteGating_;
    QLabel* lblMuteGating_ = nullptr;
    int firstCellX_ = kFirstCellX;
    // The cells as their captions' font needs them.
    int cellWidth_ = 0;
    int cellHeight_ = 0;
    int podLabelWidth_ = 0;
    std::array<QLabel*, 3> podLabels_{};
    std::array<MicCell, kMicCount> cells_{};
    controls::ClockTimer tmrRing_;
};

}  // namespace shell
