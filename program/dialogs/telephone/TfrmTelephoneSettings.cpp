/*
 * Edits a unit's telephone settings on three pages: preferences, configuration and levels. SetUnit
 * binds the event objects, keeps the values found in opening_ and fills the controls; after that
 * most controls write to the unit at once through Send, while the local number, the country and
 * the flash time wait for Apply. The Show methods go the other way, reading the unit into the
 * controls with loading_ held so that filling a control writes nothing back. changed_ records that
 * there is something to save: OK then runs Apply, and Cancel asks whether to run Apply or to
 * restore opening_ through PutBack. Each way of closing ends in done, which switches the meters
 * off.
 */
#include "program/dialogs/telephone/TfrmTelephoneSettings.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/PageButtonGroup.h"
#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/controls/TbsSpinEdit.h"
#include "program/dialogs/controls/ValueDisplay.h"
#include "program/dialogs/shared/ActivePageButton.h"
#include "program/dialogs/shared/GreyText.h"
#include "program/dialogs/shared/LevelButtons.h"
#include "program/dialogs/shared/ModalUnitDialog.h"
#include "program/dialogs/shared/NilUnit.h"
#include "program/dialogs/shared/PostGainMeter.h"
#include "program/dialogs/shared/ServerWrite.h"
#include "program/dialogs/shared/SettingsDialogFrame.h"
#include "program/dialogs/shared/UnitTypes.h"
#include "program/dialogs/telephone/TCountryCodeRec.h"
#include "program/shell/Conversions.h"
#include "program/shell/FormPositionStore.h"
#include "program/shell/MessageBoxPresenter.h"
#include "program/shell/MessageBoxStyle.h"
#include "program/shell/PictureButton.h"
#include "program/shell/ProgramTrace.h"
#include "program/shell/SettingsFiles.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;
using controls::ImageToggleButton;
using shell::BoolToOnOff;
using shell::OnOffToBool;

namespace {

// Picture numbers for the up and down states, handed to LevelButtons::Toggle.
constexpr unsigned kToggleUp = 160;
constexpr unsigned kToggleDown = 159;
constexpr unsigned kChoiceDown = 158;
constexpr unsigned kTestUp = 161;
constexpr unsigned kTestDown = 162;
constexpr int kLocalNumberChars = 16;
// The ring counts double as button tags, so a tag can be written to the unit as it is; tag 0
// stands for no auto-answer.
constexpr std::int16_t kFourRings = 4;
constexpr std::int16_t kTwoRings = 2;
const QString kSaveQuestion = QStringLiteral("Save telephone settings?");
const QString kConfirm = QStringLiteral("Confirm");
constexpr int kSaveQuestionFlags = 51;

// Makes one button of an exclusive group. The group lets a single button be down at a time, and
// the "tag" property carries the value the button stands for, which the click handlers and nothing
// else in the button know.
ImageToggleButton* Choice(const QString& caption, const QString& name, QWidget* parent,
                          QButtonGroup* group, int tag) {
    ImageToggleButton* button = LevelButtons::Toggle(caption, name, parent, kToggleUp, kChoiceDown);
    button->setProperty("tag", tag);
    group->addButton(button);
    return button;
}

// The range given here is a starting value: SetRanges replaces it for the transmit, receive and
// DTMF sliders once the unit's type is known, while the ringer slider keeps it.
controls::TbsMinMaxSlider* Slider(const QString& name, QWidget* parent, double min, double max) {
    auto* slider = new controls::TbsMinMaxSlider(parent);
    slider->setObjectName(name);
    slider->SetShowMinMax(false);
    slider->SetOrientation(controls::borHorizontal);
    slider->SetPositionMin(min);
    slider->SetPositionMax(max);
    slider->SetIncrement(1);
    slider->SetTrackColor(QColor(Qt::white));
    // Tall enough for its figures at any scale: the layout must know it before the
    // slider shows, or the slider grows over the meter below it.
    slider->setMinimumSize(180, std::max(36, slider->minimumSizeHint().height()));
    return slider;
}

controls::ValueDisplay* Display(const QString& name, QWidget* parent) {
    auto* display = new controls::ValueDisplay(parent);
    display->setObjectName(name);
    display->SetUnitText(QStringLiteral(" dB"));
    display->setMinimumSize(64, 22);
    return display;
}

// The characters a telephone number may hold, and backspace.
bool IsNumberKey(QChar key) {
    // Backspace arrives as the character '\b'; left out here, it would be swallowed by the event
    // filter and the number could not be corrected.
    return key.isDigit() || key == u'#' || key == u'*' || key == u',' || key == u'\b';
}

}  // namespace

