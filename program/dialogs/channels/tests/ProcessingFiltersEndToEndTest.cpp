// "Processing Settings" offscreen on a served Q45 that unitsim plays, with the filter
// editor and the compressor its "Filter" and "Comp" buttons open.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <memory>

#include "program/dialogs/channels/ChannelRow.h"
#include "program/dialogs/channels/TfrmCompressor.h"
#include "program/dialogs/channels/TfrmProcessing.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/TbsSpinEdit.h"
#include "program/dialogs/filter/TTANDUFilterControl.h"
#include "program/dialogs/filter/TTANDUFilterItem.h"
#include "program/dialogs/filter/TTANDUFilterNode.h"
#include "program/dialogs/filter/TTANDUFilterNodes.h"
#include "program/dialogs/filter/TfrmFilter.h"
#include "program/dialogs/shared/DialogLauncher.h"
#include "program/dialogs/shared/tests/ServedUnitTest.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace dialogs::test {
namespace {

using namespace std::chrono_literals;
using namespace TANDUServeLib;

using ProcessingFiltersEndToEndTest = ServedUnitTest;

// Walks one session in order: connect to the simulated unit, add a filter, reopen its editor to
// read the result back, then change the compressor threshold. Each editor is closed and destroyed
// before the next step, so a later null check speaks only for the click just made.
TEST_F(ProcessingFiltersEndToEndTest, AFilterAndTheCompressorReachTheSimulatedQ45) {
    client::testing::SimulatedUnit sim("Q45", WireLogArguments());
    ASSERT_TRUE(Connect(sim));

    // The window's entries, without their modal loops.
    std::unique_ptr<filter::TfrmFilter> filterForm;
    std::unique_ptr<TfrmCompressor> compressor;
    DialogLauncher launcher;
    // The button's click lands here and returns at once, leaving the editor in the outer pointer
    // for the test to drive. The captures are references to locals declared before the launcher,
    // so they outlive it.
    launcher.entries().showFilter = [&](const DialogLauncher::Object& block,
                                        const QString& channelName, int unitType) {
        filterForm = std::make_unique<filter::TfrmFilter>(presenter_);
        ASSERT_NO_THROW(filterForm->SetObject(block, channelName, unitType));
    };
    launcher.entries().showCompressor = [&](const ITANDUProcBlockProxy& block) {
        compressor = std::make_unique<TfrmCompressor>(presenter_);
        ASSERT_NO_THROW(compressor->SetBlock(block));
    };
    auto form = std::make_unique<TfrmProcessing>(presenter_, launcher);
    ASSERT_NO_THROW(form->SetUnit(unit_));
    form->show();
    ChannelRow* blockA = form->Rows().at(0);
    auto* filterButton = blockA->findChild<controls::ImageToggleButton*>("btnFilter");
    ASSERT_NE(filterButton, nullptr);

    filterButton->click();
    ASSERT_NE(filterForm, nullptr);
    EXPECT_EQ(filterForm->windowTitle(), blockA->Label() + " Filter");
    // Counts a frame only when the low byte of its value is 6, so other filter frames do not
    // satisfy the wait.
    const auto peq = [](const sim::SimFrame& frame) { return (frame.value() & 0xFF) == 6; };
    // Taken before the click, since the wait asks for growth: a matching frame that came earlier
    // must not count as the answer.
    const std::size_t before = ReceivedOf(kdp::cmd::FILTER, peq);
    filterForm->findChild<QPushButton*>("btnAdd")->click();
    EXPECT_TRUE(WaitFor([&] { return ReceivedOf(kdp::cmd::FILTER, peq) > before; }))
        << "no PEQ filter frame";
    filterForm->reject();
    // Without this reset the null check after the second click would pass on the old form, even if
    // that click opened nothing.
    filterForm.reset();

    // Opened again, the node is the unit's.
    filterButton->click();
    ASSERT_NE(filterForm, nullptr);
    filter::TTANDUFilterItem* item = filterForm->FilterPlot().ActiveItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Nodes().Count(), 1);
    auto* types = filterForm->findChild<QComboBox*>("cbxType");
    // Both conditions are polled together, as the box may take a while to show the node; this wait
    // gets an explicit 10 seconds.
    EXPECT_TRUE(WaitFor([&] { return types->isEnabled() && types->currentText() == "PEQ"; }, 10s));
    filterForm->reject();
    filterForm.reset();

    blockA->findChild<controls::ImageToggleButton*>("btnCompressor")->click();
    ASSERT_NE(compressor, nullptr);
    // The threshold is read as a signed byte from bits 8 to 15. -20 is stored there as 0xEC, which
    // is 236 unsigned, so without the cast the comparison would never hold.
    const auto threshold20 = [](const sim::SimFrame& frame) {
        return static_cast<std::int8_t>(frame.value() >> 8) == -20;
    };
    const std::size_t compressBefore = ReceivedOf(kdp::cmd::COMPRESS, threshold20);
    compressor->Edit(TfrmCompressor::kThreshold)->SetValue(-20);
    EXPECT_TRUE(WaitFor([&] {
        return ReceivedOf(kdp::cmd::COMPRESS, threshold20) > compressBefore;
    })) << "no compressor frame with the threshold";
    compressor->reject();
    compressor.reset();
    // Checked after both editors are gone, so a box recorded at any step above fails the test.
    EXPECT_TRUE(presenter_.boxes.empty());
    form->reject();
    form.reset();
}

}  // namespace
}  // namespace dialogs::test
