// The details dialog by mode over a temporary hardware.xml: what can be used, what
// Ok stores, the question of an edit, a duplicate name, the levels and Upload.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "updater/controls/ABitmapSlider.h"
#include "updater/controls/ACaptionButton.h"
#include "updater/controls/AImageCheckbox.h"
#include "updater/controls/AStaticColor.h"
#include "updater/core/HeadlessMessagePresenter.h"
#include "updater/core/MessageBoxStyle.h"
#include "updater/device/ADeviceManager.h"
#include "updater/device/GuiThreadCaller.h"
#include "updater/pages/CDetailsDialog.h"
#include "updater/pages/tests/ControlTable.h"
#include "updater/pages/tests/TempDatabase.h"
#include "updater/testing/FakePendrelScript.h"

namespace {

using pages_testing::Model;
using pages_testing::TempDatabase;
using updater::pages::CDetailsDialog;

// Two types, three manufacturers and four models. CH-200 is the one core item. CH-310 carries
// non-default levels and kinds, so a copied value can be told from one that was reset. Studio 7
// and MT-40 have levels that differ from each other, which shows a mix-up of input and output.
std::string Sample() {
    return "<?xml version=\"1.0\"?>\n<HardwareList><HardwareType Name=\"Headset\">"
           "<Manufacturer Name=\"Corvell\">" +
           Model("CH-200", 4, 9, false, false, true, true, false) +
           Model("CH-310", 5, 8, true, false, false, false, true,
                 "MicrophoneLevel=\"12\" SpeakerLevel=\"3\" UseExternalSpeaker=\"true\" "
                 "MicrophoneMute=\"false\"",
                 "DeviceType=\"3\" ConnectionType=\"2\"") +
           "</Manufacturer><Manufacturer Name=\"Lindqvist\">" +
           Model("Studio 7", 6, 7, true, false, true, false, false) +
           "</Manufacturer></HardwareType><HardwareType Name=\"Telephone\">"
           "<Manufacturer Name=\"Marlow\">" +
           Model("MT-40", 8, 3, true, true, true, false, false) +
           "</Manufacturer></HardwareType></HardwareList>\n";
}

// Every test gets a fresh file and its own recorder of message boxes. The recorder is installed
// before the test body and taken out after it, once the dialogs local to the body are gone.
class DetailsTest : public ::testing::Test {
  protected:
    void SetUp() override { updater::MessagePresenter::Install(boxes); }
    void TearDown() override { updater::MessagePresenter::Install(nullptr); }

    // Looks the model up in the list the database has already read. A missing model throws, since
    // there is no record a reference could name. Tests that compare after Ok keep a copy, so that
    // their expected values do not follow the stored change.
    const AHardwareRecord& Record(std::u16string_view model) {
        for (const AHardwareRecord& record : file.database().records())
            if (record.model == model) return record;
        throw std::runtime_error("no such model");
    }
    // Goes through the steps of a mouse drag: Qt reports a move only while the slider is held
    // down, and the release comes last. Setting the value directly would skip those signals.
    static void Drag(updater::controls::ABitmapSlider* slider, int position) {
        slider->setSliderDown(true);
        slider->setSliderPosition(position);
        slider->setSliderDown(false);
    }

