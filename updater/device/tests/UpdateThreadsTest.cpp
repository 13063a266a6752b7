/*
 * Drives the manager's update thread against the fake library and checks what the GUI thread sees
 * meanwhile. A test sets up the script, often with a `during` hook that runs inside the library's
 * update call, then calls StartUpdate, which handles GUI events until the update thread has ended.
 * The library's call log, the recorders, the boxes and the files on disk are compared after that.
 * The working folder, TMPDIR and the application's quit state belong to the whole process, so they
 * are put back before the next test.
 */
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "updater/core/MessageBoxStyle.h"
#include "updater/device/ProgressHandleTable.h"
#include "updater/device/tests/DeviceTestSupport.h"
#include "usblib/dfu/DfuCrc.h"
#include "usblib/tas/GenericImage.h"

namespace updater_test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The same name goes into the arrival and into the expected DfuUpdate lines, so a match shows that
// the current device was the one updated.
const std::u16string kPhone = u"HCD_#0000.Root_#0001.Port_#0002";

// A file that can't be opened reads as an empty string, so comparing with known contents also
// notices a missing file.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream closes the file before the function returns. The folder must exist already,
// since a stream creates none.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Lets the application's event loops run again after QCoreApplication::exit.
void resetQuit() {
    // The exit has to come from inside the running loop: called before exec it would not end it,
    // and exec would block. Going through exec once clears the mark left by the earlier exit.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// Ends the test binary with a message when a call does not return in time: a stuck
// GUI thread would otherwise hold the test until its time limit.
class Watchdog {
  public:
    explicit Watchdog(std::string what)
        : what_(std::move(what)), thread_([this] {
              std::unique_lock lock(mutex_);
              // The condition is tested before the first sleep, so a destructor that ran earlier
              // is still noticed. The result is false only when 20 seconds have passed with done_
              // still unset.
              if (!changed_.wait_for(lock, std::chrono::seconds(20), [this] { return done_; })) {
                  std::fprintf(stderr, "stuck: %s\n", what_.c_str());
                  // The watched thread is stuck inside the call and could not return to report a
                  // failed check, so the process is ended from here.
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            // Setting the flag under the lock keeps it from slipping in between the watcher's test
            // and its sleep, where the notification would be lost.
            std::lock_guard guard(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        // The watcher uses the other members, so it must have ended before they are destroyed.
        thread_.join();
    }

  private:
    std::string what_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    // Must stay the last member: members are initialised in the order of declaration, and the
    // thread uses the others as soon as it starts.
    std::thread thread_;
};

// Gives each test a folder of its own, as working folder and for temporary files, and one
// registered phone. Tests can then search that folder for files left behind.
class UpdateThreadsTest : public FakeLibraryFixture {
  protected:
    void SetUp() override {
        // Comes first, because script() has nothing to refer to until the base has loaded the fake
        // library.
        FakeLibraryFixture::SetUp();
        folder = fs::temp_directory_path() /
                 ("flashmere-threads-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "fw");
        fs::create_directories(folder / "extracted");
        // Saved before the move, so TearDown can return. Inside the test folder a relative name
        // such as "Generic.dfu" lands where genericFilesOutside will find it.
        previous = fs::current_path();
        fs::current_path(folder);
        // Generic-mode files go to a private folder in the temporary folder.
        fs::create_directories(folder / "tmp");
        // The value is copied before setenv replaces it. An empty optional means the variable was
        // not set, and TearDown then removes it instead of setting it to an empty text.
        if (const char* old = std::getenv("TMPDIR")) previousTemporary = old;
        ::setenv("TMPDIR", (folder / "tmp").c_str(), 1);
        // The arrival must be in place before Register. The version 0x006A is 106 in decimal.
        // Clearing the recorder and the script afterwards leaves the phone current, with no trace
        // of its registration in what a test compares.
        script().arrivals = {{kPhone, description(kPhone, u"Talvo 60", u"0x006A")}};
        ADeviceManager::Register();
        recorder.clear();
        script().reset();
    }
    void TearDown() override {
        if (previousTemporary)
            ::setenv("TMPDIR", previousTemporary->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        // The process leaves the folder before it is deleted, so the working folder never points
        // at something that is gone.
        fs::current_path(previous);
        fs::remove_all(folder);
        FakeLibraryFixture::TearDown();
    }
    std::u16string path(const fs::path& p) { return platform::utf8ToUtf16(p.string()); }
    // Keeps the calls that concern an update, in their order; rfind with position 0 tests for a
    // prefix, so a name further inside a line doesn't count.
    Lines updates() {
        Lines picked;
        for (const auto& line : script().log())
            if (line.rfind("DfuUpdate", 0) == 0 || line.rfind("DbExtract", 0) == 0)
                picked.push_back(line);
        return picked;
    }

    // The private folders in the temporary folder.
    std::vector<fs::path> privateFolders() {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(folder / "tmp"))
            if (entry.path().filename().string().starts_with("pendrel-"))
                found.push_back(entry.path());
        return found;
    }
    // Files called "Generic.dfu" anywhere outside the temporary folder.
    std::vector<fs::path> genericFilesOutside() {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.path().filename() == "Generic.dfu" &&
                !entry.path().string().starts_with((folder / "tmp").string()))
                found.push_back(entry.path());
        return found;
    }
    // What the private folder held while DfuUpdate ran.
    struct Seen {
        std::vector<fs::path> folders;
        // Stays empty unless exactly one private folder was found.
        std::string generic;
    };
    // The private folder is gone once StartUpdate returns, so its contents are read from the hook
    // while the library's call is running. The hook and the test share the result, so it stays
    // valid for whichever holds it longer. Call this after script().reset(), not before.
    std::shared_ptr<Seen> watchUpdate() {
        auto seen = std::make_shared<Seen>();
        script().during = [this, seen] {
            seen->folders = privateFolders();
            // The size test guards the index; with none or several folders the test's own check on
            // the count fails instead.
            if (seen->folders.size() == 1) seen->generic = readFile(seen->folders[0] / "Generic.dfu");
        };
        return seen;
    }

    fs::path folder;
    fs::path previous;
    std::optional<std::string> previousTemporary;
};

// The generic image is the program's own temporary: made in a private folder, gone
// after the update, never beside the user's package or in the working folder.
TEST_F(UpdateThreadsTest, APackageInGenericModeGivesItsFirstFileToAPrivateFolder) {
    const fs::path package = folder / "fw" / "x.dfp";
    // A file of the same name beside the package, to show that the update neither overwrites nor
    // removes it.
    writeFile(folder / "fw" / "Generic.dfu", "the user's own");
    // The two files differ in content, so the image read during the update tells which one was
    // taken. The package itself is never written: the fake answers with extractList, a list of
    // quoted paths separated by commas.
    writeFile(folder / "extracted" / "first.dfu", "first");
    writeFile(folder / "extracted" / "second.dfu", "second");
    script().extractList = u"\"" + path(folder / "extracted" / "first.dfu") + u"\",\"" +
                           path(folder / "extracted" / "second.dfu") + u"\"";
    const auto seen = watchUpdate();
    ADeviceManager::StartUpdate(7, path(package), true);
    ASSERT_EQ(seen->folders.size(), 1u);
    EXPECT_EQ(seen->generic, "first");
    // Extraction comes first, into a folder below the private one. DfuUpdate still gets the
    // package's path, not the image's, and the handle 7 unchanged.
    EXPECT_EQ(updates(),
              (Lines{"DbExtract " + package.string() + " " + seen->folders[0].string() + "/package/",
                     "DfuUpdate " + utf8(kPhone) + " " + package.string() + " 7"}));
    EXPECT_EQ(readFile(folder / "fw" / "Generic.dfu"), "the user's own");
    EXPECT_EQ(genericFilesOutside(), std::vector<fs::path>{folder / "fw" / "Generic.dfu"});
    EXPECT_TRUE(privateFolders().empty());
    EXPECT_EQ(recorder.lines(), Lines{"8005 1"});
    EXPECT_EQ(ADeviceManager::LastThreadExitCode(), 0u);
}

TEST_F(UpdateThreadsTest, AFirmwareFileInGenericModeWritesTheBuiltInImageToAPrivateFolder) {
    const fs::path file = folder / "fw" / "talvo.dfu";
    // The upper-case ending is not taken for a package: the same lines are expected as for the
    // .dfu file, without a DbExtract.
    const fs::path upper = folder / "fw" / "X.DFP";
    writeFile(folder / "Generic.dfu", "the user's own");
    for (const fs::path& chosen : {file, upper}) {
        script().reset();
        const auto seen = watchUpdate();
        ADeviceManager::StartUpdate(0, path(chosen), true);
        EXPECT_EQ(updates(), Lines{"DfuUpdate " + utf8(kPhone) + " " + chosen.string() + " 0"});
        ASSERT_EQ(seen->folders.size(), 1u);
        const std::string& image = seen->generic;
        // Asserted, because the pointer arithmetic below relies on the size: the last 16 bytes
        // start at 5539 - 16 = 5523.
        ASSERT_EQ(image.size(), 5539u);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.data());
        const std::span<const std::uint8_t> builtIn = tas::GenericImage();
        EXPECT_TRUE(std::equal(builtIn.begin(), builtIn.end(), bytes));
        const std::uint8_t* suffix = bytes + image.size() - 16;
        // The first 12 of the 16 bytes of the DFU suffix, with numbers stored low byte first:
        // 0x3C, 0x7A is the vendor 0x7A3C. The last four hold the checksum, tested next.
        EXPECT_EQ((std::vector<std::uint8_t>(suffix, suffix + 12)),
                  (std::vector<std::uint8_t>{0x06, 0x01, 0xFF, 0xFF, 0x3C, 0x7A, 0x00, 0x01, 'U',
                                             'F', 'D', 16}));
        // The top byte is widened before the shift, since as a signed int a value from 0x80 up
        // would run into the sign bit.
        const std::uint32_t crc = suffix[12] | suffix[13] << 8 | suffix[14] << 16 |
                                  static_cast<std::uint32_t>(suffix[15]) << 24;
        // The checksum covers everything before itself, so 5535 bytes, including the 12 suffix
        // bytes above.
        EXPECT_EQ(crc, dfu::DfuCrc(std::span<const std::uint8_t>(bytes, image.size() - 4)));
        EXPECT_EQ(readFile(folder / "Generic.dfu"), "the user's own");
        EXPECT_EQ(genericFilesOutside(), std::vector<fs::path>{folder / "Generic.dfu"});
        EXPECT_TRUE(privateFolders().empty());
    }
}

TEST_F(UpdateThreadsTest, NoGenericImageMeansNoUpdate) {
    // The library extracts nothing from the package: no list, no update, no result.
    ADeviceManager::StartUpdate(0, path(folder / "fw" / "x.dfp"), true);
    const Lines calls = updates();
    ASSERT_EQ(calls.size(), 1u);
    // The full name of the private folder isn't known here, as no update ran in which to look for
    // it, so the line is compared up to the fixed start of that name.
    EXPECT_TRUE(calls[0].starts_with("DbExtract " + (folder / "fw" / "x.dfp").string() + " " +
                                     (folder / "tmp" / "pendrel-").string()))
        << calls[0];
    EXPECT_TRUE(recorder.lines().empty());
    EXPECT_FALSE(ADeviceManager::UpdateRunning());
    EXPECT_TRUE(privateFolders().empty());
}

TEST_F(UpdateThreadsTest, ABuiltInImageThatCannotBeWrittenMeansNoUpdate) {
    fs::create_directories(folder / "Generic.dfu");  // in the way of the file
    // The relative name resolves to the working folder, where the directory made above can't be
    // opened as a file.
    EXPECT_FALSE(ADeviceManager::WriteEmbeddedImage("Generic.dfu"));
    // Without a temporary folder there is no private folder for the image.
    ::setenv("TMPDIR", (folder / "missing").c_str(), 1);
    ADeviceManager::StartUpdate(0, u"/fw/talvo.dfu", true);
    EXPECT_TRUE(updates().empty());
    EXPECT_TRUE(recorder.lines().empty());
}

TEST_F(UpdateThreadsTest, TheGuiThreadStaysAliveThroughALongUpdate) {
    ProgressRecorder bar;
    updater::ScopedProgressHandle handle(&bar);
    // Guards ticks, which the timer raises on the GUI thread while the hook reads it on the update
    // thread.
    std::mutex mutex;
    std::condition_variable ticked;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        std::lock_guard guard(mutex);
        ++ticks;
        ticked.notify_all();
    });
    timer.start(1);
    script().updateTexts = {u"Firmware upgrade started...", u"Programming..."};
    script().progressSteps = 4;
    // The library holds the update until the window has handled several timer ticks.
    script().during = [&] {
        std::unique_lock lock(mutex);
        // If the GUI thread were blocked, no tick would come; the time limit then lets the update
        // end, and the check on ticks fails instead of the test hanging.
        ticked.wait_for(lock, std::chrono::seconds(20), [&] { return ticks >= 5; });
    };
    ADeviceManager::StartUpdate(handle.handle(), u"/fw/talvo.dfu", false);
    EXPECT_GE(ticks, 5);
    EXPECT_EQ(recorder.lines(),
              (Lines{"8004 Firmware upgrade started...", "8004 Programming...", "8005 1"}));
    // Four steps over a range of 100 give 100 / 4 = 25 each.
    EXPECT_EQ(bar.lines, (Lines{"range 0 100", "pos 25", "pos 50", "pos 75", "pos 100"}));
    EXPECT_TRUE(recorder.allOnGuiThread());
}

// The program told to end (a termination signal quits the application) while the
// library programs the device: the GUI thread keeps answering the update's messages
// until the update has ended, and the end is still reported.
TEST_F(UpdateThreadsTest, AnUpdateOutlivesTheApplicationBeingToldToQuit) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        bool quit = false;
        bool answered = false;
    };
    // Shared with the queued callbacks, because one that is delivered late, even as late as
    // resetQuit, must still find its state alive.
    auto shared = std::make_shared<Shared>();
    // Fires when StartUpdate first handles events, so the quit arrives while the update is under
    // way.
    QTimer::singleShot(0, [shared] {
        QCoreApplication::exit(0);
        std::lock_guard guard(shared->mutex);
        shared->quit = true;
        shared->changed.notify_all();
    });
    script().during = [shared] {
        std::unique_lock lock(shared->mutex);
        shared->changed.wait_for(lock, std::chrono::seconds(20), [&] { return shared->quit; });
        // Posted only after the quit, so an answer proves that the GUI thread still handles
        // events. The callback needs the mutex and gets it when the wait below releases it.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [shared] {
                std::lock_guard guard(shared->mutex);
                shared->answered = true;
                shared->changed.notify_all();
            },
            Qt::QueuedConnection);
        if (!shared->changed.wait_for(lock, std::chrono::seconds(5),
                                      [&] { return shared->answered; }))
            updater::GuiThreadCaller::Close();  // the GUI thread is stuck: let the thread end
    };
    ProgressRecorder bar;
    updater::ScopedProgressHandle handle(&bar);
    script().progressSteps = 2;
    ADeviceManager::StartUpdate(handle.handle(), u"/fw/talvo.dfu", false);
    // Both are copied before resetQuit, which runs the event loop again and could deliver late
    // what the update itself had failed to get through.
    const bool answered = shared->answered;
    const Lines sent = recorder.lines();
    resetQuit();
    EXPECT_TRUE(answered);
    EXPECT_EQ(bar.lines, (Lines{"range 0 100", "pos 50", "pos 100"}));
    EXPECT_EQ(sent, Lines{"8005 1"});
    EXPECT_FALSE(ADeviceManager::UpdateRunning());
}

