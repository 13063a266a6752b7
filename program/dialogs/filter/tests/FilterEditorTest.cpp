#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <memory>

#include "program/client/TTANDUBlock.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/TbsSpinEdit.h"
#include "program/dialogs/filter/TTANDUFilterNodes.h"
#include "program/dialogs/filter/TfrmFilter.h"
#include "program/dialogs/filter/tests/FilterControlTestSupport.h"

namespace filter {
namespace {

using namespace TANDUServeLib;
using testing::ChannelStandIn;
using testing::RecordingPresenter;
using testing::RunEventsUntil;

QStringList Items(const QComboBox& box) {
    QStringList items;
    for (int i = 0; i < box.count(); ++i) items << box.itemText(i);
    return items;
}

// The form bound to processing block 1 of a Q45 (object type 16), or to microphone 1 of
// a Q47, both served in process through stand-ins that count puts and keep crossovers.
class FilterEditorTest : public ::testing::Test {
  protected:
    // Called at the start of a test body because the unit differs between tests. The assertion
    // inside leaves this helper alone: if binding fails, the test records the failure and runs on.
    void Open(bool q47Mic) {
        unit_ = q47Mic ? server_.CreateQ47() : server_.CreateQ45();
        ITANDUUnitObjProxy unit(unit_.object);
        if (q47Mic) {
            ITANDUMicProxy mic;
            client::check(unit.get_TANDUMic(1, &mic));
            channel_ = ComPtr<ChannelStandIn>(
                new ChannelStandIn(mic.dispatchPtr(), ITANDUMic::Dispid::GetFilter));
        } else {
            ITANDUProcBlockProxy block;
            client::check(unit.get_TANDUProcBlock(1, &block));
            channel_ = ComPtr<ChannelStandIn>(
                new ChannelStandIn(block.dispatchPtr(), ITANDUProcBlock::Dispid::GetFilter));
        }
        // Another client of the channel hears what the form announces.
        listener_.bind(ITANDUBaseObjProxy(TfrmFilter::Object(channel_.get())));
        // Ordinals are kept in order of arrival, repeats included. A test that waits for one
        // clears the list first, so that an earlier announcement cannot satisfy it.
        QObject::connect(&listener_, &client::TTANDUBlock::DataChanged, &listener_,
                         [this](EPropertyOrd ord) { heard_.push_back(ord); });
        form_ = std::make_unique<TfrmFilter>(presenter_);
        form_->resize(900, 500);
        ASSERT_TRUE(form_->SetObject(TfrmFilter::Object(channel_.get()),
                                     q47Mic ? QStringLiteral("Mic A1") : QStringLiteral("Proc A"),
                                     q47Mic ? 2 : 13));
        Settle();
    }

    // The fence is created on first use because unit_ is empty until Open fills it. It stays tied
    // to that unit afterwards, so a test should open one unit and keep it.
    void Settle() {
        if (!fence_) fence_ = std::make_unique<testing::EventFence>(unit_.object);
        fence_->Pass(*unit_.link);
    }

