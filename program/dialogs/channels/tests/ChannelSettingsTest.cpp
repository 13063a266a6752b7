/*
 * Opens the input, output and processing settings dialogs on a simulated unit and checks both
 * directions: what the user does in a row must reach the unit's channel, and what the unit
 * announces must show in the row. Most tests open a form, pick rows by their type and position,
 * act on the named child controls, let the pending events run, and then read the unit back through
 * its proxies or count the packets sent. Ticked meters and the last page are kept outside the
 * forms, in the process-wide meter list and the temporary settings, so the fixtures clear the list
 * around each test.
 */
#include <QAction>
#include <QCheckBox>
#include <QStackedWidget>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "program/dialogs/channels/ChannelRow.h"
#include "program/dialogs/channels/TfmeInputEQSetting.h"
#include "program/dialogs/channels/TfmeInputLevel.h"
#include "program/dialogs/channels/TfmeOutputLevel.h"
#include "program/dialogs/channels/TfmeProcessingLevel.h"
#include "program/dialogs/channels/TfrmInputSettings.h"
#include "program/dialogs/channels/TfrmOutputSettings.h"
#include "program/dialogs/channels/TfrmProcessing.h"
#include "program/dialogs/channels/tests/ChannelDialogTestSupport.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/PageButtonGroup.h"
#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/controls/ValueDisplay.h"
#include "program/dialogs/shared/ChannelNameEdit.h"
#include "program/dialogs/shared/tests/HeadsetUsbTestSupport.h"
#include "program/testing/GuiTestSupport.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace dialogs::channeltest {
namespace {

using controls::ImageToggleButton;
using controls::TbsMinMaxSlider;
using controls::ValueDisplay;

// Opens the three dialogs on the fixture's connected unit. Each test owns the form it gets and
// closes it with accept() before it ends.
class ChannelSettingsTest : public ChannelDialogFixture {
  protected:
    // The flag chooses the unit that the base creates, which has to be settled in the constructor
    // because the unit is connected there.
    explicit ChannelSettingsTest(bool q47 = false) : ChannelDialogFixture(q47) {}