// The same for the registration after such an update: its reports still arrive.
TEST_F(UpdateThreadsTest, RegisteringAfterTheApplicationWasToldToQuitStillHandlesReports) {
    // Undoes the registration made by SetUp, so the Register below starts without a device.
    ADeviceManager::RemoveDevice();
    recorder.clear();
    script().arrivals = {{kPhone, description(kPhone, u"Talvo 60", u"0x006A")}};
    // No loop is running to be ended, but the mark stays, and a new QEventLoop would return at
    // once under it.
    QCoreApplication::exit(0);
    {
        // The inner scope ends right after Register, so the 20 seconds cover that call and not
        // resetQuit.
        Watchdog watchdog("DfuRegister after the application was told to quit");
        ADeviceManager::Register();
    }
    resetQuit();
    EXPECT_NE(ADeviceManager::CurrentDevice(), nullptr);
    EXPECT_EQ(recorder.lines(), (Lines{"8002", "8003 4"}));
}

TEST_F(UpdateThreadsTest, TheReplugBoxWaitsForItsClosing) {
    script().replug = true;
    std::thread closer;
    // Show keeps the GUI thread in its own loop until Close, so the report that the cable is back
    // has to come from another thread. The string lives until the status call has returned.
    prompt.onShow = [&] {
        closer = std::thread([&] {
            TestBstr text(u"Firmware Update");
            script().status(DFU_STATUS_REPLUG_DONE, text.get());
        });
    };
    ADeviceManager::StartUpdate(0, u"/fw/talvo.dfu", false);
    // A thread object that is destroyed without being joined ends the program.
    closer.join();
    EXPECT_EQ(prompt.lines,
              (Lines{"show Firmware Update | Please unplug your device from its USB cable and "
                     "reattach the cable.\nClick OK for the firmware update to continue.",
                     "close"}));
    // The box goes to the prompt alone; the main window hears nothing but the result.
    EXPECT_EQ(recorder.lines(), Lines{"8005 1"});
}

