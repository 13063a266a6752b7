/*
 * Checks how the hunters' settings are put together from built-in values, environment variables
 * and the text of a run file, in rising order of strength: built-in value, run file, environment.
 * The fixture starts each test with the variables unset and puts the user's own values back
 * afterwards. Further tests cover the reading of the run file itself, which must give an empty
 * text for anything but a regular file of acceptable size, and the resolving of host names.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "server/core/locator/HunterSettings.h"
#include "server/core/tests/HunterTestSupport.h"

namespace {

using hunter_test::ip;

// Shields the tests from variables set in the shell that runs them, and that shell's values from
// the tests. A variable that HunterSettings starts to read must be added to kNames, or a value
// from outside could change the results.
class HunterSettingsTest : public ::testing::Test {
  protected:
    static constexpr const char* kNames[] = {"VANTOREL_HUNTERS", "VANTOREL_DISCOVERY",
                                             "VANTOREL_UNIT_PORT", "VANTOREL_SERIAL_HUNT",
                                             "VANTOREL_DEVICE_ROOT"};
    void SetUp() override {
        for (const char* name : kNames) {
            // The value is copied into a string before the variable is unset, since the pointer
            // from getenv() need not stay valid after that.
            if (const char* value = ::getenv(name)) saved_.emplace_back(name, value);
            ::unsetenv(name);
        }
    }
    void TearDown() override {
        // All names are unset first, so a variable that had no value before the test has none
        // after it either.
        for (const char* name : kNames) ::unsetenv(name);
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    }

  private:
    std::vector<std::pair<std::string, std::string>> saved_;
};

// Pins the built-in values, so that a changed default shows up here and not first in the field.
// The other tests rely on some of them as the sign that a setting was refused.
TEST_F(HunterSettingsTest, WithoutTheEnvironmentTheProductionValuesHold) {
    const auto settings = HunterSettings::FromEnvironment();
    EXPECT_TRUE(settings.runThreads);
    EXPECT_TRUE(settings.serial.enabled);
    EXPECT_EQ(settings.serial.ports, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(settings.serial.speeds, (std::vector<int>{57600, 115200, 38400, 19200, 9600}));
    EXPECT_EQ(settings.serial.uidTimeout.count(), 150);
    EXPECT_EQ(settings.serial.flowTimeout.count(), 250);
    EXPECT_EQ(settings.serial.labelTimeout.count(), 300);
    EXPECT_EQ(settings.serial.cycleWait.count(), 5000);
    EXPECT_EQ(settings.serial.pauseBeforeOpen.count(), 50);
    EXPECT_EQ(settings.serial.pauseAfterPort.count(), 100);
    EXPECT_EQ(settings.serial.answerSettle.count(), 50);
    EXPECT_TRUE(settings.network.enabled);
    EXPECT_EQ(settings.network.discoveryPort, 3486);
    EXPECT_EQ(settings.network.probeTargets, std::vector<std::uint32_t>{0xFFFFFFFFu});
    EXPECT_EQ(settings.network.unitPort, 23);
    EXPECT_EQ(settings.network.firstAnswerWait.count(), 250);
    EXPECT_EQ(settings.network.secondAnswerWait.count(), 250);
    EXPECT_EQ(settings.network.lastAnswerWait.count(), 750);
    EXPECT_EQ(settings.network.probeTimeout.count(), 4000);
    EXPECT_EQ(settings.network.cycleWait.count(), 3000);
    EXPECT_EQ(settings.network.resolvesPerPass, 3);
    EXPECT_TRUE(settings.usb.enabled);
    EXPECT_EQ(settings.usb.deviceRoot, "");
    EXPECT_EQ(settings.usb.addAttempts, 5);
    EXPECT_EQ(settings.usb.addRetryWait.count(), 100);
}

// Sets one variable per row and checks every setting that the variables in the table can reach, so
// a row also shows that its variable leaves the others alone.
TEST_F(HunterSettingsTest, TheEnvironmentPointsTheHuntersElsewhere) {
    struct Case {
        const char* name;
        const char* value;
        bool serial;
        bool network;
        bool usb;
        std::vector<std::uint32_t> targets;
        std::uint16_t discoveryPort;
        std::uint16_t unitPort;
        std::vector<int> ports;
    };
    const std::vector<std::uint32_t> broadcast{0xFFFFFFFFu};
    const std::vector<int> all{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // A value is taken whole or not at all. "usb,bus" holds one unknown word and leaves all three
    // hunters on, "3,x" leaves the full port list, and "unit.example:40000" loses its port 40000
    // along with the host. Numbers must also be in range: 70000 is above the highest port, 65535,
    // and 0 is no usable unit port. Port 12 is accepted although the built-in list ends at 11.
    const Case cases[] = {
        {"VANTOREL_HUNTERS", "off", false, false, false, broadcast, 3486, 23, all},
        {"VANTOREL_HUNTERS", "network", false, true, false, broadcast, 3486, 23, all},
        {"VANTOREL_HUNTERS", "serial,network", true, true, false, broadcast, 3486, 23, all},
        {"VANTOREL_HUNTERS", "usb", false, false, true, broadcast, 3486, 23, all},
        {"VANTOREL_HUNTERS", "serial,usb", true, false, true, broadcast, 3486, 23, all},
        {"VANTOREL_HUNTERS", "usb,bus", true, true, true, broadcast, 3486, 23, all},
        {"VANTOREL_DISCOVERY",
         "127.0.0.2,127.0.0.3:40000",
         true,
         true,
         true,
         {ip("127.0.0.2"), ip("127.0.0.3")},
         40000,
         23,
         all},
        {"VANTOREL_DISCOVERY", "127.0.0.2", true, true, true, {ip("127.0.0.2")}, 3486, 23, all},
        {"VANTOREL_DISCOVERY", "unit.example:40000", true, true, true, broadcast, 3486, 23, all},
        {"VANTOREL_DISCOVERY", "127.0.0.2:70000", true, true, true, broadcast, 3486, 23, all},
        {"VANTOREL_UNIT_PORT", "2323", true, true, true, broadcast, 3486, 2323, all},
        {"VANTOREL_UNIT_PORT", "0", true, true, true, broadcast, 3486, 23, all},
        {"VANTOREL_SERIAL_HUNT", "3,12", true, true, true, broadcast, 3486, 23, {3, 12}},
        {"VANTOREL_SERIAL_HUNT", "3,x", true, true, true, broadcast, 3486, 23, all},
    };
    for (const auto& c : cases) {
        // Names the variable and value in any failure below, as the rows share the same checks.
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        ::setenv(c.name, c.value, 1);
        // The settings are read while the variable is set; it is unset again before the checks, so
        // the next row starts clean.
        const auto settings = HunterSettings::FromEnvironment();
        ::unsetenv(c.name);
        EXPECT_EQ(settings.serial.enabled, c.serial);
        EXPECT_EQ(settings.network.enabled, c.network);
        EXPECT_EQ(settings.usb.enabled, c.usb);
        EXPECT_EQ(settings.network.probeTargets, c.targets);
        EXPECT_EQ(settings.network.discoveryPort, c.discoveryPort);
        EXPECT_EQ(settings.network.unitPort, c.unitPort);
        EXPECT_EQ(settings.serial.ports, c.ports);
    }
}

// A run file points every server of the user at the run's units: it fills what the
// environment leaves unset, never more; comments, other names and unreadable values
// are passed over.
TEST_F(HunterSettingsTest, ARunFileFillsWhatTheEnvironmentLeavesUnset) {
    // Mixes usable lines with ones to pass over: a comment, a foreign name, a port list with an
    // unreadable entry and a line without an equals sign.
    const std::string run =
        "# scripts/run 4242\n"
        "VANTOREL_HUNTERS=network\n"
        "VANTOREL_DISCOVERY=127.0.0.2,127.0.0.3:40000\n"
        "VANTOREL_UNIT_PORT=2323\n"
        "PATH=/nowhere\n"
        "VANTOREL_SERIAL_HUNT=3,x\n"
        "no equals sign\n";
    auto settings = HunterSettings::FromEnvironmentAndRunFile(run);
    EXPECT_FALSE(settings.serial.enabled);
    EXPECT_TRUE(settings.network.enabled);
    EXPECT_FALSE(settings.usb.enabled);
    // The port after the last address belongs to the whole list: both addresses are targets, and
    // 40000 is the one discovery port.
    EXPECT_EQ(settings.network.probeTargets,
              (std::vector<std::uint32_t>{ip("127.0.0.2"), ip("127.0.0.3")}));
    EXPECT_EQ(settings.network.discoveryPort, 40000);
    EXPECT_EQ(settings.network.unitPort, 2323);
    // The file's "3,x" is refused like the same value in the environment, so the built-in ports
    // stay.
    EXPECT_EQ(settings.serial.ports, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));

    ::setenv("VANTOREL_UNIT_PORT", "2424", 1);
    ::setenv("VANTOREL_HUNTERS", "", 1);  // empty counts as unset
    // Now the environment's 2424 beats the file's 2323. The hunters still come from the file: had
    // the empty value counted as set, serial would be on again by default.
    settings = HunterSettings::FromEnvironmentAndRunFile(run);
    EXPECT_EQ(settings.network.unitPort, 2424);
    EXPECT_FALSE(settings.serial.enabled);
    EXPECT_EQ(settings.network.discoveryPort, 40000);

    // Without one, the environment alone.
    EXPECT_EQ(HunterSettings::FromEnvironmentAndRunFile("").network.discoveryPort, 3486);
}

// Goes through the cases in which the reader gives an empty text, with one good file between them
// to show that the path itself is right.
TEST_F(HunterSettingsTest, ARunFileIsReadWholeOrNotAtAll) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("vantorel-runfile-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto path = folder / HunterSettings::kRunFileName;
    // The folder exists but the file has not been written yet, so a missing file is no error.
    EXPECT_EQ(HunterSettings::ReadRunFile(path), "");
    { std::ofstream(path) << "VANTOREL_UNIT_PORT=2323\n"; }
    // The stream above is a temporary that ends with its statement, so the text is flushed and the
    // file closed before it is read here.
    EXPECT_EQ(HunterSettings::ReadRunFile(path), "VANTOREL_UNIT_PORT=2323\n");
    { std::ofstream(path) << std::string(HunterSettings::kMaxRunFileSize + 1, '#'); }
    // One byte above the limit the text is dropped, not cut: a cut could end in the middle of a
    // value and leave a wrong one that still reads well.
    EXPECT_EQ(HunterSettings::ReadRunFile(path), "");
    // A folder can exist under the given path too, and an empty path, as on the next line, names
    // nothing at all.
    EXPECT_EQ(HunterSettings::ReadRunFile(folder), "");
    EXPECT_EQ(HunterSettings::ReadRunFile({}), "");
    std::filesystem::remove_all(folder);
}

// The server reads the run file at every tick of its loop: a name that is no regular
// file (a FIFO nobody writes, a device) is passed over at once, never waited on. Read in
// a child, which the alarm ends should the read wait.
TEST_F(HunterSettingsTest, ARunFileThatIsNoRegularFileIsPassedOverAtOnce) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("vantorel-runfifo-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto fifo = folder / HunterSettings::kRunFileName;
    // Opening a FIFO for plain reading blocks until a writer comes, and none does here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // This device can be opened at once but never reaches an end, so reading it to the end would
    // not return.
    const std::filesystem::path device = "/dev/zero";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(10);
        // The device is tried only if the FIFO gave an empty text. The child reports through its
        // exit code and leaves with _exit(), which skips the exit handlers and buffered output it
        // inherited from the parent.
        const bool empty = HunterSettings::ReadRunFile(fifo).empty() &&
                           HunterSettings::ReadRunFile(device).empty();
        ::_exit(empty ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // An exit with 0 means both reads came back empty. A child ended by a signal, as by the alarm,
    // did not finish its reads, and the message tells the two failures apart.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "the read waited" : "a text was read");
    std::filesystem::remove_all(folder);
}

TEST_F(HunterSettingsTest, TheDeviceRootComesFromTheEnvironment) {
    ::setenv("VANTOREL_DEVICE_ROOT", "/tmp/devices", 1);
    // The path is taken as text; nothing in this test creates such a folder.
    EXPECT_EQ(HunterSettings::FromEnvironment().usb.deviceRoot, "/tmp/devices");
}

// A name without an address gives an empty result instead of some special address, so the caller
// can tell it from a real one.
TEST_F(HunterSettingsTest, ResolvesDottedAddressesAndRefusesEmptyNames) {
    EXPECT_EQ(HunterSettings::ResolveHost("127.0.0.5"), ip("127.0.0.5"));
    EXPECT_EQ(HunterSettings::ResolveHost("localhost"), ip("127.0.0.1"));
    EXPECT_FALSE(HunterSettings::ResolveHost(""));
}

}  // namespace
