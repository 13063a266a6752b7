/*
 * Tests the device manager against a scripted fake of the USB library. A test fills script() with
 * arrivals, versions or audio values, drives ADeviceManager, and compares what came out: the
 * library calls in script().log(), the window messages in recorder and the message boxes in boxes.
 * Recorded messages are text lines that begin with the message number in hex, so "8003 4" is
 * WM_DEVICE_FOUND with the value 4. Register delivers the scripted arrivals before it returns;
 * later reports are made by calling the stored callbacks. The load test at the end works without
 * the fixture and loads its libraries itself.
 */
#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "updater/device/tests/DeviceTestSupport.h"

namespace updater_test {
namespace {

using Lines = std::vector<std::string>;

// The two names differ only in the last digit, so a comparison that stopped short of the end would
// take them for one device.
const std::u16string kPhone = u"HCD_#0000.Root_#0001.Port_#0002";
const std::u16string kOther = u"HCD_#0000.Root_#0001.Port_#0003";

// Turns the outcome of a call into text that EXPECT_EQ can compare; a call that throws nothing
// gives "no error", so a missing exception shows up as a mismatch.
std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

class DeviceManagerTest : public FakeLibraryFixture {
  protected:
    // Flattens each box to "caption | text | style", so one comparison covers number, order and
    // content of the boxes.
    std::vector<std::string> boxTexts() {
        std::vector<std::string> texts;
        for (const auto& box : boxes->Shown())
            texts.push_back(utf8(box.caption) + " | " + utf8(box.text) + " | " +
                            std::to_string(box.style));
        return texts;
    }
};

TEST_F(DeviceManagerTest, ResultTextsBecomeResultCodesAndOtherCodesSendNothing) {
    // The result text is read as a number with or without 0x, and text that is no number counts as
    // 0. A type change or an unknown code sends nothing, even with a readable number beside it.
    const struct {
        std::uint32_t code;
        std::u16string text;
        Lines sent;
    } cases[] = {
        {DFU_STATUS_RESULT, u"0x00000001", {"8005 1"}},
        {DFU_STATUS_RESULT, u"0x00000000", {"8005 0"}},
        {DFU_STATUS_RESULT, u"2", {"8005 2"}},
        {DFU_STATUS_RESULT, u"zz", {"8005 0"}},
        {DFU_STATUS_TEXT, u"Programming...", {"8004 Programming..."}},
        {DFU_STATUS_TYPE_CHANGED, u"0x00000030", {}},
        {0x12345678, u"0x00000001", {}},
    };
    for (const auto& c : cases) {
        // Each row starts from an empty recording, or the lines of the rows before it would be
        // compared too.
        recorder.clear();
        TestBstr text(c.text);
        ADeviceManager::OnDfuStatus(c.code, text.get());
        EXPECT_EQ(recorder.lines(), c.sent) << utf8(c.text);
    }
}

// The first device stays the current one and the second only raises the box. Messages are sent per
// arrival, not per accepted device, hence the same pair twice.
TEST_F(DeviceManagerTest, TwoDevicesAtRegistrationKeepTheFirstAndWarnOnce) {
    script().arrivals = {{kPhone, description(kPhone, u"Talvo 60", u"0x006A")},
                         {kOther, description(kOther, u"Talvo 70", u"0x0070")}};
    ADeviceManager::Register();
    EXPECT_EQ(script().log(), Lines{"DfuRegister 1"});
    ASSERT_NE(ADeviceManager::CurrentDevice(), nullptr);
    EXPECT_EQ(ADeviceManager::CurrentDevice()->deviceName, kPhone);
    EXPECT_EQ(ADeviceManager::CurrentDevice()->productName, u"Talvo 60");
    // The version text is hexadecimal: 0x006A is 6 * 16 + 10 = 106.
    EXPECT_EQ(ADeviceManager::CurrentDevice()->version, 106);
    EXPECT_EQ(boxTexts(),
              Lines{"Warning | Only one device allowed.\nPlease unplug all devices but one. | 0"});
    EXPECT_EQ(recorder.lines(), (Lines{"8002", "8003 4", "8002", "8003 4"}));
}

// The second report carries 0x006B, which is 107, yet the record keeps 106: a known device is not
// read anew. The window is still told again.
TEST_F(DeviceManagerTest, TheSameDeviceArrivingAgainKeepsItsRecordWithoutABox) {
    script().arrivals = {{kPhone, description(kPhone, u"Talvo 60", u"0x006A")},
                         {kPhone, description(kPhone, u"Talvo 60", u"0x006B")}};
    ADeviceManager::Register();
    EXPECT_TRUE(boxes->Shown().empty());
    EXPECT_EQ(ADeviceManager::CurrentDevice()->version, 106);
    EXPECT_EQ(recorder.lines(), (Lines{"8002", "8003 4", "8002", "8003 4"}));
}

TEST_F(DeviceManagerTest, AnEmptyDescriptionGivesARecordWithTheDefaults) {
    script().arrivals = {{kPhone, u""}};
    ADeviceManager::Register();
    const ADeviceRecord* record = ADeviceManager::CurrentDevice();
    ASSERT_NE(record, nullptr);
    // The arrival itself named kPhone, so an empty name here shows that the record takes its name
    // from the description.
    EXPECT_EQ(record->deviceName, u"");
    EXPECT_EQ(record->productName, u"(unknown)");
    // 1033 is 0x0409, the Windows language id of US English.
    EXPECT_EQ(record->languageId, 1033u);
    EXPECT_EQ(record->version, 0);
}

// Nothing is scripted to arrive at registration; the reports come afterwards from another thread.
// The record is read right after each one, so a report must have been handled completely by the
// time the library's thread is done with it.
TEST_F(DeviceManagerTest, ReportsFromLibraryThreadsAreHandledOnTheGuiThread) {
    ADeviceManager::Register();  // the callbacks are stored
    runOnLibraryThread([&] {
        TestBstr name(kPhone);
        TestBstr text(description(kPhone, u"Talvo 60", u"0x006A"));
        script().arrival(name.get(), text.get());
    });
    ASSERT_NE(ADeviceManager::CurrentDevice(), nullptr);
    runOnLibraryThread([&] {
        TestBstr name(kPhone);
        TestBstr path(u"\\\\?\\HID#VID_7A3C&PID_0003");
        script().removal(name.get(), path.get());
    });
    EXPECT_EQ(ADeviceManager::CurrentDevice(), nullptr);
    // An arrival sends both messages, a removal only the device change.
    EXPECT_EQ(recorder.lines(), (Lines{"8002", "8003 4", "8002"}));
    EXPECT_TRUE(recorder.allOnGuiThread());
}

TEST_F(DeviceManagerTest, TheRefusedDeviceGoingAwayKeepsTheAttachedOne) {
    script().arrivals = {{kPhone, description(kPhone, u"Talvo 60", u"0x006A")},
                         {kOther, description(kOther, u"Talvo 70", u"0x0070")}};
    ADeviceManager::Register();
    recorder.clear();
    TestBstr other(kOther);
    // Both removals below use this same path, so only the device name can tell them apart.
    TestBstr path(u"\\\\?\\HID#VID_7A3C&PID_0003");
    script().removal(other.get(), path.get());
    ASSERT_NE(ADeviceManager::CurrentDevice(), nullptr);
    EXPECT_EQ(ADeviceManager::CurrentDevice()->deviceName, kPhone);
    TestBstr phone(kPhone);
    script().removal(phone.get(), path.get());
    EXPECT_EQ(ADeviceManager::CurrentDevice(), nullptr);
    // This single line belongs to the second removal; that of the refused device sent nothing.
    EXPECT_EQ(recorder.lines(), Lines{"8002"});
}

// An empty description leaves the record without a name to compare. A removal for a quite
// different port then drops it, since otherwise no removal could ever match and the record would
// outlive its device.
TEST_F(DeviceManagerTest, ARecordWithoutANameGoesWithAnyRemoval) {
    script().arrivals = {{kPhone, u""}};
    ADeviceManager::Register();
    ASSERT_NE(ADeviceManager::CurrentDevice(), nullptr);
    recorder.clear();
    TestBstr other(kOther);
    TestBstr path(u"\\\\?\\HID#VID_7A3C&PID_0003");
    script().removal(other.get(), path.get());
    EXPECT_EQ(ADeviceManager::CurrentDevice(), nullptr);
    EXPECT_EQ(recorder.lines(), Lines{"8002"});
}

TEST_F(DeviceManagerTest, ReportsDuringAnUpdateChangeNothingAndSendNothing) {
    script().arrivals = {{kPhone, description(kPhone, u"Talvo 60", u"0x006A")}};
    ADeviceManager::Register();
    // Kept as a pointer, so the check below also catches a record that was replaced by an equal
    // one.
    const ADeviceRecord* before = ADeviceManager::CurrentDevice();
    recorder.clear();
    // Runs in the middle of the update: the phone goes and comes back as version 107, then a
    // second device arrives. Outside an update this would drop the record, make a new one and open
    // the warning box.
    script().during = [&] {
        TestBstr name(kPhone);
        TestBstr text(description(kPhone, u"Talvo 60", u"0x006B"));
        TestBstr path(u"\\\\?\\USB#VID_7A3C&PID_FFFE");
        script().removal(name.get(), path.get());
        script().arrival(name.get(), text.get());
        TestBstr other(kOther);
        TestBstr otherText(description(kOther, u"Talvo 70", u"0x0070"));
        script().arrival(other.get(), otherText.get());
    };
    ADeviceManager::StartUpdate(0, u"/fw/talvo.dfu", false);
    EXPECT_EQ(ADeviceManager::CurrentDevice(), before);
    EXPECT_EQ(before->version, 106);
    EXPECT_TRUE(boxes->Shown().empty());
    // The result is the only message, and it has been sent by the time StartUpdate returns.
    EXPECT_EQ(recorder.lines(), Lines{"8005 1"});
    EXPECT_FALSE(ADeviceManager::UpdateRunning());
}

TEST_F(DeviceManagerTest, VersionsAndValidationGoToTheLibrary) {
    script().arrivals = {{kPhone, description(kPhone, u"Talvo 60", u"0x006A")}};
    ADeviceManager::Register();
    const std::u16string path = ADeviceManager::CurrentDevice()->devicePath;
    // Each entry is the library's answer for a path, device or file alike: first whether it
    // accepts it (1 or 0), then the version.
    script().versions[path] = {1, 106};
    script().versions[u"/fw/new.dfu"] = {1, 107};
    script().versions[u"/fw/old.dfu"] = {0, 18};
    EXPECT_EQ(ADeviceManager::GetDeviceVersion(), 106);
    EXPECT_EQ(ADeviceManager::GetFileVersion(u"/fw/new.dfu"), 107);
    // A refused file that still names a version gives that version.
    EXPECT_EQ(ADeviceManager::GetFileVersion(u"/fw/old.dfu"), 18);
    // A file the script does not know has no version to give, and that is what throws; being
    // refused alone does not, as old.dfu shows.
    EXPECT_EQ(errorOf([] { ADeviceManager::GetFileVersion(u"/fw/none.dfu"); }),
              "ADeviceManagerException::failedVersion");
    // From here the library refuses the device and names no version for it.
    script().versions[path] = {0, 0};
    EXPECT_EQ(errorOf([] { ADeviceManager::GetDeviceVersion(); }),
              "ADeviceManagerException::failedVersion");
    EXPECT_TRUE(ADeviceManager::ValidateFile(u"/fw/new.dfu"));
    EXPECT_FALSE(ADeviceManager::ValidateFile(u""));
    script().validateResult = 0;
    EXPECT_FALSE(ADeviceManager::ValidateFile(u"/fw/new.dfu"));
    const Lines log = script().log();
    // 106 is the version kept in the record. The library has been answering 0 for the device since
    // the change above, so the number was not asked for again.
    EXPECT_EQ(log.back(), "DfuValidate 3 106 /fw/new.dfu");
}

TEST_F(DeviceManagerTest, AudioOperationsUseTheRecordsDeviceAndThrowTheirTexts) {
    script().arrivals = {{kPhone, description(kPhone, u"Talvo 60", u"0x006A")}};
    ADeviceManager::Register();
    // Volume and speaker mute go through the same library functions, told apart by a number: 1 for
    // the volume, 5 for the mute. AudGetMIX has no entry here and reads as 0.
    script().audio["AudGetVolume1"] = 9;
    script().audio["AudGetVolume5"] = 1;
    script().audio["AudGetLEC"] = 1;
    EXPECT_EQ(ADeviceManager::GetVolume(), 9);
    EXPECT_EQ(ADeviceManager::GetSpeakerMute(), 1);
    EXPECT_EQ(ADeviceManager::GetLEC(), 1);
    EXPECT_EQ(ADeviceManager::GetMix(), 0);
    // Marks where the log stands, so that only the calls of the setters are compared.
    const std::size_t before = script().log().size();
    ADeviceManager::SetVolume(12);
    ADeviceManager::SetSpeakerMute(1);
    ADeviceManager::SetLEC(0);
    ADeviceManager::SetMix(1);
    const Lines log = script().log();
    EXPECT_EQ(
        Lines(log.begin() + static_cast<std::ptrdiff_t>(before), log.end()),
        (Lines{"AudSetVolume1 " + utf8(kPhone) + " 12", "AudSetVolume5 " + utf8(kPhone) + " 1",
               "AudSetLEC " + utf8(kPhone) + " 0", "AudSetMIX " + utf8(kPhone) + " 1"}));
    // Every library call now fails. The text names the setting and not the direction: reading and
    // writing the volume both give failedVolume.
    script().audioFails = true;
    const std::pair<std::function<void()>, std::string> failing[] = {
        {[] { ADeviceManager::GetVolume(); }, "ADeviceManagerException::failedVolume"},
        {[] { ADeviceManager::SetVolume(3); }, "ADeviceManagerException::failedVolume"},
        {[] { ADeviceManager::SetSpeakerMute(1); }, "ADeviceManagerException::failedSpeakerMute"},
        {[] { ADeviceManager::GetLEC(); }, "ADeviceManagerException::failedLEC"},
        {[] { ADeviceManager::SetMix(0); }, "ADeviceManagerException::failedMix"},
    };
    for (const auto& [call, text] : failing) EXPECT_EQ(errorOf(call), text);
}

// A phone's register calls run while the window handles its events, so that one that
// never returns keeps nothing from ending: the end gives such a call up, and once the
// end is asked no call is made. A call that returns at once lets no event in between.
TEST_F(DeviceManagerTest, PhoneCallsCanBeGivenUpAndLetNoEventInWhenTheyReturnAtOnce) {
    script().arrivals = {{kPhone, description(kPhone, u"Talvo 60", u"0x006A")}};
    ADeviceManager::Register();
    bool handled = false;
    // Due at once, so it would fire as soon as SetLEC handled any event. That it has not shows the
    // call ended within the quiet wait. It fires later, while GetLEC waits.
    QTimer::singleShot(0, [&] { handled = true; });
    ADeviceManager::SetLEC(1);
    EXPECT_FALSE(handled);

    // The phone stops answering; the program is told to end meanwhile.
    std::mutex lock;
    std::condition_variable changed;
    bool release = false;
    // Holds the library call on its worker thread until release is set, like a phone that does not
    // answer.
    script().duringAudio = [&] {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return release; });
    };
    // Fires only once GetLEC has begun to handle events. It raises the end requests from 0 to 1,
    // which is enough for this kind of wait to give up.
    QTimer::singleShot(0, [] { updater::GuiThreadCaller::EndWaits(); });
    EXPECT_EQ(errorOf([] { ADeviceManager::GetLEC(); }), "ADeviceManagerException::failedLEC");
    EXPECT_EQ(updater::GuiThreadCaller::CallsGivenUp(), 1);
    const std::size_t calls = script().log().size();
    // The end request still stands, so the call is turned down before a thread is started, and the
    // caller sees the same exception as for a failed one.
    EXPECT_EQ(errorOf([] { ADeviceManager::SetMix(1); }), "ADeviceManagerException::failedMix");
    EXPECT_EQ(script().log().size(), calls);  // not made at all
    {
        // Set under the lock, so the worker cannot miss it between testing the flag and going to
        // sleep.
        std::lock_guard guard(lock);
        release = true;
    }
    changed.notify_all();
    // The given-up thread is detached and cannot be joined, so the count falling back to 0 is the
    // sign that it has finished. The test must wait for that, because the thread uses the lock,
    // condition and flag declared here. The limit keeps a failure from hanging the run.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (updater::GuiThreadCaller::CallsGivenUp() > 0 && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(updater::GuiThreadCaller::CallsGivenUp(), 0);
    // Cleared only now that no thread is running it; it refers to locals that end with this test.
    script().duringAudio = nullptr;
    // The end requests are static; without this reset, phone calls in later tests would be turned
    // down.
    updater::GuiThreadCaller::Open();
}