TEST_F(UpdateThreadsTest, AnErrorInTheThreadShowsItsBoxAndEndsTheThreadWithMinusOne) {
    // Thrown on the update thread, where an exception that nobody catches would end the whole
    // process.
    script().during = [] { throw std::runtime_error("out of memory"); };
    ADeviceManager::StartUpdate(0, u"/fw/talvo.dfu", false);
    // This is -1 as an unsigned 32-bit number.
    EXPECT_EQ(ADeviceManager::LastThreadExitCode(), 0xFFFFFFFFu);
    const auto shown = boxes->Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(utf8(shown[0].caption), "out of memory");
    EXPECT_EQ(utf8(shown[0].text),
              "DfuUpdate Exception = out of memory\nPlease unplug device, then restart the "
              "software and plug in the device.");
    EXPECT_EQ(shown[0].style, updater::kBoxOk);  // no icon
    EXPECT_FALSE(ADeviceManager::UpdateRunning());

    // The error text is cut to 259 characters, in the caption and in the message.
    script().reset();
    // 262 characters, three over the limit: the "bcd" at the end must be gone from both places.
    const std::string longText = std::string(259, 'a') + "bcd";
    script().during = [&] { throw std::runtime_error(longText); };
    ADeviceManager::StartUpdate(0, u"/fw/talvo.dfu", true);
    // The presenter keeps the earlier box, so the new one is at index 1.
    ASSERT_EQ(boxes->Shown().size(), 2u);
    EXPECT_EQ(utf8(boxes->Shown()[1].caption), std::string(259, 'a'));
    // 22 is the length of "DfuUpdate Exception = ". The line break right after the 259 letters
    // shows that the cut was made there.
    EXPECT_EQ(utf8(boxes->Shown()[1].text).substr(0, 22 + 259 + 1),
              "DfuUpdate Exception = " + std::string(259, 'a') + "\n");
    EXPECT_EQ(ADeviceManager::LastThreadExitCode(), 0xFFFFFFFFu);
}