// Builds the whole dialog without a unit. The three event objects are children of the dialog and
// are deleted with it. ConnectControls runs after the pages are built, since it uses the controls
// they create.
TfrmTelephoneSettings::TfrmTelephoneSettings(shell::MessageBoxPresenter& presenter, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      presenter_(presenter),
      unitEvents_(new client::TTANDUUnit(this)),
      telcoRx_(new client::TTANDUTelcoRx(this)),
      telcoTx_(new client::TTANDUTelcoTx(this)) {
    SettingsDialogFrame::Dress(*this, QStringLiteral("frmTelephoneSettings"),
                               QStringLiteral("Telephone Settings"), kHelpContext);
    telcoRx_->setObjectName(QStringLiteral("TANDUTelcoRx"));
    telcoTx_->setObjectName(QStringLiteral("TANDUTelcoTx"));

    auto* column = new QVBoxLayout(this);
    gbtnSettings_ = new controls::PageButtonGroup(this);
    gbtnSettings_->setObjectName(QStringLiteral("gbtnSettings"));
    // Page buttons and stacked pages are added in the same order, so one index names both: 0 is
    // Preferences, 1 Configuration, 2 Level.
    gbtnSettings_->AddButton(QStringLiteral("btnPreferences"), QStringLiteral("Preferences"));
    gbtnSettings_->AddButton(QStringLiteral("btnConfiguration"), QStringLiteral("Configuration"));
    gbtnSettings_->AddButton(QStringLiteral("btnLevel"), QStringLiteral("Level"));
    gbtnSettings_->SetButtonPictures(LevelButtons::kButtonUp, LevelButtons::kButtonDown);
    pgcTelephone_ = new QStackedWidget(this);
    pgcTelephone_->setObjectName(QStringLiteral("pgcTelephone"));
    pgcTelephone_->addWidget(BuildPreferences());
    pgcTelephone_->addWidget(BuildConfiguration());
    pgcTelephone_->addWidget(BuildLevel());
    gbtnSettings_->SetPages(pgcTelephone_);
    gbtnSettings_->OnChange = [this](int index) { PageChosen(index); };
    column->addWidget(gbtnSettings_);
    column->addWidget(pgcTelephone_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOK_ = new shell::PictureButton(QStringLiteral("OK"), this);
    btnOK_->setObjectName(QStringLiteral("btnOK"));
    btnCancel_ = new shell::PictureButton(QStringLiteral("Cancel"), this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    // An auto-default button is pressed by Enter, and the number field lets Enter through to the
    // dialog; with this off, Enter there does not close the dialog.
    for (shell::PictureButton* button : {btnOK_, btnCancel_}) {
        shell::LoadStandardButtonPictures(*button);
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    column->addLayout(buttons);

    // The list is the table's, whatever the unit holds.
    cbxCountrySetting_->clear();
    // Each item carries its country code as data. LoadControls finds the row by that code and
    // Apply reads it back, so neither depends on the order of the table.
    for (const TCountryCodeRec& country : kCountryCodes)
        cbxCountrySetting_->addItem(country.Name(), country.code);
    // A combo box makes its first item current when items are added, so the choice is cleared;
    // otherwise the first country would look chosen before the unit is read.
    cbxCountrySetting_->setCurrentIndex(-1);

    ConnectControls();
    // Whatever can be clicked shows the hand.
    for (QAbstractButton* button : findChildren<QAbstractButton*>())
        button->setCursor(Qt::PointingHandCursor);
}

// Saving the position here covers each way the dialog can end, a failed SetUnit included.
TfrmTelephoneSettings::~TfrmTelephoneSettings() {
    shell::SaveFormTempPosition(*this);
}

QWidget* TfrmTelephoneSettings::BuildPreferences() {
    // Created without a parent, because the stacked widget takes ownership when the constructor
    // adds the page.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tshtPreferences"));
    auto* grid = new QGridLayout(page);

    auto* answer = new QGroupBox(QStringLiteral("Auto-Answer"), page);
    auto* answerRow = new QHBoxLayout(answer);
    auto* answerGroup = new QButtonGroup(this);
    btnAutoAnswerDisabled_ =
        Choice(QStringLiteral("Disabled"), QStringLiteral("btnAutoAnswerDisabled"), answer,
               answerGroup, 0);
    btnAutoAnswer2Rings_ = Choice(QStringLiteral("2-Rings"), QStringLiteral("btnAutoAnswer2Rings"),
                                  answer, answerGroup, kTwoRings);
    btnAutoAnswer4Rings_ = Choice(QStringLiteral("4-Rings"), QStringLiteral("btnAutoAnswer4Rings"),
                                  answer, answerGroup, kFourRings);
    for (ImageToggleButton* button :
         {btnAutoAnswerDisabled_, btnAutoAnswer2Rings_, btnAutoAnswer4Rings_})
        answerRow->addWidget(button);
    grid->addWidget(answer, 0, 0, 1, 2);

    auto* melody = new QGroupBox(QStringLiteral("Ringer Melody"), page);
    auto* melodyRow = new QHBoxLayout(melody);
    auto* melodyGroup = new QButtonGroup(this);
    btnRingerMelodyOff_ =
        Choice(QStringLiteral("Off"), QStringLiteral("btnRingerMelodyOff"), melody, melodyGroup, 0);
    melodyRow->addWidget(btnRingerMelodyOff_);
    // Tags run from 1 to 3 and the array from 0 to 2, so melody 2 sits at index 1. ShowMelody and
    // Apply use the same offset.
    for (int tag = 1; tag <= 3; ++tag) {
        btnRingerMelody_[tag - 1] =
            Choice(QString::number(tag), QStringLiteral("btnRingerMelody%1").arg(tag), melody,
                   melodyGroup, tag);
        melodyRow->addWidget(btnRingerMelody_[tag - 1]);
    }
    grid->addWidget(melody, 1, 0, 1, 2);

    auto* level = new QGroupBox(QStringLiteral("Ringer Level"), page);
    auto* levelRow = new QHBoxLayout(level);
    // From -12 to 4 dB for every type of unit; SetRanges leaves this slider alone.
    sldRingerLevel_ = Slider(QStringLiteral("sldRingerLevel"), level, -12, 4);
    dspRingerLevel_ = Display(QStringLiteral("dspRingerLevel"), level);
    levelRow->addWidget(sldRingerLevel_, 1);
    levelRow->addWidget(dspRingerLevel_);
    btnPlayMelody_ = LevelButtons::Toggle(
        QStringLiteral("Ringer Test"), QStringLiteral("btnPlayMelody"), level, kTestUp, kTestDown);
    // The test is an action and not a setting, so the button must not stay down after a click.
    btnPlayMelody_->SetToggle(false);
    levelRow->addWidget(btnPlayMelody_);
    grid->addWidget(level, 2, 0, 1, 2);

    auto* number = new QGroupBox(QStringLiteral("Local Number"), page);
    auto* numberRow = new QHBoxLayout(number);
    edtPhoneNumber_ = new QLineEdit(number);
    edtPhoneNumber_->setObjectName(QStringLiteral("edtPhoneNumber"));
    edtPhoneNumber_->setMaxLength(kLocalNumberChars);
    // Sends the field's key presses through eventFilter, which lets number characters pass.
    edtPhoneNumber_->installEventFilter(this);
    numberRow->addWidget(edtPhoneNumber_);
    grid->addWidget(number, 3, 0, 1, 2);

    btnAutoDisconnect_ = LevelButtons::Toggle(QStringLiteral("Auto-Disconnect"),
                                              QStringLiteral("btnAutoDisconnect"), page);
    btnAudibleConnect_ = LevelButtons::Toggle(QStringLiteral("Audible Connect"),
                                              QStringLiteral("btnAudibleConnect"), page);
    grid->addWidget(btnAutoDisconnect_, 4, 0);
    grid->addWidget(btnAudibleConnect_, 4, 1);
    return page;
}

// Nothing on this page is sent while the user edits: its controls just set changed_, and Apply
// writes them on OK. The country list is filled by the constructor.
QWidget* TfrmTelephoneSettings::BuildConfiguration() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tshtConfiguration"));
    auto* grid = new QGridLayout(page);
    grid->addWidget(new QLabel(QStringLiteral("Country Setting"), page), 0, 0);
    cbxCountrySetting_ = new QComboBox(page);
    cbxCountrySetting_->setObjectName(QStringLiteral("cbxCountrySetting"));
    grid->addWidget(cbxCountrySetting_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Flash Setting"), page), 1, 0);
    edtFlashSetting_ = new controls::TbsSpinEdit(page);
    edtFlashSetting_->setObjectName(QStringLiteral("edtFlashSetting"));
    // From 50 to 1000 ms in steps of 10, which fits the 16-bit value Apply makes of it.
    edtFlashSetting_->SetMinValue(50);
    edtFlashSetting_->SetMaxValue(1000);
    edtFlashSetting_->SetIncrement(10);
    edtFlashSetting_->SetPrecision(0);
    edtFlashSetting_->SetUnitText(QStringLiteral(" mSec"));
    grid->addWidget(edtFlashSetting_, 1, 1);
    grid->setRowStretch(2, 1);
    return page;
}

// Builds the controls for all types of unit. SetUnit then adapts the page, with SetRanges for the
// sliders and by showing TEC and NLP or Sonvexa and NOM.
QWidget* TfrmTelephoneSettings::BuildLevel() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tshtLevel"));
    auto* grid = new QGridLayout(page);

    auto* transmit = new QGroupBox(QStringLiteral("Telco Transmit"), page);
    auto* txGrid = new QGridLayout(transmit);
    sldTxLevel_ = Slider(QStringLiteral("sldTxLevel"), transmit, -14, 18);
    dspTxLevel_ = Display(QStringLiteral("dspTxLevel"), transmit);
    mtrTx_ = new PostGainMeter(false, transmit);
    mtrTx_->setObjectName(QStringLiteral("mtrTx"));
    txGrid->addWidget(new QLabel(QStringLiteral("Volume"), transmit), 0, 0);
    txGrid->addWidget(sldTxLevel_, 0, 1);
    txGrid->addWidget(dspTxLevel_, 0, 2);
    txGrid->addWidget(new QLabel(QStringLiteral("Meter"), transmit), 1, 0);
    txGrid->addWidget(mtrTx_, 1, 1, 1, 2);
    grid->addWidget(transmit, 0, 0, 1, 2);

    auto* receive = new QGroupBox(QStringLiteral("Telco Receive"), page);
    auto* rxGrid = new QGridLayout(receive);
    lblRxVolume_ = new QLabel(QStringLiteral("Volume"), receive);
    lblRxVolume_->setObjectName(QStringLiteral("lblRxVolume"));
    sldRxLevel_ = Slider(QStringLiteral("sldRxLevel"), receive, -14, 18);
    dspRxLevel_ = Display(QStringLiteral("dspRxLevel"), receive);
    mtrRx_ = new PostGainMeter(false, receive);
    mtrRx_->setObjectName(QStringLiteral("mtrRx"));
    rxGrid->addWidget(lblRxVolume_, 0, 0);
    rxGrid->addWidget(sldRxLevel_, 0, 1);
    rxGrid->addWidget(dspRxLevel_, 0, 2);
    rxGrid->addWidget(new QLabel(QStringLiteral("Meter"), receive), 1, 0);
    rxGrid->addWidget(mtrRx_, 1, 1, 1, 2);
    btnALC_ = LevelButtons::Toggle(QStringLiteral("Receive ALC"), QStringLiteral("btnALC"), receive,
                                   kToggleUp, kToggleDown);
    rxGrid->addWidget(btnALC_, 2, 1);
    grid->addWidget(receive, 1, 0, 1, 2);

    auto* dtmf = new QGroupBox(QStringLiteral("DTMF Level"), page);
    auto* dtmfRow = new QHBoxLayout(dtmf);
    sldDTMFLevel_ = Slider(QStringLiteral("sldDTMFLevel"), dtmf, -12, 0);
    dspDTMFLevel_ = Display(QStringLiteral("dspDTMFLevel"), dtmf);
    dtmfRow->addWidget(sldDTMFLevel_, 1);
    dtmfRow->addWidget(dspDTMFLevel_);
    grid->addWidget(dtmf, 2, 0, 1, 2);

    btnTEC_ = LevelButtons::Toggle(QStringLiteral("TEC"), QStringLiteral("btnTEC"), page);
    btnNLP_ = LevelButtons::Toggle(QStringLiteral("NLP"), QStringLiteral("btnNLP"), page);
    btnSonvexa_ =
        LevelButtons::Toggle(QStringLiteral("Sonvexa"), QStringLiteral("btnSonvexa"), page);
    btnNom_ = LevelButtons::Toggle(QStringLiteral("NOM"), QStringLiteral("btnNom"), page);
    grid->addWidget(btnTEC_, 3, 0);
    grid->addWidget(btnNLP_, 3, 1);
    grid->addWidget(btnSonvexa_, 4, 0);
    grid->addWidget(btnNom_, 4, 1);
    return page;
}

// Gives each control its handler. Most follow one pattern: take the new value, then hand Send one
// function that puts the value and announces it with FireDataChanged, and another that shows the
// unit's own value again. The first argument of Send tells whether the change counts as something
// to save.
void TfrmTelephoneSettings::ConnectControls() {
    for (ImageToggleButton* button :
         {btnAutoAnswerDisabled_, btnAutoAnswer2Rings_, btnAutoAnswer4Rings_}) {
        button->OnClick = [this, button] {
            const int rings = button->property("tag").toInt();
            Send(
                true,
                [&] {
                    const ITANDUTelcoRxProxy receive = telcoRx_->object();
                    check(receive.put_AutoAnswer(rings == 0 ? TGL_OFF : TGL_ON));
                    check(receive.FireDataChanged(PRP_AUTOANSWER));
                    // "Disabled" has tag 0 and ends here, so the ring count in the unit stays as
                    // it was. "4-Rings" goes on: auto-answer on, then the count 4.
                    if (rings == 0) return;
                    check(receive.put_AutoAnswerRings(static_cast<std::int16_t>(rings)));
                    check(receive.FireDataChanged(PRP_AUTOANSWERRINGS));
                },
                [this] { ShowAutoAnswer(); });
        };
    }
    // Choosing a melody writes the selection alone. Coming from "Off", the ringer is switched on
    // by the toggled handler of the "Off" button, which the exclusive group brings up: choosing 2
    // thus gives RingerEn on and RingerSel 2.
    for (ImageToggleButton* button : btnRingerMelody_) {
        button->OnClick = [this, button] {
            const auto tag = static_cast<std::int16_t>(button->property("tag").toInt());
            Send(
                true,
                [&] {
                    check(telcoRx_->object().put_RingerSel(tag));
                    check(telcoRx_->object().FireDataChanged(PRP_RINGERSEL));
                },
                [this] { ShowMelody(); });
        };
    }
    // "Off" going down or coming up (when another melody is chosen) switches the ringer.
    connect(btnRingerMelodyOff_, &QAbstractButton::toggled, this, [this](bool down) {
        // ShowMelody can toggle this button as well, but it holds loading_, and Send then drops
        // the write.
        Send(
            true,
            [&] {
                check(telcoRx_->object().put_RingerEn(down ? TGL_OFF : TGL_ON));
                check(telcoRx_->object().FireDataChanged(PRP_RINGEREN));
            },
            [this] { ShowMelody(); });
    });
    // The slider feeds the display, and the display's change does the writing. A move of the
    // slider thus reaches the unit by one path instead of being sent twice.
    sldRingerLevel_->OnPositionChange = [this] {
        dspRingerLevel_->SetValue(sldRingerLevel_->Position());
    };
    dspRingerLevel_->OnChange = [this] {
        // Whole decibels are sent: -3.4 becomes -3 and -3.6 becomes -4.
        const auto level = static_cast<float>(std::round(dspRingerLevel_->Value()));
        Send(
            true,
            [&] {
                check(telcoRx_->object().put_RingerLvl(level));
                check(telcoRx_->object().FireDataChanged(PRP_RINGERLEVEL));
            },
            [this] {
                // Setting the slider and the display raises their change handlers; without the
                // hold, showing the unit's value would write it again.
                LoadingFlag::Hold hold(loading_);
                float value = 0;
                check(telcoRx_->object().get_RingerLvl(&value));
                sldRingerLevel_->SetPosition(value);
                dspRingerLevel_->SetValue(value);
            });
    };
    // Starting the test changes no setting, so it does not make Cancel ask about saving, and there
    // is nothing to show again.
    btnPlayMelody_->OnClick = [this] {
        Send(
            false, [&] { check(telcoRx_->object().RingerTest()); }, [] {});
    };
    btnAutoDisconnect_->OnClick = [this] {
        const bool down = btnAutoDisconnect_->Down();
        Send(
            true,
            [&] {
                // Down writes AT_LOOPDROP_CALLPROGRESS, while AutoDisconnect() reports any value
                // other than AT_OFF as on.
                check(telcoRx_->object().put_AutoDisconnect(down ? AT_LOOPDROP_CALLPROGRESS
                                                                 : AT_OFF));
                check(telcoRx_->object().FireDataChanged(PRP_AUTODISCONNECT));
            },
            [this] { ShowToggle(btnAutoDisconnect_, &TfrmTelephoneSettings::AutoDisconnect); });
    };
    btnAudibleConnect_->OnClick = [this] {
        const bool down = btnAudibleConnect_->Down();
        Send(
            true,
            [&] {
                check(telcoRx_->object().put_AudibleConnect(down ? TGL_ON : TGL_OFF));
                check(telcoRx_->object().FireDataChanged(PRP_ACONN));
            },
            [this] { ShowToggle(btnAudibleConnect_, &TfrmTelephoneSettings::AudibleConnect); });
    };
    // These three controls just mark the dialog as changed. textEdited and activated come from the
    // user's own input, not from setText or setCurrentIndex; the flash field is also set by
    // LoadControls, which is where the test of loading_ matters.
    connect(edtPhoneNumber_, &QLineEdit::textEdited, this, [this] {
        if (!loading_) changed_ = true;
    });
    connect(cbxCountrySetting_, &QComboBox::activated, this, [this] {
        if (!loading_) changed_ = true;
    });
    edtFlashSetting_->OnChange = [this] {
        if (!loading_) changed_ = true;
    };

    // Links one slider, its display and the two server functions of a level. They are captured by
    // value, because the handlers outlive this function's arguments.
    auto level = [this](controls::TbsMinMaxSlider* slider, controls::ValueDisplay* display,
                        std::function<void(float)> put, std::function<void()> reread) {
        slider->OnPositionChange = [slider, display] {
            // Cuts towards zero: 5.7 shows and sends 5, and -5.7 gives -5. The Show methods cut
            // the same way, so a value looks alike whether it was dragged or read.
            display->SetValue(std::trunc(slider->Position()));
        };
        display->OnChange = [this, display, put, reread] {
            const auto value = static_cast<float>(display->Value());
            Send(
                true, [&] { put(value); }, reread);
        };
    };
    level(
        sldTxLevel_, dspTxLevel_,
        [this](float gain) {
            check(telcoTx_->object().put_Gain(gain));
            check(telcoTx_->object().FireDataChanged(PRP_GAIN));
        },
        [this] { ShowTransmitGain(); });
    level(
        sldRxLevel_, dspRxLevel_,
        [this](float gain) {
            check(telcoRx_->object().put_Gain(gain));
            check(telcoRx_->object().FireDataChanged(PRP_GAIN));
        },
        [this] { ShowReceiveGain(); });
    level(
        sldDTMFLevel_, dspDTMFLevel_,
        [this](float dtmf) {
            check(telcoRx_->object().put_DTMFLevel(dtmf));
            check(telcoRx_->object().FireDataChanged(PRP_DTMFLEVEL));
        },
        [this] { ShowDtmfLevel(); });

    btnALC_->OnClick = [this] {
        const bool down = btnALC_->Down();
        // Greys the volume at once, without waiting for the server. If the write fails, ShowAlc
        // sets both the button and the volume from the unit.
        EnableReceiveVolume(down);
        Send(
            true,
            [&] {
                check(telcoRx_->object().put_LevelControl(BoolToOnOff(down)));
                check(telcoRx_->object().FireDataChanged(PRP_LEVELCONTROL));
            },
            [this] { ShowAlc(); });
    };
    btnSonvexa_->OnClick = [this] {
        const bool down = btnSonvexa_->Down();
        Send(
            true,
            [&] {
                check(telcoRx_->object().put_Sonvexa(BoolToOnOff(down)));
                check(telcoRx_->object().FireDataChanged(PRP_SONVEXA));
            },
            [this] { ShowToggle(btnSonvexa_, &TfrmTelephoneSettings::Sonvexa); });
    };
    btnNom_->OnClick = [this] {
        const bool down = btnNom_->Down();
        Send(
            true,
            [&] {
                // NOM is a number in this interface and not an on/off value; ShowNom takes exactly
                // 1 as on.
                check(telcoTx_->object().put_NOM(down ? 1 : 0));
                check(telcoTx_->object().FireDataChanged(PRP_NOM));
            },
            [this] { ShowNom(); });
    };
    // TEC and NLP are sent with false: neither opening_ nor Apply holds them, so changing just
    // these raises no save question and Cancel leaves them as sent.
    btnTEC_->OnClick = [this] {
        const bool down = btnTEC_->Down();
        Send(
            false,
            [&] {
                check(telcoRx_->object().put_TEC(BoolToOnOff(down)));
                check(telcoRx_->object().FireDataChanged(PRP_TEC));
            },
            [this] { ShowToggle(btnTEC_, &TfrmTelephoneSettings::Tec); });
    };
    btnNLP_->OnClick = [this] {
        const bool down = btnNLP_->Down();
        Send(
            false,
            [&] {
                check(telcoRx_->object().put_TNLP(BoolToOnOff(down)));
                check(telcoRx_->object().FireDataChanged(PRP_TNLP));
            },
            [this] { ShowToggle(btnNLP_, &TfrmTelephoneSettings::Tnlp); });
    };

    connect(btnOK_, &QPushButton::clicked, this, [this] { OkClicked(); });
    // Escape and the window's close button also arrive in reject, so they ask the same question as
    // Cancel.
    connect(btnCancel_, &QPushButton::clicked, this, &TfrmTelephoneSettings::reject);

    connect(telcoRx_, &client::TTANDUBlock::DataChanged, this,
            [this](EPropertyOrd ordinal) { ReceiveChanged(ordinal); });
    connect(telcoTx_, &client::TTANDUBlock::DataChanged, this,
            [this](EPropertyOrd ordinal) { TransmitChanged(ordinal); });
    // Blocks can report several types of meter; these bars show the post-gain level and ignore the
    // others.
    connect(telcoRx_, &client::TTANDUBlock::MeterChanged, this, [this](EMeterType type, float v) {
        if (type == MT_POSTGAIN) mtrRx_->ShowLevel(v);
    });
    connect(telcoTx_, &client::TTANDUBlock::MeterChanged, this, [this](EMeterType type, float v) {
        if (type == MT_POSTGAIN) mtrTx_->ShowLevel(v);
    });
}

// Stores the page under the key that ActivePageButton::Restore reads when the dialog is next
// shown. The button is needed for the trace line alone, so an index without one is still stored.
void TfrmTelephoneSettings::PageChosen(int index) {
    const controls::ImageToggleButton* button = gbtnSettings_->Button(index);
    if (button != nullptr) {
        const QString page = controls::PageButtonGroup::PageName(button->objectName());
        qCDebug(shell::lcProgramTrace).noquote() << QStringLiteral("TabSheet Name: %1").arg(page);
    }
    shell::WriteTempSetting(kClassName, ActivePageButton::kKey, QString::number(index));
}

bool TfrmTelephoneSettings::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edtPhoneNumber_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Keys without a character (arrows) and the dialog's own keys pass.
        if (text.isEmpty() || key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return ||
            key->key() == Qt::Key_Enter || key->key() == Qt::Key_Tab)
            return false;
        // True swallows the key: "5", "#" and "," go on to the field, while "a" is dropped before
        // the field sees it.
        return !IsNumberKey(text.at(0));
    }
    return QDialog::eventFilter(watched, event);
}

// Returns false for a nil unit; a refusal by the server leaves through the exception check throws.
// The steps build on each other: blocks are bound before anything is read, the type is known
// before ranges and visibility are set, and the opening values are kept before the user can change
// any.
bool TfrmTelephoneSettings::SetUnit(const Unit& unit) {
    if (NilUnit::Refused(unit, presenter_)) return false;
    unit_ = unit;
    unitEvents_->bind(unit_);
    ITANDUTelcoRxProxy receive;
    check(unit_.get_TANDUTelcoRx(&receive));
    telcoRx_->bind(receive);
    ITANDUTelcoTxProxy transmit;
    check(unit_.get_TANDUTelcoTx(&transmit));
    telcoTx_->bind(transmit);
    eObjectType type{};
    check(unit_.get_TypeID(&type));
    unitType_ = static_cast<int>(type);
    setProperty("helpContext", unitType_ == kUnitQ45 ? kHelpContextQ45 : kHelpContext);
    // Comes before LoadControls, which sets the sliders and reads their positions back for the
    // displays. A gain of -40, for example, lies within the Q45 range but outside the default one.
    SetRanges();

    // Has to run before the first write, since PutBack restores what is read here.
    Remember();
    // Meters are switched on just for a unit with a connection; done makes the same test before
    // switching them off.
    if (HasComm()) SwitchMeters(true);
    // A Q47 shows TEC and NLP, a Q45 Sonvexa and NOM. Other types leave all four buttons as they
    // were built.
    if (unitType_ == kUnitQ47 || unitType_ == kUnitQ45) {
        const bool q47 = unitType_ == kUnitQ47;
        btnTEC_->setVisible(q47);
        btnNLP_->setVisible(q47);
        btnSonvexa_->setVisible(!q47);
        btnNom_->setVisible(!q47);
    }
    LoadControls();
    // Filling the controls is not a change by the user, so the dialog starts with nothing to save.
    changed_ = false;
    return true;
}

// A Q45 takes gains from -65 to 20 and DTMF levels from -65 to 0; other types take -14 to 18 and
// -12 to 0.
void TfrmTelephoneSettings::SetRanges() {
    const bool q45 = unitType_ == kUnitQ45;
    for (controls::TbsMinMaxSlider* slider : {sldTxLevel_, sldRxLevel_}) {
        slider->SetPositionMin(q45 ? -65 : -14);
        slider->SetPositionMax(q45 ? 20 : 18);
    }
    sldDTMFLevel_->SetPositionMin(q45 ? -65 : -12);
    sldDTMFLevel_->SetPositionMax(0);
}

// Reads the values that Send may overwrite while the dialog is open and that PutBack restores. The
// local number, country and flash time are left out because they stay unwritten until Apply. A
// refused read throws and ends SetUnit, so the user never edits with half of these read.
void TfrmTelephoneSettings::Remember() {
    const ITANDUTelcoRxProxy receive = telcoRx_->object();
    const ITANDUTelcoTxProxy transmit = telcoTx_->object();
    Opening& o = opening_;
    check(receive.get_AutoAnswer(&o.autoAnswer));
    check(receive.get_AutoAnswerRings(&o.autoAnswerRings));
    check(receive.get_AutoDisconnect(&o.autoDisconnect));
    check(receive.get_AudibleConnect(&o.audibleConnect));
    check(receive.get_RingerLvl(&o.ringerLevel));
    check(receive.get_RingerSel(&o.ringerSel));
    check(receive.get_RingerEn(&o.ringerEnable));
    check(receive.get_LevelControl(&o.levelControl));
    check(receive.get_Sonvexa(&o.sonvexa));
    check(transmit.get_Gain(&o.transmitGain));
    check(receive.get_Gain(&o.receiveGain));
    check(receive.get_DTMFLevel(&o.dtmfLevel));
    check(transmit.get_NOM(&o.nom));
}

void TfrmTelephoneSettings::LoadControls() {
    // Held over the whole load, because several controls are set right here and not through a Show
    // method with its own hold.
    LoadingFlag::Hold hold(loading_);
    const ITANDUTelcoRxProxy receive = telcoRx_->object();
    ShowAutoAnswer();
    ShowMelody();
    platform::com::VariantBool comm{};
    check(receive.get_HasComm(&comm));
    // The ringer can be tested just while the receive block reports a connection.
    btnPlayMelody_->setEnabled(comm.isTrue());
    ShowToggle(btnAutoDisconnect_, &TfrmTelephoneSettings::AutoDisconnect);
    ShowToggle(btnAudibleConnect_, &TfrmTelephoneSettings::AudibleConnect);
    float ringer = 0;
    check(receive.get_RingerLvl(&ringer));
    sldRingerLevel_->SetPosition(ringer);
    // Takes the position from the slider and not the value read, so the two agree even if the
    // slider adjusted it.
    dspRingerLevel_->SetValue(sldRingerLevel_->Position());
    platform::UString number;
    check(receive.get_LocalNumber(&number));
    edtPhoneNumber_->setText(QString::fromStdU16String(number));
    ECountry country{};
    check(unit_.get_Country(&country));
    // For a country that is not in the table findData gives -1, which shows no choice; Apply then
    // leaves the unit's country alone.
    cbxCountrySetting_->setCurrentIndex(cbxCountrySetting_->findData(static_cast<int>(country)));
    std::int16_t flash = 0;
    check(receive.get_HookLength(&flash));
    edtFlashSetting_->SetValue(flash);
    ShowAlc();
    ShowTransmitGain();
    ShowReceiveGain();
    ShowDtmfLevel();
    // Reads just those toggles that SetUnit left visible for this type.
    if (unitType_ == kUnitQ47) {
        ShowToggle(btnTEC_, &TfrmTelephoneSettings::Tec);
        ShowToggle(btnNLP_, &TfrmTelephoneSettings::Tnlp);
    }
    if (unitType_ == kUnitQ45) {
        ShowToggle(btnSonvexa_, &TfrmTelephoneSettings::Sonvexa);
        ShowNom();
    }
}

// Two properties become one choice. Off wins whatever the ring count is; when on, 4 selects
// "4-Rings" and any other count, such as 3, selects "2-Rings".
void TfrmTelephoneSettings::ShowAutoAnswer() {
    LoadingFlag::Hold hold(loading_);
    const ITANDUTelcoRxProxy receive = telcoRx_->object();
    EOnOffToggle answer = TGL_OFF;
    std::int16_t rings = 0;
    check(receive.get_AutoAnswer(&answer));
    check(receive.get_AutoAnswerRings(&rings));
    if (answer == TGL_OFF)
        btnAutoAnswerDisabled_->SetDown(true);
    else
        (rings == kFourRings ? btnAutoAnswer4Rings_ : btnAutoAnswer2Rings_)->SetDown(true);
}

void TfrmTelephoneSettings::ShowMelody() {
    LoadingFlag::Hold hold(loading_);
    const ITANDUTelcoRxProxy receive = telcoRx_->object();
    EOnOffToggle enabled = TGL_OFF;
    std::int16_t melody = 0;
    check(receive.get_RingerEn(&enabled));
    check(receive.get_RingerSel(&melody));
    if (enabled == TGL_OFF) {
        btnRingerMelodyOff_->SetDown(true);
        return;
    }
    // Melody 2 presses the button at index 1; a value outside 1 to 3, such as 0 or 7, falls back
    // to index 0 and so never reaches past the array.
    btnRingerMelody_[melody >= 1 && melody <= 3 ? melody - 1 : 0]->SetDown(true);
}

// Sets the button and the volume controls together, since the receive volume can be adjusted just
// while ALC is off.
void TfrmTelephoneSettings::ShowAlc() {
    LoadingFlag::Hold hold(loading_);
    EOnOffToggle alc = TGL_OFF;
    check(telcoRx_->object().get_LevelControl(&alc));
    btnALC_->SetDown(alc == TGL_ON);
    EnableReceiveVolume(alc == TGL_ON);
}

// Called with the button's state on a click and with the unit's state from ShowAlc. The display
// stays readable and is greyed by its background colour.
void TfrmTelephoneSettings::EnableReceiveVolume(bool alc) {
    lblRxVolume_->setEnabled(!alc);
    sldRxLevel_->setEnabled(!alc);
    sldRxLevel_->SetTrackColor(alc ? GreyText() : QColor(Qt::white));
    dspRxLevel_->SetBackGroundColor(alc ? GreyText() : QColor(Qt::black));
}

// Reads the gain into the slider and shows the slider's position cut to whole decibels. The hold
// matters here: a unit at -3.7 shows -3, and without it the display's change handler would send -3
// and alter the gain just by showing it.
void TfrmTelephoneSettings::ShowReceiveGain() {
    LoadingFlag::Hold hold(loading_);
    float gain = 0;
    check(telcoRx_->object().get_Gain(&gain));
    sldRxLevel_->SetPosition(gain);
    dspRxLevel_->SetValue(std::trunc(sldRxLevel_->Position()));
}

// Works like ShowReceiveGain, but on the transmit block; both blocks announce their gain with the
// same ordinal, PRP_GAIN.
void TfrmTelephoneSettings::ShowTransmitGain() {
    LoadingFlag::Hold hold(loading_);
    float gain = 0;
    check(telcoTx_->object().get_Gain(&gain));
    sldTxLevel_->SetPosition(gain);
    dspTxLevel_->SetValue(std::trunc(sldTxLevel_->Position()));
}

void TfrmTelephoneSettings::ShowDtmfLevel() {
    LoadingFlag::Hold hold(loading_);
    float level = 0;
    check(telcoRx_->object().get_DTMFLevel(&level));
    sldDTMFLevel_->SetPosition(level);
    dspDTMFLevel_->SetValue(std::trunc(sldDTMFLevel_->Position()));
}

void TfrmTelephoneSettings::ShowNom() {
    LoadingFlag::Hold hold(loading_);
    std::int16_t nom = 0;
    check(telcoTx_->object().get_NOM(&nom));
    // Any number other than 1 shows as off, matching the 1 and 0 that the button writes.
    btnNom_->SetDown(nom == 1);
}

// Takes the reader as a member pointer, so one function serves every button whose property can be
// expressed as on or off.
void TfrmTelephoneSettings::ShowToggle(ImageToggleButton* button,
                                       EOnOffToggle (TfrmTelephoneSettings::*read)() const) {
    LoadingFlag::Hold hold(loading_);
    button->SetDown((this->*read)() == TGL_ON);
}

// One of the readers for ShowToggle. A refusal throws in check, so the starting value TGL_OFF is
// not mistaken for an answer from the unit.
EOnOffToggle TfrmTelephoneSettings::Tec() const {
    EOnOffToggle value = TGL_OFF;
    check(telcoRx_->object().get_TEC(&value));
    return value;
}

EOnOffToggle TfrmTelephoneSettings::Tnlp() const {
    EOnOffToggle value = TGL_OFF;
    check(telcoRx_->object().get_TNLP(&value));
    return value;
}

EOnOffToggle TfrmTelephoneSettings::Sonvexa() const {
    EOnOffToggle value = TGL_OFF;
    check(telcoRx_->object().get_Sonvexa(&value));
    return value;
}

// Reduces the kinds of auto-disconnect to on or off, the form ShowToggle expects.
EOnOffToggle TfrmTelephoneSettings::AutoDisconnect() const {
    EAutoDiscType value = AT_OFF;
    check(telcoRx_->object().get_AutoDisconnect(&value));
    return value != AT_OFF ? TGL_ON : TGL_OFF;
}

EOnOffToggle TfrmTelephoneSettings::AudibleConnect() const {
    EOnOffToggle value = TGL_OFF;
    check(telcoRx_->object().get_AudibleConnect(&value));
    return value;
}

// The event names a property but carries no value, so the property is read from the unit again.
// PRP_ALL reads all five; an ordinal not listed here does nothing. The reads share one command, so
// a refusal ends the remaining ones.
void TfrmTelephoneSettings::ReceiveChanged(EPropertyOrd ordinal) {
    // Before SetUnit has stored a unit there is nothing to read.
    if (!unit_) return;
    const bool all = ordinal == PRP_ALL;
    client::runServerCommand(presenter_, [&] {
        if (all || ordinal == PRP_LEVELCONTROL) ShowAlc();
        if (all || ordinal == PRP_GAIN) ShowReceiveGain();
        if (all || ordinal == PRP_TEC) ShowToggle(btnTEC_, &TfrmTelephoneSettings::Tec);
        if (all || ordinal == PRP_TNLP) ShowToggle(btnNLP_, &TfrmTelephoneSettings::Tnlp);
        if (all || ordinal == PRP_DTMFLEVEL) ShowDtmfLevel();
    });
}

// The counterpart of ReceiveChanged for the transmit block, which holds the transmit gain and NOM.
void TfrmTelephoneSettings::TransmitChanged(EPropertyOrd ordinal) {
    if (!unit_) return;
    const bool all = ordinal == PRP_ALL;
    client::runServerCommand(presenter_, [&] {
        if (all || ordinal == PRP_GAIN) ShowTransmitGain();
        if (all || ordinal == PRP_NOM) ShowNom();
    });
}

// The one way from a control to the server while the dialog is open. Calls made while controls are
// being filled are dropped here, so handlers need no test of their own.
void TfrmTelephoneSettings::Send(bool changes, const std::function<void()>& write,
                                 const std::function<void()>& reread) {
    if (loading_ || !unit_) return;
    // Set before the write, so even a refused change makes OK write the settings again and Cancel
    // ask.
    if (changes) changed_ = true;
    ServerWrite::Send(presenter_, false, write, reread);
}

// Writes the preferences and the configuration page; gains, ALC, Sonvexa, NOM and the ringer's
// on/off state were already sent by their controls. All values are taken from the controls before
// the first write, because each write announces a change and handlers of such events may set
// controls meanwhile. The first refusal skips the rest and returns false, leaving earlier values
// written.
bool TfrmTelephoneSettings::Apply() {
    const bool answerOff = btnAutoAnswerDisabled_->Down();
    const std::int16_t rings = btnAutoAnswer4Rings_->Down() ? kFourRings : kTwoRings;
    // With the ringer off the melody chosen before stays the unit's.
    std::int16_t melody = opening_.ringerSel >= 1 && opening_.ringerSel <= 3
                              ? opening_.ringerSel
                              : static_cast<std::int16_t>(1);
    // With "Off" down none of the three is down, and the loop leaves the melody as set above: an
    // opening value of 3 stays 3, while 0 becomes 1.
    for (int tag = 1; tag <= 3; ++tag)
        if (btnRingerMelody_[tag - 1]->Down()) melody = static_cast<std::int16_t>(tag);
    const EAutoDiscType disconnect = btnAutoDisconnect_->Down() ? AT_LOOPDROP_CALLPROGRESS : AT_OFF;
    const EOnOffToggle audible = btnAudibleConnect_->Down() ? TGL_ON : TGL_OFF;
    const auto ringer = static_cast<float>(std::round(dspRingerLevel_->Value()));
    const std::u16string number = edtPhoneNumber_->text().toStdU16String();
    // 0 stands for no choice in the list and makes the write below skip the country.
    const int country =
        cbxCountrySetting_->currentIndex() < 0 ? 0 : cbxCountrySetting_->currentData().toInt();
    const auto flash = static_cast<std::int16_t>(std::lround(edtFlashSetting_->Value()));
    return client::runServerCommand(presenter_, [&] {
        const ITANDUTelcoRxProxy receive = telcoRx_->object();
        // Announces a property of the receive block. The country belongs to the unit and is
        // announced through unit_ instead.
        auto fire = [&](EPropertyOrd ordinal) { check(receive.FireDataChanged(ordinal)); };
        check(receive.put_AutoAnswer(answerOff ? TGL_OFF : TGL_ON));
        fire(PRP_AUTOANSWER);
        // As in the click handlers, the ring count is written just when auto-answer is on.
        if (!answerOff) {
            check(receive.put_AutoAnswerRings(rings));
            fire(PRP_AUTOANSWERRINGS);
        }
        check(receive.put_RingerSel(melody));
        fire(PRP_RINGERSEL);
        check(receive.put_AutoDisconnect(disconnect));
        fire(PRP_AUTODISCONNECT);
        check(receive.put_AudibleConnect(audible));
        fire(PRP_ACONN);
        check(receive.put_RingerLvl(ringer));
        fire(PRP_RINGERLEVEL);
        check(receive.put_LocalNumber(number));
        fire(PRP_LOCALNUMBER);
        // A country the table lacks stays as the unit has it.
        if (country != 0) {
            check(unit_.put_Country(static_cast<ECountry>(country)));
            check(unit_.FireDataChanged(PRP_COUNTRY));
        }
        check(receive.put_HookLength(flash));
        fire(PRP_HOOKLENGTH);
    });
}

// Restores what Remember read, overwriting the values that Send has written since. The local
// number, country and flash time need no restoring, because Cancel comes before Apply has written
// them or after it was refused.
void TfrmTelephoneSettings::PutBack() {
    const Opening& o = opening_;
    const ITANDUTelcoRxProxy receive = telcoRx_->object();
    const ITANDUTelcoTxProxy transmit = telcoTx_->object();
    // Each value on its own: one refused does not keep the others from going back.
    auto back = [this](const std::function<void()>& write) {
        client::runServerCommand(presenter_, write);
    };
    back([&] {
        check(receive.put_AutoAnswer(o.autoAnswer));
        check(receive.FireDataChanged(PRP_AUTOANSWER));
    });
    // Restored even when auto-answer was off at opening, since trying a ring button has
    // overwritten the count.
    back([&] {
        check(receive.put_AutoAnswerRings(o.autoAnswerRings));
        check(receive.FireDataChanged(PRP_AUTOANSWERRINGS));
    });
    back([&] {
        check(receive.put_AutoDisconnect(
            o.autoDisconnect == AT_LOOPDROP_CALLPROGRESS ? AT_LOOPDROP_CALLPROGRESS : AT_OFF));
        check(receive.FireDataChanged(PRP_AUTODISCONNECT));
    });
    back([&] {
        check(receive.put_AudibleConnect(o.audibleConnect));
        check(receive.FireDataChanged(PRP_ACONN));
    });
    back([&] {
        check(receive.put_RingerLvl(o.ringerLevel));
        check(receive.FireDataChanged(PRP_RINGERLEVEL));
    });
    back([&] {
        check(receive.put_RingerSel(o.ringerSel));
        check(receive.FireDataChanged(PRP_RINGERSEL));
    });
    // The ringer's state goes back separately from its melody: the two are separate properties,
    // and the "Off" button changes just this one.
    back([&] {
        check(receive.put_RingerEn(o.ringerEnable));
        check(receive.FireDataChanged(PRP_RINGEREN));
    });
    back([&] {
        check(transmit.put_Gain(o.transmitGain));
        check(transmit.FireDataChanged(PRP_GAIN));
    });
    back([&] {
        check(receive.put_Gain(o.receiveGain));
        check(receive.FireDataChanged(PRP_GAIN));
    });
    back([&] {
        check(receive.put_Sonvexa(o.sonvexa));
        check(receive.FireDataChanged(PRP_SONVEXA));
    });
    back([&] {
        check(receive.put_LevelControl(o.levelControl));
        check(receive.FireDataChanged(PRP_LEVELCONTROL));
    });
    // Sent at once like the rest, so they go back like the rest.
    back([&] {
        check(receive.put_DTMFLevel(o.dtmfLevel));
        check(receive.FireDataChanged(PRP_DTMFLEVEL));
    });
    // The dialog offers NOM on a Q45, so no other type has a change of it to undo.
    if (unitType_ == kUnitQ45) {
        back([&] {
            check(transmit.put_NOM(o.nom));
            check(transmit.FireDataChanged(PRP_NOM));
        });
    }
}

// With nothing changed the dialog closes without writing, so opening it and pressing OK leaves the
// unit untouched.
void TfrmTelephoneSettings::OkClicked() {
    // A refused value keeps the dialog open with the server's text shown.
    if (changed_ && unit_ && !Apply()) return;
    accept();
}

// With changes, Yes saves and closes, but stays open if a value is refused. No restores the
// opening values and closes even if some are refused. Any other answer returns to the dialog with
// the changes still pending.
void TfrmTelephoneSettings::reject() {
    if (changed_ && unit_) {
        const int answer = presenter_.showModal(
            {kSaveQuestion, kConfirm, shell::BoxStyle::fromFlags(kSaveQuestionFlags)});
        if (answer == shell::kBoxResultYes) {
            if (!Apply()) return;
        } else if (answer == shell::kBoxResultNo) {
            PutBack();
        } else {
            return;
        }
    }
    // The base class calls done from here, which switches the meters off.
    QDialog::reject();
}

// Asks the unit itself, unlike LoadControls, which asks the receive block whether the ringer can
// be tested. Throws when refused, so callers run it inside a server command or let SetUnit fail.
bool TfrmTelephoneSettings::HasComm() const {
    platform::com::VariantBool comm{};
    check(unit_.get_HasComm(&comm));
    return comm.isTrue();
}

// Switches both directions together; a refusal on the receive block throws before the transmit
// block is reached.
void TfrmTelephoneSettings::SwitchMeters(bool on) {
    check(telcoRx_->object().put_MeterStatus(MT_POSTGAIN, BoolToOnOff(on)));
    check(telcoTx_->object().put_MeterStatus(MT_POSTGAIN, BoolToOnOff(on)));
}

// accept and reject both end here. closed_ is set before the server is called, so a second call of
// done while the first is still running does not switch the meters off twice. A refusal is handled
// by runServerCommand and the dialog closes all the same.
void TfrmTelephoneSettings::done(int result) {
    if (!closed_ && unit_) {
        closed_ = true;
        client::runServerCommand(presenter_, [&] {
            if (HasComm()) SwitchMeters(false);
        });
    }
    QDialog::done(result);
}

// Leaves the showing to ModalUnitDialog. The first callback has nothing to add; the second brings
// back the page that PageChosen stored under the same class name.
void ShowTelephoneSettings(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                           shell::MessageBoxPresenter& presenter, QWidget* parent) {
    ModalUnitDialog<TfrmTelephoneSettings>::Show(
        unit, presenter, parent, [](TfrmTelephoneSettings&) {},
        [](TfrmTelephoneSettings& form) {
            ActivePageButton::Restore(*form.PageButtons(), TfrmTelephoneSettings::kClassName);
        });
}

}  // namespace dialogs