    // Built with the fixture, before SetUp, so the database has been read by the time a test body
    // starts.
    TempDatabase file{Sample()};
    std::shared_ptr<updater::HeadlessMessagePresenter> boxes =
        std::make_shared<updater::HeadlessMessagePresenter>(nullptr);
};

// Opens the dialog once for each mode and checks what is enabled, hidden and filled in. The view
// row uses the core item CH-200, the other two the user's CH-310.
TEST_F(DetailsTest, EachModeOffersItsControls) {
    // `names` covers type, manufacturer and model, `values` the sliders and switches, `buttons`
    // Upload and Cancel. `include` is the expected check state, which follows the record: 1 for
    // CH-200, which is in My Devices, and 0 for CH-310.
    const struct {
        int mode;
        std::u16string_view model;
        const char* title;
        bool names, values, buttons;
        QString shownModel;
        int include;
    } modes[] = {
        {CDetailsDialog::kView, u"CH-200", "View Database Record", false, false, false, "CH-200",
         1},
        {CDetailsDialog::kAdd, u"CH-310", "Add Settings to Database", true, true, true, "", 0},
        {CDetailsDialog::kEdit, u"CH-310", "Edit Database Record", true, true, true, "CH-310", 0},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.title);
        CDetailsDialog details(m.mode, Record(m.model), &file.database());
        EXPECT_EQ(details.windowTitle(), QString::fromLatin1(m.title));
        EXPECT_EQ(details.size(), QSize(453, 403));
        EXPECT_EQ(details.TypeCombo()->isEnabled(), m.names);
        EXPECT_EQ(details.ManufacturerCombo()->isEnabled(), m.names);
        EXPECT_EQ(details.ModelEdit()->isEnabled(), m.names);
        // With the names open the list holds Headset and Telephone; in a view it holds the
        // record's own type alone.
        EXPECT_EQ(details.TypeCombo()->count(), m.names ? 2 : 1);
        EXPECT_EQ(details.TypeCombo()->currentText(), QStringLiteral("Headset"));
        EXPECT_EQ(details.ManufacturerCombo()->currentText(), QStringLiteral("Corvell"));
        // An add takes its type and manufacturer from the record but leaves the model empty, so Ok
        // starts disabled in that mode.
        EXPECT_EQ(details.ModelEdit()->text(), m.shownModel);
        for (QWidget* value : std::initializer_list<QWidget*>{
                 details.InputSlider(), details.OutputSlider(), details.DisableSpeaker(),
                 details.LineEchoCancellation(), details.UsbAnalogMix()})
            EXPECT_EQ(value->isEnabled(), m.values);
        // The mark can be changed in all three modes, even where every other value is locked.
        EXPECT_TRUE(details.IncludeInMyDevices()->isEnabled());
        EXPECT_EQ(details.IncludeInMyDevices()->CheckState(), m.include);
        // isHidden is asked rather than isVisible because the dialog is not shown here, and a
        // child of an unshown window is never visible.
        EXPECT_EQ(details.UploadButton()->isHidden(), !m.buttons);
        EXPECT_EQ(details.CancelButton()->isHidden(), !m.buttons);
        // Ok needs a model name.
        EXPECT_EQ(details.OkButton()->isEnabled(), !m.shownModel.isEmpty());
    }
}

TEST_F(DetailsTest, ControlsHaveTheirTextsColoursAndPlaces) {
    // Studio 7 has levels 6 and 7, which the two orange value labels below show doubled, as 12 and
    // 14.
    CDetailsDialog details(CDetailsDialog::kEdit, Record(u"Studio 7"), &file.database());
    const QColor white(255, 255, 255);
    const QColor orange(255, 133, 32);
    pages_testing::ExpectLabels(
        &details, {
                      {1111, "Device Type", white, 1, false, {10, 10, 130, 20}},
                      {1112, "Manufacturer", white, 1, false, {150, 10, 130, 20}},
                      {1113, "Model", white, 1, false, {300, 10, 130, 20}},
                      {1114, "Input Audio Level", white, 1, false, {10, 72, 120, 20}},
                      {1115, "Output Audio Level", white, 1, false, {10, 112, 120, 20}},
                      {1122, "12", orange, 1, false, {387, 70, 50, 20}},
                      {1123, "14", orange, 1, false, {387, 110, 50, 20}},
                  });
    // A null text skips the caption check, as for the two lists and the name field. An empty text
    // is a check of its own: those buttons must have no caption.
    pages_testing::ExpectControls(&details,
                                  {
                                      {1107, nullptr, {10, 30, 130, 20}},
                                      {1108, nullptr, {150, 30, 130, 20}},
                                      {1110, nullptr, {300, 30, 130, 20}},
                                      {1116, "", {130, 70, 18, 18}},
                                      {1118, "", {365, 70, 18, 18}},
                                      {1117, "", {130, 110, 18, 18}},
                                      {1119, "", {365, 110, 18, 18}},
                                      {1124, "Disable Speaker", {10, 150, 200, 20}},
                                      {1125, "Line Echo Cancellation", {10, 180, 200, 20}},
                                      {1126, "Enable USB / Analog Mix", {10, 210, 200, 20}},
                                      {1127, "Include in My Devices", {250, 280, 190, 20}},
                                      {1128, "&Upload from Talvo", {10, 335, 150, 28}},
                                      {1064, "&Cancel", {275, 335, 80, 28}},
                                      {1065, "&Ok", {360, 335, 80, 28}},
                                  });
    EXPECT_EQ(details.InputSlider()->pos(), QPoint(150, 61));
    EXPECT_EQ(details.OutputSlider()->pos(), QPoint(150, 101));
    EXPECT_EQ(details.InputSlider()->maximum(), 15);
    // Ties the numeric ids used in the tables to the accessors the other tests use, so both are
    // known to reach the same widget.
    EXPECT_EQ(pages_testing::Control(&details, 1120), details.InputSlider());
    EXPECT_EQ(pages_testing::Control(&details, 1121), details.OutputSlider());
    EXPECT_EQ(pages_testing::Control(&details, 1124), details.DisableSpeaker());
    EXPECT_EQ(pages_testing::Control(&details, 1127), details.IncludeInMyDevices());
    EXPECT_EQ(pages_testing::Control(&details, 1065), details.OkButton());
}

