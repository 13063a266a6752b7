// The Audio Settings sub-page on the fake USB library: what a refresh reads (and that
// it writes nothing), the writes of the sliders and check boxes, and failures.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "updater/controls/ABitmapSlider.h"
#include "updater/controls/AImageCheckbox.h"
#include "updater/controls/AStaticColor.h"
#include "updater/core/HeadlessMessagePresenter.h"
#include "updater/core/MessageBoxStyle.h"
#include "updater/device/ADeviceManager.h"
#include "updater/device/GuiThreadCaller.h"
#include "updater/pages/AAudioSettingsDialog.h"
#include "updater/pages/tests/ControlTable.h"
#include "updater/testing/FakePendrelScript.h"

namespace {

using updater::pages::AAudioSettingsDialog;

constexpr char16_t kPhone[] = u"HCD_#0000.Root_#0001.Port_#0002";
// The same text as kPhone in narrow characters, as the fake library's call log writes it; the two
// must be changed together.
const std::string kName = "HCD_#0000.Root_#0001.Port_#0002";

// A snapshot of what the page shows, so that one comparison covers the texts and the check boxes.
// On a mismatch the stream operator prints it in short: "12/12 110" is both levels at 12, the
// first two boxes checked and the last one not.
struct Shown {
    QString input, output;
    int speaker, lec, mix;
    friend bool operator==(const Shown&, const Shown&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Shown& s) {
        return out << s.input.toStdString() << "/" << s.output.toStdString() << " " << s.speaker
                   << s.lec << s.mix;
    }
};

// Reads just the controls and calls nothing on the device, so it adds no entry to the call log.
Shown What(const AAudioSettingsDialog& page) {
    return {page.InputValue()->text(), page.OutputValue()->text(),
            page.DisableSpeaker()->CheckState(), page.LineEchoCancellation()->CheckState(),
            page.UsbAnalogMix()->CheckState()};
}

TEST(AAudioSettingsDialog, WithoutTheLibraryBothLevelsReadZero) {
    ASSERT_FALSE(ADeviceManager::IsLoaded());
    AAudioSettingsDialog page;
    // Both controls are first moved off their starting state, so that the slider's 0 is the work
    // of the refresh and the check box's 1 shows that the refresh left it alone.
    page.InputSlider()->setValue(7);
    page.DisableSpeaker()->SetCheckState(1);
    page.RefreshFromDevice();
    EXPECT_EQ(page.InputSlider()->value(), 0);
    EXPECT_EQ(page.OutputSlider()->value(), 0);
    // The switches cannot be read: they stay as they were.
    EXPECT_EQ(What(page), (Shown{"0", "0", 1, 0, 0}));
}

TEST(AAudioSettingsDialog, ControlsHaveTheirTextsColoursFontsAndPlaces) {
    AAudioSettingsDialog page;
    const QColor white(255, 255, 255);
    const QColor orange(255, 133, 32);
    pages_testing::ExpectLabels(&page,
                                {
                                    {1094, "Input Audio Level", white, 1, false, {0, 32, 120, 20}},
                                    {1093, "Output Audio Level", white, 1, false, {0, 72, 120, 20}},
                                    {1087, "0", orange, 1, false, {377, 30, 45, 20}},
                                    {1089, "0", orange, 1, false, {377, 70, 45, 20}},
                                });
    // The arrows stand on either side of their slider: 1095 and 1098 belong to the input level at
    // y 30, 1096 and 1097 to the output level at y 70. A left arrow ends at 120 + 18 = 138, two
    // pixels before its slider at 140.
    pages_testing::ExpectControls(&page, {
                                             {1095, "", {120, 30, 18, 18}},
                                             {1098, "", {355, 30, 18, 18}},
                                             {1096, "", {120, 70, 18, 18}},
                                             {1097, "", {355, 70, 18, 18}},
                                             {1090, "Disable Speaker", {0, 120, 200, 20}},
                                             {1091, "Line Echo Cancellation", {0, 155, 200, 20}},
                                             {1092, "Enable USB / Analog Mix", {0, 190, 200, 20}},
                                         });
    // The sliders stand where the table puts them, at the track picture's size.
    const struct {
        int id;
        updater::controls::ABitmapSlider* slider;
        QPoint at;
    } sliders[] = {{1086, page.InputSlider(), {140, 21}}, {1088, page.OutputSlider(), {140, 61}}};
    for (const auto& s : sliders) {
        SCOPED_TRACE(s.id);
        // The control found by its id must be the same object the page's accessor returns.
        EXPECT_EQ(pages_testing::Control(&page, s.id), s.slider);
        EXPECT_EQ(s.slider->pos(), s.at);
        EXPECT_EQ(s.slider->minimum(), 0);
        EXPECT_EQ(s.slider->maximum(), 15);
        EXPECT_EQ(s.slider->tickInterval(), 1);
    }
    EXPECT_EQ(page.InputValue()->alignment(), Qt::AlignCenter);
    EXPECT_EQ(pages_testing::Control(&page, 1090), page.DisableSpeaker());
    EXPECT_EQ(pages_testing::Control(&page, 1091), page.LineEchoCancellation());
    EXPECT_EQ(pages_testing::Control(&page, 1092), page.UsbAnalogMix());
}

// Brings up the library, a scripted speakerphone, a presenter that records message boxes and then
// the page, in that order, since the page reads the device as it comes up. The tests change the
// script, work the controls and compare the logged calls.
class AudioSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ADeviceManager::Load(FAKE_PENDREL);
        // With RTLD_NOLOAD this finds the copy loaded by the line above, so the script below is
        // the one the device manager's calls go through.
        void* handle = dlopen(FAKE_PENDREL, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        auto scriptOf = reinterpret_cast<updater_testing::FakePendrelScriptOfFunction>(
            dlsym(handle, "FakePendrelScriptOf"));
        dlclose(handle);
        ASSERT_NE(scriptOf, nullptr);
        script = scriptOf();
        script->reset();
        // The 16 is the size of "Talvo 60" in bytes, 8 UTF-16 units of 2 bytes each, and must
        // follow a change of the name.
        script->arrivals = {{kPhone, std::u16string(kPhone) +
                                         u",\\\\?\\HID#VID_7A3C&PID_0003#{X},0x0409,16,Talvo 60,"
                                         u"0x006A;"}};
        ADeviceManager::Register();
        ASSERT_NE(ADeviceManager::CurrentDevice(), nullptr);
        updater::MessagePresenter::Install(boxes);
        {
            // The block ends the lock before the page is built, because the page's reads go into
            // the fake library, which works on the same script.
            std::lock_guard guard(script->mutex);
            // AudGetMIX is left out and reads as 0, so the page starts with its check boxes at 1,
            // 1 and 0.
            script->audio = {{"AudGetVolume1", 6}, {"AudGetVolume5", 1}, {"AudGetLEC", 1}};
        }
        page = std::make_unique<AAudioSettingsDialog>();
        page->resize(425, 325);
        page->show();
        // Drops the calls made while the page came up, so that a test finds just its own in the
        // log.
        Clear();
    }
    void TearDown() override {
        // The page goes first, while the library it talks to is still loaded.
        page.reset();
        ADeviceManager::Unload();
        updater::MessagePresenter::Install(nullptr);
    }
    void Clear() {
        std::lock_guard guard(script->mutex);
        script->calls.clear();
    }
    std::vector<std::string> Calls() { return script->log(); }
    // Covers reads and writes alike, and stays in force until it is called again with false.
    void Fail(bool fails) {
        std::lock_guard guard(script->mutex);
        script->audioFails = fails;
    }
    // The box names the setting the speakerphone did not take, and why when known.
    void ExpectReadWriteError(const std::u16string& why, std::size_t boxesBefore = 0) {
        const auto shown = boxes->Shown();
        // The presenter keeps its boxes through the whole test, so a second failure passes 1 for
        // `boxesBefore` and expects 2 in all. The assertion must come before back(), which needs a
        // list that is not empty.
        ASSERT_EQ(shown.size(), boxesBefore + 1);
        EXPECT_EQ(shown.back().caption, u"Error");
        EXPECT_EQ(shown.back().text, u"Device Read/Write Error.\n" + why);
        EXPECT_EQ(shown.back().style, updater::kBoxIconError);
    }

