/*
 * Builds the common part of a microphone row and carries values between its widgets and the
 * server's microphone object. A derived constructor adds its own widgets and table rows; SetMic
 * then binds the object, runs the derived SetUp and refreshes the table, which fills the widgets.
 * From there a data event rereads the rows of its ordinal, a meter event goes to the virtual
 * MeterReading, and a user's edit goes out through Send. Layout divides the width and runs again
 * on binding, on a mode change and on showing.
 */
#include "program/dialogs/channels/MicFrame.h"

#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <algorithm>
#include <stdexcept>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/LedRectangle.h"
#include "program/dialogs/shared/ChannelNameEdit.h"
#include "program/shell/Conversions.h"
#include "program/shell/MessageBoxPresenter.h"
#include "program/shell/MessageBoxStyle.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

namespace {

constexpr int kLabelWidth = 96;
constexpr int kControlsWidth = 720;
// The LED is 14 wide and must stay inside its panel: 144 + 14 = 158 of 162 when wide, 29 + 14 = 43
// of 47 when narrow. A new panel width needs its LED position moved with it.
constexpr int kWideConnected = 162;
constexpr int kNarrowConnected = 47;
constexpr int kWideLed = 144;
constexpr int kNarrowLed = 29;
constexpr int kConfirmFlags = shell::kBoxFlagsQuestion | shell::kBoxFlagsYesNo;

QString Text(const platform::UString& text) {
    return QString::fromStdU16String(text);
}

}  // namespace

MicFrame::MicFrame(const QString& kind, shell::MessageBoxPresenter& presenter, QWidget* parent)
    : QWidget(parent), presenter_(presenter), table_(presenter) {
    setObjectName(QStringLiteral("fme%1").arg(kind));
    setFixedHeight(kHeight);

    pnlChannelLabel_ = new QLabel(this);
    pnlChannelLabel_->setObjectName(QStringLiteral("pnlChannelLabel"));
    pnlChannelLabel_->setGeometry(0, 2, kLabelWidth, 20);
    pnlChannelLabel_->setAlignment(Qt::AlignCenter);
    pnlChannelLabel_->setFrameShape(QFrame::Panel);
    edtChannelName_ = new ChannelNameEdit(this);
    edtChannelName_->setObjectName(QStringLiteral("edtChannelName"));
    edtChannelName_->setGeometry(0, 26, kLabelWidth, 22);
    edtChannelName_->hide();

    pnlConnectedTo_ = new QWidget(this);
    pnlConnectedTo_->setObjectName(QStringLiteral("pnlConnectedTo"));
    lblConnectedTo_ = new QLabel(QStringLiteral("Connected to:"), pnlConnectedTo_);
    lblConnectedTo_->setObjectName(QStringLiteral("lblConnectedTo"));
    lblConnectedTo_->setGeometry(2, 2, 120, 16);
    lblMake_ = new QLabel(pnlConnectedTo_);
    lblMake_->setObjectName(QStringLiteral("lblMake"));
    lblMake_->setGeometry(2, 20, 138, 16);
    lblModel_ = new QLabel(pnlConnectedTo_);
    lblModel_->setObjectName(QStringLiteral("lblModel"));
    lblModel_->setGeometry(2, 38, 138, 16);
    // Shares its place with lblMake_ (rows 24 to 40 against 20 to 36), so it starts hidden and
    // fits where the make is hidden. Its right edge, 2 + 44 = 46, stays within the narrow panel's
    // 47.
    lblMic_ = new QLabel(pnlConnectedTo_);
    lblMic_->setObjectName(QStringLiteral("lblMic"));
    lblMic_->setGeometry(2, 24, 44, 16);
    lblMic_->hide();
    ledGate_ = new controls::LedRectangle(pnlConnectedTo_);
    ledGate_->setObjectName(QStringLiteral("ledGate"));
    ledGate_->SetActiveColor(QColor(255, 0, 0));

    controls_ = new QWidget(this);
    controls_->setObjectName(QStringLiteral("pnlControls"));

    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("pmnMic"));
    mniApplyToAll_ = menu_->addAction(QStringLiteral("Apply to all"));
    mniApplyToAll_->setObjectName(QStringLiteral("mniApplyToAll"));
    mniApplyToAll_->setVisible(false);
    mniLineInput_ = menu_->addAction(QStringLiteral("Configure as Line Input"));
    mniLineInput_->setObjectName(QStringLiteral("mniConfigureAsLineInput"));
    connect(mniApplyToAll_, &QAction::triggered, this, [this] {
        // Calling an empty std::function throws, so without a handler the item does nothing.
        if (OnApplyToAll) OnApplyToAll(mic_);
    });
    connect(mniLineInput_, &QAction::triggered, this, [this] { ConfigureAsLineInput(); });
    // With this policy Qt emits customContextMenuRequested with a point in the frame's own
    // coordinates, which ShowMenu maps to the screen because popup expects global ones.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ShowMenu(at); });

    // The text goes out as it stands, without comparing it to the old name. A refused put_Name
    // throws before FireDataChanged, so a name that was not taken is not announced.
    edtChannelName_->OnExit = [this] {
        const QString name = edtChannelName_->text();
        Send(PRP_NAME, [&](const Mic& mic) {
            check(mic.put_Name(name.toStdU16String()));
            check(mic.FireDataChanged(PRP_NAME));
        });
    };
    connect(&mic_, &client::TTANDUBlock::DataChanged, this,
            [this](EPropertyOrd ordinal) { DataChanged(ordinal); });
    connect(&mic_, &client::TTANDUBlock::MeterChanged, this,
            [this](EMeterType type, float value) { MeterReading(type, value); });
    // The derived constructor has not run yet, so controls_ has no row and gets 720: in the wide
    // mode it starts at 96 + 4 + 162 + 4 = 266 and the minimum width is 986.
    Layout();
}