// CH-200 starts with the mark set, so one click clears it. Every other field must come back
// unchanged, and no question is asked, unlike in an edit.
TEST_F(DetailsTest, ViewOfACoreItemStoresOnlyItsMyDevicesMark) {
    const AHardwareRecord before = Record(u"CH-200");
    CDetailsDialog details(CDetailsDialog::kView, before, &file.database());
    QTest::mouseClick(details.IncludeInMyDevices(), Qt::LeftButton);
    details.OkButton()->click();
    EXPECT_EQ(details.Result(), 1);
    AHardwareRecord expected = before;
    expected.MyDevices = false;
    // InFile reads the file with a new database object, so the mark must have reached the disk and
    // not just the list in memory.
    EXPECT_EQ(file.InFile(u"CH-200"), expected);
    EXPECT_TRUE(boxes->Shown().empty());
}

// Follows the name field and the Ok button through an add, then compares the whole stored record
// with the template plus the expected changes.
TEST_F(DetailsTest, AddStoresANewModelOfTheUserFromTheTemplate) {
    const AHardwareRecord templ = Record(u"CH-310");
    CDetailsDialog details(CDetailsDialog::kAdd, templ, &file.database());
    EXPECT_FALSE(details.OkButton()->isEnabled());
    QTest::keyClicks(details.ModelEdit(), QStringLiteral("X"));
    EXPECT_TRUE(details.OkButton()->isEnabled());
    // Another manufacturer empties the name again.
    QTest::keyClick(details.ManufacturerCombo(), Qt::Key_Down);
    EXPECT_EQ(details.ManufacturerCombo()->currentText(), QStringLiteral("Lindqvist"));
    EXPECT_EQ(details.ModelEdit()->text(), QString());
    EXPECT_FALSE(details.OkButton()->isEnabled());

    // Typed after the manufacturer was changed, because that change empties the field. The
    // trailing space is deliberate and must survive into the file.
    QTest::keyClicks(details.ModelEdit(), QStringLiteral("Studio 9 "));
    Drag(details.OutputSlider(), 11);
    QTest::mouseClick(details.UsbAnalogMix(), Qt::LeftButton);
    details.OkButton()->click();
    EXPECT_EQ(details.Result(), 1);

    // Starts from the template, so whatever is not overwritten below must be carried over: input
    // level 5, echo cancelling on, speaker muted, and the microphone and speaker levels 12 and 3.
    AHardwareRecord expected = templ;
    expected.manufacturer = u"Lindqvist";
    expected.model = u"Studio 9 ";  // as typed
    // The template has 3 and 2 here; a new model does not inherit them.
    expected.DeviceType = 0;
    expected.ConnectionType = 0;
    expected.OutputGain = 11;
    expected.USBMix = true;
    // The template is not in My Devices and the box was never clicked, yet the added model is
    // stored with the mark.
    expected.MyDevices = true;
    expected.CoreItem = false;
    EXPECT_EQ(file.InFile(u"Studio 9 "), expected);
    EXPECT_TRUE(boxes->Shown().empty());
}

