/*
 * Checks the camera controls from the inside out: first the pure rules for layout, delays and
 * moves, then the whole dialog on a unit, and last a preset frame by itself. The dialog tests open
 * a unit, set what they need on it, and only then open the form. They work the widgets as a user
 * would and read the outcome back through the unit's own interfaces, so a form that merely looks
 * right does not pass.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "program/dialogs/admin/CameraControlRules.h"
#include "program/dialogs/admin/PanTiltView.h"
#include "program/dialogs/admin/TfmeCameraMicPreset.h"
#include "program/dialogs/admin/TfrmCameraControls.h"
#include "program/dialogs/shared/tests/UnitCareFixture.h"

namespace dialogs::test {
namespace {

using namespace TANDUServeLib;
using client::check;

TEST(CameraControlRulesTest, NinePresetsFillThreeColumnsAndHomeSitsBelowTheMiddle) {
    // Frames fill a column downwards before the next one starts: x steps by 183 from 200, y by 80
    // from 106. Home is an extra last point, so nine presets give ten places.
    const std::vector<QPoint> places = CameraControlRules::PresetPlaces(9);
    const std::vector<QPoint> expected = {{200, 106}, {200, 186}, {200, 266}, {383, 106},
                                          {383, 186}, {383, 266}, {566, 106}, {566, 186},
                                          {566, 266}, {383, 346}};
    EXPECT_EQ(places, expected);
    // Frames past the ninth go on down the third column; home follows them.
    const std::vector<QPoint> eleven = CameraControlRules::PresetPlaces(11);
    EXPECT_EQ(eleven[9], QPoint(566, 346));
    EXPECT_EQ(eleven[10], QPoint(566, 426));
    // Home stays in the middle column, one step below the lowest frame: 426 + 80 = 506.
    EXPECT_EQ(eleven[11], QPoint(383, 506));
    // With no presets home is the only place and moves up to the top row.
    EXPECT_EQ(CameraControlRules::PresetPlaces(0), std::vector<QPoint>{QPoint(383, 106)});
}

TEST(CameraControlRulesTest, DelaysAndMoves) {
    const QStringList texts = CameraControlRules::DelayTexts();
    // In-between values drop to the entry below: 0.4 is "None", where rounding to the nearest half
    // would give ".5 second". 7.0 is held at "5 seconds".
    const std::vector<std::pair<double, QString>> delays = {
        {0.0, "None"}, {0.4, "None"}, {0.5, ".5 second"}, {1.2, "1 second"}, {7.0, "5 seconds"}};
    for (const auto& [seconds, text] : delays)
        EXPECT_EQ(texts[CameraControlRules::DelayIndex(seconds)], text) << seconds;
    // The command matches in either case. An unknown button, or a command other than a press,
    // means stop, so a stray command cannot leave the camera moving.
    const std::vector<std::tuple<QString, QString, ECamMoveMode>> moves = {
        {"press", "btnUp", CM_TILTUP},      {"PRESS", "btnDown", CM_TILTDOWN},
        {"press", "btnLeft", CM_PANLEFT},   {"press", "btnRight", CM_PANRIGHT},
        {"press", "btnWider", CM_ZOOMOUT},  {"press", "btnTighter", CM_ZOOMIN},
        {"press", "btnNothing", CM_STOP},   {"release", "btnUp", CM_STOP},
        {"Release", "btnTighter", CM_STOP}, {"hover", "btnUp", CM_STOP}};
    for (const auto& [command, button, move] : moves)
        EXPECT_EQ(CameraControlRules::MoveFor(command, button), move)
            << command.toStdString() << " " << button.toStdString();
}

class CameraControlsTest : public UnitCareFixture {
  protected:
    // Needs a unit opened beforehand. Pending events run before the form is returned, so tests
    // look at it after it has been shown.
    std::unique_ptr<TfrmCameraControls> Open() {
        auto form = std::make_unique<TfrmCameraControls>(presenter_);
        form->Bind(unit_);
        form->show();
        RunPendingEvents();
        return form;
    }
    ECamMoveMode LastMove() {
        ITANDUCameraProxy camera;
        check(unit_.get_TANDUCamera(&camera));
        // Starts from a move that no test here expects, so a getter that left it untouched would
        // fail the comparison.
        ECamMoveMode move = CM_ZOOMIN;
        check(camera.get_LastCamMove(&move));
        return move;
    }
    // The panel's buttons are areas of one view, not child widgets, so the mouse is aimed at the
    // centre of the named area.
    void Click(PanTiltView& view, Qt::MouseButton button, const QString& name) {
        const QPoint at = PanTiltView::ButtonRect(name).center().toPoint();
        QTest::mousePress(&view, button, {}, at);
        QTest::mouseRelease(&view, button, {}, at);
    }
};

TEST_F(CameraControlsTest, PresetFramesStandWhereTheLayoutSays) {
    OpenQ47();
    std::int16_t presets = 0;
    check(unit_.get_ChannelCount(GRP_CAMERA, &presets));
    // The frame indexes below rest on nine presets, so another count stops the test here.
    ASSERT_EQ(presets, 9);
    auto form = Open();
    EXPECT_EQ(form->windowTitle(), "Camera Controls");
    EXPECT_EQ(form->width(), 782);
    const auto& frames = form->Frames();
    // Nine presets and home, which comes last. Object names count from 1 while this list counts
    // from 0.
    ASSERT_EQ(frames.size(), 10u);
    EXPECT_EQ(frames[0]->title(), " Mic A1 ");
    EXPECT_EQ(frames[0]->objectName(), "CameraPreset1");
    EXPECT_EQ(frames[8]->title(), " Mic C3 ");
    EXPECT_EQ(frames[9]->title(), " Camera Home ");
    // Frames 0, 3 and 6 head the three columns.
    for (int i : {0, 3, 6}) EXPECT_EQ(frames[static_cast<std::size_t>(i)]->y(), 106);
    EXPECT_EQ(frames[3]->x(), 383);
    EXPECT_EQ(frames[6]->x(), 566);
    EXPECT_EQ(frames[9]->pos(), QPoint(383, 346));
    EXPECT_TRUE(Child<QLabel>(*frames[0], "lblCameraID")->text().startsWith("Camera ID: "));
}

TEST_F(CameraControlsTest, TheCameraListFollowsTheCameraAndSavesPresetsWithIt) {
    OpenQ47();
    ITANDUCameraProxy camera;
    check(unit_.get_TANDUCamera(&camera));
    std::int16_t cameras = 0;
    check(camera.get_MaxChannel(&cameras));
    std::int16_t channel = 0;
    check(camera.get_Channel(&channel));
    auto form = Open();
    auto* list = Child<QComboBox>(*form, "cmbCamera");
    EXPECT_EQ(list->count(), cameras);
    // Rows of the list count from 0, camera channels from 1.
    EXPECT_EQ(list->currentIndex(), channel - 1);
    EXPECT_EQ(form->CurrentCamera(), channel);
    ASSERT_GE(cameras, 1);
    list->setCurrentIndex(cameras - 1);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test emits it
    // itself.
    Q_EMIT list->activated(cameras - 1);
    check(camera.get_Channel(&channel));
    EXPECT_EQ(channel, cameras);
    // Forgets earlier boxes, so the check after the click sees only what saving brought up.
    presenter_.boxes.clear();
    Child<QPushButton>(*form->Frames()[1], "btnSavePreset")->click();
    EXPECT_TRUE(presenter_.boxes.empty());
    ITANDUCamPresetProxy preset;
    // Frames()[1] is the second frame and so belongs to preset 2.
    check(unit_.get_TANDUCamPreset(2, &preset));
    std::int16_t used = 0;
    check(preset.get_CamChannel(&used));
    EXPECT_EQ(used, cameras);
    EXPECT_EQ(Child<QLabel>(*form->Frames()[1], "lblCameraID")->text(),
              QStringLiteral("Camera ID: %1").arg(cameras));
}

TEST_F(CameraControlsTest, ThePanelMovesWhilePressedAndStopsOnAnyRelease) {
    OpenQ47();
    auto form = Open();
    std::vector<std::pair<QString, QString>> seen;
    PanTiltView& view = form->PanTilt();
    // The recording handler passes each command on to the form itself; without that the unit would
    // get no moves.
    view.SetCommandHandler([&](const QString& command, const QString& args) {
        seen.emplace_back(command, args);
        form->PanTiltCommand(command, args);
    });
    // Press and release are sent apart here so that the running move can be read in between.
    QTest::mousePress(&view, Qt::LeftButton, {},
                      PanTiltView::ButtonRect("btnUp").center().toPoint());
    EXPECT_EQ(LastMove(), CM_TILTUP);
    QTest::mouseRelease(&view, Qt::LeftButton, {},
                        PanTiltView::ButtonRect("btnUp").center().toPoint());
    EXPECT_EQ(LastMove(), CM_STOP);
    // After a whole click only the stop can be read from the unit; that the press came first is
    // shown by the recorded commands.
    Click(view, Qt::LeftButton, "btnTighter");
    EXPECT_EQ(LastMove(), CM_STOP);
    const std::vector<std::pair<QString, QString>> expected = {{"press", "btnUp"},
                                                               {"release", "btnUp"},
                                                               {"press", "btnTighter"},
                                                               {"release", "btnTighter"}};
    EXPECT_EQ(seen, expected);
    seen.clear();
    Click(view, Qt::RightButton, "btnDown");
    // The right button must send nothing at all, not even a release.
    EXPECT_TRUE(seen.empty());
}

TEST_F(CameraControlsTest, DelayModeAndTrackingGoToTheUnitAtOnce) {
    OpenQ47();
    // Set before the form opens, since the form is expected to show the unit's value from the
    // start.
    check(unit_.put_SwitchTimeLag(1));
    auto form = Open();
    auto* delay = Child<QComboBox>(*form, "cmbDelay");
    EXPECT_EQ(delay->currentText(), "1 second");
    // Every entry reaches the unit as its half seconds, and reads back as itself.
    for (int index = 0; index < delay->count(); ++index) {
        delay->setCurrentIndex(index);
        Q_EMIT delay->activated(index);
        // No entry yields -1, so an unset value cannot pass. Entry 2 must give 2 * 0.5 = 1 second.
        float lag = -1;
        check(unit_.get_SwitchTimeLag(&lag));
        EXPECT_FLOAT_EQ(lag, index * 0.5f) << index;
        // A second form has only the unit to learn the delay from, so this proves the value was
        // stored there and maps back to the same row.
        auto reopened = Open();
        EXPECT_EQ(Child<QComboBox>(*reopened, "cmbDelay")->currentIndex(), index) << index;
    }
    auto* mode = Child<QComboBox>(*form, "cmbMode");
    mode->setCurrentIndex(1);
    Q_EMIT mode->activated(1);
    // Starts at the other mode, so the check passes only if the unit reports the change.
    ECamCtrlMode ctrl = CM_SONY;
    check(unit_.get_CamCtrlMode(&ctrl));
    EXPECT_EQ(ctrl, CM_CANON);
}

TEST_F(CameraControlsTest, WithoutACurrentCameraAPresetCannotBeStored) {
    OpenQ47();
    ITANDUCamPresetProxy preset;
    check(unit_.get_TANDUCamPreset(1, &preset));
    std::int16_t before = 0;
    check(preset.get_CamChannel(&before));
    // The frame is used without its dialog, which lets the test supply the current camera through
    // the callback.
    TfmeCameraMicPreset frame(presenter_);
    frame.Bind(preset, " Mic A1 ");
    // A camera Channel of 0 (or above MaxChannel) leaves the dialog without a camera.
    frame.CurrentCamera = [] { return 0; };
    Child<QPushButton>(frame, "btnSavePreset")->click();
    ASSERT_EQ(presenter_.boxes.size(), 1u);
    EXPECT_EQ(presenter_.boxes[0].text, "Invalid camera preset");
    std::int16_t after = 0;
    check(preset.get_CamChannel(&after));
    // A refused save must leave the stored camera as it was, besides showing the message.
    EXPECT_EQ(after, before);
}

TEST(CameraMicPresetTest, AFrameWithoutAPresetIsRefused) {
    shell::test::ScriptedPresenter presenter;
    TfmeCameraMicPreset frame(presenter);
    // Caught by hand rather than with EXPECT_THROW, so that the message can be compared too.
    try {
        frame.Bind({}, " Mic A1 ");
        ADD_FAILURE() << "bound without a preset";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Camera Interface or Camera Preset Interface invalid");
    }
}

}  // namespace
}  // namespace dialogs::test
