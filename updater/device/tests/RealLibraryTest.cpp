// The device manager over the real libPendrel.so and a simulated world in which one
// speakerphone replugs by itself when the user would be asked to.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "sim/usb/SimFirmwareFiles.h"
#include "sim/usb/WorldFile.h"
#include "updater/device/ProgressHandleTable.h"
#include "updater/device/tests/DeviceTestSupport.h"

namespace updater_test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Runs one whole update: register, read the package's version, program, replug, register again.
// The device starts at bcd 0x0106 and must come back as 0x0107, which the record shows as the
// decimal numbers 106 and 107.
TEST(RealLibrary, AnUpdateFromAPackageReplugsProgramsAndReportsTheNewVersion) {
    const fs::path folder =
        fs::temp_directory_path() / ("flashmere-real-" + std::to_string(::getpid()));
    // The process id keeps parallel runs apart; an old folder left under a reused id is cleared
    // first.
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the library is loaded.
    std::ofstream(folder / "world.txt")
        << "controller ports=4\n"
           "speakerphone at=0.2 product=0x0003 bcd=0x0106 name=\"Talvo 60\" "
           "replug-when-asked=yes attributes=0x0D\n";
    ::setenv("VANTOREL_USB_WORLD", (folder / "world.txt").c_str(), 1);
    ::setenv(sim::usb::kSkipPausesVariable, "1", 1);
    // The update lock is per user; a private runtime folder keeps other runs' updates out.
    fs::create_directories(folder / "run");
    ::setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
    const fs::path package = folder / "talvo.dfp";
    ASSERT_TRUE(sim::usb::WriteSimFile(
        package.string(), sim::usb::SimFirmwarePackage({.bcdDevice = 0x0107}, 0x0107, 25)));

    updater::GuiThreadCaller caller;
    MessageRecorder recorder;
    PromptRecorder prompt;
    auto boxes = std::make_shared<updater::HeadlessMessagePresenter>(nullptr);
    updater::MessagePresenter::Install(boxes);
    ADeviceManager::Load(PENDREL_LIBRARY);
    // Both receivers are attached before Register, so the first reports already have somewhere to
    // go.
    ADeviceManager::SetMainWindow(&recorder);
    ADeviceManager::SetReplugPrompt(&prompt);

    ADeviceManager::Register();
    const ADeviceRecord* record = ADeviceManager::CurrentDevice();
    // No events are handled in between: the device must already be current when Register returns.
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->deviceName.substr(0, 5), u"HCD_#");
    EXPECT_EQ(record->productName, u"Talvo 60");
    EXPECT_EQ(record->version, 106);
    EXPECT_EQ(record->vendorId, 0x7A3C);
    EXPECT_EQ(record->productId, 0x0003);
    // For a package the answer is its set id, the 25 given to SimFirmwarePackage, not the 0x0107
    // of the firmware inside.
    EXPECT_EQ(ADeviceManager::GetFileVersion(platform::utf8ToUtf16(package.string())), 25);

    ProgressRecorder bar;
    updater::ScopedProgressHandle handle(&bar);
    // Drops the messages of the registration, so the list compared below holds the update's own
    // and nothing else.
    recorder.clear();
    const auto started = std::chrono::steady_clock::now();
    ADeviceManager::StartUpdate(handle.handle(), platform::utf8ToUtf16(package.string()), false);
    // The world's clock skipped the library's pauses: ten seconds after the last file
    // alone would have passed in real time.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // StartUpdate returns only when the update has ended, so the whole sequence, with the result
    // as its last line, can be compared at once.
    EXPECT_EQ(recorder.lines(), (Lines{"8004 Firmware upgrade started...",
                                       "8004 Switching the phone to update mode...",
                                       "8004 Setting programming mode...", "8004 Programming...",
                                       "8004 Programming step completed", "8005 1"}));
    ASSERT_EQ(prompt.lines.size(), 2u);
    // The 21 characters reach up to the space after the caption; the wording of the box is left
    // open here.
    EXPECT_EQ(prompt.lines[0].substr(0, 21), "show Firmware Update ");
    EXPECT_EQ(prompt.lines[1], "close");
    // The number of steps depends on the library, so just the first and last lines are pinned: the
    // range, then the full position.
    ASSERT_GE(bar.lines.size(), 3u);
    EXPECT_EQ(bar.lines.front(), "range 0 100");
    EXPECT_EQ(bar.lines.back(), "pos 100");
    EXPECT_TRUE(recorder.allOnGuiThread());

    // The page drops the record and registers again; the device, booting its new
    // firmware, comes back with the new version.
    ADeviceManager::RemoveDevice();
    ADeviceManager::Register();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // RemoveDevice left no current record, so the null test has to come before the version is
    // read. Reports arrive through the event loop, which is why the wait handles events instead of
    // sleeping; after 60 seconds it gives up and the checks below report the state.
    while ((!ADeviceManager::CurrentDevice() || ADeviceManager::CurrentDevice()->version != 107) &&
           std::chrono::steady_clock::now() < limit)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    ASSERT_NE(ADeviceManager::CurrentDevice(), nullptr);
    EXPECT_EQ(ADeviceManager::CurrentDevice()->version, 107)
        << utf8(ADeviceManager::CurrentDevice()->deviceName) << " "
        << utf8(ADeviceManager::CurrentDevice()->devicePath) << " "
        << utf8(ADeviceManager::CurrentDevice()->productName);
    EXPECT_TRUE(boxes->Shown().empty());

    // The recorder and the prompt are locals, so the manager must let go of their addresses before
    // they are destroyed.
    ADeviceManager::SetMainWindow(nullptr);
    ADeviceManager::SetReplugPrompt(nullptr);
    ADeviceManager::Unload();
    updater::MessagePresenter::Install(nullptr);
    ::unsetenv("VANTOREL_USB_WORLD");
    ::unsetenv(sim::usb::kSkipPausesVariable);
    ::unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(folder);
}