// Neither name is in the sample file, so both the type and the manufacturer have to be created
// along with the model.
TEST_F(DetailsTest, ATypedTypeNameMakesANewType) {
    CDetailsDialog details(CDetailsDialog::kAdd, Record(u"MT-40"), &file.database());
    // setEditText changes the text without choosing an entry, so the dialog must store what is
    // written in the field and not the entry last selected. The model is typed last because a
    // change of manufacturer can empty it.
    details.TypeCombo()->setEditText(QStringLiteral("Speaker"));
    details.ManufacturerCombo()->setEditText(QStringLiteral("Orrin"));
    QTest::keyClicks(details.ModelEdit(), QStringLiteral("O1"));
    details.OkButton()->click();
    const AHardwareRecord stored = file.InFile(u"O1");
    EXPECT_EQ(stored.type, u"Speaker");
    EXPECT_EQ(stored.manufacturer, u"Orrin");
}

// CH-200 already exists under Corvell, the manufacturer the template CH-310 brings in.
TEST_F(DetailsTest, ADuplicateNameShowsTheErrorAndKeepsTheDialogOpen) {
    CDetailsDialog details(CDetailsDialog::kAdd, Record(u"CH-310"), &file.database());
    // Shown for real, since the test tells an open dialog from a closed one by isVisible.
    details.Show(1);
    const std::string before = file.Read();
    QTest::keyClicks(details.ModelEdit(), QStringLiteral("CH-200"));
    details.OkButton()->click();
    // The result stays 0 while the dialog is open; it becomes 1 after the second try succeeds.
    EXPECT_EQ(details.Result(), 0);
    EXPECT_TRUE(details.isVisible());
    // Compares the bytes, so a refused add may not even rewrite the file.
    EXPECT_EQ(file.Read(), before);
    const auto shown = boxes->Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, u"Error");
    EXPECT_EQ(shown[0].text, u"Database Error.");
    EXPECT_EQ(shown[0].style, updater::kBoxIconError);

    // Another name goes in.
    details.ModelEdit()->setText(QStringLiteral("CH-201"));
    // The same dialog is used again: a refusal must leave it able to store a corrected name.
    details.OkButton()->click();
    EXPECT_EQ(details.Result(), 1);
    EXPECT_FALSE(details.isVisible());
    EXPECT_TRUE(file.HasModel(u"CH-201"));
}

// Separates a failed save from a failed reload. The record is in the file, so the dialog closes
// with 1 and shows a warning, where a duplicate gets an error and stays open.
TEST_F(DetailsTest, AnAddSavedButNotReadBackClosesAndSaysSo) {
    CDetailsDialog details(CDetailsDialog::kAdd, Record(u"CH-310"), &file.database());
    details.Show(1);
    // Meanwhile the file gained a value no list can take: the add is saved, the
    // reading back fails.
    std::string changed = file.Read();
    // Adds a well-formed type before the closing tag. Its input level of 1 occurs nowhere else in
    // the sample, so the replacement below finds this model and no other.
    changed.insert(changed.find("</HardwareList>"),
                   "<HardwareType Name=\"Odd\"><Manufacturer Name=\"M\">" +
                       Model("Bad", 1, 1, false, false, false, false, false) +
                       "</Manufacturer></HardwareType>");
    // The 13 characters are the whole attribute with both quotes. The new value has the same
    // length but is not a number.
    changed.replace(changed.find("InputGain=\"1\""), 13, "InputGain=\"x\"");
    // The database has read the file before this, so it learns of the bad value only when it reads
    // again.
    file.Write(changed);

    QTest::keyClicks(details.ModelEdit(), QStringLiteral("CH-400"));
    details.OkButton()->click();
    EXPECT_EQ(details.Result(), 1);
    EXPECT_FALSE(details.isVisible());
    // Searches the raw text because InFile would have to read the whole database and would meet
    // the bad value itself.
    EXPECT_NE(file.Read().find("<Model Name=\"CH-400\""), std::string::npos);
    const auto shown = boxes->Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, u"Warning");
    EXPECT_EQ(shown[0].text,
              u"The change has been saved, but the database could not be read again.");
    EXPECT_EQ(shown[0].style, updater::kBoxIconWarning);
}

