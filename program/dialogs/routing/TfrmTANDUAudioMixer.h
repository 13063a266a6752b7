#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <vector>

#include "idl/TANDUServeLibProxy.h"
#include "program/client/TTANDUBlock.h"
#include "program/client/TTANDUUnit.h"
#include "program/dialogs/shared/LoadingFlag.h"

class QLabel;

namespace controls {
class ImageToggleButton;
class TbsMinMaxSlider;
class ValueDisplay;
}  // namespace controls

namespace shell {
class MessageBoxPresenter;
}

namespace dialogs {

class PostGainMeter;
class TfmeInputChannel;
class TfmeMatrixCell;

// The mixer console of a Q47: a strip per source (microphones, line input, telephone
// or headset receive, USB receive, playback) with gain, mute, meter and its routing
// buttons, and a panel per destination (loudspeaker, line output, telephone or
// headset transmit, USB transmit, record) with gain, mute and meter, all through the
// unit's matrix.
class TfrmTANDUAudioMixer final : public QDialog {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;
    static constexpr unsigned kCaptionString = 34;
    static constexpr int kStripsTop = 97;

    // One destination's panel.
    struct Panel {
        TANDUServeLib::EGroup group{};
        int channel = 0;
        QLabel* caption = nullptr;
        controls::TbsMinMaxSlider* slider = nullptr;
        controls::ValueDisplay* gain = nullptr;
        PostGainMeter* meter = nullptr;
        controls::ImageToggleButton* mute = nullptr;
    };

    explicit TfrmTANDUAudioMixer(shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);

    // Binds the unit and its matrix, builds the strips and loads every value; throws
    // client::ServerError when the server refuses. False for a nil unit.
    bool SetUnit(const Unit& unit);

    const std::vector<TfmeInputChannel*>& Strips() const { return strips_; }
    // The strip of a source; null when there is none.
    TfmeInputChannel* Strip(TANDUServeLib::EGroup group, int channel) const;
    // The panel of a destination: GRP_OUTPUT 1 record, 2 line output, 3 loudspeaker,
    // GRP_TELCOTX, GRP_USB_OUT; null for any other.
    const Panel* PanelOf(TANDUServeLib::EGroup group, int channel) const;
    bool Loading() const { return loading_.IsSet(); }

    // Switches the meters off at the unit while it has a connection; the meter-enable
    // list keeps the user's choices.
    void done(int result) override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QWidget* BuildPanel(Panel& panel, const QString& caption, const QString& prefix,
                        const QString& meterBox);
    void BuildStrips();
    TfmeInputChannel* AddStrip(TANDUServeLib::EGroup group, int channel, unsigned unavailable,
                               const QString& label, const QString& name);
    Panel* PanelFor(TANDUServeLib::EGroup group, int channel);

    void LoadEverything();
    void LoadStrip(TfmeInputChannel& strip);
    void LoadPanel(Panel& panel);
    void LoadRouting(TfmeInputChannel& strip);
    void LoadLevel(TANDUServeLib::EGroup group, int channel);
    void LoadMute(TANDUServeLib::EGroup group, int channel);
    void ApplyAecRef();
    void RedoSpeechLift();
    void EnableTelcoRxGain();
    void ShowTelcoMode();

    void SendGain(TANDUServeLib::EGroup group, int channel, double gain);
    void SendMute(TANDUServeLib::EGroup group, int channel, bool down, bool strip);
    void SendRoute(TfmeInputChannel& strip, TfmeMatrixCell& cell, bool down);
    void MeterBoxClicked(TANDUServeLib::EGroup group, int channel, bool ticked,
                         PostGainMeter& meter);
    void SwitchMeters(bool on);

    void MatrixChanged(TANDUServeLib::EPropertyOrd ordinal);
    void MeterChanged(TANDUServeLib::EMeterType type, float value);
    void UnitChanged(TANDUServeLib::EPropertyOrd ordinal);

    bool HasComm() const;
    bool Send(const std::function<void()>& write, const std::function<void()>& reread);
    static TANDUServeLib::EMeterType MeterType(TANDUServeLib::EGroup group);

    shell::MessageBoxPresenter& presenter_;
    LoadingFlag loading_;
    bool muting_ = false;
    Unit unit_;
    TANDUServeLib::ITANDUMatrixProxy matrix_;
    client::TTANDUUnit unitEvents_;
    client::TTANDUMatrix matrixEvents_;

    std::array<Panel, 5> panels_;
    std::vector<TfmeInputChannel*> strips_;
    QWidget* header_ = nullptr;
    QWidget* closeButton_ = nullptr;
};

// Shows the mixer console of `unit` modally, a fresh one each time. A nil unit shows
// "Unit interface is nil" and opens nothing; a refusal of the server while binding is
// shown and opens nothing.
void ShowAudioMixer(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                    shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);

}  // namespace dialogs