    // Gives the form its unit before showing it, then lets the first events arrive, so a test
    // starts with rows already filled. The caller owns the returned form.
    template <class Form>
    std::unique_ptr<Form> Open(std::unique_ptr<Form> form) {
        form->SetUnit(unit_);
        form->show();
        RunPendingEvents();
        return form;
    }
    std::unique_ptr<TfrmInputSettings> Inputs() {
        return Open(std::make_unique<TfrmInputSettings>(presenter_));
    }
    std::unique_ptr<TfrmOutputSettings> Outputs() {
        return Open(std::make_unique<TfrmOutputSettings>(presenter_));
    }
    std::unique_ptr<TfrmProcessing> Processing() {
        return Open(std::make_unique<TfrmProcessing>(presenter_, recording_.launcher));
    }
    // Picks the rows of one type in the form's order. A dialog can mix row types, as the input
    // settings do with level and equaliser rows, so positions count within the type: index 0 is
    // channel 1. The pointers belong to the form and die with it.
    template <class Row>
    static std::vector<Row*> RowsOf(const ChannelSettingsForm& form) {
        std::vector<Row*> rows;
        for (ChannelRow* row : form.Rows())
            if (auto* typed = dynamic_cast<Row*>(row)) rows.push_back(typed);
        return rows;
    }
};

// The same dialogs on a Q47, whose channel counts and gain range differ.
class Q47ChannelSettingsTest : public ChannelSettingsTest {
  protected:
    Q47ChannelSettingsTest() : ChannelSettingsTest(true) {}
};

TEST_F(Q47ChannelSettingsTest, AQ47HasTwoInputsThreeOutputsAndNoProcessing) {
    auto inputs = Inputs();
    EXPECT_EQ(RowsOf<TfmeInputLevel>(*inputs).size(), 2u);
    EXPECT_EQ(RowsOf<TfmeInputEQSetting>(*inputs).size(), 2u);
    EXPECT_EQ(inputs->windowTitle(), "Input Settings");
    EXPECT_EQ(inputs->property("helpContext").toInt(), 29);
    auto outputs = Outputs();
    // An ASSERT, because the first of these rows is dereferenced below.
    ASSERT_EQ(RowsOf<TfmeOutputLevel>(*outputs).size(), 3u);
    EXPECT_EQ(outputs->property("helpContext").toInt(), 36);
    auto processing = Processing();
    // The dialog still opens on a unit without processing blocks and keeps its title; it just has
    // no rows.
    EXPECT_TRUE(processing->Rows().empty());
    EXPECT_EQ(processing->windowTitle(), "Processing Settings");
    // Names are a Q45's alone; a Q47's gains span -14 to 18 dB.
    TfmeOutputLevel* output = RowsOf<TfmeOutputLevel>(*outputs)[0];
    EXPECT_TRUE(Find<ChannelNameEdit>(*output, "edtChannelName")->isHidden());
    EXPECT_EQ(Find<TbsMinMaxSlider>(*output, "sldGain")->PositionMin(), -14);
    for (QDialog* form :
         std::initializer_list<QDialog*>{inputs.get(), outputs.get(), processing.get()})
        form->accept();
}

// The counterpart of the Q47 test: two inputs again, but eight outputs, three lettered processing
// blocks and a gain slider that goes down to -65 instead of -14.
TEST_F(ChannelSettingsTest, AQ45HasTwoInputsEightOutputsAndThreeProcessingBlocks) {
    auto inputs = Inputs();
    EXPECT_EQ(RowsOf<TfmeInputLevel>(*inputs).size(), 2u);
    // Labels and object names count from 1 while the vector counts from 0, so index 1 is "Input
    // 2".
    EXPECT_EQ(RowsOf<TfmeInputLevel>(*inputs)[1]->Label(), "Input 2");
    EXPECT_EQ(RowsOf<TfmeInputLevel>(*inputs)[1]->objectName(), "InputLevel2");
    auto outputs = Outputs();
    EXPECT_EQ(RowsOf<TfmeOutputLevel>(*outputs).size(), 8u);
    EXPECT_EQ(RowsOf<TfmeOutputLevel>(*outputs)[7]->Label(), "Output 8");
    auto processing = Processing();
    const auto blocks = RowsOf<TfmeProcessingLevel>(*processing);
    ASSERT_EQ(blocks.size(), 3u);
    QStringList labels;
    for (const TfmeProcessingLevel* row : blocks) labels << row->Label();
    EXPECT_EQ(labels, (QStringList{"Processing A", "Processing B", "Processing C"}));
    EXPECT_FALSE(blocks[0]->ApplyToAllItem()->isVisible());
    EXPECT_EQ(
        Find<TbsMinMaxSlider>(*RowsOf<TfmeOutputLevel>(*outputs)[0], "sldGain")->PositionMin(),
        -65);
    for (QDialog* form :
         std::initializer_list<QDialog*>{inputs.get(), outputs.get(), processing.get()})
        form->accept();
}

TEST_F(ChannelSettingsTest, TypedNamesKeepLettersDigitsBlanksAndDashes) {
    auto outputs = Outputs();
    auto* edit = Find<ChannelNameEdit>(*RowsOf<TfmeOutputLevel>(*outputs)[1], "edtChannelName");
    ASSERT_FALSE(edit->isHidden());
    edit->clear();
    edit->setFocus();
    // Nothing is shown before the first refused key, so the rule seen below can only come from a
    // refusal.
    EXPECT_EQ(testing_support::TakenCharactersShown(*edit), "");
    // The "!" is dropped and the typing goes on, which leaves "ab c-1".
    QTest::keyClicks(edit, "a!b c-1");
    EXPECT_EQ(edit->text(), "ab c-1");
    // A refused key says what names take instead of vanishing without a word; Greek too.
    const QString rule = "Names take only the letters A-Z, the digits 0-9, spaces and \"-\".";
    EXPECT_EQ(testing_support::TakenCharactersShown(*edit), rule);
    EXPECT_EQ(edit->toolTip(), rule);
    testing_support::TypeText(edit, "Γ");
    EXPECT_EQ(edit->text(), "ab c-1");
    EXPECT_EQ(testing_support::TakenCharactersShown(*edit), rule);
    // The name is read back from the unit only after the field has been left. Row index 1 belongs
    // to output 2.
    testing::LeaveField(edit);
    RunPendingEvents();
    EXPECT_EQ(NameOf(Output(2)), "ab c-1");
    outputs->accept();
}

// The row's filter light follows only the announcement of a filter change. Taking the filter out
// of bypass does not light it, and neither does news about another property.
TEST_F(ChannelSettingsTest, AFilterTakenOutOfBypassLightsFilterAtTheNextFilterChange) {
    ITANDUFilterProxy filter;
    check(ProcBlock(1).get_GetFilter(1, &filter));
    check(filter.SetAll(FT_PARAMETRICEQ, 1000, 6, 1));
    // Bypassed before the dialog opens, so the row starts with a filter that exists but does not
    // count as active.
    check(filter.put_Bypass(TGL_ON));
    RunPendingEvents();
    auto processing = Processing();
    TfmeProcessingLevel* row = RowsOf<TfmeProcessingLevel>(*processing)[0];
    EXPECT_FALSE(row->FilterShownActive());
    // From here on the unit has an active filter while the row still shows the old state.
    check(filter.put_Bypass(TGL_OFF));
    // A second listener tells when the gain's news is in.
    testing::HeardChanges heard(ProcBlock(1));
    check(ProcBlock(1).FireDataChanged(PRP_GAIN));
    // Without this wait the next check would prove nothing: the row would also be dark if the
    // gain's event simply had not arrived yet.
    ASSERT_TRUE(Until([&] { return !heard.ordinals.empty(); })) << "no change heard";
    RunPendingEvents();
    EXPECT_FALSE(row->FilterShownActive());
    // Now the matching ordinal is announced, and the row looks at the filters again.
    check(ProcBlock(1).FireDataChanged(PRP_FILTER));
    EXPECT_TRUE(Until([&] { return row->FilterShownActive(); }));
    auto* button = Find<ImageToggleButton>(*row, "btnFilter");
    EXPECT_EQ(button->UpPicture(), 182u);
    EXPECT_EQ(button->DownPicture(), 183u);
    processing->accept();
}

// The pixels of `button` as drawn in the loudspeaker's dark blue.
int LoudspeakerPixels(ImageToggleButton& button) {
    // Grabs the button as it is drawn at this moment, so a caller must set its state first.
    const QImage image = button.grab().toImage();
    int found = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each colour part may be off by up to 11, so slightly different shades count too. For
            // red, 0x2c is 44 and the values 33 to 55 match; all three parts must match at once.
            if (std::abs(c.red() - 0x2c) < 12 && std::abs(c.green() - 0x48) < 12 &&
                std::abs(c.blue() - 0x68) < 12)
                ++found;
        }
    return found;
}

