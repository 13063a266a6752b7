#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "idl/TANDUServeLibProxy.h"
#include "program/client/TTANDUBlock.h"
#include "program/dialogs/shared/OrdinalRefresh.h"

class QAction;
class QHBoxLayout;
class QLabel;
class QMenu;

namespace shell {
class MessageBoxPresenter;
}

namespace controls {
class ImageToggleButton;
class TbsMinMaxSlider;
class ValueDisplay;
}  // namespace controls

namespace dialogs {

class ChannelNameEdit;
class MeterSwitch;
class PostGainMeter;

// What the rows of the channel dialogs share: the label panel with the name edit (shown
// on a Q45 only), the "Connected to:" make and model, the pop-up menu with "Apply to
// all", the row's meter, and the table of what each ordinal refreshes. The row's own
// controls go on Controls(), left to right.
class ChannelRow : public QWidget {
  public:
    using Channel = TANDUServeLib::ITANDUChannelProxy;
    static constexpr int kHeight = 65;
    static constexpr int kUnitQ45 = 13;
    static constexpr unsigned kToggleUp = 147;
    static constexpr unsigned kMuteDown = 154;

    ~ChannelRow() override;

    // Raised by "Apply to all" with the row's block wrapper.
    std::function<void(client::TTANDUBlock&)> OnApplyToAll;

    QString Label() const;
    int UnitType() const { return unitType_; }
    OrdinalRefresh& Table() { return table_; }
    void DataChanged(TANDUServeLib::EPropertyOrd ordinal) { table_.Refresh(ordinal); }
    QAction* ApplyToAllItem() const { return mniApplyToAll_; }
    client::TTANDUBlock& Wrapper() { return wrapper_; }
    // The row's block as a channel, or as its own interface.
    Channel ChannelObject() const { return wrapper_.object(); }
    template <class Proxy>
    Proxy Object() const {
        return Proxy(wrapper_.object().dispatchPtr());
    }
    // Null for a row without a meter.
    MeterSwitch* Meter() const { return meterSwitch_.get(); }
    PostGainMeter* MeterWidgets() const { return meter_; }

  protected:
    // `connected`: with the make and model panel.
    ChannelRow(const QString& name, bool connected, shell::MessageBoxPresenter& presenter,
               QWidget* parent);

    // Binds the row: `nilText` for no block; the label, type and events; then
    // `prepare`, which sets ranges and the meter, and the full refresh.
    void BindRow(const platform::com::DispatchProxy& block, const QString& label, int unitType,
                 const QString& nilText, const std::function<void()>& prepare);

    QHBoxLayout* Controls() const { return controls_; }
    shell::MessageBoxPresenter& Presenter() const { return presenter_; }
    bool Send(TANDUServeLib::EPropertyOrd reread, const std::function<void()>& write);

    // The usual parts, made and wired here.
    void AddNameRow();
    void AddMakeAndModelRows();
    // A gain slider with its display, -14..18 dB until SetGainRange.
    void AddGain(const QString& caption);
    void SetGainRange(double min, double max);
    // A mute toggle (pictures 147 and 154) that fires PRP_MUTE.
    void AddMute();
    // The meter ("Meter" box, display, LED bar) of `caption`.
    void AddMeter(const QString& caption);
    // Ticks the box from the list under (group, the block's Channel, type).
    void BindMeter(TANDUServeLib::EGroup group, TANDUServeLib::EMeterType type);
    controls::ImageToggleButton* MuteButton() const { return btnMute_; }
    controls::ValueDisplay* GainDisplay() const { return dspGain_; }

  private:
    shell::MessageBoxPresenter& presenter_;
    client::TTANDUBlockOf<Channel> wrapper_;
    OrdinalRefresh table_;
    int unitType_ = 0;

    QLabel* pnlChannelLabel_;
    ChannelNameEdit* edtChannelName_;
    QLabel* lblMake_ = nullptr;
    QLabel* lblModel_ = nullptr;
    QHBoxLayout* controls_;
    QMenu* menu_;
    QAction* mniApplyToAll_;
    controls::TbsMinMaxSlider* sldGain_ = nullptr;
    controls::ValueDisplay* dspGain_ = nullptr;
    controls::ImageToggleButton* btnMute_ = nullptr;
    PostGainMeter* meter_ = nullptr;
    std::unique_ptr<MeterSwitch> meterSwitch_;
};

}  // namespace dialogs