// Two values are changed first, so the unchanged file is due to the answer and not to a lack of
// edits.
TEST_F(DetailsTest, AnEditAnsweredNoLeavesTheFileAsItWas) {
    const std::string before = file.Read();
    CDetailsDialog details(CDetailsDialog::kEdit, Record(u"Studio 7"), &file.database());
    Drag(details.InputSlider(), 2);
    QTest::mouseClick(details.DisableSpeaker(), Qt::LeftButton);
    // Has to be set before the click: the box is opened and answered while click is still running.
    boxes->ScriptAnswers({updater::kAnswerNo});
    details.OkButton()->click();
    // The dialog closes with 1 after a No as well, so this result alone does not prove that
    // anything was stored.
    EXPECT_EQ(details.Result(), 1);
    EXPECT_EQ(file.Read(), before);
    const auto shown = boxes->Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, u"Warning");
    EXPECT_EQ(shown[0].text, u"Apply Changes?");
    EXPECT_EQ(shown[0].style, 0x34);
}

TEST_F(DetailsTest, ALevelShowsTwiceItsPositionAndIsStoredAsThePosition) {
    // A copy, because the expected record is worked out from the old values after the dialog has
    // stored the new ones.
    const AHardwareRecord before = Record(u"Studio 7");
    CDetailsDialog details(CDetailsDialog::kEdit, before, &file.database());
    EXPECT_EQ(details.InputValue()->text(), QStringLiteral("12"));
    EXPECT_EQ(details.OutputValue()->text(), QStringLiteral("14"));
    // From 6 to 7: the label goes from 12 to 14, while the file later gets 7.
    Drag(details.InputSlider(), 7);
    EXPECT_EQ(details.InputValue()->text(), QStringLiteral("14"));
    // A key step shows where the slider stands too.
    QTest::keyClick(details.OutputSlider(), Qt::Key_Left);
    EXPECT_EQ(details.OutputValue()->text(), QStringLiteral("12"));
    // The switches and the My Devices mark are stored as the boxes show them.
    for (QWidget* box :
         std::initializer_list<QWidget*>{details.DisableSpeaker(), details.LineEchoCancellation(),
                                         details.UsbAnalogMix(), details.IncludeInMyDevices()})
        QTest::mouseClick(box, Qt::LeftButton);
    // An edit renames nothing, whatever the name fields show.
    details.ModelEdit()->setText(QStringLiteral("Studio 8"));
    // The counterpart of the test above: with Yes the changes are written.
    boxes->ScriptAnswers({updater::kAnswerYes});
    details.OkButton()->click();
    AHardwareRecord expected = before;
    expected.InputGain = 7;
    expected.OutputGain = 6;
    // Each box was clicked once, so each stored switch is the opposite of what it was. For Studio
    // 7 the echo and the mark go off, the mute and the mix go on.
    expected.SpeakerMute = !before.SpeakerMute;
    expected.LineEcho = !before.LineEcho;
    expected.USBMix = !before.USBMix;
    expected.MyDevices = !before.MyDevices;
    // The record is found under its old name, although the field showed Studio 8 when Ok was
    // pressed.
    EXPECT_EQ(file.InFile(u"Studio 7"), expected);
    EXPECT_FALSE(file.HasModel(u"Studio 8"));
}

TEST_F(DetailsTest, UploadWithoutTheLibraryShowsZero) {
    // Another test in this program loads the library, so the starting state is checked and not
    // assumed.
    ASSERT_FALSE(ADeviceManager::IsLoaded());
    CDetailsDialog details(CDetailsDialog::kEdit, Record(u"MT-40"), &file.database());
    // Level 8 shown doubled. It proves the sliders did not start at 0, so the zeros below come
    // from the upload.
    EXPECT_EQ(details.InputValue()->text(), QStringLiteral("16"));
    details.UploadButton()->click();
    EXPECT_EQ(details.InputSlider()->value(), 0);
    EXPECT_EQ(details.OutputSlider()->value(), 0);
    EXPECT_EQ(details.InputValue()->text(), QStringLiteral("0"));
    EXPECT_EQ(details.OutputValue()->text(), QStringLiteral("0"));
    // The switches cannot be read and stay; no box.
    EXPECT_EQ(details.LineEchoCancellation()->CheckState(), 1);
    EXPECT_TRUE(boxes->Shown().empty());
}