TEST_F(UpdateThreadsTest, WithoutADeviceOrItsNameNothingStarts) {
    // A record without a device name: generic mode produces no image and updates
    // nothing; the normal mode still hands the library what it has.
    ADeviceManager::RemoveDevice();
    // The empty description still makes a record, but one without a device name.
    script().arrivals = {{kPhone, u""}};
    ADeviceManager::Register();
    ASSERT_NE(ADeviceManager::CurrentDevice(), nullptr);
    script().reset();
    recorder.clear();
    ADeviceManager::StartUpdate(0, u"/fw/talvo.dfu", true);
    EXPECT_TRUE(updates().empty());
    EXPECT_FALSE(fs::exists(folder / "Generic.dfu"));
    EXPECT_TRUE(recorder.lines().empty());
    // Having nothing to update counts as a normal end, unlike the exception case with its -1.
    EXPECT_EQ(ADeviceManager::LastThreadExitCode(), 0u);
    // No current device at all: no thread, no call, the flag stays clear.
    ADeviceManager::RemoveDevice();
    recorder.clear();
    ADeviceManager::StartUpdate(0, u"/fw/talvo.dfu", false);
    EXPECT_TRUE(updates().empty());
    EXPECT_TRUE(recorder.lines().empty());
    EXPECT_FALSE(ADeviceManager::UpdateRunning());
}

}  // namespace
}  // namespace updater_test
