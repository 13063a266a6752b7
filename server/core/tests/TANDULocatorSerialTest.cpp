/*
 * Runs the serial hunter one ScanOnce at a time and checks which records the locator then lists.
 * COM3 is the only port in the settings, and a ComPortTable override maps it to a simulated unit's
 * port or to a scripted pseudo-terminal. A test sets that override and calls start() before it
 * scans. Scans run on the test's own thread, while ScriptedLine answers from a thread of its own.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "server/core/locator/TANDULocatorSerial.h"
#include "server/core/tests/HunterTestSupport.h"
#include "server/core/transport/ComPortTable.h"
#include "sim/unit/SimSerialPort.h"
#include "sim/unit/SimUnit.h"

namespace {

class SerialHunterTest : public ::testing::Test, public hunter_test::HunterFixture {
  protected:
    void SetUp() override {
        // The overrides are reached through static calls and do not belong to the fixture, so one
        // would outlast its test; they are cleared before and after.
        ComPortTable::clearOverrides();
        // COM3 only, so no other port of the machine is ever opened.
        settings.serial.enabled = true;
        settings.serial.ports = {3};
        settings.serial.pauseBeforeOpen = std::chrono::milliseconds(0);
        settings.serial.pauseAfterPort = std::chrono::milliseconds(0);
    }
    void TearDown() override { ComPortTable::clearOverrides(); }

    // Dereferenced unchecked: start() must have run with the serial hunter enabled, and again
    // after a locator.reset().
    CTANDULocatorSerial& hunter() { return *locator->GetSerialHunter(); }
};

TEST_F(SerialHunterTest, AUnitIsListedAtItsSpeedKeptWhileItsPortIsHeldAndRemovedWithThePort) {
    sim::SimUnitConfig config;
    config.model = sim::kModelQ45;
    config.uid = 0x00C0FFEE;
    config.label = "Lobby";
    config.hardwareFlow = true;
    config.serialBaud = 19200;
    sim::SimUnit unit(config);
    sim::SimSerialPort port(unit);
    ASSERT_TRUE(port.start());
    ComPortTable::setOverride("COM3", port.path());
    start();

    hunter().ScanOnce();
    auto listed = locator->GetConnections();
    ASSERT_EQ(listed.size(), 1u);
    // 19200 comes from serialBaud and the last H from hardwareFlow; the next test leaves
    // hardwareFlow at its default and gets N.
    EXPECT_EQ(listed[0].GetConnectionString(), "COM3:19200,N,8,1,H");
    EXPECT_EQ(listed[0].GetConnectionType(), kConnSerial);
    EXPECT_EQ(listed[0].GetPort(), 3u);
    EXPECT_EQ(listed[0].GetDeviceType(), 20u);
    EXPECT_EQ(listed[0].GetUID(), "00C0FFEE");
    EXPECT_EQ(listed[0].GetLabel(), "Lobby");
    EXPECT_EQ(listed[0].GetName(), "");

    // Another program holds the port: it is not probed, and what we know stays.
    const int held = ::open(port.path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    // An flock belongs to one open of the file, so it conflicts with the hunter's own open even
    // within this process. LOCK_NB makes a clash fail here instead of blocking the test.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const std::size_t heard = unit.receivedFrames();
    hunter().ScanOnce();
    EXPECT_EQ(unit.receivedFrames(), heard);
    EXPECT_EQ(locator->GetCount(), 1u);
    ::close(held);

    // The port goes away: so does its record.
    port.stop();
    // COM3 keeps an override, now to a name in the test's folder that nothing here creates, so the
    // scan still stays off the machine's own ports.
    ComPortTable::setOverride("COM3", (folder() / "ttyGone").string());
    hunter().ScanOnce();
    EXPECT_EQ(locator->GetCount(), 0u);
}

TEST_F(SerialHunterTest, OnlyModelsTheMaskAcceptsAreListed) {
    const struct {
        sim::SimModel model;
        bool listed;
    } cases[] = {{sim::kModelQ47, true}, {sim::kModelNimbra, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.model));
        sim::SimUnitConfig config;
        config.model = c.model;
        config.serialBaud = 57600;
        sim::SimUnit unit(config);
        sim::SimSerialPort port(unit);
        ASSERT_TRUE(port.start());
        ComPortTable::setOverride("COM3", port.path());
        start();
        hunter().ScanOnce();
        const auto listed = locator->GetConnections();
        ASSERT_EQ(listed.size(), c.listed ? 1u : 0u);
        if (c.listed) {
            EXPECT_EQ(listed[0].GetConnectionString(), "COM3:57600,N,8,1,N");
            EXPECT_EQ(listed[0].GetDeviceType(), static_cast<std::uint32_t>(c.model));
        }
        // Drops the records with their locator, so the Q47 listed in the first round cannot count
        // in the second, which expects none.
        locator.reset();
    }
}

// A line of our own whose unit ends its answers with LF, CR alone, or nothing.
class ScriptedLine {
  public:
    // On failure path_ stays empty and no thread runs, so a test must check path() first.
    ScriptedLine() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
            ::ptsname_r(master_, name, sizeof name) != 0) {
            return;
        }
        path_ = name;
        // Held open, so the line never hangs up between the hunter's opens.
        slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        thread_ = std::thread([this] { run(); });
    }
    // The join comes before the closes because run() uses master_ until it ends; its 10 ms poll
    // lets it notice stop_ soon.
    ~ScriptedLine() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    const std::string& path() const { return path_; }
    // Everything the line heard so far.
    std::string everythingHeard() {
        std::lock_guard lock(mutex_);
        return all_;
    }

  private:
    // A query may arrive in pieces, so heard collects bytes until one is whole. Only this thread
    // touches heard; all_ is also read by the test and needs the lock.
    void run() {
        std::string heard;
        while (!stop_) {
            pollfd fds = {master_, POLLIN, 0};
            if (::poll(&fds, 1, 10) <= 0 || (fds.revents & POLLIN) == 0) continue;
            char buffer[256];
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got <= 0) continue;
            heard.append(buffer, static_cast<std::size_t>(got));
            {
                std::lock_guard lock(mutex_);
                all_.append(buffer, static_cast<std::size_t>(got));
            }
            // The three replies end differently: with nothing, with CR LF and with CR alone.
            answer(heard, "#.. UID\n", "#K0 UID 1234");
            answer(heard, "#.. FLOW\n", "#K0 FLOW 1\r\n");
            answer(heard, "#.. LABEL 0 U\n", "#K0 LABEL 0 U Front Desk\r");
        }
    }
    void answer(std::string& heard, const std::string& query, const std::string& reply) {
        // Whatever precedes the query is dropped with it: for "\n#.. UID\n" the match is at 1 and
        // 8 long, so 9 characters go and heard is empty.
        const auto at = heard.find(query);
        if (at == std::string::npos) return;
        heard.erase(0, at + query.size());
        if (::write(master_, reply.data(), reply.size()) < 0) return;
    }

    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string all_;
    std::thread thread_;
};

TEST_F(SerialHunterTest, LineEndsAreTrimmedAndNoCharacterIsLostWithoutThem) {
    ScriptedLine line;
    ASSERT_FALSE(line.path().empty());
    ComPortTable::setOverride("COM3", line.path());
    start();
    hunter().ScanOnce();
    const auto listed = locator->GetConnections();
    ASSERT_EQ(listed.size(), 1u);
    // This unit answers without regard to the line's speed, so 57600 is simply the speed at which
    // the hunter asked.
    EXPECT_EQ(listed[0].GetConnectionString(), "COM3:57600,N,8,1,H");
    EXPECT_EQ(listed[0].GetUID(), "1234");
    EXPECT_EQ(listed[0].GetLabel(), "Front Desk");
    // Each query on a line of its own, so nothing a unit heard before spoils it.
    EXPECT_EQ(line.everythingHeard(), "\n#.. UID\n\n#.. FLOW\n\n#.. LABEL 0 U\n");
}

}  // namespace
