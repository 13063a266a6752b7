/*
 * Checks that meter readings wait for the shared pacer tick instead of being drawn as they arrive.
 * Each test binds a MeterSwitch to a PostGainMeter, ticks the meter's box, feeds readings in and
 * then calls Tick to move the manual clock and fire due timers. Display values read before and
 * after the tick show what was held back, replaced or dropped.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <chrono>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "program/dialogs/controls/ClockTimer.h"
#include "program/dialogs/controls/ValueDisplay.h"
#include "program/dialogs/shared/MeterPacer.h"
#include "program/dialogs/shared/MeterSwitch.h"
#include "program/dialogs/shared/PostGainMeter.h"
#include "program/shell/tests/ScriptedPresenter.h"
#include "program/shell/tests/ShellTestSupport.h"

namespace dialogs::channeltest {
namespace {

using namespace std::chrono_literals;
using namespace TANDUServeLib;

// Meter readings under a manual clock: they show together at the pacer's tick.
class MeterPacerTest : public ::testing::Test {
  protected:
    MeterPacerTest() { shell::testing::application(); }

    // Advancing the clock alone runs nothing; FireDue has to follow it so that timers now due do
    // their work.
    void Tick() {
        clock_.advance(MeterPacer::kTick);
        controls::ClockTimer::FireDue();
    }

    // Declared before scoped_, which takes a reference to it, so the clock is built first and
    // destroyed last.
    platform::ManualClock clock_;
    platform::ScopedClock scoped_{clock_};
    shell::test::ScriptedPresenter presenter_;
};

TEST_F(MeterPacerTest, ABurstOfReadingsShowsItsLastAtTheNextTick) {
    PostGainMeter first(true);
    PostGainMeter second(true);
    MeterSwitch firstSwitch(first, presenter_);
    MeterSwitch secondSwitch(second, presenter_);
    firstSwitch.Bind(GRP_OUTPUT, 1, MT_POSTGAIN, {}, false);
    secondSwitch.Bind(GRP_OUTPUT, 2, MT_POSTGAIN, {}, false);
    first.CheckBox()->setChecked(true);
    second.CheckBox()->setChecked(true);

    // Two readings for the first meter fall within one tick: -20 is replaced by -12 and never
    // reaches the display.
    firstSwitch.Reading(MT_POSTGAIN, -20);
    firstSwitch.Reading(MT_POSTGAIN, -12);
    secondSwitch.Reading(MT_POSTGAIN, -3);
    EXPECT_EQ(first.Display()->Value(), -50);
    EXPECT_EQ(second.Display()->Value(), -50);
    Tick();
    EXPECT_EQ(first.Display()->Value(), -12);
    EXPECT_EQ(second.Display()->Value(), -3);

    // Unticked before the tick: the reading is dropped and -50 stays.
    secondSwitch.Reading(MT_POSTGAIN, -8);
    // QAbstractButton::click does nothing on a disabled button, so the box is enabled first.
    second.CheckBox()->setEnabled(true);
    second.CheckBox()->click();
    Tick();
    EXPECT_EQ(second.Display()->Value(), -50);
}

TEST_F(MeterPacerTest, AMeterGoneBeforeTheTickIsLeftOut) {
    auto meter = std::make_unique<PostGainMeter>(true);
    auto meterSwitch = std::make_unique<MeterSwitch>(*meter, presenter_);
    meterSwitch->Bind(GRP_OUTPUT, 1, MT_POSTGAIN, {}, false);
    meter->CheckBox()->setChecked(true);
    meterSwitch->Reading(MT_POSTGAIN, -6);
    // The switch was built on *meter, so it is destroyed before the meter.
    meterSwitch.reset();
    meter.reset();
    Tick();  // nothing left to show into
}

}  // namespace
}  // namespace dialogs::channeltest
