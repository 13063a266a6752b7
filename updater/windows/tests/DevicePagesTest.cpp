// The Devices and My Devices pages in the main window, over a temporary hardware.xml
// and the fake USB library: the three lists, Add to My Devices and Remove with the
// main window's reloads, Apply's calls to the device, and the status box on the clock.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/clock/ManualClock.h"
#include "updater/controls/ACaptionButton.h"
#include "updater/controls/AStaticColor.h"
#include "updater/core/AHardwareDatabase.h"
#include "updater/core/HeadlessMessagePresenter.h"
#include "updater/core/MessageBoxStyle.h"
#include "updater/device/ADeviceManager.h"
#include "updater/device/GuiThreadCaller.h"
#include "updater/pages/AAdvancedDialog.h"
#include "updater/pages/ADatabaseDialog.h"
#include "updater/pages/ADevicesDialog.h"
#include "updater/pages/AMyDevicesDialog.h"
#include "updater/pages/AStatusMessageDialog.h"
#include "updater/pages/CDetailsDialog.h"
#include "updater/testing/FakePendrelScript.h"
#include "updater/windows/AMainDialog.h"

namespace {

namespace fs = std::filesystem;
using updater::pages::ADevicesDialog;
using updater::pages::ADeviceStepsDialog;
using updater::pages::AMyDevicesDialog;
using updater::windows::AMainDialog;
using namespace std::chrono_literals;

// This identifies the simulated phone: it keys the arrival in Start and comes back as plain text
// in the logged calls.
constexpr char16_t kPhone[] = u"HCD_#0000.Root_#0001.Port_#0002";

// The description begins with the same identification as the arrival's key, so the two stay in
// step when kPhone changes.
std::u16string Description() {
    return std::u16string(kPhone) +
           u",\\\\?\\HID#VID_7A3C&PID_0003&MI_03#7&1A2B&0&0000#{X},0x0409,16,Talvo 60,0x006A;";
}

// Two integers and five flags stand side by side, so the compiler does not notice swapped
// arguments: input before output, then echo, mix, mine, core, mute. The mute flag goes to
// SpeakerMute, while MicrophoneMute is fixed to false. Some tests search the file for this exact
// text, so a change of spacing or attribute order here reaches them too.
std::string Model(const char* name, int input, int output, bool echo, bool mix, bool mine,
                  bool core, bool mute) {
    const auto b = [](bool v) { return v ? "true" : "false"; };
    return std::string("<Model Name=\"") + name +
           "\" DeviceType=\"0\" ConnectionType=\"0\" LineEcho=\"" + b(echo) + "\" InputGain=\"" +
           std::to_string(input) + "\" OutputGain=\"" + std::to_string(output) +
           "\" VideoMode=\"false\" USBMix=\"" + b(mix) + "\" MyDevices=\"" + b(mine) +
           "\" CoreItem=\"" + b(core) +
           "\" MicrophoneLevel=\"0\" SpeakerLevel=\"0\" UseExternalSpeaker=\"false\" "
           "MicrophoneMute=\"false\" SpeakerMute=\"" +
           b(mute) + "\" VantorelModes=\"0\"/>";
}

// Headset: Corvell (CH-200 mine and core, CH-310), Lindqvist (Studio 7 mine);
// Telephone: Marlow (MT-40 mine).
std::string SampleDatabase() {
    // The order matters to the tests, which address models by position: records 0 to 3 are CH-200,
    // CH-310, Studio 7 and MT-40, and the rows of the database list are counted the same way.
    return "<?xml version=\"1.0\"?>\n<HardwareList>"
           "<HardwareType Name=\"Headset\"><Manufacturer Name=\"Corvell\">" +
           Model("CH-200", 4, 9, false, false, true, true, false) +
           Model("CH-310", 5, 8, true, false, false, false, true) +
           "</Manufacturer><Manufacturer Name=\"Lindqvist\">" +
           Model("Studio 7", 6, 7, true, false, true, false, false) +
           "</Manufacturer></HardwareType>"
           "<HardwareType Name=\"Telephone\"><Manufacturer Name=\"Marlow\">" +
           Model("MT-40", 8, 3, true, true, true, false, false) +
           "</Manufacturer></HardwareType></HardwareList>\n";
}

QStringList Entries(const QListWidget* list) {
    QStringList names;
    for (int i = 0; i < list->count(); ++i) names << list->item(i)->text();
    return names;
}

// The fixture puts a real main window over a temporary file and a scripted library. Tests call
// Start once they have chosen the file's content, then drive the pages and compare three things:
// the file, the calls the library logged and the message boxes.
class DevicePagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name together give each test its own folder, also when several test
        // processes run at once.
        folder_ = fs::temp_directory_path() /
                  ("device-pages-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        ADeviceManager::Load(FAKE_PENDREL);
        // RTLD_NOLOAD loads nothing: it gives a handle to the copy the device manager has just
        // loaded, or null if there is none. So the script found here is the one the manager's
        // calls go through.
        void* handle = dlopen(FAKE_PENDREL, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        auto scriptOf = reinterpret_cast<updater_testing::FakePendrelScriptOfFunction>(
            dlsym(handle, "FakePendrelScriptOf"));
        // This gives back just the extra reference taken above. The manager's own load keeps the
        // library, and with it the script, in memory.
        dlclose(handle);
        ASSERT_NE(scriptOf, nullptr);
        script_ = scriptOf();
        // The script lives in the library and could still hold calls or settings from an earlier
        // test.
        script_->reset();
        updater::MessagePresenter::Install(boxes_);
    }
    void TearDown() override {
        // The window goes first because it points to the database and talks to the library. After
        // Unload, script_ must not be used any more.
        window_.reset();
        database_.reset();
        ADeviceManager::Unload();
        updater::MessagePresenter::Install(nullptr);
        fs::remove_all(folder_);
    }

    // The order in here is needed: the file exists before the database is built on it, the phone
    // is announced before the window looks for a device, and the calls made during start-up are
    // cleared last, so the log begins with what the test itself does.
    AMainDialog& Start(const std::string& xml, bool withDevice = true) {
        WriteFile(xml);
        // This destroys an earlier database. A test that calls Start a second time must reset
        // window_ first, or the old window would be left with a dangling pointer.
        database_ = std::make_unique<AHardwareDatabase>(File());
        if (withDevice) script_->arrivals = {{kPhone, Description()}};
        window_ = std::make_unique<AMainDialog>(database_.get());
        ClearCalls();
        return *window_;
    }
    fs::path File() const { return folder_ / "hardware.xml"; }
    void WriteFile(const std::string& bytes) const {
        // Binary mode keeps the bytes as given, which matters to the comparisons with ReadFile.
        // The temporary stream closes at the end of the statement, so the file is complete when
        // the next reader opens it.
        std::ofstream(File(), std::ios::binary) << bytes;
    }
    // The model as a fresh read of the file has it.
    AHardwareRecord InFile(std::u16string_view model) const {
        // A second database object reads from disk, so a change that was made just in the memory
        // of database_ would not be seen here.
        AHardwareDatabase fresh(File());
        fresh.Enumerate();
        for (const AHardwareRecord& record : fresh.records())
            if (record.model == model) return record;
        // A missing model fails the test without ending it. The empty record returned then will
        // usually fail the caller's comparison as well.
        ADD_FAILURE() << "no model in the file";
        return {};
    }
    std::string ReadFile() const {
        std::ifstream in(File(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    ADevicesDialog* Devices() const {
        return qobject_cast<ADevicesDialog*>(window_->PageOf(AMainDialog::kDevices));
    }
    AMyDevicesDialog* MyDevices() const {
        return qobject_cast<AMyDevicesDialog*>(window_->PageOf(AMainDialog::kMyDevices));
    }
    // Rows are set from the top down because a change above empties the lists below. A negative
    // manufacturer or model leaves that list alone. Setting a row that is already current is no
    // change in Qt, so a test may go down step by step: (0, -1, -1), then (0, 0, -1), then (0, 0,
    // 0).
    static void Select(ADeviceStepsDialog* page, int type, int manufacturer, int model) {
        page->TypeList()->setCurrentRow(type);
        if (manufacturer >= 0) page->ManufacturerList()->setCurrentRow(manufacturer);
        if (model >= 0) page->ModelList()->setCurrentRow(model);
    }
    static bool ButtonsEnabled(const ADeviceStepsDialog* page) {
        // The action and Apply buttons must agree. The check sits in the helper so that each use
        // of it also tests this, and the result can then be taken from one of them.
        EXPECT_EQ(page->ActionButton()->isEnabled(), page->ApplyButton()->isEnabled());
        return page->ApplyButton()->isEnabled();
    }
    // The writes the device was asked for, in order.
    std::vector<std::string> Writes() const {
        std::vector<std::string> writes;
        // Finding the prefix at position 0 means the line starts with it, so "AudGet" reads are
        // left out.
        for (const std::string& line : script_->log())
            if (line.rfind("AudSet", 0) == 0) writes.push_back(line);
        return writes;
    }
    // Lets the status box's own timer see the clock.
    static bool GoneByItself(const ADeviceStepsDialog* page) {
        // The limit is measured in real time, because the manual clock stands still unless a test
        // moves it and could not end this loop.
        QElapsedTimer real;
        real.start();
        // The box needs the event loop to run its timer. Qt does not carry out deferred deletions
        // in a plain processEvents call like this one, so they are sent explicitly. After five
        // real seconds the loop gives up and the result is false.
        while (page->StatusBox() != nullptr && real.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return page->StatusBox() == nullptr;
    }
    void ClearCalls() {
        // The list of calls is shared with the library, so it is changed under the script's mutex.
        std::lock_guard guard(script_->mutex);
        script_->calls.clear();
    }

    // Members are destroyed in reverse order, so the caller, declared first, outlives the window
    // and whatever the window still does while closing.
    updater::GuiThreadCaller caller_;
    platform::ManualClock clock_;
    // Declared after clock_, so the scope ends while the clock it refers to still exists.
    platform::ScopedClock scopedClock_{clock_};
    fs::path folder_;
    // Owned by the library, not by the fixture. It is valid from SetUp until Unload.
    updater_testing::FakePendrelScript* script_ = nullptr;
    std::shared_ptr<updater::HeadlessMessagePresenter> boxes_ =
        std::make_shared<updater::HeadlessMessagePresenter>(nullptr);
    std::unique_ptr<AHardwareDatabase> database_;
    // Declared after the database it points to, so the window goes first even without the explicit
    // resets in TearDown.
    std::unique_ptr<AMainDialog> window_;
};

TEST_F(DevicePagesTest, AnEmptyDatabaseGivesEmptyListsAndDisabledButtons) {
    Start("<?xml version=\"1.0\"?>\n<HardwareList/>\n");
    for (ADeviceStepsDialog* page : {static_cast<ADeviceStepsDialog*>(Devices()),
                                     static_cast<ADeviceStepsDialog*>(MyDevices())}) {
        EXPECT_EQ(page->TypeList()->count(), 0);
        EXPECT_EQ(page->ManufacturerList()->count(), 0);
        EXPECT_EQ(page->ModelList()->count(), 0);
        EXPECT_FALSE(ButtonsEnabled(page));
        // A click that finds no model does nothing.
        page->OnApply();
        // OnApply was called directly because click() on a disabled button does nothing in Qt, and
        // the handler's own check for a missing model would not have run.
        EXPECT_EQ(page->StatusBox(), nullptr);
    }
    EXPECT_TRUE(Writes().empty());
    EXPECT_TRUE(boxes_->Shown().empty());
}

TEST_F(DevicePagesTest, TheListsCascadeAndAnotherTypeEmptiesThemAgain) {
    Start(SampleDatabase());
    struct Case {
        ADeviceStepsDialog* page;
        // The expected Corvell models differ between the pages: CH-310 does not have the MyDevices
        // flag, so My Devices leaves it out.
        QStringList types, corvell;
    } cases[] = {{Devices(), {"Headset", "Telephone"}, {"CH-200", "CH-310"}},
                 {MyDevices(), {"Headset", "Telephone"}, {"CH-200"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page->objectName().toStdString());
        EXPECT_EQ(Entries(c.page->TypeList()), c.types);
        Select(c.page, 0, -1, -1);
        EXPECT_EQ(Entries(c.page->ManufacturerList()), (QStringList{"Corvell", "Lindqvist"}));
        // A type alone must not fill the models, since they depend on the manufacturer too.
        EXPECT_EQ(c.page->ModelList()->count(), 0);
        EXPECT_FALSE(ButtonsEnabled(c.page));
        Select(c.page, 0, 0, -1);
        EXPECT_EQ(Entries(c.page->ModelList()), c.corvell);
        EXPECT_FALSE(ButtonsEnabled(c.page));
        Select(c.page, 0, 0, 0);
        EXPECT_TRUE(ButtonsEnabled(c.page));
        EXPECT_EQ(c.page->SelectedRecord()->model, u"CH-200");

        // Another manufacturer, then another type: the lists below empty, the buttons go.
        c.page->ManufacturerList()->setCurrentRow(1);
        // Studio 7 has the MyDevices flag, so both pages expect the same single entry here.
        EXPECT_EQ(Entries(c.page->ModelList()), QStringList{"Studio 7"});
        EXPECT_FALSE(ButtonsEnabled(c.page));
        c.page->ModelList()->setCurrentRow(0);
        EXPECT_TRUE(ButtonsEnabled(c.page));
        // With two types this is row 1, Telephone. It has to differ from the current row 0, or
        // there would be no change to empty the lists.
        c.page->TypeList()->setCurrentRow(c.types.size() - 1);
        EXPECT_FALSE(ButtonsEnabled(c.page));
        EXPECT_EQ(c.page->ModelList()->count(), 0);
        // With no model chosen the page reports no record at all, not the last one or an empty
        // one.
        EXPECT_FALSE(c.page->SelectedRecord().has_value());
    }
}

TEST_F(DevicePagesTest, AddToMyDevicesKeepsThePageAndMyDevicesOffersTheModel) {
    AMainDialog& window = Start(SampleDatabase());
    ADevicesDialog* devices = Devices();
    Select(devices, 0, 0, 1);  // Headset, Corvell, CH-310
    devices->ActionButton()->click();

    auto* box = devices->StatusBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Label()->text(), QStringLiteral("Settings have been added to My Devices."));
    // Record 1 is CH-310, the second model in the file. Its position must not move when its flag
    // changes.
    AHardwareRecord expected = database_->records()[1];
    EXPECT_EQ(expected.model, u"CH-310");
    EXPECT_TRUE(expected.MyDevices);
    // Whole records are compared, so this also shows that the other fields came through the
    // writing unchanged.
    EXPECT_EQ(InFile(u"CH-310"), expected);
    // The page's positions still name the same model.
    EXPECT_EQ(*devices->SelectedRecord(), expected);
    // The page was not reloaded: its selections and buttons stay.
    EXPECT_EQ(devices->TypeList()->currentRow(), 0);
    EXPECT_EQ(devices->ManufacturerList()->currentRow(), 0);
    EXPECT_EQ(devices->ModelList()->currentRow(), 1);
    EXPECT_TRUE(ButtonsEnabled(devices));
    // My Devices and the database list were.
    AMyDevicesDialog* mine = MyDevices();
    Select(mine, 0, 0, -1);
    // CH-310 was absent from this page before, so its entry proves both the new flag and the
    // reload.
    EXPECT_EQ(Entries(mine->ModelList()), (QStringList{"CH-200", "CH-310"}));
    QTreeWidget* list = window.AdvancedPage()->Database()->List();
    // Adding to My Devices sets a flag on an existing model, so the list still has four rows.
    ASSERT_EQ(list->topLevelItemCount(), 4);
    // Row 1 is CH-310 again, and the icon in this column is what marks it as one of the user's
    // devices.
    EXPECT_FALSE(list->topLevelItem(1)->icon(updater::pages::ADatabaseDialog::kMyColumn).isNull());
    EXPECT_TRUE(boxes_->Shown().empty());

    clock_.advance(2s);
    EXPECT_TRUE(GoneByItself(devices));
}

TEST_F(DevicePagesTest, RemovingTheLastModelsDropsTheirManufacturerAndType) {
    Start(SampleDatabase());
    AMyDevicesDialog* mine = MyDevices();
    // Answered No: nothing changes.
    boxes_->ScriptAnswers({updater::kAnswerNo});
    Select(mine, 0, 1, 0);  // Headset, Lindqvist, Studio 7
    const std::string before = ReadFile();
    mine->ActionButton()->click();
    EXPECT_EQ(ReadFile(), before);
    // The selection survives a No, which is why the next click can follow without another Select.
    EXPECT_TRUE(ButtonsEnabled(mine));

    boxes_->ScriptAnswers({updater::kAnswerYes});
    mine->ActionButton()->click();
    EXPECT_FALSE(ButtonsEnabled(mine));
    // Headset stays although Studio 7 is gone, because CH-200 is still in My Devices. Lindqvist
    // has no other model there and must go.
    EXPECT_EQ(Entries(mine->TypeList()), (QStringList{"Headset", "Telephone"}));
    // The reload dropped the selection, so the type has to be chosen again before the
    // manufacturers can be compared.
    Select(mine, 0, -1, -1);
    EXPECT_EQ(Entries(mine->ManufacturerList()), QStringList{"Corvell"});

    boxes_->ScriptAnswers({updater::kAnswerYes});
    Select(mine, 0, 0, 0);  // Headset, Corvell, CH-200
    mine->ActionButton()->click();
    // CH-200 was the last Headset model in My Devices, so the type goes together with Corvell.
    EXPECT_EQ(Entries(mine->TypeList()), QStringList{"Telephone"});
    // The Devices page was not told to reload; the file keeps every model.
    EXPECT_EQ(Entries(Devices()->TypeList()), (QStringList{"Headset", "Telephone"}));
    EXPECT_FALSE(InFile(u"CH-200").MyDevices);
    // Remove clears one flag. The model keeps its CoreItem mark and its place in the file.
    EXPECT_TRUE(InFile(u"CH-200").CoreItem);
    EXPECT_EQ(database_->records().size(), 4u);

    const auto shown = boxes_->Shown();
    // One question for each click: the No, and then the two answered Yes.
    ASSERT_EQ(shown.size(), 3u);
    for (const auto& box : shown) {
        EXPECT_EQ(box.caption, u"Warning");
        EXPECT_EQ(box.text, u"Remove Item from my devices?");
        EXPECT_EQ(box.style, updater::kBoxIconWarning | updater::kBoxYesNo);
    }
}

TEST_F(DevicePagesTest, ADeletedRecordReloadsEveryPageThatListsIt) {
    AMainDialog& window = Start(SampleDatabase());
    Select(Devices(), 1, 0, 0);  // Telephone, Marlow, MT-40
    ASSERT_TRUE(ButtonsEnabled(Devices()));
    updater::pages::ADatabaseDialog* database = window.AdvancedPage()->Database();
    // Row 3 is MT-40, the fourth model in file order. The text is checked before the deletion so
    // that a changed order cannot delete another model unnoticed.
    database->List()->setCurrentItem(database->List()->topLevelItem(3));
    ASSERT_EQ(database->List()->topLevelItem(3)->text(2), QStringLiteral("MT-40"));
    boxes_->ScriptAnswers({updater::kAnswerYes});
    database->DeleteButton()->click();

    // The main window reloads Devices too this time: the type is gone, nothing selected.
    EXPECT_EQ(Entries(Devices()->TypeList()), QStringList{"Headset"});
    EXPECT_EQ(Devices()->ManufacturerList()->count(), 0);
    EXPECT_FALSE(ButtonsEnabled(Devices()));
    // MT-40 was the sole Telephone model, so the type disappears from both pages.
    EXPECT_EQ(Entries(MyDevices()->TypeList()), QStringList{"Headset"});
    EXPECT_EQ(database->List()->topLevelItemCount(), 3);
}

TEST_F(DevicePagesTest, ABrokenFileAtStartLeavesEveryListEmpty) {
    const std::string whole = SampleDatabase();
    static constexpr char kGarbage[] = "\0\1\xff\xfe garbage";
    const std::string kHeader =
        "<?xml version=\"1.0\"?>\n<HardwareList><HardwareType Name=\"H\"><Manufacturer Name=\"M\">";
    const std::string kFooter = "</Manufacturer></HardwareType></HardwareList>";
    std::string noNumber = Model("X", 1, 2, false, false, true, false, false);
    // The 13 is the length of InputGain="1" with its quotes, so exactly this attribute is
    // replaced. The XML stays well formed and just the number is bad.
    noNumber.replace(noNumber.find("InputGain=\"1\""), 13, "InputGain=\"loud\"");
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"cut in the middle", whole.substr(0, whole.size() / 2)},
        {"no XML", std::string(kGarbage, sizeof kGarbage - 1)},
        {"empty", ""},
        {"a level that is no number", kHeader + noNumber + kFooter},
        {"a model without a name", kHeader + "<Model/>" + kFooter},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        // Start replaces the database, so the window of the previous round must be gone before
        // that. In the first round there is none and the reset does nothing.
        window_.reset();
        AMainDialog& window = Start(f.bytes);
        for (ADeviceStepsDialog* page : {static_cast<ADeviceStepsDialog*>(Devices()),
                                         static_cast<ADeviceStepsDialog*>(MyDevices())}) {
            EXPECT_EQ(page->TypeList()->count(), 0);
            EXPECT_FALSE(ButtonsEnabled(page));
        }
        EXPECT_EQ(window.AdvancedPage()->Database()->List()->topLevelItemCount(), 0);
        // New is disabled as well, so nothing can be added on top of a file that could not be
        // read.
        EXPECT_FALSE(window.AdvancedPage()->Database()->NewButton()->isEnabled());
        // The file stays as it was; the device is found all the same.
        EXPECT_EQ(ReadFile(), f.bytes);
        EXPECT_NE(ADeviceManager::CurrentDevice(), nullptr);
        EXPECT_TRUE(boxes_->Shown().empty());
    }
}

TEST_F(DevicePagesTest, AFileCutShortLaterGivesTheDatabaseErrorAndStaysAsItIs) {
    Start(SampleDatabase());
    // The first 120 characters end inside the attributes of CH-200, the first model, so no element
    // in the file is closed.
    const std::string cut = SampleDatabase().substr(0, 120);
    WriteFile(cut);
    Select(Devices(), 0, 0, 1);
    Devices()->ActionButton()->click();
    // One answer is enough: adding asks nothing, and removing asks once before it touches the
    // file.
    boxes_->ScriptAnswers({updater::kAnswerYes});
    Select(MyDevices(), 0, 0, 0);
    MyDevices()->ActionButton()->click();
    const auto shown = boxes_->Shown();
    // Three boxes in order: the error from Add, the question from Remove, then the error from
    // Remove.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, u"Database Error.");
    EXPECT_EQ(shown[1].text, u"Remove Item from my devices?");
    EXPECT_EQ(shown[2].text, u"Database Error.");
    EXPECT_EQ(ReadFile(), cut);
    // The lists still show what was read before.
    EXPECT_EQ(Entries(Devices()->ModelList()), (QStringList{"CH-200", "CH-310"}));
    EXPECT_EQ(Entries(MyDevices()->ModelList()), QStringList{"CH-200"});
    // The failed changes did not replace the records in memory with the little that is left in the
    // file.
    EXPECT_EQ(database_->records().size(), 4u);
}

TEST_F(DevicePagesTest, AModelAddedInTheDetailsReachesEveryPage) {
    AMainDialog& window = Start(SampleDatabase());
    Select(Devices(), 0, 0, 0);
    // New on the Database page: the details of the selected model as template.
    updater::pages::CDetailsDialog details(updater::pages::CDetailsDialog::kAdd,
                                           database_->records()[0], database_.get(), &window);
    details.ModelEdit()->setText(QStringLiteral("CH-250"));
    // The dialog is not run modally: the click runs the OK handler directly, and a result of 1
    // says that it was accepted.
    details.OkButton()->click();
    ASSERT_EQ(details.Result(), 1);

    // Devices reloads (its selection goes), My Devices and the list offer the new model.
    EXPECT_FALSE(ButtonsEnabled(Devices()));
    Select(Devices(), 0, 0, -1);
    // The new model stands between the two old ones, not at the end of the list.
    EXPECT_EQ(Entries(Devices()->ModelList()), (QStringList{"CH-200", "CH-250", "CH-310"}));
    Select(MyDevices(), 0, 0, -1);
    EXPECT_EQ(Entries(MyDevices()->ModelList()), (QStringList{"CH-200", "CH-250"}));
    // Four models from the sample and the new one make five rows.
    EXPECT_EQ(window.AdvancedPage()->Database()->List()->topLevelItemCount(), 5);
    EXPECT_TRUE(boxes_->Shown().empty());
}

TEST_F(DevicePagesTest, ADatabaseFailureShowsTheErrorAndLeavesFileAndListsAlone) {
    Start(SampleDatabase());
    // The model went from the file behind the program's back.
    std::string changed = SampleDatabase();
    // The arguments must be the same as in SampleDatabase. Otherwise find returns npos, and erase
    // throws std::out_of_range.
    const std::string gone = Model("CH-310", 5, 8, true, false, false, false, true);
    changed.erase(changed.find(gone), gone.size());
    WriteFile(changed);

    ADevicesDialog* devices = Devices();
    Select(devices, 0, 0, 1);
    devices->ActionButton()->click();
    // A failed Add must not show the message that the settings were added.
    EXPECT_EQ(devices->StatusBox(), nullptr);
    const auto shown = boxes_->Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, u"Error");
    EXPECT_EQ(shown[0].text, u"Database Error.");
    EXPECT_EQ(shown[0].style, updater::kBoxIconError);
    EXPECT_EQ(ReadFile(), changed);
    // The page still offers CH-310, since its lists come from the records in memory and a failed
    // change does not reload them.
    EXPECT_EQ(Entries(devices->ModelList()), (QStringList{"CH-200", "CH-310"}));
    EXPECT_EQ(database_->records().size(), 4u);
    Select(MyDevices(), 0, 0, -1);
    EXPECT_EQ(Entries(MyDevices()->ModelList()), QStringList{"CH-200"});
}

TEST_F(DevicePagesTest, ApplyWritesTheFiveValuesInOrderAndTheBoxGoesAfterTwoSeconds) {
    Start(SampleDatabase());
    const std::string phone = "HCD_#0000.Root_#0001.Port_#0002";
    struct Case {
        ADeviceStepsDialog* page;
        int type, manufacturer, model;
        // Input and output level go through the same call, AudSetVolume1, so their order tells
        // them apart: for CH-310 first 5, then 8. Mute, echo and mix follow as 0 or 1.
        std::vector<std::string> writes;
    } cases[] = {{Devices(),
                  0,
                  0,
                  1,  // CH-310: 5, 8, mute on, echo on, mix off
                  {"AudSetVolume1 " + phone + " 5", "AudSetVolume1 " + phone + " 8",
                   "AudSetVolume5 " + phone + " 1", "AudSetLEC " + phone + " 1",
                   "AudSetMIX " + phone + " 0"}},
                 {MyDevices(),
                  0,
                  1,
                  0,  // Studio 7: 6, 7, mute off, echo on, mix off
                  {"AudSetVolume1 " + phone + " 6", "AudSetVolume1 " + phone + " 7",
                   "AudSetVolume5 " + phone + " 0", "AudSetLEC " + phone + " 1",
                   "AudSetMIX " + phone + " 0"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page->objectName().toStdString());
        // Without this, the writes of the first page would be counted for the second one too.
        ClearCalls();
        Select(c.page, c.type, c.manufacturer, c.model);
        c.page->ApplyButton()->click();
        EXPECT_EQ(Writes(), c.writes);
        // The main window reads the device again for the Audio Settings page, once
        // the message has returned.
        EXPECT_EQ(script_->log().back().rfind("AudSetMIX", 0), 0u);
        // Running the event loop delivers the notice that was waiting. The read it starts ends
        // with AudGetMIX, the last of the five values.
        QCoreApplication::processEvents();
        EXPECT_EQ(script_->log().back().rfind("AudGetMIX", 0), 0u);

        auto* box = c.page->StatusBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->Label()->text(),
                  QStringLiteral(
                      "Settings have been applied and the Talvo hardware is now ready for use."));
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->size(), QSize(500, 52));
        // The limit is tested from both sides: at 1999 ms the box must stay, and one more
        // millisecond makes the full two seconds.
        clock_.advance(1999ms);
        EXPECT_FALSE(box->CloseIfDue());
        EXPECT_NE(c.page->StatusBox(), nullptr);
        clock_.advance(1ms);
        EXPECT_TRUE(GoneByItself(c.page));
    }
    EXPECT_TRUE(boxes_->Shown().empty());
}

TEST_F(DevicePagesTest, ApplyWritesLevelsOutsideTheSliderAsTheDetailsShowThem) {
    // A hand-edited file: levels beyond the slider's 0 to 15, which the details dialog
    // shows at its end ("30"). Apply writes that end, not the value's low bits.
    Start(
        "<?xml version=\"1.0\"?>\n<HardwareList><HardwareType Name=\"Headset\">"
        "<Manufacturer Name=\"Corvell\">" +
        Model("CH-900", 16, 300, false, false, true, false, false) +
        "</Manufacturer></HardwareType></HardwareList>\n");
    const std::string phone = "HCD_#0000.Root_#0001.Port_#0002";
    for (ADeviceStepsDialog* page : {static_cast<ADeviceStepsDialog*>(Devices()),
                                     static_cast<ADeviceStepsDialog*>(MyDevices())}) {
        SCOPED_TRACE(page->objectName().toStdString());
        ClearCalls();
        Select(page, 0, 0, 0);
        page->ApplyButton()->click();
        // Levels 16 and 300 are both written as 15. Keeping the low four bits would have given 0
        // and 12, so the two ways cannot be confused here.
        EXPECT_EQ(Writes(), (std::vector<std::string>{
                                "AudSetVolume1 " + phone + " 15", "AudSetVolume1 " + phone + " 15",
                                "AudSetVolume5 " + phone + " 0", "AudSetLEC " + phone + " 0",
                                "AudSetMIX " + phone + " 0"}));
        // The first page's box has to be gone before the loop turns to the other page.
        clock_.advance(2s);
        EXPECT_TRUE(GoneByItself(page));
    }
    EXPECT_TRUE(boxes_->Shown().empty());
}

TEST_F(DevicePagesTest, AFailingWriteStopsTheRestAndShowsTheDeviceError) {
    Start(SampleDatabase());
    {
        // The script is shared with the library, so the old calls and the new limit are set
        // together under its lock.
        std::lock_guard guard(script_->mutex);
        script_->calls.clear();
        // One write succeeds and the next one fails.
        script_->audioSetsBeforeFailure = 1;
    }
    Select(Devices(), 1, 0, 0);  // MT-40
    Devices()->ApplyButton()->click();
    const std::string phone = "HCD_#0000.Root_#0001.Port_#0002";
    // The failing write is logged as well, so both levels of MT-40 appear, 8 and then 3. Mute,
    // echo and mix are not tried after it.
    EXPECT_EQ(Writes(), (std::vector<std::string>{"AudSetVolume1 " + phone + " 8",
                                                  "AudSetVolume1 " + phone + " 3"}));
    // No WM_DEVICE_CHANGED: the device was not read again.
    EXPECT_EQ(script_->log().size(), 2u);
    EXPECT_EQ(Devices()->StatusBox(), nullptr);
    const auto shown = boxes_->Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, u"Error");
    EXPECT_EQ(shown[0].text, u"Device Read/Write Error.");
    EXPECT_EQ(shown[0].style, updater::kBoxIconError);
}

