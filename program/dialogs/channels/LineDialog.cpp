/*
 * Shows and edits one line of a unit: volume, three equaliser bands, mute, meter and the connected
 * device. User changes run from slider to display, and the display's OnChange writes to the
 * server. Server events come back through line_ and table_, whose entries read the value again and
 * set the controls. SetUnit must bind the line before the dialog is shown, since the first show
 * asks for a full refresh and starts the meter, which done stops again.
 */
#include "program/dialogs/channels/LineDialog.h"

#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QTimer>
#include <cmath>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/dialogs/channels/FrameControls.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/LedBar.h"
#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/controls/ValueDisplay.h"
#include "program/dialogs/shared/LevelButtons.h"
#include "program/dialogs/shared/SettingsDialogFrame.h"
#include "program/shell/Conversions.h"
#include "program/shell/FormPositionStore.h"
#include "program/shell/PictureButton.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

namespace {

constexpr unsigned kToggleUp = 147;
constexpr unsigned kMuteDown = 154;

// A slider whose position, cut toward zero, goes to its display.
void CutToDisplay(controls::TbsMinMaxSlider* slider, controls::ValueDisplay* display) {
    // Cutting differs from the rounding of FrameControls::Link: 3.7 shows as 3 and -3.7 as -3,
    // where Link would show 4 and -4.
    slider->OnPositionChange = [slider, display] {
        display->SetValue(std::trunc(slider->Position()));
    };
}

void ShowOn(controls::TbsMinMaxSlider* slider, controls::ValueDisplay* display, double value) {
    slider->SetPosition(value);
    display->SetValue(std::trunc(slider->Position()));
}

QString Text(const platform::UString& text) {
    return QString::fromStdU16String(text);
}

}  // namespace