    // Outlives the loaded library: built before SetUp and destroyed after TearDown.
    updater::GuiThreadCaller caller;
    updater_testing::FakePendrelScript* script = nullptr;
    // Shared with the presenter's installation, so the tests can still read the boxes shown
    // through it.
    std::shared_ptr<updater::HeadlessMessagePresenter> boxes =
        std::make_shared<updater::HeadlessMessagePresenter>(nullptr);
    std::unique_ptr<AAudioSettingsDialog> page;
};

TEST_F(AudioSettingsTest, ARefreshShowsTheDeviceAndWritesNothing) {
    // The stored level 6 is shown as 12, and on both sliders, since both read AudGetVolume1.
    EXPECT_EQ(What(*page), (Shown{"12", "12", 1, 1, 0}));
    EXPECT_EQ(page->InputSlider()->value(), 6);
    EXPECT_EQ(page->OutputSlider()->value(), 6);

    {
        std::lock_guard guard(script->mutex);
        // Replaces the whole table, so AudGetVolume5 and AudGetLEC now read 0 and their check
        // boxes must go from 1 to 0.
        script->audio = {{"AudGetVolume1", 15}, {"AudGetMIX", 1}};
    }
    page->RefreshFromDevice();
    EXPECT_EQ(What(*page), (Shown{"30", "30", 0, 0, 1}));
    // One read of the volume for each slider, then the three switches. The sliders move from 6 to
    // 15 without an AudSet call in the log, so a refresh does not write back what it has just
    // read.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"AudGetVolume1 " + kName, "AudGetVolume1 " + kName,
                                                 "AudGetVolume5 " + kName, "AudGetLEC " + kName,
                                                 "AudGetMIX " + kName}));

    // Nothing can be read: every control stays as it was, without a box.
    Fail(true);
    page->RefreshFromDevice();
    EXPECT_EQ(What(*page), (Shown{"30", "30", 0, 0, 1}));
    EXPECT_EQ(page->InputSlider()->value(), 15);
    EXPECT_TRUE(boxes->Shown().empty());
}