TEST_F(ChannelSettingsTest, FilterAndCompShowNoLoudspeakerWhichAPressedMuteShows) {
    auto processing = Processing();
    TfmeProcessingLevel* row = RowsOf<TfmeProcessingLevel>(*processing)[0];
    ASSERT_FALSE(row->FilterShownActive());
    // No pixel at all may match here, which is stricter than the lower bound of 10 used for the
    // mute button.
    for (const char* name : {"btnFilter", "btnCompressor"}) {
        auto* button = Find<ImageToggleButton>(*row, name);
        EXPECT_EQ(LoudspeakerPixels(*button), 0) << name << " looks like a mute button";
    }
    auto* mute = Find<ImageToggleButton>(*row, "btnMute");
    // Sets the picture's state directly instead of clicking. This shows that the colour search
    // does find a loudspeaker, so the zeros above mean something.
    mute->SetDown(true);
    EXPECT_GT(LoudspeakerPixels(*mute), 10) << "the pressed mute button shows its loudspeaker";
    processing->accept();
}

TEST_F(ChannelSettingsTest, FilterAndCompOfARowReachTheLauncherWithItsBlock) {
    auto processing = Processing();
    TfmeProcessingLevel* row = RowsOf<TfmeProcessingLevel>(*processing)[1];
    Find<ImageToggleButton>(*row, "btnFilter")->click();
    std::int16_t channel = 0;
    // Read before the compressor button is clicked, so the block checked is the one the filter
    // button handed over.
    check(ITANDUProcBlockProxy(recording_.lastBlock).get_Channel(&channel));
    EXPECT_EQ(channel, 2);
    Find<ImageToggleButton>(*row, "btnCompressor")->click();
    // Index 1 is the second block: channel 2, labelled "Processing B". The launcher only records
    // the calls, so no further dialog opens.
    EXPECT_EQ(recording_.calls, (QStringList{"ShowFilter Processing B 13", "ShowCompressor"}));
    processing->accept();
}

