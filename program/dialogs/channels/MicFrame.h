#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "idl/TANDUServeLibProxy.h"
#include "program/client/TTANDUMic.h"
#include "program/dialogs/shared/OrdinalRefresh.h"

class QAction;
class QLabel;
class QMenu;

namespace shell {
class MessageBoxPresenter;
}

namespace controls {
class ImageToggleButton;
class LedRectangle;
}  // namespace controls

namespace dialogs {

class ChannelNameEdit;

// What the four frames of one microphone share: the label, name edit, "Connected to:"
// panel with make, model and gate LED, the pop-up menu ("Apply to all", "Configure as
// Line Input"), the wrapper of the microphone and the table of what each ordinal
// refreshes. A frame is bound once; its own controls sit on Controls().
class MicFrame : public QWidget {
  public:
    using Mic = TANDUServeLib::ITANDUMicProxy;
    static constexpr int kUnitQ47 = 2;
    static constexpr int kUnitQ45 = 13;
    static constexpr int kHeight = 66;
    static inline const QString kNilMic = QStringLiteral("Mic interface is nil");

    ~MicFrame() override;

    // Binds the microphone, keeps label and unit type, sets the frame up for the type and
    // shows every value. Throws std::invalid_argument "Mic interface is nil" for none,
    // and ServerError when the server refuses.
    void SetMic(const Mic& mic, const QString& label, int unitType);
    // 1: the narrow panel of a pod, 2: the full one; anything else changes nothing.
    void SetMode(int mode);

    // Raised by "Apply to all" with this frame's microphone wrapper.
    std::function<void(client::TTANDUMic&)> OnApplyToAll;

    client::TTANDUMic& MicWrapper() { return mic_; }
    Mic MicObject() { return mic_.object(); }
    int UnitType() const { return unitType_; }
    // The label given at binding ("Mic 3", "Mic A1").
    QString Label() const;
    int Mode() const { return mode_; }
    bool Busy() const { return table_.Busy(); }
    OrdinalRefresh& Table() { return table_; }

    controls::LedRectangle* GateLed() const { return ledGate_; }
    QLabel* MicLabel() const { return lblMic_; }
    QAction* ApplyToAllItem() const { return mniApplyToAll_; }
    QAction* LineInputItem() const { return mniLineInput_; }

    // "Configure as Line Input?": on Yes the microphone gets the settings of a line.
    void ConfigureAsLineInput();
    void DataChanged(TANDUServeLib::EPropertyOrd ordinal) { table_.Refresh(ordinal); }

  protected:
    MicFrame(const QString& kind, shell::MessageBoxPresenter& presenter, QWidget* parent);

    // The frame's own setup for the unit type, after the common one; then comes the
    // full refresh.
    virtual void SetUp() = 0;
    virtual void MeterReading(TANDUServeLib::EMeterType type, float value);
    // What the gating mode becomes for a line input.
    virtual TANDUServeLib::EAutoManual LineInputGating() const {
        return TANDUServeLib::AUM_OVERRIDE;
    }
    // Where the mode hides or shows the frame's own parts.
    virtual void ModeChanged(int mode);

    QWidget* Controls() const { return controls_; }
    ChannelNameEdit* NameEdit() const { return edtChannelName_; }
    shell::MessageBoxPresenter& Presenter() const { return presenter_; }
    bool HasComm();
    // Sends `write` on the microphone unless busy; a refusal shows `reread` again.
    bool Send(TANDUServeLib::EPropertyOrd reread, const std::function<void(const Mic&)>& write);
    // The name, make and model rows every frame has.
    void AddNameRows();
    using OnOffGet = platform::com::HRESULT (Mic::*)(TANDUServeLib::EOnOffToggle*) const;
    using OnOffPut = platform::com::HRESULT (Mic::*)(TANDUServeLib::EOnOffToggle) const;
    // An on/off toggle: shown on `ordinal`, sent on click, announced when `fire`.
    void AddToggle(TANDUServeLib::EPropertyOrd ordinal, controls::ImageToggleButton* button,
                   OnOffGet get, OnOffPut put, bool fire);

    void showEvent(QShowEvent* event) override;

  private:
    void Layout();
    void ShowMenu(const QPoint& at);

    shell::MessageBoxPresenter& presenter_;
    client::TTANDUMic mic_;
    OrdinalRefresh table_;
    int unitType_ = 0;
    int mode_ = 2;

    QLabel* pnlChannelLabel_;
    ChannelNameEdit* edtChannelName_;
    QWidget* pnlConnectedTo_;
    QLabel* lblConnectedTo_;
    QLabel* lblMake_;
    QLabel* lblModel_;
    QLabel* lblMic_;
    controls::LedRectangle* ledGate_;
    QWidget* controls_;
    QMenu* menu_;
    QAction* mniApplyToAll_;
    QAction* mniLineInput_;
};

}  // namespace dialogs