LineDialog::LineDialog(const QString& name, shell::MessageBoxPresenter& presenter, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      presenter_(presenter),
      table_(presenter) {
    // The help context stays 0 until SetUnit knows the index and sets the property.
    SettingsDialogFrame::Dress(*this, name, QString(), 0);
    setFixedSize(340, 330);
    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("pnlMain"));
    panel_->setGeometry(0, 0, 340, 330);

    auto* volume = FrameControls::Caption(panel_, QStringLiteral("Volume"));
    volume->setGeometry(8, 8, 60, 16);
    sldVolume_ = FrameControls::Slider(panel_, QStringLiteral("sldVolume"), -14, 18, 1, true);
    sldVolume_->setGeometry(10, 28, 56, 170);
    dspVolume_ = FrameControls::Display(panel_, QStringLiteral("dspVolume"));
    dspVolume_->setGeometry(8, 204, 60, 22);

    auto* equaliser = new QGroupBox(QStringLiteral(" Equalization "), panel_);
    equaliser->setObjectName(QStringLiteral("grpEqualization"));
    equaliser->setGeometry(74, 4, 186, 230);
    // The three arrays run in parallel, and the pointers to the fields let one loop fill them.
    // Their order must stay the same, or a caption would stand over another band's slider.
    const char* bands[] = {"Low", "Mid", "High"};
    controls::TbsMinMaxSlider** sliders[] = {&sldEqualizationLow_, &sldEqualizationMid_,
                                             &sldEqualizationHigh_};
    controls::ValueDisplay** displays[] = {&dspEqualizationLow_, &dspEqualizationMid_,
                                           &dspEqualizationHigh_};
    for (int band = 0; band < 3; ++band) {
        // The columns start at 6, 66 and 126; each is 54 wide, so the last one ends at 180 inside
        // the 186 wide box.
        const int x = 6 + band * 60;
        const QString bandName = QString::fromLatin1(bands[band]);
        FrameControls::Caption(equaliser, bandName)->setGeometry(x, 20, 54, 16);
        *sliders[band] = FrameControls::Slider(
            equaliser, QStringLiteral("sldEqualization") + bandName, -12, 12, 1, true);
        (*sliders[band])->setGeometry(x, 38, 54, 156);
        *displays[band] =
            FrameControls::Display(equaliser, QStringLiteral("dspEqualization") + bandName);
        (*displays[band])->setGeometry(x, 200, 54, 22);
        CutToDisplay(*sliders[band], *displays[band]);
        (*displays[band])->OnChange = [this] { EqualiserChanged(); };
    }

    FrameControls::Caption(panel_, QStringLiteral("Meter"))->setGeometry(266, 8, 66, 16);
    lbrMeter_ = new controls::LedBar(panel_);
    lbrMeter_->setObjectName(QStringLiteral("lbrMeter"));
    lbrMeter_->SetRange(-30, 18);
    lbrMeter_->SetSectionEnds(4, 16);
    lbrMeter_->setGeometry(292, 28, 14, 170);
    dspMeter_ = FrameControls::Display(panel_, QStringLiteral("dspMeter"));
    dspMeter_->setGeometry(266, 204, 66, 22);
    // The display drives the bar, so a meter event needs to set the display alone. The handler is
    // in place before the starting value of -50, which lies below the bar's lowest mark of -30.
    dspMeter_->OnChange = [this] { lbrMeter_->SetPosition(dspMeter_->Value()); };
    dspMeter_->SetValue(-50);

    btnMute_ = LevelButtons::Toggle(QStringLiteral("Mute"), QStringLiteral("btnMute"), panel_,
                                    kToggleUp, kMuteDown);
    btnMute_->setGeometry(8, 244, 76, 30);
    auto* connected = new QGroupBox(QStringLiteral(" Connected To "), panel_);
    connected->setObjectName(QStringLiteral("grpConnectedTo"));
    connected->setGeometry(92, 238, 168, 56);
    lblManufacturer_ = new QLabel(connected);
    lblManufacturer_->setObjectName(QStringLiteral("lblManufacturer"));
    lblManufacturer_->setGeometry(6, 16, 156, 16);
    lblModelNo_ = new QLabel(connected);
    lblModelNo_->setObjectName(QStringLiteral("lblModelNo"));
    lblModelNo_->setGeometry(6, 34, 156, 16);
    auto* close = new shell::PictureButton(QStringLiteral("Close"), panel_);
    close->setObjectName(QStringLiteral("btnClose"));
    shell::LoadStandardButtonPictures(*close);
    // Keeps Enter in the dialog from pressing Close, which an auto-default button would allow.
    close->setAutoDefault(false);
    close->setGeometry(256, 296, 76, 28);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // The dialog sees Escape before its controls.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QDialog::reject);

    CutToDisplay(sldVolume_, dspVolume_);
    dspVolume_->OnChange = [this] { VolumeChanged(); };
    btnMute_->OnClick = [this] { MuteClicked(); };

    // Each entry reads the line afresh when its ordinal is refreshed, so the controls take their
    // values from the server and not from what was last typed.
    table_.Add({PRP_EQ}, [this] {
        float low = 0, mid = 0, high = 0;
        ReadEqualiser(low, mid, high);
        ShowOn(sldEqualizationLow_, dspEqualizationLow_, low);
        ShowOn(sldEqualizationMid_, dspEqualizationMid_, mid);
        ShowOn(sldEqualizationHigh_, dspEqualizationHigh_, high);
    });
    table_.Add({PRP_GAIN}, [this] {
        float gain = 0;
        check(line_.object().get_Gain(&gain));
        ShowOn(sldVolume_, dspVolume_, gain);
    });
    // The connected device also follows its own ordinals, not only a new name.
    table_.Add({PRP_NAME, PRP_MANUFACTURER, PRP_MODEL}, [this] {
        platform::UString make, model;
        check(line_.object().get_Manufacturer(&make));
        check(line_.object().get_Model(&model));
        lblManufacturer_->setText(Text(make));
        lblModelNo_->setText(Text(model));
    });
    table_.Add({PRP_MUTE}, [this] {
        EOnOffToggle mute = TGL_OFF;
        check(line_.object().get_Mute(&mute));
        btnMute_->SetDown(mute == TGL_ON);
    });
    connect(&line_, &client::TTANDUBlock::DataChanged, this,
            [this](EPropertyOrd ordinal) { table_.Refresh(ordinal); });
    connect(&line_, &client::TTANDUBlock::MeterChanged, this, [this](EMeterType type, float value) {
        // The line can report other meter types too; the display follows the one that SwitchMeter
        // turns on.
        if (type == MT_POSTGAIN) dspMeter_->SetValue(value);
    });
}

LineDialog::~LineDialog() {
    shell::SaveFormTempPosition(*this);
}

