/*
 * Builds one channel's row for the channel dialogs and keeps its controls in step with the server
 * object. A dialog constructs the row, adds the controls it wants with the Add functions, then
 * binds the row to a block. Each Add function creates widgets or takes existing ones, and
 * registers in the shared table how a property is read back. User changes go through Send, which
 * writes and names the property to reread; notices from the wrapper lead to DataChanged or to the
 * meter.
 */
#include "program/dialogs/channels/ChannelRow.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>
#include <stdexcept>

#include "program/client/ServerError.h"
#include "program/dialogs/channels/FrameControls.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/LedBar.h"
#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/controls/ValueDisplay.h"
#include "program/dialogs/shared/ChannelNameEdit.h"
#include "program/dialogs/shared/LevelButtons.h"
#include "program/dialogs/shared/MeterSwitch.h"
#include "program/dialogs/shared/PostGainMeter.h"
#include "program/shell/Conversions.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

namespace {

QString Text(const platform::UString& text) {
    return QString::fromStdU16String(text);
}

}  // namespace

// Lays out the fixed parts: the label with the name edit hidden below it, the optional make and
// model panel, and an empty stretch that the Add functions fill from left to right in the order
// they are called. The signals of the wrapper are connected here, before there is an object behind
// it.
ChannelRow::ChannelRow(const QString& name, bool connected, shell::MessageBoxPresenter& presenter,
                       QWidget* parent)
    : QWidget(parent), presenter_(presenter), table_(presenter) {
    setObjectName(name);
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);

    auto* labelColumn = new QVBoxLayout;
    pnlChannelLabel_ = new QLabel(this);
    pnlChannelLabel_->setObjectName(QStringLiteral("pnlChannelLabel"));
    pnlChannelLabel_->setAlignment(Qt::AlignCenter);
    pnlChannelLabel_->setFrameShape(QFrame::Panel);
    pnlChannelLabel_->setFixedWidth(100);
    edtChannelName_ = new ChannelNameEdit(this);
    edtChannelName_->setObjectName(QStringLiteral("edtChannelName"));
    edtChannelName_->setFixedWidth(100);
    edtChannelName_->hide();
    labelColumn->addWidget(pnlChannelLabel_);
    labelColumn->addWidget(edtChannelName_);
    labelColumn->addStretch();
    row->addLayout(labelColumn);

    if (connected) {
        auto* panel = new QWidget(this);
        panel->setObjectName(QStringLiteral("pnlConnectedTo"));
        panel->setFixedWidth(150);
        auto* column = new QVBoxLayout(panel);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new QLabel(QStringLiteral("Connected to:"), panel));
        lblMake_ = new QLabel(panel);
        lblMake_->setObjectName(QStringLiteral("lblMake"));
        lblModel_ = new QLabel(panel);
        lblModel_->setObjectName(QStringLiteral("lblModel"));
        column->addWidget(lblMake_);
        column->addWidget(lblModel_);
        row->addWidget(panel);
    }
    controls_ = new QHBoxLayout;
    row->addLayout(controls_, 1);

    menu_ = new QMenu(this);
    mniApplyToAll_ = menu_->addAction(QStringLiteral("Apply to all"));
    mniApplyToAll_->setObjectName(QStringLiteral("mniApplyToAll"));
    connect(mniApplyToAll_, &QAction::triggered, this, [this] {
        if (OnApplyToAll) OnApplyToAll(wrapper_);
    });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { menu_->popup(mapToGlobal(at)); });

    // The name goes to the server when the edit is left, not on each key. The text is taken before
    // the write starts, so the reread that follows can't change what is sent.
    edtChannelName_->OnExit = [this] {
        const QString text = edtChannelName_->text();
        Send(PRP_NAME, [&] {
            const Channel channel = ChannelObject();
            check(channel.put_Name(text.toStdU16String()));
            check(channel.FireDataChanged(PRP_NAME));
        });
    };
    connect(&wrapper_, &client::TTANDUBlock::DataChanged, this,
            [this](EPropertyOrd ordinal) { DataChanged(ordinal); });
    connect(&wrapper_, &client::TTANDUBlock::MeterChanged, this,
            [this](EMeterType type, float value) {
                // Readings can arrive on a row without a meter, as the switch exists only after
                // AddMeter.
                if (meterSwitch_) meterSwitch_->Reading(type, value);
            });
}

ChannelRow::~ChannelRow() {
    // The edit loses its focus as the widgets go; by then there is no row to send.
    edtChannelName_->OnExit = nullptr;
}

QString ChannelRow::Label() const {
    return pnlChannelLabel_->text();
}

// The order counts: the object is bound first because prepare and the refresh read from it, and
// prepare runs before the refresh so that what it sets up is in place when the values are shown. A
// null block throws with the caller's text before the row is touched.
void ChannelRow::BindRow(const platform::com::DispatchProxy& block, const QString& label,
                         int unitType, const QString& nilText,
                         const std::function<void()>& prepare) {
    if (!block) throw std::invalid_argument(nilText.toStdString());
    wrapper_.bindObject(block);
    unitType_ = unitType;
    pnlChannelLabel_->setText(label);
    edtChannelName_->setVisible(unitType == kUnitQ45);
    prepare();
    table_.Refresh(PRP_ALL);
}

