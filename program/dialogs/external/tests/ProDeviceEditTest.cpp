/*
 * Drives the pro device editor over a table filled by SQL for each test, and checks what its pages
 * show and what it writes back. A test calls Open to prepare the tables, then Editor to place the
 * cursor on a row, bind the form and show it; after OK or Cancel it reads the row through Stored.
 * The form works on the shared cursor from tables_->editor(), while Stored opens its own on the
 * same file. Microphones come from an in-process server and filter values return as events, so the
 * event loop must run before they are read.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include "idl/TANDUServeLib.h"
#include "program/client/QtExecutor.h"
#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/controls/ValueDisplay.h"
#include "program/dialogs/external/CoarseGainSwitch.h"
#include "program/dialogs/external/TfrmProDeviceEdit.h"
#include "program/dialogs/external/tests/DeviceEditorTestSupport.h"
#include "program/dialogs/filter/TTANDUFilterControl.h"
#include "program/dialogs/filter/TTANDUFilterItem.h"
#include "program/dialogs/filter/TTANDUFilterNode.h"
#include "program/testing/InProcessServer.h"

namespace dialogs::test {
namespace {

using namespace TANDUServeLib;

// A row of "ProExternalDevices" with these columns and values.
std::string Row(const std::string& columns, const std::string& values) {
    // The first three columns are fixed, so `values` must begin with type, make and name, followed
    // by the values for `columns` in the same order. Columns "ped_f1_type" with values "5, 'Acme',
    // 'Mic', 6" give a row of type 5 whose first filter slot has type 6. The closing semicolon
    // lets several rows be joined with +.
    return "INSERT INTO \"ProExternalDevices\" (pro_type, ped_make, ped_name, " + columns +
           ") VALUES (" + values + ");";
}

class ProDeviceEditTest : public DeviceTablesFixture {
  protected:
    // Shows the editor on the row whose ped_name is `model`, or on a new row when `add` is set,
    // where `model` is ignored. The fixture's Open must have run first, since this uses its
    // tables.
    std::unique_ptr<TfrmProDeviceEdit> Editor(const std::string& model, bool add = false) {
        data::TableCursor& table = tables_->editor();
        // A test may call this more than once on the same cursor, so it is opened only the first
        // time.
        if (!table.active()) table.open();
        if (!add) {
            EXPECT_TRUE(table.locate({{"ped_name", data::FieldValue(model)}}));
        }
        // The form receives a way to create a microphone rather than a finished one. The lambda
        // captures the fixture, so the form must not outlive it.
        auto form = std::make_unique<TfrmProDeviceEdit>(presenter_, [this] {
            platform::com::ComPtr<platform::com::IDispatch> mic;
            client::check(server_.Create(CLSID_TANDUMic, &mic));
            return ITANDUMicProxy(mic);
        });
        form->Bind(table, tables_->types(), add, &tables_->devices());
        form->show();
        // Lets pending events run, because filter values come back from the server as events and a
        // test may read the nodes straight away.
        testing_support::RunPendingEvents(nullptr, std::chrono::milliseconds(20));
        return form;
    }
    // Uses a cursor of its own, so that reading neither moves the editor's cursor nor disturbs an
    // edit in progress. A missing row gives the text "none".
    data::FieldValue Stored(const std::string& model, const std::string& column) {
        data::TableCursor cursor(data::ProExternalDevicesSchema(), tables_->editor().file());
        cursor.open();
        if (!cursor.locate({{"ped_name", data::FieldValue(model)}}))
            return data::FieldValue("none");
        return cursor.field(column);
    }
    static void Ok(QWidget& form) { Find<QPushButton>(form, "btnOK")->click(); }
    // Nodes of the active filter item in index order, or an empty list when no item is active. The
    // pointers are not owned here and must not be used once the form is gone.
    static std::vector<filter::TTANDUFilterNode*> Nodes(TfrmProDeviceEdit& form) {
        std::vector<filter::TTANDUFilterNode*> nodes;
        filter::TTANDUFilterItem* item = form.FilterControl().ActiveItem();
        if (item == nullptr) return nodes;
        for (int i = 0; i < item->Nodes().Count(); ++i) nodes.push_back(item->Nodes().Node(i));
        return nodes;
    }

    // Declared before server_, which is built from its executor.
    client::QtExecutor executor_;
    testing_support::InProcessServer server_{executor_.executor()};
};

TEST_F(ProDeviceEditTest, EachTypeHasItsPage) {
    Open(true, "", kTypes13Sql);
    auto form = Editor("", true);
    EXPECT_EQ(form->windowTitle(), "Add Device");
    auto* type = Find<QComboBox>(*form, "cmbType");
    auto* pages = Find<QStackedWidget>(*form, "pages");
    EXPECT_EQ(type->count(), 6);
    EXPECT_EQ(type->currentIndex(), 0);
    // The stored type is the list index plus one: index 0 is type 1 here, and index 5 is type 6
    // further down.
    EXPECT_EQ(tables_->editor().field("pro_type").asInteger(), 1);
    EXPECT_EQ(pages->currentWidget()->objectName(), "pgCodec");
    auto* input = Find<controls::TbsMinMaxSlider>(*form, "sldInputGain");
    EXPECT_EQ(input->PositionMin(), -65);
    EXPECT_EQ(input->PositionMax(), 20);
    // Moving the slider must also update the display that belongs to it, unit included.
    input->SetPosition(-12);
    EXPECT_EQ(Find<controls::ValueDisplay>(*form, "dspInputGain")->Text(), "-12 dB");

    type->setCurrentIndex(3);
    EXPECT_EQ(pages->currentWidget()->objectName(), "pgAmplifier");
    type->setCurrentIndex(4);
    EXPECT_EQ(pages->currentWidget()->objectName(), "pgMicrophone");
    // Index 4 is type 5, a microphone without a threshold, so the threshold controls are hidden;
    // type 6 at index 5 brings them back.
    EXPECT_FALSE(Find<QLabel>(*form, "lblPtt")->isVisible());
    EXPECT_FALSE(Find<controls::TbsMinMaxSlider>(*form, "sldPtt")->isVisible());
    type->setCurrentIndex(5);
    EXPECT_EQ(tables_->editor().field("pro_type").asInteger(), 6);
    EXPECT_TRUE(Find<QLabel>(*form, "lblPtt")->isVisible());
    EXPECT_TRUE(Find<controls::TbsMinMaxSlider>(*form, "sldPtt")->isVisible());
    EXPECT_TRUE(Find<controls::ValueDisplay>(*form, "dspPtt")->isVisible());
}

TEST_F(ProDeviceEditTest, OnlyAPttMicrophoneWritesItsThreshold) {
    Open(true,
         Row("ped_ptt_threshold, ped_coarse_gain, ped_input_gain",
             "5, 'Acme', 'Mic 5', -40, 20, 3") +
             Row("ped_ptt_threshold", "6, 'Acme', 'Mic 6', -40"),
         kTypes13Sql);
    // Both rows start at -40 and both sliders are moved to -10. On saving, type 5 must keep its
    // -40 and only type 6 may take the -10.
    for (const char* model : {"Mic 5", "Mic 6"}) {
        auto form = Editor(model);
        auto* ptt = Find<controls::TbsMinMaxSlider>(*form, "sldPtt");
        // The stored threshold is loaded for both types, even for type 5, where the slider is
        // hidden.
        EXPECT_EQ(ptt->Position(), -40);
        ptt->SetPosition(-10);
        Ok(*form);
        EXPECT_FALSE(form->isVisible());
    }
    EXPECT_EQ(Stored("Mic 5", "ped_ptt_threshold").asInteger(), -40);
    EXPECT_EQ(Stored("Mic 6", "ped_ptt_threshold").asInteger(), -10);
    // The coarse gain comes back rounded to the switch, the fine gain as it was.
    EXPECT_EQ(Stored("Mic 5", "ped_coarse_gain").asInteger(), 21);
    EXPECT_EQ(Stored("Mic 5", "ped_input_gain").asInteger(), 3);
}

TEST_F(ProDeviceEditTest, AnEmptySlotClosesUpOnSave) {
    Open(true,
         Row("ped_f1_type, ped_f1_frequency, ped_f1_gain, ped_f1_bandwidth, ped_f2_type, "
             "ped_f3_type, ped_f3_frequency, ped_f3_gain, ped_f3_bandwidth",
             "5, 'Acme', 'Mic', 6, 1000, 3, 1, 0, 6, 2000, -3, 0.5"),
         kTypes13Sql);
    auto form = Editor("Mic");
    // Slots 1 and 3 are filled and slot 2 has type 0, which makes no node, so the three slots give
    // two nodes.
    ASSERT_EQ(Nodes(*form).size(), 2u);
    Ok(*form);
    EXPECT_FALSE(form->isVisible());
    // Saving fills the slots from the first on, in node order and without a gap. The 2000 Hz
    // filter from slot 3 lands in slot 1, the 1000 Hz one from slot 1 in slot 2, and slot 3 must
    // be cleared to type 0 or the filter would be stored twice.
    EXPECT_EQ(Stored("Mic", "ped_f1_type").asInteger(), 6);
    EXPECT_FLOAT_EQ(Stored("Mic", "ped_f1_frequency").asFloat(), 2000);
    EXPECT_FLOAT_EQ(Stored("Mic", "ped_f1_gain").asFloat(), -3);
    EXPECT_NEAR(Stored("Mic", "ped_f1_bandwidth").asFloat(), 0.5, 1e-4);
    EXPECT_EQ(Stored("Mic", "ped_f2_type").asInteger(), 6);
    EXPECT_FLOAT_EQ(Stored("Mic", "ped_f2_frequency").asFloat(), 1000);
    EXPECT_FLOAT_EQ(Stored("Mic", "ped_f2_gain").asFloat(), 3);
    EXPECT_EQ(Stored("Mic", "ped_f3_type").asInteger(), 0);
}

TEST_F(ProDeviceEditTest, ThreeSlotsComeBackInTheNodesOrder) {
    Open(true,
         Row("ped_f1_type, ped_f1_frequency, ped_f1_gain, ped_f1_bandwidth, "
             "ped_f2_type, ped_f2_frequency, ped_f2_gain, ped_f2_bandwidth, "
             "ped_f3_type, ped_f3_frequency, ped_f3_gain, ped_f3_bandwidth",
             "6, 'Acme', 'Mic', 6, 100, 18, 4.5, 3, 200, 7, 3, 11, 300, 0, 0.05"),
         kTypes13Sql);
    auto form = Editor("Mic");
    const auto nodes = Nodes(*form);
    ASSERT_EQ(nodes.size(), 3u);
    struct Saved {
        int type;
        float frequency, gain, bandwidth;
    };
    // The values are copied before OK, so that the comparison does not depend on the nodes after
    // the form has closed.
    std::vector<Saved> expected;
    for (const auto* node : nodes)
        expected.push_back({node->Type(), node->Frequency(), node->Gain(), node->Bandwidth()});
    Ok(*form);
    EXPECT_FALSE(form->isVisible());
    // The row holds types 6, 3 and 11 at 100, 200 and 300 Hz. The nodes stand in the reverse
    // order, so slots 1 to 3 come back as 11, 3 and 6 at 300, 200 and 100 Hz.
    const std::array<int, 3> types = {11, 3, 6};
    for (int slot = 1; slot <= 3; ++slot) {
        SCOPED_TRACE(slot);
        const std::string prefix = "ped_f" + std::to_string(slot) + "_";
        // Slots count from 1, the vector from 0.
        const Saved& node = expected[static_cast<std::size_t>(slot - 1)];
        EXPECT_EQ(Stored("Mic", prefix + "type").asInteger(), types[slot - 1]);
        EXPECT_EQ(node.type, types[slot - 1]);
        EXPECT_FLOAT_EQ(Stored("Mic", prefix + "frequency").asFloat(), node.frequency);
        EXPECT_FLOAT_EQ(Stored("Mic", prefix + "gain").asFloat(), node.gain);
        // The table's least bandwidth for a node whose type has none.
        EXPECT_FLOAT_EQ(Stored("Mic", prefix + "bandwidth").asFloat(),
                        std::max(node.bandwidth, 0.05f));
    }
    EXPECT_FLOAT_EQ(Stored("Mic", "ped_f1_frequency").asFloat(), 300);
    EXPECT_FLOAT_EQ(Stored("Mic", "ped_f2_frequency").asFloat(), 200);
    EXPECT_FLOAT_EQ(Stored("Mic", "ped_f3_frequency").asFloat(), 100);
    // Within each type's limits: the PEQ's 18 dB and the notch's too narrow band.
    EXPECT_LE(expected[2].gain, 15);
    EXPECT_GE(expected[0].bandwidth, 0.05f);
}

TEST_F(ProDeviceEditTest, APassFilterKeepsOnlyItsFrequency) {
    Open(true,
         Row("ped_f1_type, ped_f1_frequency, ped_f1_gain, ped_f1_bandwidth",
             "5, 'Acme', 'Mic', 3, 150, 7, 3"),
         kTypes13Sql);
    auto form = Editor("Mic");
    const auto nodes = Nodes(*form);
    ASSERT_EQ(nodes.size(), 1u);
    // The row's gain was 7, but the test does not assume what the node makes of it: whatever the
    // node holds after loading is what must be saved.
    const float gain = nodes[0]->Gain();
    // The row's bandwidth of 3 is dropped on loading, since this type has none.
    EXPECT_EQ(nodes[0]->Bandwidth(), 0);
    EXPECT_FALSE(Find<QWidget>(*form, "spnGain")->isVisible());
    EXPECT_FALSE(Find<QWidget>(*form, "spnBandwidth")->isVisible());
    EXPECT_TRUE(Find<QWidget>(*form, "spnFrequency")->isVisible());
    Ok(*form);
    // The node's bandwidth of 0 must not make the save fail with an error box.
    EXPECT_TRUE(presenter_.boxes.empty());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(Stored("Mic", "ped_f1_type").asInteger(), 3);
    EXPECT_FLOAT_EQ(Stored("Mic", "ped_f1_frequency").asFloat(), 150);
    EXPECT_FLOAT_EQ(Stored("Mic", "ped_f1_gain").asFloat(), gain);
    // Its bandwidth of 0 is kept as near as the table allows.
    EXPECT_FLOAT_EQ(Stored("Mic", "ped_f1_bandwidth").asFloat(), 0.05f);
}

TEST_F(ProDeviceEditTest, TheFilterAreaFollowsTheNodes) {
    Open(true,
         Row("ped_f1_type, ped_f1_frequency, ped_f1_gain, ped_f1_bandwidth",
             "5, 'Acme', 'Mic', 11, 500, 0, 1"),
         kTypes13Sql);
    auto form = Editor("Mic");
    auto* fixed = Find<QLineEdit>(*form, "edtGainFixed");
    auto* remaining = Find<QLabel>(*form, "lblRemaining");
    auto* types = Find<QComboBox>(*form, "cmbFilterType");
    QStringList typeNames;
    for (int i = 0; i < types->count(); ++i) typeNames << types->itemText(i);
    EXPECT_EQ(typeNames, QStringList({"All Pass", "High Pass", "Low Pass", "Notch", "PEQ"}));
    EXPECT_EQ(types->currentText(), "Notch");
    // A notch has a fixed gain: a disabled field showing -80 takes the place of the gain spinner,
    // although the row stores a gain of 0.
    EXPECT_TRUE(fixed->isVisible());
    EXPECT_FALSE(fixed->isEnabled());
    EXPECT_EQ(fixed->text(), "-80");
    EXPECT_FALSE(Find<QWidget>(*form, "spnGain")->isVisible());
    EXPECT_TRUE(Find<QWidget>(*form, "spnQ")->isVisible());
    // Checked against the control and then as a plain number: three slots less the one node leave
    // 2.
    EXPECT_EQ(remaining->text(), QString::number(form->FilterControl().NodesRemaining()));
    EXPECT_EQ(remaining->text(), "2");

    Find<QPushButton>(*form, "btnAddFilter")->click();
    // The new node's values come back from the server as events.
    EXPECT_TRUE(testing_support::RunEventsUntil([&] { return types->currentText() == "PEQ"; },
                                                std::chrono::seconds(30)))
        << types->currentText().toStdString();
    // The wait above ends as soon as the type text changes, so events still pending are run before
    // the other controls are read.
    testing_support::RunPendingEvents(nullptr, std::chrono::milliseconds(20));
    ASSERT_EQ(Nodes(*form).size(), 2u);
    EXPECT_EQ(remaining->text(), "1");
    EXPECT_EQ(types->currentText(), "PEQ");
    EXPECT_TRUE(Find<QWidget>(*form, "spnGain")->isVisible());
    EXPECT_FALSE(fixed->isVisible());
    EXPECT_EQ(Find<QComboBox>(*form, "cmbActiveFilter")->count(), 2);

    // One click for each of the two nodes; after the first, the button must act on the node that
    // is left.
    Find<QPushButton>(*form, "btnRemoveFilter")->click();
    Find<QPushButton>(*form, "btnRemoveFilter")->click();
    testing_support::RunPendingEvents(nullptr, std::chrono::milliseconds(20));
    EXPECT_TRUE(Nodes(*form).empty());
    // Without nodes all three slots are free again. The type list is disabled but keeps a text,
    // and the frequency field is hidden.
    EXPECT_EQ(remaining->text(), "3");
    EXPECT_FALSE(types->isEnabled());
    EXPECT_EQ(types->currentText(), "PEQ");
    EXPECT_FALSE(Find<QWidget>(*form, "spnFrequency")->isVisible());
}

TEST_F(ProDeviceEditTest, CancelLeavesTheRowAsItWas) {
    Open(true, Row("ped_f1_type, ped_f1_frequency", "5, 'Acme', 'Mic', 6, 1000"), kTypes13Sql);
    auto form = Editor("Mic");
    // Leaves an unsaved second node in the form, so that Cancel has something to discard. The
    // empty model then makes OK refuse, which keeps the form open for the steps that follow.
    Find<QPushButton>(*form, "btnAddFilter")->click();
    Find<QLineEdit>(*form, "edtModel")->setText("");
    Ok(*form);
    EXPECT_EQ(BoxTexts(), QStringList({"Model field is required"}));
    // Escape leaves this editor open.
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_TRUE(form->isVisible());
    Find<QPushButton>(*form, "btnCancel")->click();
    EXPECT_FALSE(form->isVisible());
    // Cancel must also end the edit on the shared cursor. The added node never reached the row, so
    // its second slot still has type 0.
    EXPECT_EQ(tables_->editor().state(), data::TableCursor::State::Browse);
    EXPECT_EQ(Stored("Mic", "ped_f2_type").asInteger(), 0);
    EXPECT_FLOAT_EQ(Stored("Mic", "ped_f1_frequency").asFloat(), 1000);
}

// Each type's page drawn readable, every text with room.
TEST_F(ProDeviceEditTest, EachTypesPageDrawsItsTextsReadableWithRoom) {
    // The table can stay empty because the editor adds a new row, and this one form serves for
    // every type.
    Open(true, "", kTypes13Sql);
    auto form = Editor("", true);
    EXPECT_EQ(LayoutFaultsOfEachType(QStringLiteral("pro device edit"), *form), "");
}

}  // namespace
}  // namespace dialogs::test