TEST(DeviceManagerLoad, ALibraryThatIsMissingOrLacksAnExportIsALoadError) {
    EXPECT_EQ(errorOf([] { ADeviceManager::Load("/nonexistent/libPendrel.so"); }),
              "ADeviceManagerException::dllLoadError");
    EXPECT_FALSE(ADeviceManager::IsLoaded());
    EXPECT_NE(ADeviceManager::LoadErrorText().find("/nonexistent/libPendrel.so"),
              std::string::npos);
    // This library opens, but lacks the export that Bind looks up last, so a load must fail even
    // when all the others are found.
    EXPECT_EQ(errorOf([] { ADeviceManager::Load(FAKE_PENDREL_WITHOUT_VALIDATE); }),
              "ADeviceManagerException::dllLoadError");
    EXPECT_FALSE(ADeviceManager::IsLoaded());
    EXPECT_NE(ADeviceManager::LoadErrorText().find("DfuValidate"), std::string::npos);
    // Nothing is called through a missing binding.
    ADeviceManager::Register();
    // With no library the version is simply 0, whereas a loaded one that knows no version makes
    // the same call throw.
    EXPECT_EQ(ADeviceManager::GetFileVersion(u"/fw/x.dfu"), 0);
}

}  // namespace
}  // namespace updater_test
