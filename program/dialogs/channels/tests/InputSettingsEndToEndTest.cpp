// "Input Settings" offscreen on a served Q45 that unitsim plays: the gain, a meter and
// the close reach the unit's wire.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <memory>

#include "program/dialogs/channels/ChannelRow.h"
#include "program/dialogs/channels/TfrmInputSettings.h"
#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/controls/ValueDisplay.h"
#include "program/dialogs/shared/tests/ServedUnitTest.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace dialogs::test {
namespace {

using namespace std::chrono_literals;
using namespace TANDUServeLib;

// Counts frames on the simulated unit's side, so a test can tell that a change left the client and
// arrived, not just that the form looks right.
class InputSettingsEndToEndTest : public ServedUnitTest {
  protected:
    // How many frames of `command` for input 1 that `also` accepts the unit received.
    std::size_t ReceivedForInput1(std::uint16_t command,
                                  const std::function<bool(const sim::SimFrame&)>& also) const {
        // Channel numbers repeat across groups, so both channel and group must match before `also`
        // is asked.
        return ReceivedOf(command, [&](const sim::SimFrame& frame) {
            return frame.channel() == 1 && frame.group() == GRP_LINE_INPUT && also(frame);
        });
    }
};

TEST_F(InputSettingsEndToEndTest, GainMeterAndCloseReachTheSimulatedQ45) {
    std::vector<std::string> arguments = WireLogArguments();
    arguments.insert(arguments.end(), {"--meter-rate", "30"});
    client::testing::SimulatedUnit sim("Q45", arguments);
    ASSERT_TRUE(Connect(sim));
    // The meter is listed but switched off, so the later click on its box switches it on.
    shell::MeterEnableList::instance().AddMeterEnable(GRP_LINE_INPUT, 1, MT_POSTGAIN, false);

    auto form = std::make_unique<TfrmInputSettings>(presenter_);
    ASSERT_NO_THROW(form->SetUnit(unit_));
    form->show();
    ChannelRow* input1 = form->Rows().at(0);
    ASSERT_EQ(input1->Label(), "Input 1");

    const auto anyFrame = [](const sim::SimFrame&) { return true; };
    // Opening the form may already have produced gain frames. Only growth beyond this count is
    // credited to the slider move.
    const std::size_t gainsBefore = ReceivedForInput1(kdp::cmd::GAIN, anyFrame);
    input1->findChild<controls::TbsMinMaxSlider*>("sldGain")->SetPosition(-6);
    EXPECT_TRUE(WaitFor([&] { return ReceivedForInput1(kdp::cmd::GAIN, anyFrame) > gainsBefore; }))
        << "no gain frame for input 1";

    auto* box = input1->findChild<QCheckBox*>("ckbMeterEnable");
    ASSERT_TRUE(box->isEnabled());
    box->click();
    auto* display = input1->findChild<controls::ValueDisplay*>("dspMeter");
    // The display rests at -50 until a level arrives, so any other value means a report came back
    // through the server to the form.
    EXPECT_TRUE(WaitFor([&] { return display->Value() != -50; }, 10s)) << "no reading shown";

    const auto meterOff = [](const sim::SimFrame& frame) {
        // The length is tested before word 1 is read, since a shorter frame has no such word. A
        // zero there marks the switch-off.
        return frame.value() == MT_POSTGAIN && frame.wordCount() > 1 && frame.word(1) == 0;
    };
    // Taken just before closing, so an earlier switch-off frame cannot pass for the one that
    // closing must send.
    const std::size_t offsBefore = ReceivedForInput1(kdp::cmd::LVLREPORT, meterOff);
    form->accept();
    EXPECT_TRUE(WaitFor([&] {
        return ReceivedForInput1(kdp::cmd::LVLREPORT, meterOff) > offsBefore;
    })) << "no meter-off frame for input 1";
    EXPECT_TRUE(presenter_.boxes.empty());
    form.reset();
}

}  // namespace
}  // namespace dialogs::test