// Broken files the user may pick: cut short, a byte changed, empty, missing, a cut
// package. Each is refused, with the text the page turns into its box.
TEST(RealLibrary, TruncatedAndCorruptFirmwareFilesAreRefused) {
    const fs::path folder =
        fs::temp_directory_path() / ("flashmere-broken-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    // Creates the parent folder too, so the world file and the runtime folder both have their
    // place.
    fs::create_directories(folder / "run");
    std::ofstream(folder / "world.txt")
        << "controller ports=4\n"
           "speakerphone at=0.2 product=0x0003 bcd=0x0106 name=\"Talvo 60\"\n";
    ::setenv("VANTOREL_USB_WORLD", (folder / "world.txt").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
    const std::vector<std::uint8_t> dfu = sim::usb::SimFirmwareDfu({.bcdDevice = 0x0107}, 0x0107);
    const std::vector<std::uint8_t> dfp =
        sim::usb::SimFirmwarePackage({.bcdDevice = 0x0107}, 0x0107, 25);
    std::vector<std::uint8_t> flipped = dfu;
    // Flips a single bit and leaves the size as it was, so only a check of the contents can notice
    // the damage.
    flipped[100] ^= 0x01;
    const auto path = [&](const char* name) { return folder / name; };
    ASSERT_TRUE(sim::usb::WriteSimFile(path("good.dfu").string(), dfu));
    // The first half keeps the start of the file intact and loses its end.
    ASSERT_TRUE(sim::usb::WriteSimFile(
        path("cut.dfu").string(),
        std::vector<std::uint8_t>(dfu.begin(), dfu.begin() + static_cast<long>(dfu.size() / 2))));
    ASSERT_TRUE(sim::usb::WriteSimFile(path("flipped.dfu").string(), flipped));
    // This file exists with zero bytes; "missing.dfu" in the loop below is never written, so the
    // two cases stay distinct.
    ASSERT_TRUE(sim::usb::WriteSimFile(path("empty.dfu").string(), {}));
    ASSERT_TRUE(sim::usb::WriteSimFile(
        path("cut.dfp").string(),
        std::vector<std::uint8_t>(dfp.begin(), dfp.begin() + static_cast<long>(dfp.size() / 2))));

    // No replug prompt is attached, as this test starts no update.
    updater::GuiThreadCaller caller;
    MessageRecorder recorder;
    auto boxes = std::make_shared<updater::HeadlessMessagePresenter>(nullptr);
    updater::MessagePresenter::Install(boxes);
    ADeviceManager::Load(PENDREL_LIBRARY);
    ADeviceManager::SetMainWindow(&recorder);
    ADeviceManager::Register();
    ASSERT_NE(ADeviceManager::CurrentDevice(), nullptr);
    // For a plain firmware file the version comes back as the raw 0x0107, which is 263, and not as
    // the decimal 107 a device record would show.
    EXPECT_EQ(ADeviceManager::GetFileVersion(platform::utf8ToUtf16(path("good.dfu").string())),
              0x0107);
    // A cut package still shows the set id of its header; its check refuses it.
    const std::u16string cutPackage = platform::utf8ToUtf16(path("cut.dfp").string());
    EXPECT_EQ(ADeviceManager::GetFileVersion(cutPackage), 25);
    EXPECT_FALSE(ADeviceManager::ValidateFile(cutPackage));
    for (const char* name : {"cut.dfu", "flipped.dfu", "empty.dfu", "missing.dfu"}) {
        const std::u16string file = platform::utf8ToUtf16(path(name).string());
        // This value survives if nothing is thrown, so the comparison below then fails and prints
        // it.
        std::string error = "no error";
        try {
            ADeviceManager::GetFileVersion(file);
        } catch (const std::exception& thrown) {
            error = thrown.what();
        }
        // The four kinds of damage give the same text, so a caller can't tell them apart by it.
        EXPECT_EQ(error, "ADeviceManagerException::failedVersion") << name;
        // ValidateFile answers false where GetFileVersion throws; an exception from it would
        // escape the loop and fail the test.
        EXPECT_FALSE(ADeviceManager::ValidateFile(file)) << name;
    }
    // The manager shows no box of its own for a bad file; telling the user is left to the caller.
    EXPECT_TRUE(boxes->Shown().empty());

    ADeviceManager::SetMainWindow(nullptr);
    ADeviceManager::Unload();
    updater::MessagePresenter::Install(nullptr);
    ::unsetenv("VANTOREL_USB_WORLD");
    ::unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(folder);
}

}  // namespace
}  // namespace updater_test