// Plays a device through the fake library: load it, script an arrival, register, then upload
// twice, once with answers and once with failing reads.
TEST_F(DetailsTest, UploadReadsTheSpeakerphonesSettings) {
    updater::GuiThreadCaller caller;
    ADeviceManager::Load(FAKE_PENDREL);
    // RTLD_NOLOAD opens nothing new; it returns a handle only if the library is already in memory.
    // The script found through it therefore belongs to the copy the device manager talks to.
    void* handle = dlopen(FAKE_PENDREL, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto scriptOf = reinterpret_cast<updater_testing::FakePendrelScriptOfFunction>(
        dlsym(handle, "FakePendrelScriptOf"));
    // Gives back only the reference taken just above. The library stays in memory through the one
    // Load holds, so the function pointer remains usable until Unload.
    dlclose(handle);
    ASSERT_NE(scriptOf, nullptr);
    updater_testing::FakePendrelScript* script = scriptOf();
    script->reset();
    // The arrival is scripted before Register, so that there is a current device by the time
    // registration is done.
    script->arrivals = {{u"HCD_#0000.Root_#0001.Port_#0002",
                         u"HCD_#0000.Root_#0001.Port_#0002,\\\\?\\HID#VID_7A3C&PID_0003#{X},"
                         u"0x0409,16,Talvo 60,0x006A;"}};
    ADeviceManager::Register();
    ASSERT_NE(ADeviceManager::CurrentDevice(), nullptr);
    {
        // The answers are shared with the fake library, so they change under its mutex. The block
        // ends the lock before the upload asks for them.
        std::lock_guard guard(script->mutex);
        script->audio = {{"AudGetVolume1", 6}, {"AudGetVolume5", 1}, {"AudGetMIX", 1}};
    }

    // MT-40: levels 8 and 3, echo cancelling and mix on, speaker on.
    CDetailsDialog details(CDetailsDialog::kEdit, Record(u"MT-40"), &file.database());
    details.UploadButton()->click();
    // The record's 8 and 3 both become 6, the scripted volume, and both labels read 12. The
    // speaker box goes from 0 to 1, the echo box from 1 to 0, and the mix stays 1.
    EXPECT_EQ(details.InputSlider()->value(), 6);
    EXPECT_EQ(details.OutputSlider()->value(), 6);
    EXPECT_EQ(details.InputValue()->text(), QStringLiteral("12"));
    EXPECT_EQ(details.OutputValue()->text(), QStringLiteral("12"));
    EXPECT_EQ(details.DisableSpeaker()->CheckState(), 1);
    EXPECT_EQ(details.LineEchoCancellation()->CheckState(), 0);
    EXPECT_EQ(details.UsbAnalogMix()->CheckState(), 1);

    // Nothing can be read: everything stays, without a box.
    {
        std::lock_guard guard(script->mutex);
        // The scripted volume differs from the 6 already shown. If it were used despite the
        // failure, the label would read 4 and not 12.
        script->audio = {{"AudGetVolume1", 2}};
        script->audioFails = true;
    }
    details.UploadButton()->click();
    EXPECT_EQ(details.InputValue()->text(), QStringLiteral("12"));
    EXPECT_EQ(details.UsbAnalogMix()->CheckState(), 1);
    EXPECT_TRUE(boxes->Shown().empty());
    // Leaves the library unloaded, as the test of an upload without it requires. The script
    // pointer must not be used after this.
    ADeviceManager::Unload();
}

TEST(CDetailsDialog, ANameIsFoundExactlyBeforeItIsFoundAsAPrefix) {
    QComboBox combo;
    // The order matters: HEADSET comes before Head and also begins with it, so a search by prefix
    // alone would return 0 for "Head".
    combo.addItems({"HEADSET", "Head", "Telephone"});
    // Case is ignored in both passes: "head" is an exact match at 1. "Hea" equals no entry and
    // takes the first one it begins, 0. "X" begins none and gives -1.
    const struct {
        const char* text;
        int index;
    } cases[] = {{"Head", 1}, {"head", 1}, {"headset", 0}, {"Hea", 0}, {"tel", 2}, {"X", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(CDetailsDialog::FindEntry(&combo, QString::fromLatin1(c.text)), c.index)
            << c.text;
}

}  // namespace