// Without a unit the index and help context are still set, but nothing is bound. When GetBlock
// yields no block, Bound still runs and must cope with an unbound line; FormShow then closes the
// dialog.
void LineDialog::SetUnit(const Unit& unit, int index) {
    unit_ = unit;
    index_ = index;
    setProperty("helpContext", HelpContextFor(index));
    if (!unit) return;
    platform::com::DispatchProxy block;
    GetBlock(unit, index, block);
    if (block) line_.bindObject(block);
    Bound();
}

void LineDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can get further show events after being hidden, and the refresh and meter start
    // belong to the first one.
    if (shown_) return;
    shown_ = true;
    FormShow();
}

void LineDialog::FormShow() {
    if (!unit_ || !line_.isBound()) {
        // Under exec, this runs inside show(), before the dialog's event loop has started.
        // Rejecting at once would hide the dialog with no loop to end, and the loop would then
        // start and wait; the zero timer puts the reject off until events are processed.
        QTimer::singleShot(0, this, [this] { reject(); });
        return;
    }
    const Line line = line_.object();
    client::runServerCommand(presenter_, [&] {
        EQuality quality = QUALITY_UNKNOWN;
        check(line.get_Quality(&quality));
        // Pending values are moved forward before the full refresh is asked for. A refusal of any
        // call here skips the rest of the block, but SwitchMeter is still tried afterwards.
        if (quality != QUALITY_CURRENT) check(line.PrioritizePending());
        check(line.FireDataChanged(PRP_ALL));
    });
    SwitchMeter(TGL_ON);
}

// Switching on reports a refusal through the presenter, while switching off swallows a ServerError
// so that closing is not held up.
void LineDialog::SwitchMeter(EOnOffToggle state) {
    if (!unit_ || !line_.isBound()) return;
    // Without a connection no meter is switched.
    auto switchMeter = [&] {
        VariantBool comm;
        check(unit_.get_HasComm(&comm));
        if (comm.isTrue()) check(line_.object().put_MeterStatus(MT_POSTGAIN, state));
    };
    if (state == TGL_ON) {
        client::runServerCommand(presenter_, switchMeter);
        return;
    }
    // A unit or server already gone has no meter left to stop.
    try {
        switchMeter();
    } catch (const client::ServerError&) {
    }
}

void LineDialog::done(int result) {
    if (!closed_) {
        closed_ = true;
        // Comes before QDialog::done, while the dialog is still open and holds its unit and line.
        // The flag set above keeps a second done from repeating it.
        SwitchMeter(TGL_OFF);
    }
    QDialog::done(result);
}

void LineDialog::VolumeChanged() {
    if (!line_.isBound()) return;
    // Cut to whole dB like the display, so 3.7 is sent as 3. The gain is put before PRP_GAIN is
    // fired, because the refresh reads it back from the line.
    const auto gain = static_cast<float>(std::trunc(dspVolume_->Value()));
    table_.Write(PRP_GAIN, [&] {
        check(line_.object().put_Gain(gain));
        check(line_.object().FireDataChanged(PRP_GAIN));
    });
}

void LineDialog::EqualiserChanged() {
    if (!line_.isBound()) return;
    // A change of one band sends all three. The values are taken before the write starts, since a
    // refresh set off by the events fired inside it could put the unit's old values back on the
    // displays.
    const auto high = static_cast<float>(dspEqualizationHigh_->Value());
    const auto mid = static_cast<float>(dspEqualizationMid_->Value());
    const auto low = static_cast<float>(dspEqualizationLow_->Value());
    table_.Write(PRP_EQ, [&] {
        // Bands set while the equaliser is off would not be heard.
        if (EqualiserSelected() == TGL_OFF) {
            SelectEqualiser();
            check(line_.object().FireDataChanged(PRP_EQSEL));
        }
        // Takes the bands as high, mid, low, the reverse of ReadEqualiser. All are floats, so a
        // swapped order would compile and set the wrong bands.
        SetEqualiser(high, mid, low);
        check(line_.object().FireDataChanged(PRP_EQ));
    });
}

void LineDialog::MuteClicked() {
    if (!line_.isBound()) return;
    // The button has already toggled when OnClick runs, so its state is the wanted one: down means
    // mute on.
    const bool down = btnMute_->Down();
    table_.Write(PRP_MUTE, [&] {
        check(line_.object().put_Mute(down ? TGL_ON : TGL_OFF));
        // The busy flag is held from here to the end of the block, so it covers AnnounceMute but
        // not put_Mute.
        LoadingFlag::Hold refreshing(table_.BusyFlag());
        AnnounceMute();
    });
}

}  // namespace dialogs