    // Matches both the object name and the widget type, so a right name with a wrong type also
    // gives null. Null is recorded as a failure but still returned, and callers here dereference
    // it at once.
    template <class Widget>
    Widget* Find(const char* name) const {
        auto* widget = form_->findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString Remaining() const { return Find<QLabel>("lblNodesRemaining")->text(); }
    // Null when the channel has no nodes, so ActiveFilter below may be called only while a node is
    // active.
    TTANDUFilterNode* Active() const { return form_->FilterPlot().ActiveNode(); }
    // Goes through the button rather than the plot, so the form's own limit check and message take
    // part.
    void Add() {
        QTest::mouseClick(Find<QPushButton>("btnAdd"), Qt::LeftButton);
        Settle();
    }
    // Setting the index from code does not make a QComboBox emit activated, which Qt keeps for the
    // user's choice. It is emitted by hand here; without it the form would not be told of a pick.
    void ChooseType(const QString& name) {
        auto* types = Find<QComboBox>("cbxType");
        const int index = types->findText(name);
        ASSERT_GE(index, 0) << name.toStdString();
        types->setCurrentIndex(index);
        Q_EMIT types->activated(index);
        Settle();
    }
    // The server filter of the active node, through its stand-in.
    testing::FilterStandIn& ActiveFilter() { return *channel_->Filter(Active()->NodeNumber()); }
    // Asks isHidden, not isVisible: most tests leave the form itself unshown, and then isVisible
    // would be false for every child. isHidden stays false for a child that was not hidden itself.
    bool Shown(const char* name) const { return !Find<QWidget>(name)->isHidden(); }

    // Order matters here: the scoped clock needs clock_ and the server needs the executor.
    // Destruction runs backwards, so form_ goes first, while the presenter, channel and server it
    // was given still exist.
    platform::ManualClock clock_;
    platform::ScopedClock scoped_{clock_};
    client::QtExecutor executor_;
    testing_support::InProcessServer server_{executor_.executor()};
    testing_support::InProcessServer::Unit unit_;
    ComPtr<ChannelStandIn> channel_;
    client::TTANDUBlockOf<ITANDUBaseObjProxy> listener_;
    std::vector<EPropertyOrd> heard_;
    RecordingPresenter presenter_;
    std::unique_ptr<testing::EventFence> fence_;
    std::unique_ptr<TfrmFilter> form_;
};

TEST_F(FilterEditorTest, AQ47MicrophoneOffersFiveTypesAndThreeNodesUpTo15kHz) {
    Open(true);
    EXPECT_EQ(form_->windowTitle(), "Mic A1 Filter");
    EXPECT_EQ(form_->FilterPlot().FreqMax(), 15000);
    EXPECT_EQ(form_->FilterPlot().NodeFreqMax(), 15000);
    EXPECT_EQ(Items(*Find<QComboBox>("cbxType")),
              (QStringList{"All Pass", "High Pass", "Low Pass", "Notch", "PEQ"}));
    EXPECT_FALSE(Find<QComboBox>("cmbHighLowPass")->isEnabled());
    EXPECT_EQ(Remaining(), "3");

    // The label counts down from 3 as each click takes one node: 2, 1, 0. No message may appear up
    // to and including the third.
    for (const char* left : {"2", "1", "0"}) {
        Add();
        EXPECT_EQ(Remaining(), left);
    }
    EXPECT_TRUE(presenter_.boxes.empty());
    // The fourth click finds nothing left: it yields one message, and both the node count and the
    // node list stay at 3.
    Add();
    EXPECT_EQ(presenter_.boxes, std::vector<QString>{"Maximum filters reached"});
    EXPECT_EQ(form_->FilterPlot().ActiveItem()->Nodes().Count(), 3);
    EXPECT_EQ(Items(*Find<QComboBox>("cbxFilter")).size(), 3);
}

TEST_F(FilterEditorTest, AProcessingBlockShowsTheFieldsOfEachType) {
    Open(false);
    auto* types = Find<QComboBox>("cbxType");
    EXPECT_EQ(Items(*types), (QStringList{"All Pass", "CD Horn", "High Pass", "High Shelving",
                                          "Low Pass", "Low Shelving", "Notch", "PEQ"}));
    EXPECT_EQ(types->currentText(), "PEQ");
    EXPECT_EQ(Items(*Find<QComboBox>("cmbHighLowPass")), (QStringList{"Low Pass", "High Pass"}));
    EXPECT_EQ(Remaining(), "4");
    Add();
    ASSERT_NE(Active(), nullptr);
    // Gain and Q each have alternative widgets in the same place: spin edits for a PEQ, a
    // read-only gain text for a notch, and combo boxes for a crossover. Each type must show its
    // own set and hide the others.
    EXPECT_TRUE(Shown("nedtGain") && Shown("nedtQ") && Shown("nedtBandwidth"));
    EXPECT_FALSE(Shown("edtGain") || Shown("cmbSlope") || Shown("cmbHighLowPass"));

    // A horn keeps to 500..5000 Hz: the edit's range follows, and 200 Hz moves to 500.
    auto* frequency = Find<controls::TbsSpinEdit>("nedtFreq");
    // 200 is valid for the PEQ that a new node starts as. It has to reach the node before the type
    // changes, otherwise the move up to 500 would not be tested; the assertion on the node guards
    // that.
    frequency->SetValue(200);
    Settle();
    ASSERT_FLOAT_EQ(Active()->Frequency(), 200);
    ChooseType("CD Horn");
    EXPECT_EQ(frequency->MinValue(), 500);
    EXPECT_EQ(frequency->MaxValue(), 5000);
    EXPECT_EQ(frequency->Value(), 500);
    EXPECT_FLOAT_EQ(Active()->Frequency(), 500);
    EXPECT_FALSE(Shown("nedtGain") || Shown("nedtQ") || Shown("lblGain") || Shown("lblQ"));
    ChooseType("High Shelving");
    // Leaving the horn widens the range again, so the 500 minimum must not stick to the edit.
    EXPECT_EQ(frequency->MinValue(), 20);
    EXPECT_TRUE(Shown("nedtGain"));
    EXPECT_FALSE(Shown("nedtQ"));

    // Crossovers come from the unit (the list does not offer them).
    Active()->SetType(8);
    // The type was set on the node, past the form's list, so the form learns of it through the
    // node's change and has to relabel its fields by itself.
    Settle();
    EXPECT_EQ(Find<QLabel>("lblGain")->text(), "Slope");
    EXPECT_EQ(Find<QLabel>("lblQ")->text(), "High/Low");
    EXPECT_TRUE(Shown("cmbSlope") && Shown("cmbHighLowPass"));
    EXPECT_FALSE(Shown("nedtGain") || Shown("nedtQ") || Shown("nedtBandwidth"));
    EXPECT_EQ(Items(*Find<QComboBox>("cmbSlope")), (QStringList{"12 dB", "18 dB", "24 dB"}));
    // Changing from one crossover type to another must refill the slope list: 18 dB is offered for
    // type 8 but not for type 10.
    Active()->SetType(10);
    Settle();
    EXPECT_EQ(Items(*Find<QComboBox>("cmbSlope")), (QStringList{"12 dB", "24 dB"}));

    ChooseType("Notch");
    EXPECT_EQ(Find<QLabel>("lblGain")->text(), "Gain");
    EXPECT_TRUE(Shown("edtGain"));
    EXPECT_EQ(Find<QLineEdit>("edtGain")->text(), "-80");
    EXPECT_TRUE(Find<QLineEdit>("edtGain")->isReadOnly());
    EXPECT_FALSE(Shown("nedtGain"));
    EXPECT_TRUE(Shown("nedtQ") && Shown("nedtBandwidth"));

    // Removing the sole node returns the form to its empty state: the node's fields disappear, the
    // type list falls back to PEQ although a notch was shown last, and the remaining count returns
    // to 4.
    QTest::mouseClick(Find<QPushButton>("btnRemove"), Qt::LeftButton);
    Settle();
    EXPECT_EQ(Active(), nullptr);
    for (const char* name :
         {"nedtFreq", "nedtGain", "edtGain", "cmbSlope", "nedtQ", "cmbHighLowPass", "nedtBandwidth",
          "btnBypass", "lblFreq", "lblGain", "lblQ", "lblBandwidth", "lblBypass"})
        EXPECT_FALSE(Shown(name)) << name;
    EXPECT_EQ(types->currentText(), "PEQ");
    EXPECT_FALSE(types->isEnabled());
    EXPECT_FALSE(Find<QComboBox>("cbxFilter")->isEnabled());
    EXPECT_EQ(Remaining(), "4");
    EXPECT_TRUE(presenter_.boxes.empty());
}

TEST_F(FilterEditorTest, TypedAndServerValuesFlowOneWayEach) {
    Open(false);
    Add();
    ASSERT_NE(Active(), nullptr);
    testing::FilterStandIn& filter = ActiveFilter();
    // Taken as a baseline after Add, so puts made while the node was created do not count in the
    // comparison below.
    const int before = filter.Puts(ITANDUFilter::Dispid::Frequency);
    heard_.clear();

    // Typed and taken: one put of 2000, and the channel's other views hear of it.
    auto* frequency = Find<controls::TbsSpinEdit>("nedtFreq");
    // Keyboard focus needs a shown, active window, unlike the clicks and SetValue calls used in
    // other tests.
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    form_->activateWindow();
    frequency->setFocus();
    // Selecting the old text makes the typed digits replace it instead of being inserted into it.
    frequency->selectAll();
    QTest::keyClicks(frequency, "2000");
    // Leaving the edit completes the entry. The count below allows one put in all, so the passing
    // values 2, 20 and 200 must not have been written on the way to 2000.
    QTest::keyClick(frequency, Qt::Key_Tab);
    Settle();
    EXPECT_EQ(filter.Puts(ITANDUFilter::Dispid::Frequency), before + 1);
    float onUnit = 0;
    client::check(ITANDUFilterProxy(TfrmFilter::Object(&filter)).get_Frequency(&onUnit));
    EXPECT_FLOAT_EQ(onUnit, 2000);
    EXPECT_TRUE(
        RunEventsUntil([&] { return std::count(heard_.begin(), heard_.end(), PRP_FILTER) != 0; },
                       std::chrono::seconds(30)));

    // The unit's own change shows in the edits and is not written back.
    const int puts = filter.Puts(ITANDUFilter::Dispid::Frequency) +
                     filter.Puts(ITANDUFilter::Dispid::GainSlope) +
                     filter.Puts(ITANDUFilter::Dispid::Bandwidth);
    ITANDUFilterProxy server(TfrmFilter::Object(channel_->Filter(Active()->NodeNumber()).get()));
    // Emptied so that the PRP_FILTER heard for the typed value cannot pass for the one this change
    // must cause.
    heard_.clear();
    client::check(server.put_Frequency(3150));
    // The event is what tells the form to read the filter again; the put before it stands for a
    // change made on the unit's side.
    client::check(server.FireDataChanged(PRP_FREQUENCY));
    EXPECT_TRUE(
        RunEventsUntil([&] { return frequency->Value() == 3150; }, std::chrono::seconds(30)))
        << frequency->Value();
    // The edit already shows 3150 at this point. Settling once more gives a mistaken write-back
    // time to arrive before the puts are counted.
    Settle();
    // The put above went through the stand-in too: it is the only one.
    EXPECT_EQ(filter.Puts(ITANDUFilter::Dispid::Frequency) +
                  filter.Puts(ITANDUFilter::Dispid::GainSlope) +
                  filter.Puts(ITANDUFilter::Dispid::Bandwidth),
              puts + 1);
    EXPECT_EQ(frequency->Value(), 3150);
    EXPECT_TRUE(
        RunEventsUntil([&] { return std::count(heard_.begin(), heard_.end(), PRP_FILTER) != 0; },
                       std::chrono::seconds(30)))
        << "every node change lights the channel's Filter button";

    // A refused write shows the unit's text and the edit goes back to the unit's value.
    filter.RefuseNextPut(ITANDUFilter::Dispid::Frequency, u"Value must be between 20 and 20000.");
    frequency->SetValue(4000);
    // The refusal applies to the next frequency put, which is the one SetValue(4000) leads to. The
    // edit must then drop 4000 and show 3150 again, and the message is the first of the whole
    // test.
    Settle();
    EXPECT_EQ(presenter_.boxes, std::vector<QString>{"Value must be between 20 and 20000."});
    EXPECT_EQ(frequency->Value(), 3150);
    form_->hide();
}

// Fills all four nodes with different types, then checks that table, selection and plot stay in
// step.
TEST_F(FilterEditorTest, TheTableShowsEveryNodeAndFollowsDragsAndSelections) {
    Open(false);
    struct Case {
        int type;
        float frequency;
        // Applies the settings particular to the type. A plain function pointer suffices because
        // the lambdas capture nothing.
        void (*shape)(TTANDUFilterNode&);
        const char* row;
    };
    // The expected Q agrees with sqrt(2^b) / (2^b - 1) for bandwidth b: 1 gives 1.414 / 1 = 1.41,
    // and 0.33 gives 1.121 / 0.257 = 4.36. A crossover shows slope and direction in those two
    // columns, and a horn shows dashes.
    const Case cases[] = {
        {6, 1000, [](TTANDUFilterNode& n) { n.SetGain(6), n.SetBandwidth(1); },
         "PEQ,1000.00,6.00,1.41/1.00,Off"},
        {11, 1000, [](TTANDUFilterNode& n) { n.SetBandwidth(0.33f); },
         "Notch,1000.00,-80.00,4.36/0.33,Off"},
        {8, 1000, [](TTANDUFilterNode& n) { n.SetSlope(12), n.SetHighLow(2); },
         "Butterworth,1000.00,12,Lowpass,Off"},
        {7, 2000, [](TTANDUFilterNode& n) { n.SetBypass(true); }, "CD-Horn,2000.00,-----,-----,On"},
    };
    for (const Case& c : cases) {
        Add();
        ASSERT_NE(Active(), nullptr);
        // The type goes first and is settled, because a change of type can itself move the
        // frequency, as the horn's range does. Values set afterwards are the ones that last.
        Active()->SetType(c.type);
        Settle();
        Active()->SetFrequency(c.frequency);
        c.shape(*Active());
        Settle();
    }
    // The message after << is evaluated only when the assertion fails, that is when boxes has an
    // entry, so front() is not called on an empty list.
    ASSERT_TRUE(presenter_.boxes.empty()) << presenter_.boxes.front().toStdString();

    auto* table = Find<QTreeWidget>("lvTable");
    auto* view = Find<controls::ImageToggleButton>("btnTableView");
    EXPECT_TRUE(table->isHidden());
    QTest::mouseClick(view, Qt::LeftButton);
    EXPECT_FALSE(table->isHidden());
    // Joins columns 1 to 5. Column 0 holds the node's label and is left out, and sorting here and
    // in the expected list makes the row order irrelevant.
    auto rows = [&] {
        QStringList texts;
        for (int i = 0; i < table->topLevelItemCount(); ++i) {
            QStringList columns;
            for (int c = 1; c < 6; ++c) columns << table->topLevelItem(i)->text(c);
            texts << columns.join(',');
        }
        texts.sort();
        return texts;
    };
    QStringList expected;
    for (const Case& c : cases) expected << c.row;
    expected.sort();
    EXPECT_EQ(rows(), expected);
    // The current row must be that of the active node, which is the horn because it was added
    // last.
    ASSERT_NE(table->currentItem(), nullptr);
    EXPECT_EQ(table->currentItem()->text(0), QString::fromStdString(Active()->Label()));
    EXPECT_EQ(table->currentItem()->text(1), "CD-Horn");

    // Selecting another row activates its node; the rows stay the same items.
    std::vector<QTreeWidgetItem*> items;
    // Remembers the item pointers to prove that a selection updates rows in place. Were the table
    // rebuilt, these pointers and peq, used again after the drag, would dangle.
    for (int i = 0; i < table->topLevelItemCount(); ++i) items.push_back(table->topLevelItem(i));
    // Searches the type column, where one row reads PEQ. value(0) gives null instead of failing on
    // an empty list, which the next assertion catches.
    QTreeWidgetItem* peq = table->findItems("PEQ", Qt::MatchExactly, 1).value(0);
    ASSERT_NE(peq, nullptr);
    table->setCurrentItem(peq);
    Settle();
    EXPECT_EQ(Active()->Type(), 6);
    for (int i = 0; i < table->topLevelItemCount(); ++i)
        EXPECT_EQ(table->topLevelItem(i), items[static_cast<std::size_t>(i)]);
    EXPECT_EQ(Find<QComboBox>("cbxType")->currentText(), "PEQ");

    // A drag rewrites the active row as it goes.
    TTANDUFilterControl& plot = form_->FilterPlot();
    // The target is given relative to the plot: x from its left edge and y upwards from its
    // bottom, hence the subtractions from the widget's coordinates.
    plot.MoveNodeTo(*Active(), plot.ColumnOf(4000) - plot.PlotRect().left(),
                    plot.PlotRect().bottom() - plot.RowOf(3));
    Settle();
    // Whole pixels need not land exactly on 4000 and 3, so the row is compared with the node's own
    // values, formatted to two decimals like the table's.
    const QString dragged = peq->text(2);
    EXPECT_NE(dragged, "1000.00");
    EXPECT_EQ(dragged, QString::asprintf("%.2f", static_cast<double>(Active()->Frequency())));
    EXPECT_EQ(peq->text(3), QString::asprintf("%.2f", static_cast<double>(Active()->Gain())));
}

// Bypasses two nodes one by one, without the Bypass All button, and checks that a form opened
// later derives the bypass-all state from them.
TEST_F(FilterEditorTest, EveryNodeBypassedOpensWithBypassAllDown) {
    Open(false);
    Add();
    Active()->SetBypass(true);
    Add();
    Active()->SetBypass(true);
    Settle();
    // A second form on the same channel, since form_ was opened before there were any nodes. Find
    // searches form_, so this one's widgets are looked up directly.
    TfrmFilter again(presenter_);
    ASSERT_TRUE(again.SetObject(TfrmFilter::Object(channel_.get()), "Proc A", 13));
    Settle();
    EXPECT_TRUE(again.findChild<controls::ImageToggleButton*>("btnBypassAll")->Down());
    EXPECT_FALSE(again.findChild<controls::ImageToggleButton*>("btnBypass")->isEnabled());
    EXPECT_TRUE(again.FilterPlot().ActiveItem()->Nodes().BypassAll());

    // One node in use again: the form leaves bypass-all once that node is gone... and
    // with none left the plot leaves it too.
    QTest::mouseClick(again.findChild<QPushButton*>("btnRemove"), Qt::LeftButton);
    Settle();
    // The second click removes the last node. An empty list must not count as "every node
    // bypassed", so the button comes up and the node's own bypass is enabled again.
    QTest::mouseClick(again.findChild<QPushButton*>("btnRemove"), Qt::LeftButton);
    Settle();
    EXPECT_FALSE(again.findChild<controls::ImageToggleButton*>("btnBypassAll")->Down());
    EXPECT_TRUE(again.findChild<controls::ImageToggleButton*>("btnBypass")->isEnabled());
    EXPECT_FALSE(again.FilterPlot().ActiveItem()->Nodes().BypassAll());
}

TEST_F(FilterEditorTest, TheButtonsAndListsActOnTheActiveNode) {
    Open(false);
    auto* phase = Find<controls::ImageToggleButton>("btnPhase");
    QTest::mouseClick(phase, Qt::LeftButton);
    EXPECT_TRUE(phase->Down());
    EXPECT_TRUE(form_->FilterPlot().ShowPhase());
    QTest::mouseClick(phase, Qt::LeftButton);
    EXPECT_FALSE(form_->FilterPlot().ShowPhase());

    Add();
    TTANDUFilterNode* first = Active();
    Add();
    TTANDUFilterNode* second = Active();
    // Both pointers are kept for the rest of the test, so they must be two distinct nodes.
    ASSERT_TRUE(first != nullptr && second != nullptr && first != second);

    // The node list is in the unit's filter order; choosing an entry activates its node.
    auto* nodes = Find<QComboBox>("cbxFilter");
    ASSERT_EQ(nodes->count(), 2);
    EXPECT_EQ(nodes->itemText(0), QString::fromStdString(first->Label()));
    EXPECT_EQ(nodes->currentText(), QString::fromStdString(second->Label()));
    nodes->setCurrentIndex(0);
    Q_EMIT nodes->activated(0);
    Settle();
    EXPECT_EQ(Active(), first);

    // Bypass reaches the unit; with every node bypassed by "Bypass All" the node's own
    // button rests.
    testing::FilterStandIn& filter = ActiveFilter();
    // Baseline for the click below, which must cause exactly one put.
    const int bypassPuts = filter.Puts(ITANDUFilter::Dispid::Bypass);
    auto* bypass = Find<controls::ImageToggleButton>("btnBypass");
    QTest::mouseClick(bypass, Qt::LeftButton);
    Settle();
    EXPECT_TRUE(first->Bypass());
    EXPECT_EQ(filter.Puts(ITANDUFilter::Dispid::Bypass), bypassPuts + 1);
    auto* bypassAll = Find<controls::ImageToggleButton>("btnBypassAll");
    // The first node is already bypassed, so the second shows the effect: bypassed while the
    // button is down, in use again once it is released. The node's own button is disabled in
    // between.
    QTest::mouseClick(bypassAll, Qt::LeftButton);
    Settle();
    EXPECT_TRUE(second->Bypass());
    EXPECT_FALSE(bypass->isEnabled());
    QTest::mouseClick(bypassAll, Qt::LeftButton);
    Settle();
    EXPECT_TRUE(bypass->isEnabled());
    EXPECT_FALSE(second->Bypass());

    // A crossover's slope and direction go to the node.
    first->SetType(8);
    Settle();
    auto* slope = Find<QComboBox>("cmbSlope");
    // findText gives -1 for a missing entry, which would clear the choice; the checks on the node
    // below would then fail.
    slope->setCurrentIndex(slope->findText("18 dB"));
    Q_EMIT slope->activated(slope->currentIndex());
    auto* highLow = Find<QComboBox>("cmbHighLowPass");
    highLow->setCurrentIndex(highLow->findText("High Pass"));
    Q_EMIT highLow->activated(highLow->currentIndex());
    Settle();
    // The list texts become node values: "18 dB" is stored as 18 and "High Pass" as 3, where the
    // table test uses 2 for low pass.
    EXPECT_EQ(first->Slope(), 18);
    EXPECT_EQ(first->HighLow(), 3);
    EXPECT_EQ(slope->currentText(), "18 dB");
    EXPECT_EQ(highLow->currentText(), "High Pass");
    EXPECT_TRUE(presenter_.boxes.empty());
}

// Runs without Open, so there is no unit to settle on. Both ways in must report the nil channel,
// which is why the second call brings the count to 2.
TEST_F(FilterEditorTest, ANilChannelShowsItsBoxAndNoForm) {
    ShowFilter({}, "Mic A1", 2, presenter_);
    EXPECT_EQ(presenter_.boxes, std::vector<QString>{"Mic interface for filter is nil"});
    TfrmFilter form(presenter_);
    EXPECT_FALSE(form.SetObject({}, "Mic A1", 2));
    EXPECT_EQ(presenter_.boxes.size(), 2u);
}

TEST_F(FilterEditorTest, EnterAndEscapeCloseWhereverTheFocusIs) {
    Open(false);
    Add();
    // Closing merely hides the form, so the same object is shown again for the second key. The key
    // goes to the frequency edit, which shows that an edit holding the focus does not keep it from
    // closing the form.
    for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
        auto* frequency = Find<controls::TbsSpinEdit>("nedtFreq");
        frequency->setFocus();
        QTest::keyClick(frequency, static_cast<Qt::Key>(key));
        EXPECT_FALSE(form_->isVisible()) << key;
    }
}

}  // namespace
}  // namespace filter