TEST_F(DevicePagesTest, ApplyWithoutADeviceSaysSoAndWritesNothing) {
    // Without an arrival the window starts with no current device, while the lists are filled from
    // the file as usual.
    Start(SampleDatabase(), false);
    for (ADeviceStepsDialog* page : {static_cast<ADeviceStepsDialog*>(Devices()),
                                     static_cast<ADeviceStepsDialog*>(MyDevices())}) {
        Select(page, 0, 0, 0);
        page->ApplyButton()->click();
        auto* box = page->StatusBox();
        ASSERT_NE(box, nullptr);
        // A missing device is reported in the status box that closes by itself, not as an error
        // the user has to confirm.
        EXPECT_EQ(box->Label()->text(), QStringLiteral("No devices were found."));
        clock_.advance(2s);
        EXPECT_TRUE(GoneByItself(page));
    }
    // The full log is checked, not just the writes, so Apply did not try to read from a device
    // either.
    EXPECT_TRUE(script_->log().empty());
    // The one box is the start-up notice of a start without a device; Apply shows none.
    const auto shown = boxes_->Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, u"Firmware Updater");
}

}  // namespace

namespace {

TEST_F(DevicePagesTest, ShowingAdvancedReadsTheDeviceOnlyWhileAudioSettingsIsItsSubPage) {
    AMainDialog& window = Start(SampleDatabase());
    window.ShowPage(AMainDialog::kAdvanced);
    const std::string phone = " HCD_#0000.Root_#0001.Port_#0002";
    // Reading mirrors the order of writing: two volume reads for input and output, then mute, echo
    // and mix. No tab was chosen before, so Audio Settings is the sub-page shown at first.
    EXPECT_EQ(script_->log(),
              (std::vector<std::string>{"AudGetVolume1" + phone, "AudGetVolume1" + phone,
                                        "AudGetVolume5" + phone, "AudGetLEC" + phone,
                                        "AudGetMIX" + phone}));
    window.AdvancedPage()->ShowTab(updater::pages::AAdvancedDialog::kDatabase);
    // Leaving Advanced makes the next ShowPage a real change of page, with Database still selected
    // as its sub-page.
    window.ShowPage(AMainDialog::kDevices);
    // Cleared after the switch to Devices, so the empty log below speaks for the return to
    // Advanced alone.
    ClearCalls();
    window.ShowPage(AMainDialog::kAdvanced);
    EXPECT_TRUE(script_->log().empty());
}

}  // namespace