// The child widgets are deleted by the QWidget base, after mic_ and table_ are already destroyed,
// so a late OnExit would reach dead members.
MicFrame::~MicFrame() {
    // The edit loses its focus as the widgets go; by then there is no frame to send.
    edtChannelName_->OnExit = nullptr;
}

// A nil microphone is turned away before anything changes. Binding and unitType_ come before SetUp
// because derived setups read the microphone, and the common visibility comes before it so that a
// derived frame can overrule it.
void MicFrame::SetMic(const Mic& mic, const QString& label, int unitType) {
    if (!mic) throw std::invalid_argument(kNilMic.toStdString());
    mic_.bind(mic);
    pnlChannelLabel_->setText(label);
    unitType_ = unitType;
    edtChannelName_->setVisible(unitType == kUnitQ45);
    mniLineInput_->setVisible(unitType != kUnitQ47);
    SetUp();
    // The frame's parts for the unit are in place: the row's width follows them.
    Layout();
    table_.Refresh(PRP_ALL);
}

QString MicFrame::Label() const {
    return pnlChannelLabel_->text();
}

// The rows ask for MicObject() when they run, not here: derived constructors call this before a
// microphone is bound.
void MicFrame::AddNameRows() {
    table_.Add({PRP_NAME}, [this] {
        platform::UString name;
        check(MicObject().get_Name(&name));
        edtChannelName_->setText(Text(name));
    });
    table_.Add({PRP_MANUFACTURER}, [this] {
        platform::UString make;
        check(MicObject().get_Manufacturer(&make));
        lblMake_->setText(Text(make));
    });
    table_.Add({PRP_MODEL}, [this] {
        platform::UString model;
        check(MicObject().get_Model(&model));
        lblModel_->setText(Text(model));
    });
}

// One call wires both directions: the table row reads `get` into the button, a click writes the
// button's new state through `put`. The closures capture by value because they outlive this call;
// `get` and `put` are member pointers applied to whatever microphone is bound at the time.
void MicFrame::AddToggle(EPropertyOrd ordinal, controls::ImageToggleButton* button, OnOffGet get,
                         OnOffPut put, bool fire) {
    table_.Add({ordinal}, [this, button, get] {
        EOnOffToggle value = TGL_OFF;
        check((MicObject().*get)(&value));
        button->SetDown(shell::OnOffToBool(value));
    });
    button->OnClick = [this, button, ordinal, put, fire] {
        const bool on = button->Down();
        Send(ordinal, [&](const Mic& mic) {
            check((mic.*put)(shell::BoolToOnOff(on)));
            if (fire) check(mic.FireDataChanged(ordinal));
        });
    };
}