// Before a block is bound there is nothing to write to, so a control that changes early is ignored
// and the call reports false.
bool ChannelRow::Send(EPropertyOrd reread, const std::function<void()>& write) {
    if (!wrapper_.isBound()) return false;
    return table_.Write(reread, write);
}

void ChannelRow::AddNameRow() {
    table_.Add({PRP_NAME}, [this] {
        platform::UString name;
        check(ChannelObject().get_Name(&name));
        edtChannelName_->setText(Text(name));
    });
}

// Needs a row constructed with connected set, since the two labels are created only then.
void ChannelRow::AddMakeAndModelRows() {
    table_.Add({PRP_MANUFACTURER}, [this] {
        platform::UString make;
        check(Object<ITANDUChannelDragDropProxy>().get_Manufacturer(&make));
        lblMake_->setText(Text(make));
    });
    table_.Add({PRP_MODEL}, [this] {
        platform::UString model;
        check(Object<ITANDUChannelDragDropProxy>().get_Model(&model));
        lblModel_->setText(Text(model));
    });
}

// The slider is linked to the display, and it is the display's OnChange that writes, so both
// controls share one path to the server. The range starts at -14 to 18 and can be altered with
// SetGainRange.
void ChannelRow::AddGain(const QString& caption) {
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    column->addWidget(FrameControls::Caption(this, caption));
    sldGain_ = FrameControls::Slider(this, QStringLiteral("sldGain"), -14, 18, 1);
    column->addWidget(sldGain_);
    controls_->addLayout(column);
    dspGain_ = FrameControls::Display(this, QStringLiteral("dspGain"));
    controls_->addWidget(dspGain_);
    FrameControls::Link(sldGain_, dspGain_);
    dspGain_->OnChange = [this] {
        const auto gain = static_cast<float>(dspGain_->Value());
        Send(PRP_GAIN, [&] { check(ChannelObject().put_Gain(gain)); });
    };
    // Shows the server's value in both controls, so they agree after a write or a change from
    // elsewhere.
    table_.Add({PRP_GAIN}, [this] {
        float gain = 0;
        check(ChannelObject().get_Gain(&gain));
        FrameControls::Show(sldGain_, dspGain_, gain);
    });
}

// To be called after AddGain, which creates the slider.
void ChannelRow::SetGainRange(double min, double max) {
    sldGain_->SetPositionMin(min);
    sldGain_->SetPositionMax(max);
}

void ChannelRow::AddMute() {
    btnMute_ = LevelButtons::Toggle(QStringLiteral("Mute"), QStringLiteral("btnMute"), this,
                                    kToggleUp, kMuteDown);
    controls_->addWidget(btnMute_);
    btnMute_->OnClick = [this] {
        // The state is taken once, before the write, so that a refresh of the button meanwhile
        // can't alter the value sent.
        const bool down = btnMute_->Down();
        Send(PRP_MUTE, [&] {
            const Channel channel = ChannelObject();
            check(channel.put_Mute(shell::BoolToOnOff(down)));
            check(channel.FireDataChanged(PRP_MUTE));
        });
    };
    // The button follows the state read from the server, so it falls back when a mute did not take
    // effect there.
    table_.Add({PRP_MUTE}, [this] {
        EOnOffToggle mute = TGL_OFF;
        check(ChannelObject().get_Mute(&mute));
        btnMute_->SetDown(mute == TGL_ON);
    });
}

// Creates the meter and its switch, but readings need BindMeter, which supplies the channel they
// belong to.
void ChannelRow::AddMeter(const QString& caption) {
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    column->addWidget(FrameControls::Caption(this, caption));
    meter_ = new PostGainMeter(true, this);
    meter_->setObjectName(QStringLiteral("mtrLevel"));
    meter_->CheckBox()->setObjectName(QStringLiteral("ckbMeterEnable"));
    meter_->Display()->setObjectName(QStringLiteral("dspMeter"));
    meter_->Bar()->setObjectName(QStringLiteral("lbrMeter"));
    column->addWidget(meter_);
    controls_->addLayout(column);
    meterSwitch_ = std::make_unique<MeterSwitch>(*meter_, presenter_);
}

// Needs AddMeter and a bound block first: it uses the switch and asks the channel for its number
// and whether it has communication. The switch gets a function in place of the channel itself, so
// it fetches the object when it needs it.
void ChannelRow::BindMeter(EGroup group, EMeterType type) {
    const Channel channel = ChannelObject();
    std::int16_t number = 0;
    check(channel.get_Channel(&number));
    VariantBool comm;
    check(channel.get_HasComm(&comm));
    meterSwitch_->Bind(
        group, number, type, [this] { return ChannelObject(); }, comm.isTrue());
}

}  // namespace dialogs