// The command sits on an equaliser row but copies the whole first input, gain and mute included,
// to the other one. Names are left out, so each input keeps its own.
TEST_F(ChannelSettingsTest, ApplyToAllFromAnEqualiserRowCopiesGainAndMuteToo) {
    check(Input(1).put_Name(u"Lectern"));
    check(Input(2).put_Name(u"Playback"));
    check(Input(1).put_Gain(-5));
    check(Input(1).put_Mute(TGL_ON));
    // The first argument is the high band: the 4 set here is what get_EQHigh returns for input 2
    // at the end.
    check(Input(1).EQSet(4, -2, 3));
    RunPendingEvents();
    auto inputs = Inputs();
    // What is copied is what the first rows show: wait for the unit's values to reach them.
    auto* firstGain = Find<ValueDisplay>(*RowsOf<TfmeInputLevel>(*inputs)[0], "dspGain");
    ASSERT_TRUE(Until([&] { return firstGain->Value() == -5; })) << firstGain->Value();
    RunPendingEvents();
    // Forgets the traffic of the setup and of opening, so that the zero below speaks for the
    // declined copy alone.
    unitLink_.link->ClearSent();
    // The first attempt is answered with No. It must send nothing and leave input 2 as it was.
    presenter_.scriptAnswer(shell::kBoxResultNo);
    RowsOf<TfmeInputEQSetting>(*inputs)[0]->ApplyToAllItem()->trigger();
    RunPendingEvents();
    EXPECT_EQ(SentCount(), 0u);
    EXPECT_NE(GainOf(Input(2)), -5);

    // No answer is scripted this time, and the copy goes through.
    RowsOf<TfmeInputEQSetting>(*inputs)[0]->ApplyToAllItem()->trigger();
    auto* secondGain = Find<ValueDisplay>(*RowsOf<TfmeInputLevel>(*inputs)[1], "dspGain");
    EXPECT_TRUE(Until([&] { return secondGain->Value() == -5; })) << secondGain->Value();
    RunPendingEvents();
    // One question for each of the two attempts; the ASSERT guards the index below.
    ASSERT_EQ(presenter_.boxes.size(), 2u);
    EXPECT_EQ(presenter_.boxes[1].text, "Apply to all?");
    EXPECT_EQ(GainOf(Input(2)), -5);
    EXPECT_EQ(MuteOf(Input(2)), TGL_ON);
    float high = 0;
    check(Input(2).get_EQHigh(&high));
    EXPECT_EQ(high, 4);
    EXPECT_EQ(NameOf(Input(1)), "Lectern");
    EXPECT_EQ(NameOf(Input(2)), "Playback");
    // The rows show what the unit now holds.
    EXPECT_EQ(secondGain->Value(), -5);
    inputs->accept();
}

TEST_F(ChannelSettingsTest, TickedMetersComeBackOnAndEveryRowsMeterGoesOffAtClose) {
    // All eight outputs get an entry, but only the third is ticked.
    for (int n = 1; n <= 8; ++n)
        shell::MeterEnableList::instance().AddMeterEnable(GRP_OUTPUT, n, MT_POSTGAIN, n == 3);
    auto outputs = Outputs();
    // Opening the form was enough to switch this meter on in the unit; nobody clicked.
    EXPECT_EQ(MeterOf(Output(3), MT_POSTGAIN), TGL_ON);
    EXPECT_EQ(MeterOf(Output(4), MT_POSTGAIN), TGL_OFF);
    TfmeOutputLevel* four = RowsOf<TfmeOutputLevel>(*outputs)[3];
    Find<QCheckBox>(*four, "ckbMeterEnable")->click();
    RunPendingEvents();
    EXPECT_EQ(MeterOf(Output(4), MT_POSTGAIN), TGL_ON);
    // Sent only after output 4's meter is on. The value -7.5 can be held exactly in binary, so the
    // display can be compared with ==.
    InProcessServer::ReportMeter(unitLink_, GRP_OUTPUT, 4, MT_POSTGAIN, -7.5F);
    auto* meter = Find<ValueDisplay>(*four, "dspMeter");
    EXPECT_TRUE(Until([&] { return meter->Value() == -7.5; })) << meter->Value();

    outputs->accept();
    RunPendingEvents();
    // Covers output 3, which came on from the list, as well as output 4, which was clicked.
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(MeterOf(Output(n), MT_POSTGAIN), TGL_OFF) << n;
    // Closing switches the unit's meters off but keeps the ticks: output 4 started unticked here,
    // and the click is now remembered for the next opening.
    EXPECT_TRUE(shell::MeterEnableList::instance().GetMeterEnable(GRP_OUTPUT, 4, MT_POSTGAIN));
    EXPECT_TRUE(presenter_.boxes.empty());
}