// The gate LED stays in both modes and is merely moved by Layout. ModeChanged comes last, so an
// override finds mode_ and the geometry already updated.
void MicFrame::SetMode(int mode) {
    if (mode != 1 && mode != 2) return;
    mode_ = mode;
    const bool wide = mode == 2;
    lblConnectedTo_->setVisible(wide);
    lblMake_->setVisible(wide);
    lblModel_->setVisible(wide);
    Layout();
    ModeChanged(mode);
}

void MicFrame::ModeChanged(int) {}

void MicFrame::Layout() {
    const bool wide = mode_ == 2;
    const int width = wide ? kWideConnected : kNarrowConnected;
    pnlConnectedTo_->setGeometry(kLabelWidth + 4, 2, width, kHeight - 4);
    ledGate_->setGeometry(wide ? kWideLed : kNarrowLed, 4, 14, 14);
    const int left = kLabelWidth + 4 + width + 4;
    // The controls take the room their row asks for, at least the row's usual width:
    // squeezed below it, the row's groups would lie over one another.
    int room = kControlsWidth;
    if (QLayout* row = controls_->layout()) {
        // Brings the layout up to date first, so that minimumSize counts controls added or shown
        // since the last pass.
        row->activate();
        room = std::max(room, row->minimumSize().width());
    }
    controls_->setGeometry(left, 0, room, kHeight);
    setMinimumWidth(left + room);
}

void MicFrame::showEvent(QShowEvent* event) {
    // The frame's own controls are in place by now; the row's width follows them.
    Layout();
    QWidget::showEvent(event);
}

void MicFrame::ShowMenu(const QPoint& at) {
    menu_->popup(mapToGlobal(at));
}

void MicFrame::MeterReading(EMeterType, float) {}

bool MicFrame::HasComm() {
    VariantBool comm;
    check(MicObject().get_HasComm(&comm));
    return comm.isTrue();
}

// Returns false without calling `write` while no microphone is bound. A check that throws inside
// `write` skips the calls after it, so values written before the refusal stay written.
bool MicFrame::Send(EPropertyOrd reread, const std::function<void(const Mic&)>& write) {
    if (!mic_.isBound()) return false;
    return table_.Write(reread, [&] { write(MicObject()); });
}

// Any answer but Yes leaves the microphone alone. The settings go out one by one and a refusal
// stops the series midway, hence PRP_ALL as the reread: the frame then shows what was really
// taken. One announcement at the end covers the whole set.
void MicFrame::ConfigureAsLineInput() {
    if (presenter_.showModal({QStringLiteral("Configure as Line Input?"), QStringLiteral("Confirm"),
                              shell::BoxStyle::fromFlags(kConfirmFlags)}) != shell::kBoxResultYes)
        return;
    const EAutoManual gating = LineInputGating();
    Send(PRP_ALL, [&](const Mic& mic) {
        check(mic.put_PhantomPower(TGL_OFF));
        check(mic.put_CoarseGain(CRS_0));
        check(mic.put_Gain(0));
        check(mic.put_AEC(TGL_OFF));
        check(mic.put_NLP(NLP_OFF));
        check(mic.put_PushToTalk(0));
        check(mic.put_NCSel(TGL_OFF));
        check(mic.put_Mute(TGL_OFF));
        // Filter nodes count from 1; all three are cleared.
        for (std::int16_t node = 1; node <= 3; ++node) {
            ITANDUFilterProxy filter;
            check(mic.get_GetFilter(node, &filter));
            check(filter.SetAll(FT_NONE, 0, 0, 0));
        }
        check(mic.put_AGC(TGL_OFF));
        check(mic.put_GatingMode(gating));
        check(mic.FireDataChanged(PRP_ALL));
    });
}

}  // namespace dialogs
