/*
 * Opens the telephone settings dialog on a unit, works its controls and checks what the unit
 * holds, what was sent to it and which boxes came up. Many controls write to the unit at once, so
 * Cancel has to undo: it asks, and "No" puts back the values found at opening, while "Yes" writes
 * the whole set. A test first writes its starting values with Prepare, then calls Open, which also
 * empties the record of sent packets. The scripted answer has to be in place before the click that
 * asks for it. Tests of ShowTelephoneSettings hand their steps over through WhenShown instead.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QStackedWidget>
#include <QtTest/QTest>
#include <algorithm>
#include <cmath>

#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/PageButtonGroup.h"
#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/controls/TbsSpinEdit.h"
#include "program/dialogs/controls/ValueDisplay.h"
#include "program/dialogs/shared/PostGainMeter.h"
#include "program/dialogs/shared/tests/HeadsetUsbTestSupport.h"
#include "program/dialogs/telephone/TfrmTelephoneSettings.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace dialogs {
namespace {

using namespace testing;
using controls::ImageToggleButton;

// Keeps the dialog in form_ and reads the unit's values directly, so a check does not rely on what
// the dialog shows. The q47 argument picks the unit model, on which the visible controls and
// slider ranges depend.
class TelephoneSettingsTest : public HeadsetDialogFixture<TfrmTelephoneSettings> {
  protected:
    explicit TelephoneSettingsTest(bool q47 = false) : HeadsetDialogFixture(q47) {}

    // The sent packets are cleared last, so a test sees only what the dialog sends after opening.
    // A failed ASSERT_TRUE here leaves this helper only; the calling test goes on.
    void Open() {
        form_ = std::make_unique<TfrmTelephoneSettings>(presenter_);
        ASSERT_TRUE(form_->SetUnit(unit_));
        form_->show();
        RunPendingEvents();
        unitLink_.link->ClearSent();
    }
    // Presses the form's "Cancel" with `answer` scripted for the save question.
    void CancelAnswering(int answer) {
        // Scripted before the click, because the question is asked while the click is being
        // handled.
        presenter_.scriptAnswer(answer);
        Find<QPushButton>("btnCancel")->click();
        RunPendingEvents();
    }
    float RingerLevel() const {
        float level = 0;
        check(TelcoRx().get_RingerLvl(&level));
        return level;
    }
    EOnOffToggle AutoAnswer() const {
        EOnOffToggle value = TGL_OFF;
        check(TelcoRx().get_AutoAnswer(&value));
        return value;
    }
    std::int16_t Rings() const {
        std::int16_t value = 0;
        check(TelcoRx().get_AutoAnswerRings(&value));
        return value;
    }
    // Puts the unit into a known state and waits for the link to settle. To be called before Open,
    // so that the dialog takes these values as the ones to go back to.
    void Prepare(const std::function<void(const ITANDUTelcoRxProxy&)>& put) {
        put(TelcoRx());
        ASSERT_TRUE(unitLink_.link->Settle());
    }
    controls::TbsMinMaxSlider* Slider(const char* name) const {
        return Find<controls::TbsMinMaxSlider>(QString::fromLatin1(name));
    }
};

// Runs the same fixture on the other unit model.
class TelephoneSettingsQ47Test : public TelephoneSettingsTest {
  protected:
    TelephoneSettingsQ47Test() : TelephoneSettingsTest(true) {}
};

// The slider's value goes out at once, so "No" has to send the old one again. Levels travel in
// hundredths: 2 is sent as 200 and the restored -6 as -600.
TEST_F(TelephoneSettingsTest, RingerLevelCancelNoPutsTheOldLevelBackLast) {
    Prepare([](const ITANDUTelcoRxProxy& rx) { check(rx.put_RingerLvl(-6)); });
    Open();
    Slider("sldRingerLevel")->SetPosition(2);
    RunPendingEvents();
    EXPECT_FLOAT_EQ(RingerLevel(), 2) << "sent at once";
    EXPECT_TRUE(form_->Changed());

    CancelAnswering(shell::kBoxResultNo);
    ASSERT_EQ(presenter_.boxes.size(), 1u);
    EXPECT_EQ(presenter_.boxes[0].text, "Save telephone settings?");
    EXPECT_EQ(presenter_.boxes[0].caption, "Confirm");
    EXPECT_EQ(presenter_.boxes[0].style, shell::BoxStyle::fromFlags(51));
    EXPECT_EQ(form_->result(), QDialog::Rejected);
    EXPECT_FALSE(form_->isVisible());
    // The puts, leaving out the meter switched off as the form goes.
    auto sent = unitLink_.link->Sent();
    std::erase_if(sent,
                  [](const auto& packet) { return packet->GetCommand() == kdp::cmd::LVLREPORT; });
    // Exactly two packets: the slider's put and the one that undoes it. Nothing else may be
    // written when the answer is "No".
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]->GetCommand(), kdp::cmd::RINGERLVL);
    // The cast reads the packet's value as a signed 16-bit number, without which -600 might not
    // compare as negative.
    EXPECT_EQ(static_cast<std::int16_t>(sent[0]->GetValue()), 200);
    EXPECT_EQ(sent[1]->GetCommand(), kdp::cmd::RINGERLVL);
    EXPECT_EQ(static_cast<std::int16_t>(sent[1]->GetValue()), -600);
    EXPECT_FLOAT_EQ(RingerLevel(), -6);
}

// One changed slider is enough for "Yes" to write all the preferences, not just the value that
// changed.
TEST_F(TelephoneSettingsTest, YesSendsTheWholePreferenceSetInOrder) {
    Prepare([](const ITANDUTelcoRxProxy& rx) {
        check(rx.put_AutoAnswer(TGL_ON));
        check(rx.put_AutoAnswerRings(4));
        check(rx.put_RingerLvl(-6));
    });
    Open();
    // The listeners are attached after opening, so they do not record the starting values being
    // set.
    HeardChanges receive(TelcoRx());
    HeardUnitChanges unit(unit_);
    const auto has = [](const std::vector<EPropertyOrd>& heard, EPropertyOrd ordinal) {
        return std::find(heard.begin(), heard.end(), ordinal) != heard.end();
    };
    // Gives the dialog a change to ask about; without one Cancel would close it silently.
    Slider("sldRingerLevel")->SetPosition(1);
    // The slider's own announcement must not count among the set's.
    ASSERT_TRUE(Until([&] { return has(receive.ordinals, PRP_RINGERLEVEL); }));
    RunPendingEvents();
    receive.ordinals.clear();
    unit.ordinals.clear();

    CancelAnswering(shell::kBoxResultYes);
    // PRP_HOOKLENGTH is the last of the receive side's values and the country is announced by the
    // unit itself, so both are waited for before the lists are compared.
    EXPECT_TRUE(Until([&] {
        return has(receive.ordinals, PRP_HOOKLENGTH) && has(unit.ordinals, PRP_COUNTRY);
    })) << "the set was never announced";
    RunPendingEvents();
    EXPECT_FALSE(form_->isVisible());
    EXPECT_FLOAT_EQ(RingerLevel(), 1) << "the new level stays";
    // Every value the dialog writes is announced once, after its put.
    std::vector<EPropertyOrd> heard = receive.ordinals;
    // Drops only repeats that stand next to each other. A value announced again further on stays
    // in the list and fails the comparison.
    heard.erase(std::unique(heard.begin(), heard.end()), heard.end());
    EXPECT_EQ(heard, (std::vector<EPropertyOrd>{PRP_AUTOANSWER, PRP_AUTOANSWERRINGS, PRP_RINGERSEL,
                                                PRP_AUTODISCONNECT, PRP_ACONN, PRP_RINGERLEVEL,
                                                PRP_LOCALNUMBER, PRP_HOOKLENGTH}));
    EXPECT_NE(std::find(unit.ordinals.begin(), unit.ordinals.end(), PRP_COUNTRY),
              unit.ordinals.end());
    EXPECT_TRUE(presenter_.boxes.size() == 1u);
}

// "Cancel" in the box means going back to the dialog: the level already sent stays at 3 and
// nothing is restored.
TEST_F(TelephoneSettingsTest, CancelInTheBoxKeepsTheDialogOpenAndSendsNothing) {
    Open();
    Slider("sldRingerLevel")->SetPosition(3);
    RunPendingEvents();
    // Removes the slider's own put, so an empty record below speaks for the Cancel alone.
    unitLink_.link->ClearSent();
    CancelAnswering(shell::kBoxResultCancel);
    EXPECT_TRUE(form_->isVisible());
    EXPECT_TRUE(unitLink_.link->Sent().empty());
    EXPECT_FLOAT_EQ(RingerLevel(), 3);

    // Escape asks the same.
    presenter_.scriptAnswer(shell::kBoxResultCancel);
    QTest::keyClick(form_.get(), Qt::Key_Escape);
    EXPECT_EQ(presenter_.boxes.size(), 2u);
    EXPECT_TRUE(form_->isVisible());
}

TEST_F(TelephoneSettingsTest, WithoutChangesCancelClosesWithoutAsking) {
    Open();
    Find<QPushButton>("btnCancel")->click();
    EXPECT_FALSE(form_->isVisible());
    EXPECT_TRUE(presenter_.boxes.empty());
}

// Auto answer is held as two values, the switch and the number of rings, and one button may change
// both. From off with 4 rings, the button for 2 rings turns it on and sets 2, and "No" must bring
// back both.
TEST_F(TelephoneSettingsTest, NoPutsTheAutoAnswerFoundAtOpeningBack) {
    const struct {
        EOnOffToggle answer;
        std::int16_t rings;
        const char* pressed;
    } cases[] = {{TGL_OFF, 4, "btnAutoAnswer2Rings"},
                 {TGL_ON, 4, "btnAutoAnswerDisabled"},
                 {TGL_ON, 2, "btnAutoAnswer4Rings"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pressed);
        Prepare([&](const ITANDUTelcoRxProxy& rx) {
            check(rx.put_AutoAnswer(c.answer));
            check(rx.put_AutoAnswerRings(c.rings));
        });
        Open();
        Button(c.pressed)->click();
        RunPendingEvents();
        // Makes sure the click did change something; otherwise the checks after Cancel would pass
        // without any restoring.
        EXPECT_NE(std::make_pair(AutoAnswer(), Rings()), std::make_pair(c.answer, c.rings));
        CancelAnswering(shell::kBoxResultNo);
        EXPECT_EQ(AutoAnswer(), c.answer);
        EXPECT_EQ(Rings(), c.rings);
        // The closed form goes before the next case writes its starting values.
        form_.reset();
    }
}

// The level belongs to the receive side and NOM to the transmit side, so this checks that "No"
// restores values on both.
TEST_F(TelephoneSettingsTest, NoPutsTheDtmfLevelAndNomBack) {
    Prepare([](const ITANDUTelcoRxProxy& rx) { check(rx.put_DTMFLevel(-10)); });
    check(TelcoTx().put_NOM(0));
    Open();
    form_->PageButtons()->SetItemIndex(2);
    Slider("sldDTMFLevel")->SetPosition(-3);
    Button("btnNom")->click();
    RunPendingEvents();
    float dtmf = 0;
    check(TelcoRx().get_DTMFLevel(&dtmf));
    EXPECT_FLOAT_EQ(dtmf, -3);
    std::int16_t nom = 0;
    check(TelcoTx().get_NOM(&nom));
    EXPECT_EQ(nom, 1);

    CancelAnswering(shell::kBoxResultNo);
    check(TelcoRx().get_DTMFLevel(&dtmf));
    EXPECT_FLOAT_EQ(dtmf, -10);
    check(TelcoTx().get_NOM(&nom));
    EXPECT_EQ(nom, 0);
}

// The melody and the ringer's switch are separate values. Off must clear the switch alone, and OK,
// which writes the melody too, must write the 2 found at opening and not a value for "off".
TEST_F(TelephoneSettingsTest, OffThenOkKeepsTheMelodyFoundAtOpening) {
    Prepare([](const ITANDUTelcoRxProxy& rx) {
        check(rx.put_RingerSel(2));
        check(rx.put_RingerEn(TGL_ON));
    });
    Open();
    EXPECT_TRUE(Button("btnRingerMelody2")->Down());
    Button("btnRingerMelodyOff")->click();
    RunPendingEvents();
    // Starts as the opposite of what is expected, so the check cannot pass on an untouched
    // variable.
    EOnOffToggle enabled = TGL_ON;
    check(TelcoRx().get_RingerEn(&enabled));
    EXPECT_EQ(enabled, TGL_OFF);

    Find<QPushButton>("btnOK")->click();
    RunPendingEvents();
    EXPECT_EQ(form_->result(), QDialog::Accepted);
    std::int16_t melody = 0;
    check(TelcoRx().get_RingerSel(&melody));
    EXPECT_EQ(melody, 2);
    check(TelcoRx().get_RingerEn(&enabled));
    EXPECT_EQ(enabled, TGL_OFF);

    // Choosing a melody again switches the ringer back on.
    Open();
    Button("btnRingerMelody3")->click();
    RunPendingEvents();
    check(TelcoRx().get_RingerEn(&enabled));
    check(TelcoRx().get_RingerSel(&melody));
    EXPECT_EQ(enabled, TGL_ON);
    EXPECT_EQ(melody, 3);
}

// How many pixels of a button's picture are lit: a bright, clearly green lamp.
int LitPixels(QWidget& button) {
    const QImage image = button.grab().toImage();
    int lit = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.green() > 150 && c.green() - c.red() > 60 && c.green() - c.blue() > 40) ++lit;
        }
    }
    return lit;
}

TEST_F(TelephoneSettingsTest, TheChosenAutoAnswerAndMelodyAreDrawnLitTheOthersNot) {
    Prepare([](const ITANDUTelcoRxProxy& rx) {
        check(rx.put_AutoAnswer(TGL_ON));
        check(rx.put_AutoAnswerRings(4));
        check(rx.put_RingerSel(2));
        check(rx.put_RingerEn(TGL_ON));
    });
    Open();
    const struct {
        const char* button;
        bool chosen;
    } cases[] = {
        {"btnAutoAnswerDisabled", false}, {"btnAutoAnswer2Rings", false},
        {"btnAutoAnswer4Rings", true},    {"btnRingerMelodyOff", false},
        {"btnRingerMelody1", false},      {"btnRingerMelody2", true},
        {"btnRingerMelody3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        ImageToggleButton& button = *Button(c.button);
        // The state is checked before the picture, so a wrong choice is not mistaken for a drawing
        // error.
        ASSERT_EQ(button.Down(), c.chosen);
        const int lit = LitPixels(button);
        // A lit lamp needs more than 10 pixels, which leaves room for differences in drawing,
        // while an unlit button may not have a single one.
        if (c.chosen) {
            EXPECT_GT(lit, 10);
        } else {
            EXPECT_EQ(lit, 0);
        }
    }
    // A click moves the light with the choice.
    Button("btnAutoAnswerDisabled")->click();
    RunPendingEvents();
    EXPECT_GT(LitPixels(*Button("btnAutoAnswerDisabled")), 10);
    EXPECT_EQ(LitPixels(*Button("btnAutoAnswer4Rings")), 0);
}

TEST_F(TelephoneSettingsTest, RefusedValueOnOkShowsTheServersTextAndStaysOpen) {
    Open();
    // Pasted text passes the key filter; the unit refuses it.
    auto* number = Find<QLineEdit>("edtPhoneNumber");
    // setText does not emit textEdited, so the signal is sent by hand to make the dialog treat the
    // text as the user's edit.
    number->setText(QStringLiteral("12ab"));
    Q_EMIT number->textEdited(number->text());
    Find<QPushButton>("btnOK")->click();
    RunPendingEvents();
    ASSERT_EQ(presenter_.boxes.size(), 1u);
    EXPECT_EQ(presenter_.boxes[0].caption, "Error");
    // The wording comes from the server, so the test asks only that there is some.
    EXPECT_FALSE(presenter_.boxes[0].text.isEmpty());
    EXPECT_TRUE(form_->isVisible());
    EXPECT_NE(form_->result(), QDialog::Accepted);
}

// The item data holds the country's number, which is not its row: row 12 carries 13, and the
// unit's country 4 selects "Australia / New Zealand".
TEST_F(TelephoneSettingsTest, CountriesComeFromTheTableAndTheUnitsIsSelected) {
    check(unit_.put_Country(static_cast<ECountry>(4)));
    ASSERT_TRUE(unitLink_.link->Settle());
    Open();
    auto* countries = Find<QComboBox>("cbxCountrySetting");
    ASSERT_EQ(countries->count(), 13);
    EXPECT_EQ(countries->itemText(0), "US / Canada");
    EXPECT_EQ(countries->itemText(12), "India");
    EXPECT_EQ(countries->itemData(12).toInt(), 13);
    EXPECT_EQ(countries->currentText(), "Australia / New Zealand");

    // A choice goes with OK.
    countries->setCurrentIndex(5);
    // Choosing by code does not emit activated, which Qt keeps for the user's own choice, so the
    // test sends it.
    Q_EMIT countries->activated(5);
    ECountry country{};
    check(unit_.get_Country(&country));
    EXPECT_EQ(country, 4) << "not at once";
    Find<QPushButton>("btnOK")->click();
    RunPendingEvents();
    check(unit_.get_Country(&country));
    // Row 5 stands for country 6, so the dialog has to send the item's data and not its row.
    EXPECT_EQ(country, 6);
}

// The page is turned first because a control on a hidden page is never visible. Without that, the
// checks for hidden buttons would pass for the wrong reason.
TEST_F(TelephoneSettingsTest, Q45ShowsSonvexaAndNomWithWideRanges) {
    Open();
    form_->PageButtons()->SetItemIndex(2);
    EXPECT_TRUE(Button("btnSonvexa")->isVisible());
    EXPECT_TRUE(Button("btnNom")->isVisible());
    EXPECT_FALSE(Button("btnTEC")->isVisible());
    EXPECT_FALSE(Button("btnNLP")->isVisible());
    for (const char* name : {"sldTxLevel", "sldRxLevel"}) {
        EXPECT_EQ(Slider(name)->PositionMin(), -65) << name;
        EXPECT_EQ(Slider(name)->PositionMax(), 20) << name;
    }
    EXPECT_EQ(Slider("sldDTMFLevel")->PositionMin(), -65);
    EXPECT_EQ(Slider("sldDTMFLevel")->PositionMax(), 0);
    EXPECT_EQ(form_->property("helpContext").toInt(), 34);
}

// The counterpart of the Q45 test: the other pair of buttons, tighter slider limits and another
// help context.
TEST_F(TelephoneSettingsQ47Test, Q47ShowsTecAndNlpWithNarrowRanges) {
    Open();
    form_->PageButtons()->SetItemIndex(2);
    EXPECT_TRUE(Button("btnTEC")->isVisible());
    EXPECT_TRUE(Button("btnNLP")->isVisible());
    EXPECT_FALSE(Button("btnSonvexa")->isVisible());
    EXPECT_FALSE(Button("btnNom")->isVisible());
    for (const char* name : {"sldTxLevel", "sldRxLevel"}) {
        EXPECT_EQ(Slider(name)->PositionMin(), -14) << name;
        EXPECT_EQ(Slider(name)->PositionMax(), 18) << name;
    }
    EXPECT_EQ(Slider("sldDTMFLevel")->PositionMin(), -12);
    EXPECT_EQ(form_->property("helpContext").toInt(), 23);

    // TEC goes at once and is no change to ask about.
    Button("btnTEC")->click();
    RunPendingEvents();
    EXPECT_FALSE(form_->Changed());
}

// Typing "12ab#" leaves "12#", Backspace makes it "12", and "*,x9" adds "*,9" for "12*,9".
// Backspace must pass the filter although it is no dial character.
TEST_F(TelephoneSettingsTest, LocalNumberTakesOnlyDialCharacters) {
    Open();
    auto* number = Find<QLineEdit>("edtPhoneNumber");
    number->clear();
    number->setFocus();
    QTest::keyClicks(number, QStringLiteral("12ab#"));
    EXPECT_EQ(number->text(), "12#");
    QTest::keyClick(number, Qt::Key_Backspace);
    QTest::keyClicks(number, QStringLiteral("*,x9"));
    EXPECT_EQ(number->text(), "12*,9");
    EXPECT_TRUE(form_->Changed());
}

// Level control starts switched off, as the slider is enabled only then.
TEST_F(TelephoneSettingsTest, AlcDisablesTheReceiveVolume) {
    Prepare([](const ITANDUTelcoRxProxy& rx) { check(rx.put_LevelControl(TGL_OFF)); });
    Open();
    form_->PageButtons()->SetItemIndex(2);
    EXPECT_TRUE(Slider("sldRxLevel")->isEnabled());
    // The slider and its display are checked before any events run, so the click itself has to
    // disable them without waiting for the unit's answer. The unit's value is read after that.
    Button("btnALC")->click();
    EXPECT_FALSE(Slider("sldRxLevel")->isEnabled());
    EXPECT_EQ(Find<controls::ValueDisplay>("dspRxLevel")->BackGroundColor(),
              QApplication::palette().color(QPalette::Disabled, QPalette::WindowText));
    RunPendingEvents();
    EOnOffToggle alc = TGL_OFF;
    check(TelcoRx().get_LevelControl(&alc));
    EXPECT_EQ(alc, TGL_ON);
}

// The dialog is closed while another page is up, and both the receive and the transmit meter have
// to be off afterwards.
TEST_F(TelephoneSettingsTest, OpeningSwitchesBothMetersOnAndClosingOff) {
    Open();
    auto receiveMeter = [this] {
        EOnOffToggle status = TGL_OFF;
        check(TelcoRx().get_MeterStatus(MT_POSTGAIN, &status));
        return status;
    };
    EXPECT_EQ(receiveMeter(), TGL_ON);
    form_->PageButtons()->SetItemIndex(2);
    Find<QPushButton>("btnCancel")->click();
    RunPendingEvents();
    EXPECT_EQ(receiveMeter(), TGL_OFF);
    // Starts as on, so the check holds only if the unit really reports off.
    EOnOffToggle transmit = TGL_ON;
    check(TelcoTx().get_MeterStatus(MT_POSTGAIN, &transmit));
    EXPECT_EQ(transmit, TGL_OFF);
}

// The stored 2 opens the level page, and the click on button 1 replaces the stored value. With
// nothing changed, reject() closes without a question.
TEST_F(TelephoneSettingsTest, ShowOpensOnThePageChosenLastAndWritesIt) {
    shell::WriteTempSetting("TfrmTelephoneSettings", "ActivePageButton", "2");
    QString opened;
    // Registered before the call below, which is what opens the dialog; the lambda then works it
    // and closes it.
    WhenShown<TfrmTelephoneSettings>([&](TfrmTelephoneSettings& form) {
        opened = form.Pages()->currentWidget()->objectName();
        form.PageButtons()->Button(1)->click();
        form.reject();
    });
    ShowTelephoneSettings(unit_, presenter_);
    EXPECT_EQ(opened, "tshtLevel");
    EXPECT_EQ(shell::ReadTempSetting("TfrmTelephoneSettings", "ActivePageButton"), "1");
    EXPECT_TRUE(presenter_.boxes.empty());
}

// The page a user turns to is a developer's trace, not the user's terminal: nothing is
// written while its category is off (as it is by default), and the trace names the page
// in the program's category once asked for.
QStringList& TraceMessages() {
    // A message handler is a plain function pointer, so its lambda cannot capture a list. The
    // static here gives it one to write to, which each part of the test empties before use.
    static QStringList messages;
    return messages;
}

TEST_F(TelephoneSettingsTest, TheChosenPageGoesToTheProgramsTraceOffByDefault) {
    TraceMessages().clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext& context, const QString& text) {
            TraceMessages() << QString::fromLatin1(context.category) + ": " + text;
        });
    // Run twice with the same steps, so the filter rule is the one thing that differs between the
    // two recordings.
    const auto openAndTurn = [&] {
        WhenShown<TfrmTelephoneSettings>([&](TfrmTelephoneSettings& form) {
            form.PageButtons()->Button(0)->click();
            form.reject();
        });
        ShowTelephoneSettings(unit_, presenter_);
    };
    openAndTurn();
    // Copied before the list is emptied for the second run.
    const QStringList byDefault = TraceMessages();
    QLoggingCategory::setFilterRules(QStringLiteral("orvanta.trace.debug=true"));
    TraceMessages().clear();
    openAndTurn();
    const QStringList asked = TraceMessages();
    // The rules and the former handler are put back before the results are checked, so that later
    // tests neither trace nor write into this list.
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);
    // (The offscreen platform's own notes may come meanwhile.)
    EXPECT_TRUE(byDefault.filter(QStringLiteral("TabSheet")).isEmpty())
        << byDefault.join(u'\n').toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral("orvanta.trace: TabSheet Name: tshtPreferences")))
        << asked.join(u'\n').toStdString();
}

// An empty proxy stands for having no unit. The check has to come before the dialog is shown, and
// the user gets one box in its place.
TEST_F(TelephoneSettingsTest, NoUnitShowsTheErrorAndOpensNothing) {
    EXPECT_FALSE(OpensADialog([&] { ShowTelephoneSettings(ITANDUUnitObjProxy(), presenter_); }));
    ASSERT_EQ(presenter_.boxes.size(), 1u);
    EXPECT_EQ(presenter_.boxes[0].text, "Unit interface is nil");
}

}  // namespace
}  // namespace dialogs