TEST_F(ChannelSettingsTest, RowChangesReachTheirChannel) {
    auto outputs = Outputs();
    TfmeOutputLevel* two = RowsOf<TfmeOutputLevel>(*outputs)[1];
    // Listens before the first change is made, so that no announcement is missed.
    testing::HeardChanges heard(Output(2));
    std::int16_t nom = 0;
    check(Output(2).get_NOM(&nom));
    // The starting value is read and not assumed, so the click must produce its opposite whichever
    // way the unit begins.
    const std::int16_t toggled = nom == TGL_ON ? TGL_OFF : TGL_ON;
    Find<TbsMinMaxSlider>(*two, "sldGain")->SetPosition(-20);
    Find<ImageToggleButton>(*two, "btnNOM")->click();
    Find<ImageToggleButton>(*two, "btnMute")->click();
    const auto heardOf = [&](EPropertyOrd ordinal) {
        return std::count(heard.ordinals.begin(), heard.ordinals.end(), ordinal);
    };
    EXPECT_TRUE(Until([&] { return heardOf(PRP_NOM) > 0 && heardOf(PRP_MUTE) > 0; }));
    // Gives a second, unwanted announcement time to arrive before the exact counts below.
    RunPendingEvents();
    EXPECT_EQ(GainOf(Output(2)), -20);
    check(Output(2).get_NOM(&nom));
    EXPECT_EQ(nom, toggled);
    EXPECT_EQ(MuteOf(Output(2)), TGL_ON);
    // The toggles announce themselves; the gain is announced by the unit's own report.
    EXPECT_EQ(std::count(heard.ordinals.begin(), heard.ordinals.end(), PRP_NOM), 1);
    EXPECT_EQ(std::count(heard.ordinals.begin(), heard.ordinals.end(), PRP_MUTE), 1);
    outputs->accept();
}

TEST_F(ChannelSettingsTest, TheInputDialogReopensOnThePageLastChosen) {
    QString opened;
    // Set up before the dialog is opened, because the callback is what closes it; `opened` is read
    // once ShowInputSettings has returned.
    testing_support::WhenShown<TfrmInputSettings>([&](TfrmInputSettings& form) {
        opened = form.Pages()->currentWidget()->objectName();
        // Choosing button 1 here is what the second opening must bring back.
        form.PageButtons()->Button(1)->click();
        form.accept();
    });
    ShowInputSettings(unit_, presenter_);
    EXPECT_EQ(opened, "tshtLevel");
    testing_support::WhenShown<TfrmInputSettings>([&](TfrmInputSettings& form) {
        opened = form.Pages()->currentWidget()->objectName();
        form.accept();
    });
    ShowInputSettings(unit_, presenter_);
    EXPECT_EQ(opened, "tshtEQSetting");
    // The choice is stored as the button's index, under the form's class name.
    EXPECT_EQ(shell::ReadTempSetting("TfrmInputSettings", "ActivePageButton"), "1");
}

}  // namespace
}  // namespace dialogs::channeltest

namespace dialogs::channeltest {
namespace {

// A Q45 never connected: a document only.
class OfflineChannelSettingsTest : public ::testing::Test {
  protected:
    // Prepares folders, resources and an empty meter list as the connected fixture does. That
    // fixture cannot be reused, because its constructor connects the unit.
    OfflineChannelSettingsTest() {
        shell::testing::application();
        shell::testing::installFolders(exe_.path());
        shell::testing::installBuiltResources();
        shell::MeterEnableList::instance().ClearMeterEnables();
        unitLink_ = server_.CreateQ45(false);
        unit_ = ITANDUUnitObjProxy(unitLink_.object);
    }
    // The list is shared by the whole process, so ticks left in it would show up in the next test.
    ~OfflineChannelSettingsTest() override {
        shell::MeterEnableList::instance().ClearMeterEnables();
    }

    platform::testing::TempFolder exe_;
    client::QtExecutor executor_;
    // Initialised from executor_, which therefore has to be declared above it.
    InProcessServer server_{executor_.executor()};
    InProcessServer::Unit unitLink_;
    ITANDUUnitObjProxy unit_;
    shell::test::ScriptedPresenter presenter_;
};

TEST_F(OfflineChannelSettingsTest, TickedBoxesComeBackDisabledAndSwitchNothing) {
    // Entered before the form gets its unit. Output 2 is the row at index 1 below.
    shell::MeterEnableList::instance().AddMeterEnable(GRP_OUTPUT, 2, MT_POSTGAIN, true);
    TfrmOutputSettings form(presenter_);
    form.SetUnit(unit_);
    form.show();
    testing_support::RunPendingEvents(unitLink_.link);
    auto* box = Find<QCheckBox>(*form.Rows().at(1), "ckbMeterEnable");
    EXPECT_TRUE(box->isChecked());
    // The tick is shown but cannot be changed while the unit is offline.
    EXPECT_FALSE(box->isEnabled());
    form.accept();
    testing_support::RunPendingEvents(unitLink_.link);
    // Covers opening and closing together: neither may send a meter switch to a unit that is not
    // connected.
    EXPECT_TRUE(unitLink_.link->Sent(kdp::cmd::LVLREPORT).empty());
    EXPECT_TRUE(presenter_.boxes.empty());
}

}  // namespace
}  // namespace dialogs::channeltest