TEST_F(AudioSettingsTest, EveryThumbTrackStepAndEveryKeyStepWritesTheVolumeOnce) {
    auto* input = page->InputSlider();
    // While the slider is down, each new position gives both sliderMoved and, with Qt's default
    // tracking, valueChanged. Just one of them may lead to a write, so the steps 3 and 4 make two
    // calls and not four.
    input->setSliderDown(true);
    input->setSliderPosition(3);
    input->setSliderPosition(4);
    input->setSliderDown(false);  // the release writes nothing more
    EXPECT_EQ(Calls(), (std::vector<std::string>{"AudSetVolume1 " + kName + " 3",
                                                 "AudSetVolume1 " + kName + " 4"}));
    EXPECT_EQ(page->InputValue()->text(), QStringLiteral("8"));

    Clear();
    // The drag ended at 4, so one key step gives 5, shown as 10.
    QTest::keyClick(input, Qt::Key_Right);
    EXPECT_EQ(Calls(), std::vector<std::string>{"AudSetVolume1 " + kName + " 5"});
    EXPECT_EQ(page->InputValue()->text(), QStringLiteral("10"));

    // The output slider sets the same volume; a page step writes where it ends.
    Clear();
    // The step is held at the minimum: with Qt's default page step of 10, a position of 6 would go
    // to -4 and ends at 0.
    page->OutputSlider()->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(Calls(), std::vector<std::string>{"AudSetVolume1 " + kName + " 0"});
    EXPECT_EQ(page->OutputValue()->text(), QStringLiteral("0"));
    EXPECT_TRUE(boxes->Shown().empty());
}

TEST_F(AudioSettingsTest, AFailedVolumeWriteShowsTheErrorAndKeepsTheOldText) {
    Fail(true);
    auto* input = page->InputSlider();
    input->setSliderDown(true);
    input->setSliderPosition(9);
    input->setSliderDown(false);
    // Position 9 would read "18"; the text stays at "12", the level the device still has. The
    // check below allows exactly one box, so the release must not try the write again.
    EXPECT_EQ(page->InputValue()->text(), QStringLiteral("12"));
    ExpectReadWriteError(u"Input Audio Level was not changed.");
}

TEST_F(AudioSettingsTest, EachCheckBoxWritesItsNewState) {
    // Each box starts from the state read in SetUp, so a click turns 1, 1 and 0 into the written
    // values 0, 0 and 1.
    const struct {
        updater::controls::AImageCheckbox* box;
        std::string call;
    } cases[] = {{page->DisableSpeaker(), "AudSetVolume5 " + kName + " 0"},
                 {page->LineEchoCancellation(), "AudSetLEC " + kName + " 0"},
                 {page->UsbAnalogMix(), "AudSetMIX " + kName + " 1"}};
    for (const auto& c : cases) {
        // Cleared for each case, so the comparison also proves that a click makes one call and no
        // read after it.
        Clear();
        QTest::mouseClick(c.box, Qt::LeftButton);
        EXPECT_EQ(Calls(), std::vector<std::string>{c.call});
    }
    EXPECT_EQ(What(*page), (Shown{"12", "12", 0, 0, 1}));
    EXPECT_TRUE(boxes->Shown().empty());

    // A failed write is shown with the setting and the cause the library told; the box
    // shows again the state the device keeps.
    Fail(true);
    const std::u16string cause =
        u"cannot open /dev/snd/controlC1: Permission denied: add the user to the group audio, "
        u"see the README";
    // The cause comes as a status message ahead of the failing write, so it has to be remembered
    // until the box is shown.
    ADeviceManager::SendMessage({updater::WM_UPDATE_STATUS, 0, 0, cause});
    QTest::mouseClick(page->DisableSpeaker(), Qt::LeftButton);
    // The click turned the box from 0 to 1; the failed write must bring it back to 0.
    EXPECT_EQ(page->DisableSpeaker()->CheckState(), 0);
    ExpectReadWriteError(u"Disable Speaker was not changed: " + cause);
    // Once the library says that holds no more, the box names no cause.
    ADeviceManager::SendMessage({updater::WM_UPDATE_STATUS, 0, 0, u""});
    QTest::mouseClick(page->LineEchoCancellation(), Qt::LeftButton);
    EXPECT_EQ(page->LineEchoCancellation()->CheckState(), 0);
    // One box is already in the list from the failure before, hence the 1.
    ExpectReadWriteError(u"Line Echo Cancellation was not changed.", 1);
}

}  // namespace
